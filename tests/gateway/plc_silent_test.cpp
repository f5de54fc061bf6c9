// The driver behind the gateway, on the simulated PLC: when the PLC goes
// silent its entries answer 0x0B within three poll intervals, and when it
// comes back so do its values.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/driver_line.h"
#include "gateway/running_gateway.h"
#include "host/driver_library.h"
#include "host/log_router.h"
#include "sim/simulator.h"

namespace vurev::test {
namespace {

// The driver loaded as the gateway loads it, a simulated PLC behind a link
// name the driver takes, and a gateway serving one holding-register entry.
class GatewayOnTheSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    driver_ = host::DriverLibrary::Load(std::string(VUREV_BUILD_DIR) + "/libvurev.so", &error);
    ASSERT_TRUE(driver_) << error;
    sim::Options options;
    options.autoLink = true;
    plc_ = std::make_unique<sim::Simulator>(options);
    ASSERT_TRUE(plc_->Start()) << plc_->LastError();
  }

  void TearDown() override {
    if (gateway_) gateway_->Shutdown();
    if (plc_) plc_->Stop();
  }

  // Serves `gate` from holding register 0, polled every `interval` seconds,
  // with a 0.1 s reply time-out.
  std::uint16_t Serve(const std::string& gate, const std::string& interval) {
    const std::string config = "[listen]\nport = 0\n[[line]]\nport = \"" + plc_->DevicePath() +
                               "\"\ntimeout = 0.1\n[[line.map]]\ntable = \"holding_registers\"\n"
                               "start = 0\ngate = \"" +
                               gate + "\"\ninterval = " + interval + "\n";
    gateway_.emplace(config, [&](const gateway::LineConfig& line, std::string* reason) {
      return gateway::DriverLine::Open(driver_->Entry(), line, "", false, reason);
    });
    return gateway_->Port();
  }

  sim::Simulator& Plc() { return *plc_; }

 private:
  const host::LogRouter router_;
  std::unique_ptr<host::DriverLibrary> driver_;
  std::unique_ptr<sim::Simulator> plc_;
  std::optional<RunningGateway> gateway_;
};

TEST_F(GatewayOnTheSimulator, ASilentPlcTurnsItsEntriesInto0x0BAndBack) {
  Plc().Set(sim::Area::MW, 0, 0, 111);
  Plc().Set(sim::Area::MW, 0, 1, -222);
  constexpr auto Interval = std::chrono::milliseconds(300);
  ModbusClient client(Serve("WMW00000:2", "0.3"));
  std::array<std::uint16_t, 2> words{};
  ASSERT_TRUE(Eventually([&] { return modbus_read_registers(*client, 0, 2, words.data()) == 2; }));
  EXPECT_EQ(words, (std::array<std::uint16_t, 2>{111, static_cast<std::uint16_t>(-222)}));

  // Silent for every request from now on, until the faults are cleared.
  sim::Fault silence;
  silence.kind = sim::FaultKind::Silence;
  Plc().QueueFaults(std::vector<sim::Fault>(1000, silence));
  const auto silentAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(Eventually([&] {
    return modbus_read_registers(*client, 0, 2, words.data()) == -1 && ExceptionCode() == 0x0B;
  }));
  // Three intervals, and one more for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - silentAt, 4 * Interval);

  Plc().Set(sim::Area::MW, 0, 1, 333);
  Plc().ClearFaults();
  ASSERT_TRUE(Eventually([&] { return modbus_read_registers(*client, 0, 2, words.data()) == 2; }));
  EXPECT_EQ(words, (std::array<std::uint16_t, 2>{111, 333}));
}

TEST_F(GatewayOnTheSimulator, APlcThatHungUpIsReachedAgainOnItsNewDevice) {
  Plc().Set(sim::Area::MW, 0, 0, 5);
  ModbusClient client(Serve("WMW00000", "0.1"));
  std::uint16_t word = 0;
  ASSERT_TRUE(Eventually([&] { return modbus_read_registers(*client, 0, 1, &word) == 1; }));
  EXPECT_EQ(word, 5);

  // The device goes away (as an adapter pulled out) and comes back as a new
  // pty behind the same link.
  Plc().HangUp();
  ASSERT_TRUE(Eventually([&] {
    return modbus_read_registers(*client, 0, 1, &word) == -1 && ExceptionCode() == 0x0B;
  }));
  ASSERT_TRUE(Plc().Reconnect());
  Plc().Set(sim::Area::MW, 0, 0, 6);
  ASSERT_TRUE(Eventually([&] { return modbus_read_registers(*client, 0, 1, &word) == 1; },
                         std::chrono::seconds(20)));
  EXPECT_EQ(word, 6);
}

}  // namespace
}  // namespace vurev::test

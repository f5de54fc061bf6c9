// The driver behind the gateway, on the simulated PLC: when the PLC goes
// silent its entries answer 0x0B within three poll intervals, and when it
// comes back so do its values.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "gateway/driver_line.h"
#include "gateway/running_gateway.h"
#include "host/driver_library.h"
#include "host/log_router.h"
#include "sim/simulator.h"

namespace vurev::test {
namespace {

TEST(GatewayOnTheSimulator, ASilentPlcTurnsItsEntriesInto0x0BAndBack) {
  std::string error;
  const auto driver =
      host::DriverLibrary::Load(std::string(VUREV_BUILD_DIR) + "/libvurev.so", &error);
  ASSERT_TRUE(driver) << error;
  const host::LogRouter router;
  sim::Options options;
  options.autoLink = true;  // a port name the driver takes
  sim::Simulator plc(options);
  ASSERT_TRUE(plc.Start()) << plc.LastError();
  plc.Set(sim::Area::MW, 0, 0, 111);
  plc.Set(sim::Area::MW, 0, 1, -222);

  constexpr auto Interval = std::chrono::milliseconds(300);
  const std::string config = "[listen]\nport = 0\n[[line]]\nport = \"" + plc.DevicePath() +
                             "\"\ntimeout = 0.1\n[[line.map]]\ntable = \"holding_registers\"\n"
                             "start = 0\ngate = \"WMW00000:2\"\ninterval = 0.3\n";
  RunningGateway gateway(config, [&](const gateway::LineConfig& line, std::string* reason) {
    return gateway::DriverLine::Open(driver->Entry(), line, "", false, reason);
  });
  ModbusClient client(gateway.Port());
  std::array<std::uint16_t, 2> words{};
  ASSERT_TRUE(Eventually([&] { return modbus_read_registers(*client, 0, 2, words.data()) == 2; }));
  EXPECT_EQ(words, (std::array<std::uint16_t, 2>{111, static_cast<std::uint16_t>(-222)}));

  // Silent for every request from now on, until the faults are cleared.
  sim::Fault silence;
  silence.kind = sim::FaultKind::Silence;
  plc.QueueFaults(std::vector<sim::Fault>(1000, silence));
  const auto silentAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(Eventually([&] {
    return modbus_read_registers(*client, 0, 2, words.data()) == -1 && ExceptionCode() == 0x0B;
  }));
  // Three intervals, and one more for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - silentAt, 4 * Interval);

  plc.Set(sim::Area::MW, 0, 1, 333);
  plc.ClearFaults();
  ASSERT_TRUE(Eventually([&] { return modbus_read_registers(*client, 0, 2, words.data()) == 2; }));
  EXPECT_EQ(words, (std::array<std::uint16_t, 2>{111, 333}));
  gateway.Shutdown();
  plc.Stop();
}

TEST(GatewayOnTheSimulator, APlcThatHungUpIsReachedAgainOnItsNewDevice) {
  std::string error;
  const auto driver =
      host::DriverLibrary::Load(std::string(VUREV_BUILD_DIR) + "/libvurev.so", &error);
  ASSERT_TRUE(driver) << error;
  const host::LogRouter router;
  sim::Options options;
  options.autoLink = true;
  sim::Simulator plc(options);
  ASSERT_TRUE(plc.Start()) << plc.LastError();
  plc.Set(sim::Area::MW, 0, 0, 5);
  const std::string config = "[listen]\nport = 0\n[[line]]\nport = \"" + plc.DevicePath() +
                             "\"\ntimeout = 0.1\n[[line.map]]\ntable = \"holding_registers\"\n"
                             "start = 0\ngate = \"WMW00000\"\ninterval = 0.1\n";
  RunningGateway gateway(config, [&](const gateway::LineConfig& line, std::string* reason) {
    return gateway::DriverLine::Open(driver->Entry(), line, "", false, reason);
  });
  ModbusClient client(gateway.Port());
  std::uint16_t word = 0;
  ASSERT_TRUE(Eventually([&] { return modbus_read_registers(*client, 0, 1, &word) == 1; }));
  EXPECT_EQ(word, 5);

  // The device goes away (as an adapter pulled out) and comes back as a new
  // pty behind the same link.
  plc.HangUp();
  ASSERT_TRUE(Eventually([&] {
    return modbus_read_registers(*client, 0, 1, &word) == -1 && ExceptionCode() == 0x0B;
  }));
  ASSERT_TRUE(plc.Reconnect());
  plc.Set(sim::Area::MW, 0, 0, 6);
  ASSERT_TRUE(Eventually([&] { return modbus_read_registers(*client, 0, 1, &word) == 1; },
                         std::chrono::seconds(20)));
  EXPECT_EQ(word, 6);
  gateway.Shutdown();
  plc.Stop();
}

}  // namespace
}  // namespace vurev::test

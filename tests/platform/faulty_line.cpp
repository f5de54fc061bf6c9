// The faulty line fixture: see faulty_line.h.
#include "platform/faulty_line.h"

#include <cstring>

#include "driver/shutdown.h"

namespace vurev::test {

sim::Options FaultyLineTest::WithLink() {
  sim::Options options;
  options.autoLink = true;  // a short name, as port names allow
  return options;
}

// Clears the shutdown flag before the cold start, so that a flag left set by an earlier test
// cannot stop it; the log is cleared last, so each test sees only its own messages.
void FaultyLineTest::SetUp() {
  SetShutdownFlag(false);
  ASSERT_TRUE(plc_.Start()) << plc_.LastError();
  ASSERT_EQ(ColdStart(host_, plc_.DevicePath()), QenDone);
  ASSERT_TRUE(host_.PortOpen()) << Describe(log_.Entries());
  log_.Clear();
}

// Faults are healed before the close, so that a fault left armed by the test cannot fail the close
// itself.
void FaultyLineTest::TearDown() {
  faults_.HealAll();
  if (host_.PortOpen()) host_.CloseCom();
  SetShutdownFlag(false);
}

std::int32_t FaultyLineTest::ColdStart(host::Instance& instance, const std::string& port) {
  ColdStartParams params{};
  // The zeroed params keep the last byte of portName zero, so a name that is too long is cut and
  // still terminated.
  std::strncpy(params.portName, port.c_str(), sizeof params.portName - 1);
  params.openPort = 1;
  params.readTimeout = ReadTimeoutUnits;
  params.portSettings = PortSettings{9600, 8, 0, 0};
  return instance.ColdStart(params);
}

std::chrono::milliseconds TransferBound(std::int32_t readTimeoutUnits) {
  constexpr std::int64_t SendWaitsMs = 100;
  constexpr std::int64_t DiscardMs = 3 * 50;
  constexpr std::int64_t ReadTimeoutsPerExchange = 3;
  constexpr std::int64_t Exchanges = 3 * 2;
  constexpr std::int64_t LoadedMachineMs = 5000;
  // Read time-outs are in 10 ms units; with 20 units an exchange takes 100 + 150 + 3 * 200 = 850
  // ms, and the bound is 6 * 850 + 5000 = 10100 ms.
  const std::int64_t exchangeMs =
      SendWaitsMs + DiscardMs + ReadTimeoutsPerExchange * std::int64_t{readTimeoutUnits} * 10;
  return std::chrono::milliseconds(Exchanges * exchangeMs + LoadedMachineMs);
}

}  // namespace vurev::test

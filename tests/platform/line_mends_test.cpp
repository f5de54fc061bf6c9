// Faults of the real line that the driver must ride out without a hang or a
// leak: an output queue that never drains, and a close that fails while the
// instance moves to another port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/instance.h"
#include "platform/faulty_line.h"
#include "serial/framing.h"
#include "sim/simulator.h"

namespace vurev::test {
namespace {

using platform::Call;
using platform::Fault;
using Clock = std::chrono::steady_clock;

struct StuckCase {
  const char* gate;
  sim::Area area;
  unsigned group;
  unsigned number;
  int linesSent;  // a K read sends its confirmation as a second line
};

TEST_F(FaultyLineTest, AnOutputQueueThatNeverDrainsHoldsEachLineForItsBoundOnly) {
  constexpr std::uint32_t StuckBytes = 10;
  // 10 bytes at 9600 baud: 25 ms with the margin, plus the 200 ms time-out.
  const std::uint32_t waitedMs =
      SendDrainWaits(StuckBytes, 9600, ReadTimeoutUnits) * SendDrainPollMs;
  ASSERT_EQ(waitedMs, 225u);
  const std::string message =
      "VUREV> Send() Output queue still holds 10 bytes after " + std::to_string(waitedMs) + " ms";

  const StuckCase cases[] = {
      {"WKW00105", sim::Area::KW, 1, 5, 1},
      {"KKW05001", sim::Area::KW, 50, 1, 2},
  };
  std::int16_t value = 1200;
  for (const StuckCase& c : cases) {
    SCOPED_TRACE(c.gate);
    host::Gate gate;
    gate.text = c.gate;
    ASSERT_EQ(host_.Define(gate), QenDone);
    plc_.Set(c.area, c.group, c.number, ++value);
    faults_.StickOutQueue(StuckBytes);
    log_.Clear();

    std::uint16_t words[2] = {0xEEEE, 0xEEEE};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(host_.Read(gate, words), QenDone);
    const Clock::duration took = Clock::now() - start;
    faults_.StickOutQueue(0);

    // The line went out and was answered; each line waited its bound once.
    EXPECT_EQ(static_cast<std::int16_t>(words[1]), value);
    EXPECT_EQ(words[0], 0xEEEE);
    std::vector<LogEntry> expected(c.linesSent, LogEntry{64, message});
    EXPECT_EQ(log_.Entries(), expected) << Describe(log_.Entries());
    EXPECT_GE(took, std::chrono::milliseconds(c.linesSent * waitedMs));
    EXPECT_LT(took,
              TransferBound(ReadTimeoutUnits) + c.linesSent * std::chrono::milliseconds(waitedMs));
  }
}

TEST_F(FaultyLineTest, AFailedCloseOnAMoveToAnotherPortLeavesTheOldPortFree) {
  sim::Options options;
  options.autoLink = true;
  sim::Simulator other(options);
  ASSERT_TRUE(other.Start()) << other.LastError();
  plc_.Set(sim::Area::KW, 1, 5, 111);
  other.Set(sim::Area::KW, 1, 5, 222);

  // The close reports an error after it did its work, as close() may.
  faults_.FailNth(Call::Close, 1, Fault::After);
  PortChangeParams change{};
  std::strncpy(change.portName, other.DevicePath().c_str(), sizeof change.portName - 1);
  change.readTimeout = -1;
  EXPECT_EQ(host_.ChangeQenParams(change), QenDone);
  EXPECT_EQ(faults_.Injected(), 1u);
  EXPECT_TRUE(log_.Contains(64, "VUREV> CloseCom() exited 2")) << Describe(log_.Entries());
  ASSERT_TRUE(host_.PortOpen());

  // Another instance can have the old port, and both lines work.
  host::Instance second(&QenMain, 2);
  ASSERT_EQ(ColdStart(second, plc_.DevicePath()), QenDone);
  ASSERT_TRUE(second.PortOpen()) << Describe(log_.Entries());
  host::Gate gate;
  gate.text = "WKW00105";
  ASSERT_EQ(second.Define(gate), QenDone);
  std::uint16_t words[2] = {};
  EXPECT_EQ(second.Read(gate, words), QenDone);
  EXPECT_EQ(words[1], 111);
  EXPECT_EQ(host_.Read(gate, words), QenDone);
  EXPECT_EQ(words[1], 222);
  EXPECT_EQ(second.CloseCom(), QenDone);
}

}  // namespace
}  // namespace vurev::test

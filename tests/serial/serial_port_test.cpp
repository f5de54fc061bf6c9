// The serial port library on the scripted port: exact system calls, status
// codes and the state each operation leaves on the port.
#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_serial.h"

namespace vurev {
namespace {

using platform::FakeSerial;
using Calls = std::vector<std::string>;
using Op = FakeSerial::Op;

// Nine thousand six hundred baud with 8 data bits and both remaining codes zero; the open test
// expects stopBits 0 and parity 0 from it.
constexpr PortSettings Default9600{9600, 8, 0, 0};

// Each test gets a new FakeSerial, so call logs, armed failures, queued input and open ports never
// carry from one test to the next. The library's system calls appear in fake.Calls() as text such
// as "setTimeouts 1000", with " FAILED" added when an armed failure hits.
class SerialPortTest : public ::testing::Test {
 protected:
  // Opens COM1 with the driver's settings and forgets the calls of the open.
  platform::Handle OpenPort(std::uint16_t lineControl = 0x0303) {
    // 0x0303 selects DtrEnable and RtsEnable, as the line-control table below shows. EXPECT_EQ is
    // used here rather than ASSERT_EQ because gtest's fatal assertions only compile in functions
    // returning void.
    platform::Handle handle = 0;
    EXPECT_EQ(SerialOpen("COM1", &Default9600, lineControl, &handle), SerialStatus::Ok);
    // Dropping the open's five calls lets each test compare only the calls of the operation it
    // checks.
    fake.ClearCalls();
    return handle;
  }
  // The library keeps its read timeout in readTotalConstant, in milliseconds; the open sets 1000
  // and leaves the other four timeout fields at 0.
  std::uint32_t ReadTimeoutMs(platform::Handle handle) const {
    platform::Timeouts t;
    EXPECT_TRUE(fake.PortTimeouts(handle, &t));
    return t.readTotalConstant;
  }

  FakeSerial fake;
};

// --- SerialOpen ---------------------------------------------------------------

TEST_F(SerialPortTest, OpenConfiguresThePortInOrder) {
  // The open reads the current line settings before writing any, which is how the fields checked
  // at the end keep their values; a device that refuses that read is reported as NotSerial.
  platform::Handle handle = 0;
  ASSERT_EQ(SerialOpen("COM1", &Default9600, 0x0303, &handle), SerialStatus::Ok);
  EXPECT_EQ(handle, fake.LastHandle());
  // 1000 ms is 100 of the library's 10 ms read-timeout units, which is why SetReadTimeout later
  // reports 100 as the previous value.
  EXPECT_EQ(fake.Calls(), (Calls{"open COM1", "getLineSettings", "setTimeouts 1000",
                                 "setLineSettings", "setupQueues 1200 1200"}));

  platform::Timeouts t;
  ASSERT_TRUE(fake.PortTimeouts(handle, &t));
  EXPECT_EQ(t.readInterval, 0u);
  EXPECT_EQ(t.readTotalMultiplier, 0u);
  EXPECT_EQ(t.readTotalConstant, 1000u);
  EXPECT_EQ(t.writeTotalMultiplier, 0u);
  EXPECT_EQ(t.writeTotalConstant, 0u);

  platform::LineSettings s;
  ASSERT_TRUE(fake.PortLineSettings(handle, &s));
  // What the fake port held before the open, the baseline for the seven fields checked at the end.
  const platform::LineSettings before = fake.InitialLineSettings();
  EXPECT_EQ(s.baudRate, 9600u);
  EXPECT_EQ(s.byteSize, 8);
  EXPECT_EQ(s.parity, 0);
  EXPECT_EQ(s.stopBits, 0);
  EXPECT_TRUE(s.binary);
  EXPECT_TRUE(s.parityCheck);
  EXPECT_FALSE(s.outxCtsFlow);
  EXPECT_FALSE(s.outxDsrFlow);
  EXPECT_FALSE(s.dsrSensitivity);
  EXPECT_FALSE(s.outX);
  EXPECT_FALSE(s.inX);
  EXPECT_FALSE(s.errorCharReplace);
  EXPECT_FALSE(s.nullStrip);
  EXPECT_FALSE(s.abortOnError);
  EXPECT_EQ(s.dtrControl, platform::DtrEnable);
  EXPECT_EQ(s.rtsControl, platform::RtsEnable);
  EXPECT_EQ(s.errorChar, static_cast<char>(0xFC));
  // What the port had and the library does not set stays as it was.
  EXPECT_EQ(s.txContinueOnXoff, before.txContinueOnXoff);
  EXPECT_EQ(s.xonLim, before.xonLim);
  EXPECT_EQ(s.xoffLim, before.xoffLim);
  EXPECT_EQ(s.xonChar, before.xonChar);
  EXPECT_EQ(s.xoffChar, before.xoffChar);
  EXPECT_EQ(s.eofChar, before.eofChar);
  EXPECT_EQ(s.evtChar, before.evtChar);
}

// Only the low byte of each code is taken: 0x0107 gives byteSize 7, 0x0101 gives stopBits 1 and
// 0x0203 gives parity 3, while the baud rate 65535 passes through unchanged.
TEST_F(SerialPortTest, OpenPassesTheLowBytesOfTheCodesUnchecked) {
  const PortSettings odd{65535, 0x0107, 0x0101, 0x0203};
  platform::Handle handle = 0;
  ASSERT_EQ(SerialOpen("COM1", &odd, 0x0303, &handle), SerialStatus::Ok);
  platform::LineSettings s;
  ASSERT_TRUE(fake.PortLineSettings(handle, &s));
  EXPECT_EQ(s.baudRate, 65535u);
  EXPECT_EQ(s.byteSize, 7);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_EQ(s.parity, 3);
}

// The match is case-sensitive: "NUL" is opened and left alone, while "nul" goes through the full
// configuration of a serial port.
TEST_F(SerialPortTest, TheNullDeviceGetsNoConfigurationButLowerCaseDoes) {
  platform::Handle handle = 0;
  EXPECT_EQ(SerialOpen("NUL", &Default9600, 0x0303, &handle), SerialStatus::Ok);
  EXPECT_EQ(fake.Calls(), (Calls{"open NUL"}));
  // Cleared so the second log holds only the lower-case open.
  fake.ClearCalls();
  EXPECT_EQ(SerialOpen("nul", &Default9600, 0x0303, &handle), SerialStatus::Ok);
  EXPECT_EQ(fake.Calls(), (Calls{"open nul", "getLineSettings", "setTimeouts 1000",
                                 "setLineSettings", "setupQueues 1200 1200"}));
}

// One open step made to fail, the status SerialOpen must return for it, and the whole expected
// call log.
struct OpenFailureCase {
  Op failing;
  SerialStatus status;
  Calls calls;
};

// Once the open call itself has succeeded, every later failing step ends with a close, so
// OpenCount() is 0 in each case. setupQueues is absent because its refusal is ignored, as the next
// test shows.
TEST_F(SerialPortTest, EachFailedStepGivesItsStatusAndLeavesNothingOpen) {
  const OpenFailureCase cases[] = {
      {Op::Open, SerialStatus::CannotOpen, {"open COM1 FAILED"}},
      {Op::GetLineSettings,
       SerialStatus::NotSerial,
       {"open COM1", "getLineSettings FAILED", "close"}},
      {Op::SetTimeouts,
       SerialStatus::CannotOpen,
       {"open COM1", "getLineSettings", "setTimeouts 1000 FAILED", "close"}},
      {Op::SetLineSettings,
       SerialStatus::BadSettings,
       {"open COM1", "getLineSettings", "setTimeouts 1000", "setLineSettings FAILED", "close"}},
  };
  for (const OpenFailureCase& c : cases) {
    // The last logged call names the failing step in any failure message.
    SCOPED_TRACE(c.calls.back());
    fake.ClearCalls();
    // Fail(op) arms a single failure; in the refused-close test below, the next call of the same
    // op succeeds again.
    fake.Fail(c.failing);
    platform::Handle handle = 0;
    EXPECT_EQ(SerialOpen("COM1", &Default9600, 0x0303, &handle), c.status);
    EXPECT_EQ(fake.Calls(), c.calls);
    EXPECT_EQ(fake.OpenCount(), 0u);
  }
}

// A refused setupQueues still leaves the open Ok and the port open.
TEST_F(SerialPortTest, AQueueSizeRefusalDoesNotMatter) {
  fake.Fail(Op::SetupQueues);
  platform::Handle handle = 0;
  EXPECT_EQ(SerialOpen("COM1", &Default9600, 0x0303, &handle), SerialStatus::Ok);
  EXPECT_TRUE(fake.IsOpen(handle));
}

// A second open of COM1 while the first handle is still open gives CannotOpen and leaves the first
// handle open.
TEST_F(SerialPortTest, APortAlreadyOpenCannotBeOpenedAgain) {
  const platform::Handle first = OpenPort();
  platform::Handle second = 0;
  EXPECT_EQ(SerialOpen("COM1", &Default9600, 0x0303, &second), SerialStatus::CannotOpen);
  EXPECT_TRUE(fake.IsOpen(first));
}

struct LineControlCase {
  std::uint16_t word;
  std::uint8_t dtr;
  std::uint8_t rts;
};

TEST_F(SerialPortTest, LineControlWordSelectsTheModemLineModes) {
  using namespace platform;
  // Traced from the table: 0x0100 or 0x0001 selects DtrEnable, 0x8000 alone gives DtrHandshake,
  // and 0x8100 gives DtrEnable, so the enable bit wins. For RTS, 0x0200 or 0x0002 gives RtsEnable,
  // 0x1000 gives RtsHandshake and 0x2000 gives RtsToggle. 0x3000 gives RtsHandshake and 0x3200
  // gives RtsEnable, so enable beats handshake and handshake beats toggle. Words with none of
  // these bits, such as 0x4C7C, disable both lines.
  const LineControlCase cases[] = {
      {0x0303, DtrEnable, RtsEnable},     {0x0100, DtrEnable, RtsDisable},
      {0x0001, DtrEnable, RtsDisable},    {0x0002, DtrDisable, RtsEnable},
      {0x0200, DtrDisable, RtsEnable},    {0x8000, DtrHandshake, RtsDisable},
      {0x8100, DtrEnable, RtsDisable},    {0x3000, DtrDisable, RtsHandshake},
      {0x1000, DtrDisable, RtsHandshake}, {0x2000, DtrDisable, RtsToggle},
      {0x3200, DtrDisable, RtsEnable},    {0x0000, DtrDisable, RtsDisable},
      {0x4C7C, DtrDisable, RtsDisable},
  };
  for (const LineControlCase& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(DtrModeFor(c.word), c.dtr);
    EXPECT_EQ(RtsModeFor(c.word), c.rts);
  }
  // And the open writes what the word selects.
  const Handle handle = OpenPort(0x8000 | 0x2000);
  LineSettings s;
  ASSERT_TRUE(fake.PortLineSettings(handle, &s));
  EXPECT_EQ(s.dtrControl, DtrHandshake);
  EXPECT_EQ(s.rtsControl, RtsToggle);
}

// --- SerialClose ----------------------------------------------------------------

TEST_F(SerialPortTest, CloseReportsARefusal) {
  const platform::Handle handle = OpenPort();
  fake.Fail(Op::Close);
  // The armed failure makes the close report CallFailed and keeps the handle open; the retry then
  // closes it, so a refused close can be repeated.
  EXPECT_EQ(SerialClose(handle), SerialStatus::CallFailed);
  EXPECT_TRUE(fake.IsOpen(handle));
  EXPECT_EQ(SerialClose(handle), SerialStatus::Ok);
  EXPECT_FALSE(fake.IsOpen(handle));
}

// --- SerialSetReadTimeout ---------------------------------------------------------

struct TimeoutCase {
  // Requested timeout in the library's 10 ms units; result is the previous value returned, in the
  // same units, and afterMs is the readTotalConstant left on the port.
  std::int32_t units;
  std::int32_t result;
  Calls calls;
  std::uint32_t afterMs;
};

// When the new value in milliseconds equals the current one, as 100 units does against the 1000 ms
// set by the open, only getTimeouts is called and nothing is written.
TEST_F(SerialPortTest, SetReadTimeoutWritesOnlyAChange) {
  // The -1 case traced: 0xFFFFFFFF × 10 is 10·2^32 − 10, which wraps to 2^32 − 10 = 4294967286 ms.
  const TimeoutCase cases[] = {
      {100, 100, {"getTimeouts"}, 1000},
      {25, 100, {"getTimeouts", "setTimeouts 250"}, 250},
      {0, 100, {"getTimeouts", "setTimeouts 0"}, 0},
      // Taken as unsigned and scaled in 32-bit arithmetic: just under 2^32 ms.
      {-1, 100, {"getTimeouts", "setTimeouts 4294967286"}, 4294967286u},
  };
  for (const TimeoutCase& c : cases) {
    SCOPED_TRACE(c.units);
    // A fresh open per case makes 1000 ms the starting timeout each time; the close at the end is
    // needed because a second open of COM1 while one is open is refused.
    const platform::Handle handle = OpenPort();
    EXPECT_EQ(SerialSetReadTimeout(handle, c.units), c.result);
    EXPECT_EQ(fake.Calls(), c.calls);
    EXPECT_EQ(ReadTimeoutMs(handle), c.afterMs);
    SerialClose(handle);
  }
}

// The previous value comes back as milliseconds divided by 10 with the remainder dropped: 1000
// gives 100, 0 gives 0, and 1234 set directly on the fake's table gives 123.
TEST_F(SerialPortTest, SetReadTimeoutReturnsThePreviousValueTruncated) {
  const platform::Handle handle = OpenPort();
  EXPECT_EQ(SerialSetReadTimeout(handle, 0), 100);
  EXPECT_EQ(SerialSetReadTimeout(handle, 7), 0);
  platform::Timeouts t{0, 0, 1234, 0, 0};
  fake.Table().setTimeouts(handle, &t);
  EXPECT_EQ(SerialSetReadTimeout(handle, 3), 123);
}

// Either call failing makes the return 0, the same as a previous timeout of 0, and the port keeps
// the 1000 ms from the open.
TEST_F(SerialPortTest, SetReadTimeoutFailuresGiveZeroAndKeepTheTimeout) {
  const platform::Handle handle = OpenPort();
  fake.Fail(Op::GetTimeouts);
  EXPECT_EQ(SerialSetReadTimeout(handle, 25), 0);
  fake.Fail(Op::SetTimeouts);
  EXPECT_EQ(SerialSetReadTimeout(handle, 25), 0);
  EXPECT_EQ(ReadTimeoutMs(handle), 1000u);
}

// --- SerialFlushInput ---------------------------------------------------------------

TEST_F(SerialPortTest, FlushOfAnEmptyQueueReadsNothing) {
  // With the status query succeeding and no input waiting, the flush stops after clearError and
  // touches neither the timeouts nor the read call.
  const platform::Handle handle = OpenPort();
  EXPECT_EQ(SerialFlushInput(handle), FlushResult::Ok);
  EXPECT_EQ(fake.Calls(), (Calls{"clearError"}));
}

// The 1300 queued bytes drain as 512 + 512 + 276; the short last read ends the loop, then the
// timeout is read again and set back to the saved 1000 ms.
TEST_F(SerialPortTest, FlushReadsWaitingInputIn512ByteChunksAndRestoresTheTimeout) {
  const platform::Handle handle = OpenPort();
  fake.QueueInput(std::string(1300, 'x'));
  EXPECT_EQ(SerialFlushInput(handle), FlushResult::Ok);
  EXPECT_EQ(fake.Calls(),
            (Calls{"clearError", "getTimeouts", "setTimeouts 50", "read 512 -> 512",
                   "read 512 -> 512", "read 512 -> 276", "getTimeouts", "setTimeouts 1000"}));
  EXPECT_EQ(fake.PendingInput(), 0u);
  EXPECT_EQ(ReadTimeoutMs(handle), 1000u);
}

// A read that fills all 512 bytes cannot show the queue is empty, so one more read is made and its
// 0 ends the loop.
TEST_F(SerialPortTest, FlushOfExactlyOneChunkEndsWithAnEmptyRead) {
  const platform::Handle handle = OpenPort();
  fake.QueueInput(std::string(512, 'x'));
  EXPECT_EQ(SerialFlushInput(handle), FlushResult::Ok);
  EXPECT_EQ(fake.CountCalls("read 512 -> 512"), 1u);
  EXPECT_EQ(fake.CountCalls("read 512 -> 0"), 1u);
}

// For a previous timeout of 0 or 9 ms the flush does not restore it: there is no second
// getTimeouts or setTimeouts, and the port keeps 50 ms.
TEST_F(SerialPortTest, FlushKeepsTheShortTimeoutWhenThePreviousOneWasBelowTenMs) {
  for (std::uint32_t previousMs : {0u, 9u}) {
    SCOPED_TRACE(previousMs);
    const platform::Handle handle = OpenPort();
    const platform::Timeouts t{0, 0, previousMs, 0, 0};
    // Set straight on the fake's table, bypassing the library; the calls are cleared afterwards so
    // the expected log starts at the flush.
    fake.Table().setTimeouts(handle, &t);
    fake.ClearCalls();
    fake.QueueInput("stale");
    EXPECT_EQ(SerialFlushInput(handle), FlushResult::Ok);
    EXPECT_EQ(fake.Calls(),
              (Calls{"clearError", "getTimeouts", "setTimeouts 50", "read 512 -> 5"}));
    EXPECT_EQ(ReadTimeoutMs(handle), 50u);
    SerialClose(handle);
  }
}

// Even with clearError refused, the flush goes through the same save, 50 ms, read and restore
// sequence and returns Ok.
TEST_F(SerialPortTest, FlushReadsEvenWhenTheStatusQueryFails) {
  const platform::Handle handle = OpenPort();
  fake.QueueInput("abc");
  fake.Fail(Op::ClearError);
  EXPECT_EQ(SerialFlushInput(handle), FlushResult::Ok);
  EXPECT_EQ(fake.Calls(), (Calls{"clearError FAILED", "getTimeouts", "setTimeouts 50",
                                 "read 512 -> 3", "getTimeouts", "setTimeouts 1000"}));
}

// The failing read ends the drain, but the saved 1000 ms is restored before ReadFailed is
// returned.
TEST_F(SerialPortTest, FlushReportsAFailedReadAfterRestoringTheTimeout) {
  const platform::Handle handle = OpenPort();
  fake.QueueInput(std::string(600, 'x'));
  // Fail(Op::Read, 1) lets the first read through and fails the second, as the expected log shows.
  fake.Fail(Op::Read, 1);
  EXPECT_EQ(SerialFlushInput(handle), FlushResult::ReadFailed);
  EXPECT_EQ(fake.Calls(), (Calls{"clearError", "getTimeouts", "setTimeouts 50", "read 512 -> 512",
                                 "read 512 FAILED", "getTimeouts", "setTimeouts 1000"}));
}

// --- SerialWrite ----------------------------------------------------------------------

struct WriteCase {
  const char* name;
  std::uint32_t count;
  // Most bytes the fake accepts in one write; UINT32_MAX leaves the write uncapped.
  std::uint32_t limit;
  // Arms a failure of the next write call.
  bool fail;
  SerialStatus status;
  std::uint32_t written;
};

// A short write is reported as ShortWrite with the accepted count, a failed write leaves *written
// as it was, and a null count pointer is accepted. The armed failure is used up by the first call,
// so the second call of the failed case returns Ok, hence the conditional.
TEST_F(SerialPortTest, WriteReportsAcceptedCount) {
  // Sentinel showing that *written was not stored to.
  constexpr std::uint32_t untouched = 0xDEAD;
  const WriteCase cases[] = {
      {"all", 10, UINT32_MAX, false, SerialStatus::Ok, 10},
      {"none asked", 0, UINT32_MAX, false, SerialStatus::Ok, 0},
      {"short", 10, 4, false, SerialStatus::ShortWrite, 4},
      {"failed", 10, UINT32_MAX, true, SerialStatus::CallFailed, untouched},
  };
  const platform::Handle handle = OpenPort();
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in every case because the fake and its limit are shared across the loop.
    fake.SetWriteLimit(c.limit);
    if (c.fail) fake.Fail(Op::Write);
    std::uint32_t written = untouched;
    EXPECT_EQ(SerialWrite(handle, "ZZKW1,5L1\r", c.count, &written), c.status);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(SerialWrite(handle, "ZZKW1,5L1\r", c.count, nullptr),
              c.status == SerialStatus::CallFailed ? SerialStatus::Ok : c.status);
  }
}

// --- SerialRead -----------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string input;
  // Bytes asked for; counts of 0 or above 65535 are refused before any read call is made.
  std::uint32_t count;
  SerialStatus status;
  std::uint32_t received;
  Calls calls;
};

// A read returning fewer bytes than asked is followed by another for the rest, until one returns
// 0. Any total below the count is CallFailed, with the bytes so far reported: for three of five,
// read 5 gives 3 and read 2 gives 0.
TEST_F(SerialPortTest, ReadCollectsUntilTheCountOrAnEmptyRead) {
  const ReadCase cases[] = {
      {"all there", "abcde", 5, SerialStatus::Ok, 5, {"read 5 -> 5"}},
      {"three of five", "abc", 5, SerialStatus::CallFailed, 3, {"read 5 -> 3", "read 2 -> 0"}},
      {"nothing", "", 5, SerialStatus::CallFailed, 0, {"read 5 -> 0"}},
      {"count zero", "abc", 0, SerialStatus::CallFailed, 0, {}},
      {"count above 16 bits", "abc", 65536, SerialStatus::CallFailed, 0, {}},
  };
  const platform::Handle handle = OpenPort();
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Unread input from the previous case, such as the "abc" a refused count leaves queued, is
    // dropped first.
    fake.DropInput();
    fake.QueueInput(c.input);
    fake.ClearCalls();
    // 70000 '#' bytes cover the 65536 case, and the byte just past the received count must still
    // be '#', so nothing is written beyond what arrived.
    std::vector<char> buffer(70000, '#');
    // Preset to 99 to prove the received count is set to 0 even when no read is made.
    std::uint32_t received = 99;
    EXPECT_EQ(SerialRead(handle, buffer.data(), c.count, &received), c.status);
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(fake.Calls(), c.calls);
    EXPECT_EQ(std::string(buffer.data(), c.received), c.input.substr(0, c.received));
    EXPECT_EQ(buffer[c.received], '#');
  }
}

// At 25 units the read timeout is 250 ms on the fake's clock; an empty queue costs exactly one
// read, so exactly one timeout passes, and a null received pointer is accepted.
TEST_F(SerialPortTest, ReadOfNothingTakesOneTimeout) {
  const platform::Handle handle = OpenPort();
  SerialSetReadTimeout(handle, 25);
  char buffer[4];
  const std::uint64_t before = fake.ElapsedMs();
  EXPECT_EQ(SerialRead(handle, buffer, 4, nullptr), SerialStatus::CallFailed);
  EXPECT_EQ(fake.ElapsedMs() - before, 250u);
}

// The 2 bytes from the first read stay in *received when the second read call fails.
TEST_F(SerialPortTest, AFailedReadCallKeepsTheCountReceivedSoFar) {
  const platform::Handle handle = OpenPort();
  fake.QueueInput("ab");
  fake.Fail(Op::Read, 1);
  char buffer[5];
  std::uint32_t received = 0;
  EXPECT_EQ(SerialRead(handle, buffer, 5, &received), SerialStatus::CallFailed);
  EXPECT_EQ(received, 2u);
}

// --- Break and wait -------------------------------------------------------------------

TEST_F(SerialPortTest, BreakHoldsTheConditionForTheDuration) {
  // SerialBreak takes the duration in ms before the handle, sets the break condition, sleeps, then
  // clears it; SerialWait only sleeps and needs no port.
  const platform::Handle handle = OpenPort();
  EXPECT_EQ(SerialBreak(30, handle), SerialStatus::Ok);
  EXPECT_EQ(SerialWait(7), SerialStatus::Ok);
  EXPECT_EQ(fake.Calls(), (Calls{"break 1", "sleep 30", "break 0", "sleep 7"}));
}

}  // namespace
}  // namespace vurev

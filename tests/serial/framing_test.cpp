// Framing of one exchange on the scripted port: Send's exact sequence of
// waits and calls, the echo and reply cases, and the buffer bounds.
#include "serial/framing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boundary/log.h"
#include "platform/fake_serial.h"
#include "serial/serial_port.h"
#include "support/log_capture.h"

namespace vurev {
namespace {

using platform::FakeSerial;
using test::LogCapture;
using test::LogEntry;
using Calls = std::vector<std::string>;
using Logs = std::vector<LogEntry>;
using Op = FakeSerial::Op;

// The request is 10 bytes, with \r counted as one. A correct echo is these 10 bytes plus a line
// feed, 11 in all.
constexpr char Request[] = "ZZKW1,5L1\r";
constexpr std::int32_t RequestLength = 10;

class FramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const PortSettings settings{9600, 8, 0, 0};
    platform::Handle handle = 0;
    ASSERT_EQ(SerialOpen("COM1", &settings, 0x0303, &handle), SerialStatus::Ok);
    // 25 units is the 250 ms read time-out that the fake charges for every read that comes up
    // short.
    SerialSetReadTimeout(handle, 25);
    instance.portHandle = handle;
    // Clearing the log drops the open and time-out calls, so each test's expected list starts with
    // Send's own calls.
    fake.ClearCalls();
  }

  // The line Send works on: the instance's port, rate and reply time-out.
  SerialLine Line() const {
    // The fields are read at each call, so a test that changes the instance's baud or time-out
    // before Send is working on the new values.
    return {instance.portHandle, instance.portSettings.baud, instance.readTimeout};
  }

  FakeSerial fake;
  LogCapture log;
  InstanceBlock instance{};
};

// --- Send -----------------------------------------------------------------------

TEST_F(FramingTest, SendKeysRtsAroundTheLineWithItsFixedWaits) {
  // Send raises RTS and waits 20 ms, then queries the queues; with no input waiting there is
  // nothing to discard. It writes, then polls the output queue with a 15 ms wait after each poll;
  // here the first poll already reads 0. Fixed 15 ms and 30 ms waits follow, RTS drops, and a last
  // 20 ms wait ends the sequence: 20 + 15 + 15 + 30 + 20 = 100 ms.
  EXPECT_EQ(Send(Request, RequestLength, Line()), FramingResult::Ok);
  EXPECT_EQ(fake.Calls(),
            (Calls{"rts 1", "sleep 20", "clearError", "write ZZKW1,5L1\\r", "clearError",
                   "sleep 15", "sleep 15", "sleep 30", "rts 0", "sleep 20"}));
  EXPECT_EQ(fake.ElapsedMs(), 100u);
  EXPECT_FALSE(fake.PortRts(instance.portHandle));
  EXPECT_EQ(log.Count(), 0u) << Describe(log.Entries());
}

TEST_F(FramingTest, SendDiscardsStaleInputAfterRaisingRtsAndPollsTheOutputQueue) {
  fake.QueueInput("late reply>");
  // The 11 stale bytes "late reply>" are discarded by a 512-byte read under a shortened 50 ms
  // time-out, after which the 250 ms time-out is put back. Polls reading 7 and 3 each cost a
  // further 15 ms wait before the real empty queue ends the drain.
  fake.ScriptOutQueue({0, 7, 3});  // the first count is the discard's query
  EXPECT_EQ(Send(Request, RequestLength, Line()), FramingResult::Ok);
  EXPECT_EQ(fake.Calls(),
            (Calls{"rts 1", "sleep 20", "clearError", "getTimeouts", "setTimeouts 50",
                   "read 512 -> 11", "getTimeouts", "setTimeouts 250", "write ZZKW1,5L1\\r",
                   "clearError", "sleep 15", "clearError", "sleep 15", "clearError", "sleep 15",
                   "sleep 15", "sleep 30", "rts 0", "sleep 20"}));
  EXPECT_EQ(fake.PendingInput(), 0u);
}

TEST_F(FramingTest, SendKeepsTheAnswerThatFollowsItsLine) {
  fake.QueueInput("stale");
  // The discard runs before the write, so "stale" goes. The 5 bytes the responder queues in answer
  // to the write are still waiting afterwards.
  fake.SetResponder([](FakeSerial& f, std::string_view) { f.QueueInput("echo\n"); });
  EXPECT_EQ(Send(Request, RequestLength, Line()), FramingResult::Ok);
  EXPECT_EQ(fake.PendingInput(), 5u);
}

// failing, skip and persistent are passed straight to FakeSerial::Fail, and result and logs are
// what Send must return and log under that fault.
struct SendFailureCase {
  const char* name;
  Op failing;
  unsigned skip;
  bool persistent;
  FramingResult result;
  Logs logs;
};

// Each case's faults are cleared and the call and log records reset, so no earlier case leaks in.
// A persistent RTS fault fails both the raise and the drop, giving two log lines. A skip of 1 on
// SetRts fails only the drop. A skip of 1 on ClearError spares the discard's query and fails the
// first drain poll. Only a failed write changes the result.
TEST_F(FramingTest, SendFailuresAreLoggedAndOnlyTheWriteDecides) {
  const std::string rtsFailed = "VUREV> Send() EscapeCommFunction() failed";
  const std::string unableToSend = "VUREV> Send() Unable to send message.";
  const SendFailureCase cases[] = {
      {"rts never switches",
       Op::SetRts,
       0,
       true,
       FramingResult::Ok,
       {{LogDetail, rtsFailed}, {LogDetail, rtsFailed}}},
      {"rts will not drop", Op::SetRts, 1, false, FramingResult::Ok, {{LogDetail, rtsFailed}}},
      {"queue query fails",
       Op::ClearError,
       1,
       false,
       FramingResult::Ok,
       {{LogDetail, "VUREV> Send() ClearCommError() failed"}}},
      {"write fails", Op::Write, 0, false, FramingResult::Failed, {{LogDetail, unableToSend}}},
  };
  for (const SendFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake.HealAll();
    fake.Fail(c.failing, c.skip, c.persistent);
    log.Clear();
    fake.ClearCalls();
    EXPECT_EQ(Send(Request, RequestLength, Line()), c.result);
    EXPECT_EQ(log.Entries(), c.logs) << Describe(log.Entries());
    // The RTS sequence always runs to its end.
    const Calls calls = fake.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 1], "sleep 20");
    // starts_with is used because a failing drop is logged as "rts 0 FAILED".
    EXPECT_TRUE(calls[calls.size() - 2].starts_with("rts 0"));
  }
}

TEST_F(FramingTest, AFailedQueueQueryEndsTheDrainWithoutItsWait) {
  // The skip spares the discard's query, so the first poll after the write fails. The drain stops
  // there without its 15 ms wait, leaving only the fixed 15 and 30 ms waits.
  fake.Fail(Op::ClearError, 1);
  Send(Request, RequestLength, Line());
  EXPECT_EQ(fake.Calls(),
            (Calls{"rts 1", "sleep 20", "clearError", "write ZZKW1,5L1\\r", "clearError FAILED",
                   "sleep 15", "sleep 30", "rts 0", "sleep 20"}));
}

struct StuckQueueCase {
  const char* name;
  std::uint16_t baud;
  std::int32_t readTimeoutUnits;
  std::uint32_t stuckBytes;
  // The four fields give the line rate, the read time-out in 10 ms units, the count the stuck
  // queue keeps reporting, and the expected drain time.
  std::uint32_t waitedMs;  // 15 ms waits, at least as long as the bound
};

TEST_F(FramingTest, AnOutputQueueThatNeverDrainsIsGivenUpAfterItsBound) {
  // Bound: the stuck bytes at 12 bit times each, doubled, plus the reply
  // time-out or 1 s without one.
  const StuckQueueCase cases[] = {
      {"9600 baud, 250 ms", 9600, 25, 100, 510},       // 250 + 250 ms
      {"9600 baud, no time-out", 9600, 0, 12, 1035},   // 30 + 1000 ms
      {"300 baud, 100 ms", 300, 10, 1200, 96105},      // 96000 + 100 ms
      {"65535 baud, 10 ms, 1 byte", 65535, 1, 1, 15},  // 1 + 10 ms
  };
  // Worked case: 100 bytes × 12 bits is 1200 bits, which takes 125 ms at 9600 baud. Doubled that
  // is 250 ms, and the 250 ms time-out makes a bound of 500. The first multiple of 15 not below it
  // is 510, which is 34 waits. At 300 baud, 1200 bytes give 48 s, doubled 96000 + 100 = 96100,
  // rounded up to 96105 (6407 waits).
  for (const StuckQueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    instance.portSettings.baud = c.baud;
    instance.readTimeout = c.readTimeoutUnits;
    fake.Faults().StickOutQueue(c.stuckBytes);
    fake.ClearCalls();
    log.Clear();
    // The fake and its virtual clock live across all cases, so time is measured from the clock's
    // value before this case.
    const std::uint64_t before = fake.ElapsedMs();

    EXPECT_EQ(Send(Request, RequestLength, Line()), FramingResult::Ok);
    EXPECT_EQ(
        log.Entries(),
        (Logs{{LogDetail, "VUREV> Send() Output queue still holds " + std::to_string(c.stuckBytes) +
                              " bytes after " + std::to_string(c.waitedMs) + " ms"}}));
    // The discard's query, then one per wait; the rest of the sequence runs.
    EXPECT_EQ(fake.CountCalls("clearError"), 1 + c.waitedMs / SendDrainPollMs);
    // The total is the 20 ms RTS settle, the drain, the fixed 15 and 30 ms waits, and the final 20
    // ms after RTS drops.
    EXPECT_EQ(fake.ElapsedMs() - before, 20 + c.waitedMs + 15 + 30 + 20);
    const Calls calls = fake.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(Calls(calls.end() - 4, calls.end()),
              (Calls{"sleep 15", "sleep 30", "rts 0", "sleep 20"}));
  }
}

TEST_F(FramingTest, AQueueThatDrainsWithinItsBoundLogsNothing) {
  // 20 ms of bytes at 9600 baud and 250 ms of time-out: 18 waits allowed.
  instance.portSettings.baud = 9600;
  instance.readTimeout = 25;
  // Eight bytes at 12 bits and 9600 baud take 10 ms; doubled that is 20 ms, plus 250 ms gives a
  // bound of 270 ms. The sixteen polls reading 8 and the real empty poll use 17 waits, 255 ms.
  // With the discard's query that makes 18 clearError calls.
  std::vector<std::uint32_t> counts(1, 0);  // the discard's query
  counts.insert(counts.end(), 16, 8);
  fake.ScriptOutQueue(counts);
  EXPECT_EQ(Send(Request, RequestLength, Line()), FramingResult::Ok);
  EXPECT_EQ(log.Count(), 0u) << Describe(log.Entries());
  EXPECT_EQ(fake.CountCalls("clearError"), 18u);
}

TEST_F(FramingTest, AShortWriteFailsTheSend) {
  // With the write limit at 4, the fake writes only 4 of the 10 bytes. A partial write counts as a
  // failed send.
  fake.SetWriteLimit(4);
  EXPECT_EQ(Send(Request, RequestLength, Line()), FramingResult::Failed);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"VUREV> Send() Unable to send message."}));
}

TEST_F(FramingTest, ANegativeLengthWritesNothingAndFails) {
  // A negative length skips the write entirely, yet the RTS sequence still ends with exactly one
  // drop.
  EXPECT_EQ(Send(Request, -1, Line()), FramingResult::Failed);
  EXPECT_EQ(fake.CountCalls("write"), 0u);
  EXPECT_EQ(fake.CountCalls("rts 0"), 1u);
}

// --- ReceiveEcho ----------------------------------------------------------------------

struct EchoCase {
  const char* name;
  std::string input;
  FramingResult result;
  std::string log;       // empty: nothing logged
  std::size_t leftOver;  // bytes the PLC sent that stay in the input queue
};

// ReceiveEcho reads one byte at a time up to a line feed. A line of exactly request length + 1 is
// compared with the request. Any other length makes it look for error text from '<' to '>'. That
// search starts at the byte just before the line feed, so "<E3>" earlier in the line is ignored,
// while "ZZZ<\n" still counts. A line with no line feed, or no answer at all, fails as a read
// failure.
TEST_F(FramingTest, ReceiveEchoCases) {
  const EchoCase cases[] = {
      {"exact echo", "ZZKW1,5L1\r\n+00012\r\n>", FramingResult::Ok, "", 9},
      {"one byte changed", "ZZKW1,6L1\r\n+00012\r\n>", FramingResult::BadEcho,
       "VUREV> ReceiveEcho() echo failure", 9},
      {"short line, error text", "ZZKW1,5\r\n<Address error>\r\n>", FramingResult::PlcError,
       "VUREV> ReceiveEcho() Error from PLC \"<Address error>\"", 3},
      {"error text from the byte before the line feed", "ZZZ<\nE5>>", FramingResult::PlcError,
       "VUREV> ReceiveEcho() Error from PLC \"<\nE5>\"", 1},
      {"line feed alone, error text", "\n<E1>>", FramingResult::PlcError,
       "VUREV> ReceiveEcho() Error from PLC \"<E1>\"", 1},
      {"long line, error text", "ZZKW1,5L1\r?\n<E2>", FramingResult::PlcError,
       "VUREV> ReceiveEcho() Error from PLC \"<E2>\"", 0},
      {"short line, then silence", "ZZKW\r\n", FramingResult::BadEcho,
       std::string("VUREV> ReceiveEcho() (2) LF failure "), 0},
      {"short line, no error text", "ZZ\nabc>def", FramingResult::BadEcho,
       "VUREV> ReceiveEcho() (2) LF failure a", 3},
      {"error before the search start", "<E3>ZZ\r\n", FramingResult::BadEcho,
       std::string("VUREV> ReceiveEcho() (2) LF failure "), 0},
      {"no answer", "", FramingResult::Failed, "VUREV> ReceiveEcho() Read failure", 0},
      {"line without line feed", "ZZKW1", FramingResult::Failed,
       "VUREV> ReceiveEcho() Read failure", 0},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Input left over from the previous case is dropped, so every case starts from an empty queue.
    fake.DropInput();
    fake.QueueInput(c.input);
    log.Clear();
    char buffer[64];
    // Filling with '#' shows which bytes ReceiveEcho wrote.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(ReceiveEcho(buffer, sizeof buffer, RequestLength, Request, instance.portHandle),
              c.result);
    if (c.log.empty()) {
      EXPECT_EQ(log.Count(), 0u) << Describe(log.Entries());
    } else {
      EXPECT_EQ(log.Entries(), (Logs{{LogDetail, c.log}})) << Describe(log.Entries());
    }
    EXPECT_EQ(fake.PendingInput(), c.leftOver);
  }
}

TEST_F(FramingTest, AGoodEchoFillsTheLineUnterminated) {
  fake.QueueInput("ZZKW1,5L1\r\nreply>");
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(ReceiveEcho(buffer, sizeof buffer, RequestLength, Request, instance.portHandle),
            FramingResult::Ok);
  // The 11 echo bytes are stored and the 12th byte is still '#', so no zero is written after the
  // line.
  EXPECT_EQ(std::string(buffer, 12), "ZZKW1,5L1\r\n#");
  // The echo is read as eleven single-byte reads, so nothing past the line feed is taken from the
  // queue.
  EXPECT_EQ(fake.CountCalls("read 1 -> 1"), 11u);
}

TEST_F(FramingTest, EchoComparisonStopsAtAZeroByteBothHold) {
  const char request[] = "AB\0XYZ";
  fake.QueueInput(std::string("AB\0QRS\n", 7));
  char buffer[16];
  // The comparison ends at the zero both hold at offset 2, so the differing "XYZ" and "QRS" after
  // it are never compared.
  EXPECT_EQ(ReceiveEcho(buffer, sizeof buffer, 6, request, instance.portHandle), FramingResult::Ok);
}

TEST_F(FramingTest, SilenceAfterAShortLineCostsOneTimeout) {
  fake.QueueInput("ZZ\n");
  char buffer[32];
  const std::uint64_t before = fake.ElapsedMs();
  ReceiveEcho(buffer, sizeof buffer, RequestLength, Request, instance.portHandle);
  // After the 3-byte short line, the search for error text finds nothing, and its one empty read
  // costs a single 250 ms time-out.
  EXPECT_EQ(fake.ElapsedMs() - before, 250u);
}

// --- Receive ---------------------------------------------------------------------------

struct ReceiveCase {
  const char* name;
  std::string input;
  std::int32_t count;
  FramingResult result;
  std::int32_t countAfter;
  std::string stored;  // the bytes at the start of the buffer
  bool terminated;     // a zero byte right after them
  std::string log;
};

// In prompt mode, count is set to the bytes stored including the '>', and a zero follows them.
// Without a prompt the call fails with a log line, count stays 0 and the bytes stay unterminated.
// In fixed mode the zero goes right after whatever arrived; a short arrival fails without a log
// and count is left at 5.
TEST_F(FramingTest, ReceiveCases) {
  const ReceiveCase cases[] = {
      {"up to the prompt", "0123456789AB>rest", 0, FramingResult::Ok, 13, "0123456789AB>", true,
       ""},
      {"prompt alone", ">", 0, FramingResult::Ok, 1, ">", true, ""},
      {"silence", "", 0, FramingResult::Failed, 0, "", false,
       "VUREV> Receive() No terminating char '>'"},
      {"reply without prompt", "+00012\r\n", 0, FramingResult::Failed, 0, "+00012\r\n", false,
       "VUREV> Receive() No terminating char '>'"},
      {"fixed length", "abcdefg", 5, FramingResult::Ok, 5, "abcde", true, ""},
      {"fixed, three of five", "abc", 5, FramingResult::Failed, 5, "abc", true, ""},
      {"fixed, nothing", "", 5, FramingResult::Failed, 5, "", true, ""},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake.DropInput();
    fake.QueueInput(c.input);
    log.Clear();
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    std::int32_t count = c.count;
    EXPECT_EQ(Receive(buffer, sizeof buffer, &count, instance.portHandle), c.result);
    EXPECT_EQ(count, c.countAfter);
    EXPECT_EQ(std::string(buffer, c.stored.size()), c.stored);
    // The byte after the stored ones shows whether Receive wrote a terminating zero.
    EXPECT_EQ(buffer[c.stored.size()], c.terminated ? '\0' : '#');
    if (c.log.empty()) {
      EXPECT_EQ(log.Count(), 0u) << Describe(log.Entries());
    } else {
      EXPECT_EQ(log.Entries(), (Logs{{LogDetail, c.log}})) << Describe(log.Entries());
    }
  }
}

TEST_F(FramingTest, AFixedReadOfFiveWithThreeArrivingWaitsTwoTimeouts) {
  fake.QueueInput("abc");
  char buffer[16];
  std::int32_t count = 5;
  const std::uint64_t before = fake.ElapsedMs();
  EXPECT_EQ(Receive(buffer, sizeof buffer, &count, instance.portHandle), FramingResult::Failed);
  // The first read asks for 5 and gets 3, and the second asks for the missing 2 and gets 0. Each
  // short read costs 250 ms, so 500 in total.
  EXPECT_EQ(fake.ElapsedMs() - before, 500u);
  EXPECT_EQ(fake.Calls(), (Calls{"read 5 -> 3", "read 2 -> 0"}));
}

// --- Buffer bounds ---------------------------------------------------------------------
//
// Each receiving routine is given a window of a larger array; the bytes after
// the window must stay as they were.

class FramingBoundsTest : public FramingTest {
 protected:
  // The routines are given 16 bytes, and the 32 bytes after them serve as a guard.
  static constexpr std::size_t Capacity = 16;
  FramingBoundsTest() { std::memset(storage, '#', sizeof storage); }
  bool GuardIntact() const {
    for (std::size_t i = Capacity; i < sizeof storage; ++i) {
      if (storage[i] != '#') return false;
    }
    return true;
  }
  char storage[Capacity + 32];
};

struct BoundCase {
  const char* name;
  std::string input;
  // consumed is how many input bytes the routine took from the queue.
  std::int32_t count;  // Receive only
  FramingResult result;
  std::string log;
  std::size_t consumed;
};

// A 16-byte window holds at most 15 data bytes plus the zero. 14 'x' and a '>' make 15 and
// succeed. 15 'x' and a '>' fail after the 15th byte, leaving the '>' queued. A fixed count of 16
// is refused before anything is read, while 15 fits.
TEST_F(FramingBoundsTest, ReceiveNeverWritesPastItsBuffer) {
  const std::string tooLong = "VUREV> Receive() Reply too long for buffer";
  const BoundCase cases[] = {
      {"prompt never comes", std::string(40, 'x'), 0, FramingResult::Failed, tooLong, Capacity - 1},
      {"prompt one byte too late", std::string(15, 'x') + ">", 0, FramingResult::Failed, tooLong,
       Capacity - 1},
      {"prompt just fits", std::string(14, 'x') + ">", 0, FramingResult::Ok, "", Capacity - 1},
      {"fixed count without room for the zero", std::string(40, 'x'), 16, FramingResult::Failed,
       tooLong, 0},
      {"fixed count that fits", std::string(40, 'x'), 15, FramingResult::Ok, "", Capacity - 1},
      {"negative count", "abc", -3, FramingResult::Failed, "VUREV> Receive() Invalid byte count -3",
       0},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(storage, '#', sizeof storage);
    fake.DropInput();
    fake.QueueInput(c.input);
    log.Clear();
    std::int32_t count = c.count;
    EXPECT_EQ(Receive(storage, Capacity, &count, instance.portHandle), c.result);
    EXPECT_TRUE(GuardIntact());
    EXPECT_EQ(c.input.size() - fake.PendingInput(), c.consumed);
    if (c.log.empty()) {
      EXPECT_EQ(log.Count(), 0u) << Describe(log.Entries());
    } else {
      EXPECT_EQ(log.Entries(), (Logs{{LogDetail, c.log}})) << Describe(log.Entries());
    }
    // A failed read in prompt mode leaves count at 0.
    if (c.result != FramingResult::Ok && c.count == 0) {
      EXPECT_EQ(count, 0);
    }
  }
}

// ReceiveEcho keeps the same 15-byte limit. "ZZ\n" plus '<', ten 'e' and '>' is 3 + 12 = 15 bytes,
// so the error text just fits.
TEST_F(FramingBoundsTest, ReceiveEchoNeverWritesPastItsBuffer) {
  const std::string tooLong = "VUREV> ReceiveEcho() Reply too long for buffer";
  const BoundCase cases[] = {
      {"line feed never comes", std::string(40, 'x'), 0, FramingResult::Failed, tooLong,
       Capacity - 1},
      {"error text never closes", "ZZ\n<" + std::string(40, 'e'), 0, FramingResult::Failed, tooLong,
       Capacity - 1},
      {"error text just fits", "ZZ\n<" + std::string(10, 'e') + ">", 0, FramingResult::PlcError,
       "VUREV> ReceiveEcho() Error from PLC \"<eeeeeeeeee>\"", Capacity - 1},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(storage, '#', sizeof storage);
    fake.DropInput();
    fake.QueueInput(c.input);
    log.Clear();
    EXPECT_EQ(ReceiveEcho(storage, Capacity, RequestLength, Request, instance.portHandle),
              c.result);
    EXPECT_TRUE(GuardIntact());
    EXPECT_EQ(c.input.size() - fake.PendingInput(), c.consumed);
    // Every case here must log exactly one entry.
    EXPECT_EQ(log.Entries(), (Logs{{LogDetail, c.log}})) << Describe(log.Entries());
  }
}

// --- One whole exchange --------------------------------------------------------------

TEST_F(FramingTest, AnExchangeWithAPlcThatAnswersEachLine) {
  // Send discards the "noise" before it writes. The responder then queues the echo and the reply,
  // ReceiveEcho takes the 11-byte echo, and Receive reads the 9 reply bytes up to the prompt.
  fake.QueueInput("noise");
  fake.SetResponder([](FakeSerial& f, std::string_view written) {
    if (written == Request) f.QueueInput("ZZKW1,5L1\r\n+00012\r\n>");
  });
  std::memcpy(instance.requestBuffer, Request, RequestLength);
  ASSERT_EQ(Send(instance.requestBuffer, RequestLength, Line()), FramingResult::Ok);
  ASSERT_EQ(ReceiveEcho(instance.replyBuffer, sizeof instance.replyBuffer, RequestLength,
                        instance.requestBuffer, instance.portHandle),
            FramingResult::Ok);
  std::int32_t count = 0;
  ASSERT_EQ(Receive(instance.replyBuffer, sizeof instance.replyBuffer, &count, instance.portHandle),
            FramingResult::Ok);
  EXPECT_EQ(count, 9);
  EXPECT_STREQ(instance.replyBuffer, "+00012\r\n>");
  EXPECT_EQ(log.Count(), 0u) << Describe(log.Entries());
}

}  // namespace
}  // namespace vurev

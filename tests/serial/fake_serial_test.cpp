// The scripted port itself: what other tests rely on when they play the PLC.
#include "platform/fake_serial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vurev::platform {
namespace {

using Calls = std::vector<std::string>;

// Constructing a FakeSerial makes its own table the one Current() returns. Once it is destroyed,
// Current() is back to the native table, so a fake can never outlive its scope.
TEST(FakeSerial, InstallsItselfForItsLifetime) {
  {
    FakeSerial fake;
    EXPECT_EQ(&Current(), &fake.Table());
  }
  EXPECT_EQ(&Current(), &NativeOps());
}

TEST(FakeSerial, ServesQueuedInputAndResponderOutputAndRecordsCalls) {
  FakeSerial fake;
  // The responder runs on each write with the bytes just written. Here it answers only the exact
  // request, queuing the 11-byte echo line followed by a 9-byte reply.
  fake.SetResponder([](FakeSerial& f, std::string_view written) {
    if (written == "ZZKW1,5L1\r") f.QueueInput("ZZKW1,5L1\r\n+00012\r\n>");
  });
  const Ops& ops = Current();
  Handle h = 0;
  ASSERT_TRUE(ops.open("COM1", &h));
  EXPECT_NE(h, 0u);
  std::uint32_t n = 0;
  ASSERT_TRUE(ops.write(h, "ZZKW1,5L1\r", 10, &n));
  EXPECT_EQ(n, 10u);
  char buf[64] = {};
  // Asking for 11 bytes takes exactly the echo line. Of the 20 queued bytes, 20 - 11 = 9 stay
  // pending: "+00012\r\n>".
  ASSERT_TRUE(ops.read(h, buf, 11, &n));
  EXPECT_EQ(std::string(buf, n), "ZZKW1,5L1\r\n");
  ops.sleepMs(20);
  // The call log escapes control bytes, so the \r appears as a backslash and an r. A read entry
  // records how much was asked and how much was got.
  EXPECT_EQ(fake.Calls(), (Calls{"open COM1", "write ZZKW1,5L1\\r", "read 11 -> 11", "sleep 20"}));
  EXPECT_EQ(fake.PendingInput(), 9u);
  EXPECT_EQ(fake.Written(), "ZZKW1,5L1\r");
}

// The third timeout field sets the read time-out that the fake charges to its virtual clock. Each
// short read still returns true but adds 250 ms: the read of 5 gets 3, the read of 1 gets 0, 2 ×
// 250 = 500.
TEST(FakeSerial, ReadWithoutEnoughInputIsATimeoutOnTheVirtualClock) {
  FakeSerial fake;
  const Ops& ops = Current();
  Handle h = 0;
  ASSERT_TRUE(ops.open("COM1", &h));
  Timeouts t{0, 0, 250, 0, 0};
  ASSERT_TRUE(ops.setTimeouts(h, &t));
  fake.QueueInput("abc");
  char buf[8];
  std::uint32_t n = 99;
  ASSERT_TRUE(ops.read(h, buf, 5, &n));
  EXPECT_EQ(n, 3u);
  ASSERT_TRUE(ops.read(h, buf, 1, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(fake.ElapsedMs(), 500u);
}

TEST(FakeSerial, FailuresHitTheChosenCall) {
  FakeSerial fake;
  const Ops& ops = Current();
  Handle h = 0;
  ASSERT_TRUE(ops.open("COM1", &h));
  // A skip of 1 lets the first call pass and fails only the second. The failure is one-shot, so
  // the third call succeeds again.
  fake.Fail(FakeSerial::Op::SetRts, 1);
  EXPECT_TRUE(ops.setRts(h, true));
  EXPECT_FALSE(ops.setRts(h, false));
  EXPECT_TRUE(ops.setRts(h, true));
  // A persistent fault with no skip fails every call until HealAll clears it. Failed calls are
  // still logged, with FAILED appended.
  fake.Fail(FakeSerial::Op::ClearError, 0, true);
  QueueStatus st;
  EXPECT_FALSE(ops.clearError(h, &st));
  EXPECT_FALSE(ops.clearError(h, &st));
  fake.HealAll();
  EXPECT_TRUE(ops.clearError(h, &st));
  EXPECT_EQ(fake.Calls(), (Calls{"open COM1", "rts 1", "rts 0 FAILED", "rts 1", "clearError FAILED",
                                 "clearError FAILED", "clearError"}));
}

TEST(FakeSerial, OpenIsExclusiveAndClosedHandlesAreRefused) {
  FakeSerial fake;
  const Ops& ops = Current();
  Handle a = 0, b = 0;
  ASSERT_TRUE(ops.open("COM1", &a));
  // A second open of a name that is already open is refused, while a different name opens with a
  // distinct handle.
  EXPECT_FALSE(ops.open("COM1", &b));
  ASSERT_TRUE(ops.open("COM2", &b));
  EXPECT_NE(a, b);
  ASSERT_TRUE(ops.close(a));
  // Closing a handle twice returns false and is logged as "close BAD HANDLE". Only COM2 then
  // remains open.
  EXPECT_FALSE(ops.close(a));
  EXPECT_EQ(fake.CountCalls("close"), 2u);
  EXPECT_EQ(fake.Calls().back(), "close BAD HANDLE");
  EXPECT_EQ(fake.OpenCount(), 1u);
}

TEST(FakeSerial, ScriptedQueueCountsThenTheRealOnes) {
  FakeSerial fake;
  const Ops& ops = Current();
  Handle h = 0;
  ASSERT_TRUE(ops.open("COM1", &h));
  fake.QueueInput("xy");
  // Scripted counts are served one per clearError, and after that the real queue sizes are
  // reported. The in-queue reads 1300 first, then the real 2 bytes of "xy". The out-queue reads 7,
  // then 3, then the real 0.
  fake.ScriptOutQueue({7, 3});
  fake.ScriptInQueue({1300});
  std::vector<QueueStatus> seen(3);
  for (QueueStatus& s : seen) ASSERT_TRUE(ops.clearError(h, &s));
  EXPECT_EQ(seen[0].inQueue, 1300u);
  EXPECT_EQ(seen[0].outQueue, 7u);
  EXPECT_EQ(seen[1].inQueue, 2u);
  EXPECT_EQ(seen[1].outQueue, 3u);
  EXPECT_EQ(seen[2].outQueue, 0u);
}

TEST(FakeSerial, EscapesBytesReadably) {
  // Carriage return, line feed and backslash get two-character escapes. Other non-printing bytes
  // become \x and two upper-case hex digits, so 0xFC prints as \xFC.
  EXPECT_EQ(EscapeBytes(std::string("a\r\n\\\x01\xFC", 6)), "a\\r\\n\\\\\\x01\\xFC");
}

}  // namespace
}  // namespace vurev::platform

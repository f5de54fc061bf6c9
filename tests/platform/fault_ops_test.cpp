// The fault wrapper: what reaches the table below under each fault, which
// call a fault hits, what the record shows; and the wrapper in front of the
// real POSIX layer on a pseudo-terminal.
#include "platform/fault_ops.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace vurev::platform {
namespace {

using Lines = std::vector<std::string>;

// A table below the wrapper that notes what reaches it: reads bring all they
// ask for, writes take all they are given, the input queue holds 5 bytes.
Lines reached;
constexpr Handle StubHandle = 7;

const Ops StubTable{
    .open =
        [](const char* name, Handle* handle) {
          reached.push_back(std::string("open ") + name);
          *handle = StubHandle;
          return true;
        },
    .close =
        [](Handle) {
          reached.push_back("close");
          return true;
        },
    .getLineSettings = [](Handle, LineSettings*) { return true; },
    .setLineSettings = [](Handle, const LineSettings*) { return true; },
    .getTimeouts = [](Handle, Timeouts*) { return true; },
    .setTimeouts = [](Handle, const Timeouts*) { return true; },
    .setupQueues = [](Handle, std::uint32_t, std::uint32_t) { return true; },
    .read =
        [](Handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
          reached.push_back("read " + std::to_string(count));
          std::fill_n(static_cast<char*>(buffer), count, 'x');
          *received = count;
          return true;
        },
    .write =
        [](Handle, const void*, std::uint32_t count, std::uint32_t* written) {
          reached.push_back("write " + std::to_string(count));
          *written = count;
          return true;
        },
    .clearError =
        [](Handle, QueueStatus* status) {
          reached.push_back("clearError");
          *status = QueueStatus{5, 0};
          return true;
        },
    .setRts =
        [](Handle handle, bool) {
          reached.push_back("rts");
          return handle == StubHandle;
        },
    .setBreak = [](Handle, bool) { return true; },
    .sleepMs = [](std::uint32_t ms) { reached.push_back("sleep " + std::to_string(ms)); },
};

class FaultOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { reached.clear(); }

  FaultOps faults{StubTable};
  const Ops& ops = Current();
};

// One call of a counted operation: its result, and the count it moved.
struct Outcome {
  bool ok;
  std::uint32_t moved;
};

Outcome Make(const Ops& ops, Call call, std::uint32_t count) {
  char buffer[64] = {};
  std::uint32_t moved = 99;
  switch (call) {
    case Call::Read:
      return {ops.read(StubHandle, buffer, count, &moved), moved};
    case Call::Write:
      return {ops.write(StubHandle, "abcdefgh", count, &moved), moved};
    case Call::Close:
      return {ops.close(StubHandle), 0};
    case Call::SetRts:
      return {ops.setRts(StubHandle, true), 0};
    default: {
      QueueStatus status;
      return {ops.clearError(StubHandle, &status), status.inQueue};
    }
  }
}

struct FaultCase {
  const char* name;
  Call call;
  Fault fault;
  std::uint32_t count;
  bool ok;
  std::uint32_t moved;
  Lines reached;  // what the table below saw
};

TEST_F(FaultOpsTest, EachFaultDecidesWhatReachesTheTableBelow) {
  const FaultCase cases[] = {
      {"read error", Call::Read, Fault::Error, 4, false, 0, {}},
      {"read short", Call::Read, Fault::Short, 4, true, 2, {"read 2"}},
      {"read short of one byte: a time-out", Call::Read, Fault::Short, 1, true, 0, {}},
      {"read after", Call::Read, Fault::After, 4, false, 4, {"read 4"}},
      {"write error", Call::Write, Fault::Error, 6, false, 0, {}},
      {"write short", Call::Write, Fault::Short, 6, true, 3, {"write 3"}},
      {"write short of one byte", Call::Write, Fault::Short, 1, true, 0, {}},
      {"write after", Call::Write, Fault::After, 6, false, 6, {"write 6"}},
      {"close error: refused, still open", Call::Close, Fault::Error, 0, false, 0, {}},
      {"close after: let go, failure reported", Call::Close, Fault::After, 0, false, 0, {"close"}},
      {"rts error", Call::SetRts, Fault::Error, 0, false, 0, {}},
      {"no count to shorten", Call::ClearError, Fault::Short, 0, true, 5, {"clearError"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    reached.clear();
    faults.FailNth(c.call, 1, c.fault);
    errno = 0;
    const Outcome outcome = Make(ops, c.call, c.count);
    EXPECT_EQ(outcome.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(errno, EIO);
    }
    if (c.ok || c.call == Call::Read || c.call == Call::Write) {
      EXPECT_EQ(outcome.moved, c.moved);
    }
    EXPECT_EQ(reached, c.reached);
    // One call only: the next one passes.
    reached.clear();
    EXPECT_TRUE(Make(ops, c.call, c.count).ok);
    EXPECT_EQ(reached.size(), 1u);
  }
}

TEST_F(FaultOpsTest, TheNthCallFailsOnceOrFromThenOn) {
  faults.FailNth(Call::Read, 3);
  std::vector<bool> results;
  for (int i = 0; i < 5; ++i) results.push_back(Make(ops, Call::Read, 1).ok);
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, true, true}));
  EXPECT_EQ(faults.Count(Call::Read), 5u);
  EXPECT_EQ(faults.Count(Call::Write), 0u);

  faults.FailNth(Call::Read, 2, Fault::Error, true);
  results.clear();
  for (int i = 0; i < 4; ++i) results.push_back(Make(ops, Call::Read, 1).ok);
  EXPECT_EQ(results, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(faults.Injected(), 4u);

  faults.Heal(Call::Read);
  EXPECT_TRUE(Make(ops, Call::Read, 1).ok);
  faults.ResetCounts();
  EXPECT_EQ(faults.Count(Call::Read), 0u);
  // Sleeps are counted, never failed.
  faults.FailNth(Call::Sleep, 1);
  ops.sleepMs(3);
  EXPECT_EQ(faults.Count(Call::Sleep), 1u);
  EXPECT_EQ(faults.Injected(), 4u);
}

TEST_F(FaultOpsTest, RecordsEveryCallWithItsOutcome) {
  faults.SetHandleCheck([](Handle handle) { return handle == StubHandle; });
  Handle handle = 0;
  ASSERT_TRUE(ops.open("COM1", &handle));
  Timeouts timeouts{0, 0, 250, 0, 0};
  ops.setTimeouts(handle, &timeouts);
  faults.FailNth(Call::Write, 1, Fault::Short);
  std::uint32_t n = 0;
  ops.write(handle, "ZZ\r\x01", 4, &n);
  faults.FailNth(Call::Write, 1);
  ops.write(handle, "PS\r", 3, &n);
  char buffer[8];
  ops.read(handle, buffer, 3, &n);
  faults.FailNth(Call::Read, 1);
  ops.read(handle, buffer, 512, &n);
  ops.setRts(handle + 1, false);  // the check does not know it
  ops.sleepMs(20);
  EXPECT_EQ(faults.Calls(),
            (Lines{"open COM1", "setTimeouts 250", "write ZZ", "write PS\\r FAILED", "read 3 -> 3",
                   "read 512 FAILED", "rts 0 BAD HANDLE", "sleep 20"}));
  EXPECT_EQ(faults.CountCalls("write"), 2u);

  faults.ClearCalls();
  faults.SetRecording(false);
  ops.sleepMs(1);
  EXPECT_TRUE(faults.Calls().empty());
}

TEST_F(FaultOpsTest, AStuckOutputQueueAndShortenedSleeps) {
  QueueStatus status;
  faults.StickOutQueue(9);
  ASSERT_TRUE(ops.clearError(StubHandle, &status));
  EXPECT_EQ(status.outQueue, 9u);
  EXPECT_EQ(status.inQueue, 5u);  // the input count is the device's
  faults.StickOutQueue(0);
  ASSERT_TRUE(ops.clearError(StubHandle, &status));
  EXPECT_EQ(status.outQueue, 0u);

  reached.clear();
  faults.LimitSleeps(1);
  ops.sleepMs(200);
  ops.sleepMs(0);
  EXPECT_EQ(reached, (Lines{"sleep 1", "sleep 0"}));
  EXPECT_EQ(faults.Calls().back(), "sleep 0");
  EXPECT_EQ(faults.CountCalls("sleep 200"), 1u);
}

TEST(FaultOps, InstallsItselfAndPutsBackWhatWasInForce) {
  {
    FaultOps faults(NativeOps());
    EXPECT_EQ(&Current(), &faults.Table());
  }
  EXPECT_EQ(&Current(), &NativeOps());
}

// --- In front of the POSIX layer ---------------------------------------------------

class PosixFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[64];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    // Raw, as a serial port is once the serial library configured it.
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
    // Only the layer's own descriptor holds the device from here on.
    close(slave_);
    slave_ = -1;
  }
  void TearDown() override { close(master_); }

  Handle Open() {
    Handle handle = 0;
    if (!ops_.open(path_.c_str(), &handle)) return 0;
    const Timeouts timeouts{0, 0, 2000, 0, 0};
    EXPECT_TRUE(ops_.setTimeouts(handle, &timeouts));
    return handle;
  }

  FaultOps faults_{NativeOps()};
  const Ops& ops_ = Current();
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST_F(PosixFaultTest, TheThirdReadFailsAndLosesNoByte) {
  const Handle handle = Open();
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(write(master_, "abcdef", 6), 6);
  faults_.ResetCounts();
  faults_.FailNth(Call::Read, 3);

  std::string got;
  std::vector<bool> results;
  for (int i = 0; i < 6; ++i) {
    char c = 0;
    std::uint32_t n = 0;
    errno = 0;
    const bool ok = ops_.read(handle, &c, 1, &n);
    results.push_back(ok);
    if (ok && n == 1) got += c;
    if (!ok) {
      EXPECT_EQ(errno, EIO);
    }
  }
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, true, true, true}));
  EXPECT_EQ(got, "abcde");
  EXPECT_EQ(faults_.Count(Call::Read), 6u);

  // A short read of four asks the layer for two, and the rest stays.
  ASSERT_EQ(write(master_, "ghij", 4), 4);
  faults_.FailNth(Call::Read, 1, Fault::Short);
  char buffer[8] = {};
  std::uint32_t n = 0;
  ASSERT_TRUE(ops_.read(handle, buffer, 5, &n));
  EXPECT_EQ(std::string(buffer, n), "fg");
  ASSERT_TRUE(ops_.read(handle, buffer, 3, &n));
  EXPECT_EQ(std::string(buffer, n), "hij");
  EXPECT_TRUE(ops_.close(handle));
}

TEST_F(PosixFaultTest, AFailedCloseOfTheLayerLetsThePortGo) {
  const Handle first = Open();
  ASSERT_NE(first, 0u);
  // Held: the open is exclusive.
  EXPECT_EQ(Open(), 0u);

  // The layer's close reports an error after it did its work: the device is
  // free for the next open, and the old handle is refused.
  faults_.FailNth(Call::Close, 1, Fault::After);
  EXPECT_FALSE(ops_.close(first));
  const Handle second = Open();
  EXPECT_NE(second, 0u);
  Timeouts timeouts;
  EXPECT_FALSE(ops_.getTimeouts(first, &timeouts));

  // A close refused before it reached the layer keeps the port.
  faults_.FailNth(Call::Close, 1, Fault::Error);
  EXPECT_FALSE(ops_.close(second));
  EXPECT_EQ(Open(), 0u);
  EXPECT_TRUE(ops_.close(second));
  const Handle third = Open();
  EXPECT_NE(third, 0u);
  EXPECT_TRUE(ops_.close(third));
}

}  // namespace
}  // namespace vurev::platform

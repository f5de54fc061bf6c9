// Start-up and port management on a real pseudo-terminal, through the POSIX
// serial layer: the port opens by path, and is held exclusively.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "driver/shutdown.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vurev/qen.h"

namespace vurev {
namespace {

class PtyLifecycleTest : public ::testing::Test {
 protected:
  // The shutdown flag is cleared before and after every test so that a set flag cannot carry into
  // the next test.
  void SetUp() override {
    SetShutdownFlag(false);
    char name[64];
    // The driver opens the slave by its path, while the test keeps both ends open so it can feed
    // and inspect the line.
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    // The path and its terminating NUL must fit portName, because ColdStart copies size() + 1
    // bytes with memcpy.
    ASSERT_LT(path_.size(), sizeof(ColdStartParams{}.portName)) << path_;
  }
  void TearDown() override {
    close(slave_);
    close(master_);
    SetShutdownFlag(false);
  }

  // Cold-starts the block under the given instance number with the pty path and opening of the
  // port requested; Call uses instance 1 and passes no record.
  std::int32_t ColdStart(InstanceBlock& block, std::uint32_t number) {
    ColdStartParams params{};
    std::memcpy(params.portName, path_.c_str(), path_.size() + 1);
    params.openPort = 1;
    params.readTimeout = 10;
    params.portSettings = PortSettings{9600, 8, 0, 0};
    DriverRequest request{&block, QenColdStart, number, 0, &params};
    return QenMain(&request);
  }

  std::int32_t Call(InstanceBlock& block, std::int32_t code) {
    DriverRequest request{&block, code, 1, 0, nullptr};
    return QenMain(&request);
  }

  test::ScopedTempDir dir_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST_F(PtyLifecycleTest, ASecondInstanceCannotOpenAPortThatIsHeld) {
  InstanceBlock first{};
  InstanceBlock second{};
  test::LogCapture log;
  ASSERT_EQ(ColdStart(first, 1), QenDone);
  ASSERT_NE(first.portHandle, 0u);
  EXPECT_TRUE(
      log.Contains(64, "VUREV> ColdStart(), file handle " + std::to_string(first.portHandle)));

  log.Clear();
  // The second cold start still reports QenDone; the held port shows only as a zero handle and a
  // log entry with 32.
  ASSERT_EQ(ColdStart(second, 2), QenDone);
  EXPECT_EQ(second.portHandle, 0u);
  EXPECT_TRUE(log.Contains(32, "VUREV> ColdStart() error opening COM port"))
      << test::Describe(log.Entries());

  // Once the first instance lets go, the second can have it.
  ASSERT_EQ(Call(first, QenCloseCom), QenDone);
  // With the first instance closed, ReOpenCom on the second opens the same path again.
  ASSERT_EQ(Call(second, QenReOpenCom), QenDone);
  EXPECT_NE(second.portHandle, 0u);
  EXPECT_EQ(Call(second, QenEndQen), QenDone);
  EXPECT_EQ(second.portHandle, 0u);
}

TEST_F(PtyLifecycleTest, WarmStartDiscardsWhatWaitsOnTheLine) {
  InstanceBlock block{};
  ASSERT_EQ(ColdStart(block, 1), QenDone);
  ASSERT_NE(block.portHandle, 0u);
  const std::string stale(700, 'x');
  // The 700 bytes written on the master wait unread on the slave side, where the driver's port is;
  // the sleep gives them time to arrive.
  ASSERT_EQ(write(master_, stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));
  usleep(20000);
  EXPECT_EQ(Call(block, QenWarmStart), QenDone);
  // Nothing of it is left for the slave side to read.
  ASSERT_EQ(Call(block, QenCloseCom), QenDone);
  pollfd readable{slave_, POLLIN, 0};
  // A poll result of 0 after 100 ms means the slave has nothing readable, so the warm start
  // discarded every stale byte.
  EXPECT_EQ(poll(&readable, 1, 100), 0) << "bytes left on the line";
}

}  // namespace
}  // namespace vurev

// The serial library on the real POSIX layer, over pseudo-terminal pairs: the
// test holds the master side and plays the other end of the line.
#include "platform/posix_serial.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "serial/framing.h"
#include "serial/serial_port.h"
#include "support/log_capture.h"

namespace vurev {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// These are 9600 baud and eight data bits, with zero stop-bit and parity codes.
constexpr PortSettings Default9600{9600, 8, 0, 0};
// Bounds that only turn a hang into a failure.
constexpr milliseconds Prompt{1500};

// One pseudo-terminal pair; the slave's path is the port name.
class Pty {
 public:
  Pty() {
    // grantpt and unlockpt must succeed before the slave can be opened, and ptsname_r gives its
    // path. On any failure path_ stays empty, so Ok() is false and SetUp fails the test.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) == 0) path_ = name;
  }
  ~Pty() { CloseMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& Path() const { return path_; }
  bool Ok() const { return master_ >= 0 && !path_.empty(); }
  // Setting master_ to -1 keeps the destructor from closing the descriptor a second time. Closing
  // the master early gives the slave side a hang-up.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  // A write may take fewer bytes than offered, so the loop writes on from where it stopped. A
  // failed ASSERT leaves only this function, not the test.
  void Send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0) << std::strerror(errno);
      done += static_cast<std::size_t>(n);
    }
  }
  // Whatever arrives within the wait, up to want bytes.
  std::string Collect(std::size_t want, milliseconds wait = Prompt) const {
    std::string got;
    const auto end = Clock::now() + wait;
    while (got.size() < want && Clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string path_;
};

class PosixSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Install(nullptr) comes before every test here, since these tests run on the real POSIX layer
    // rather than on a fake's table.
    platform::Install(nullptr);
    ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal";
  }
  void TearDown() override {
    // Tests that close the port themselves set handle back to 0, so it is not closed twice.
    if (handle != 0) SerialClose(handle);
  }
  void OpenPort(const PortSettings& settings = Default9600) {
    ASSERT_EQ(SerialOpen(pty.Path().c_str(), &settings, 0x0303, &handle), SerialStatus::Ok);
    ASSERT_NE(handle, 0u);
  }
  std::uint32_t InQueue() const {
    platform::QueueStatus status;
    // The waiting byte count comes from the clearError call, as the fake's tests also use it.
    EXPECT_TRUE(platform::Current().clearError(handle, &status));
    return status.inQueue;
  }
  // Waits until the port sees at least count bytes waiting.
  bool WaitForInput(std::uint32_t count) const {
    const auto end = Clock::now() + Prompt;
    while (Clock::now() < end) {
      if (InQueue() >= count) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  }

  Pty pty;
  platform::Handle handle = 0;
};

// --- Names and opening ------------------------------------------------------------

struct NameCase {
  const char* name;
  const char* path;
};

// COMn maps to /dev/ttyS with n - 1, so COM12 gives ttyS11. "COM0" and "COM1X" get no such mapping
// and are just placed under /dev/. "NUL" matches in either case. Absolute paths are kept, and
// every other name is placed under /dev/.
TEST(PosixDevicePath, PortNamesMapToDevices) {
  const NameCase cases[] = {
      {"COM1", "/dev/ttyS0"},      {"com12", "/dev/ttyS11"},   {"COM0", "/dev/COM0"},
      {"COM1X", "/dev/COM1X"},     {"NUL", "/dev/null"},       {"nul", "/dev/null"},
      {"NULLDEV", "/dev/NULLDEV"}, {"/tmp/port", "/tmp/port"}, {"ttyUSB0", "/dev/ttyUSB0"},
      {"pts/3", "/dev/pts/3"},
  };
  for (const NameCase& c : cases) {
    char path[64];
    ASSERT_TRUE(platform::posix::DevicePath(c.name, path, sizeof path)) << c.name;
    EXPECT_STREQ(path, c.path) << c.name;
  }
  char tiny[8];
  // "/dev/ttyUSB0" needs 12 bytes plus a zero, which an 8-byte buffer cannot hold, so the call
  // returns false.
  EXPECT_FALSE(platform::posix::DevicePath("ttyUSB0", tiny, sizeof tiny));
}

TEST_F(PosixSerialTest, ARelativeNameIsLookedUpUnderDev) {
  ASSERT_EQ(pty.Path().rfind("/dev/", 0), 0u);
  // Dropping the 5-character "/dev/" prefix leaves a relative name such as "pts/N".
  const std::string relative = pty.Path().substr(5);
  ASSERT_EQ(SerialOpen(relative.c_str(), &Default9600, 0x0303, &handle), SerialStatus::Ok);
  ASSERT_EQ(SerialWrite(handle, "hello", 5, nullptr), SerialStatus::Ok);
  EXPECT_EQ(pty.Collect(5), "hello");
}

TEST_F(PosixSerialTest, OpenIsExclusiveWithinTheProcess) {
  OpenPort();
  platform::Handle second = 0;
  // While the first handle is open, a second open of the same device is refused. After SerialClose
  // it can be opened again.
  EXPECT_EQ(SerialOpen(pty.Path().c_str(), &Default9600, 0x0303, &second),
            SerialStatus::CannotOpen);
  ASSERT_EQ(SerialClose(handle), SerialStatus::Ok);
  handle = 0;
  OpenPort();
}

TEST_F(PosixSerialTest, AClosedHandleIsRefused) {
  OpenPort();
  const platform::Handle old = handle;
  ASSERT_EQ(SerialClose(handle), SerialStatus::Ok);
  handle = 0;
  EXPECT_EQ(SerialWrite(old, "x", 1, nullptr), SerialStatus::CallFailed);
  EXPECT_EQ(SerialClose(old), SerialStatus::CallFailed);
  OpenPort();
  EXPECT_NE(handle, old);
  // The handle from the reopen differs from the old one, so the stale handle is still refused even
  // with the device open again.
  EXPECT_EQ(SerialWrite(old, "x", 1, nullptr), SerialStatus::CallFailed);
}

TEST_F(PosixSerialTest, MissingDevicesAndNonSerialDevices) {
  platform::Handle h = 0;
  // Both an absolute path and a relative name that resolve to no device fail to open.
  EXPECT_EQ(SerialOpen("/dev/vurev-no-such-port", &Default9600, 0x0303, &h),
            SerialStatus::CannotOpen);
  EXPECT_EQ(SerialOpen("ttyVurevMissing", &Default9600, 0x0303, &h), SerialStatus::CannotOpen);
  // Opens, but is no serial port; it is closed again, so a second try gets
  // as far as the first.
  EXPECT_EQ(SerialOpen("/dev/null", &Default9600, 0x0303, &h), SerialStatus::NotSerial);
  EXPECT_EQ(SerialOpen("/dev/null", &Default9600, 0x0303, &h), SerialStatus::NotSerial);
  // The lower-case null device name is configured like a port, and fails so.
  EXPECT_EQ(SerialOpen("nul", &Default9600, 0x0303, &h), SerialStatus::NotSerial);
}

TEST_F(PosixSerialTest, TheNullDeviceTakesWritesAndBringsNothing) {
  platform::Handle a = 0, b = 0;
  // The upper-case name can be opened twice at once and is not configured like a port.
  ASSERT_EQ(SerialOpen("NUL", &Default9600, 0x0303, &a), SerialStatus::Ok);
  ASSERT_EQ(SerialOpen("NUL", &Default9600, 0x0303, &b), SerialStatus::Ok);
  std::uint32_t written = 0;
  EXPECT_EQ(SerialWrite(a, "ZZKW1,5L1\r", 10, &written), SerialStatus::Ok);
  EXPECT_EQ(written, 10u);
  char buffer[4];
  const auto start = Clock::now();
  // The read fails without waiting out any time-out, well within the Prompt bound.
  EXPECT_EQ(SerialRead(a, buffer, 4, nullptr), SerialStatus::CallFailed);
  EXPECT_LT(Clock::now() - start, Prompt);
  EXPECT_EQ(SerialFlushInput(a), FlushResult::Ok);
  EXPECT_EQ(SerialClose(a), SerialStatus::Ok);
  EXPECT_EQ(SerialClose(b), SerialStatus::Ok);
}

// --- Line settings ----------------------------------------------------------------

struct SettingsCase {
  PortSettings settings;
  SerialStatus status;
};

// A pseudo-terminal keeps speed and stop bits, but always reports eight data
// bits without parity; the character format is checked on its own below.
TEST_F(PosixSerialTest, LineSettingsReachTheTerminal) {
  const SettingsCase cases[] = {
      {{9600, 8, 0, 0}, SerialStatus::Ok},          {{19200, 7, 2, 2}, SerialStatus::Ok},
      {{1200, 8, 0, 1}, SerialStatus::Ok},          {{4800, 5, 1, 4}, SerialStatus::Ok},
      {{12345, 8, 0, 0}, SerialStatus::Ok},         {{9600, 9, 0, 0}, SerialStatus::BadSettings},
      {{9600, 4, 0, 0}, SerialStatus::BadSettings}, {{9600, 8, 3, 0}, SerialStatus::BadSettings},
      {{9600, 8, 0, 5}, SerialStatus::BadSettings}, {{0, 8, 0, 0}, SerialStatus::BadSettings},
  };
  for (const SettingsCase& c : cases) {
    const PortSettings& p = c.settings;
    SCOPED_TRACE(std::to_string(p.baud) + " " + std::to_string(p.dataBits) + " " +
                 std::to_string(p.stopBitsCode) + " " + std::to_string(p.parityCode));
    platform::Handle h = 0;
    ASSERT_EQ(SerialOpen(pty.Path().c_str(), &p, 0x0303, &h), c.status);
    if (c.status != SerialStatus::Ok) continue;
    platform::LineSettings s;
    ASSERT_TRUE(platform::Current().getLineSettings(h, &s));
    EXPECT_EQ(s.baudRate, p.baud);
    EXPECT_EQ(s.stopBits, p.stopBitsCode);
    // After an open, CTS output flow control and both directions of software flow control are off.
    EXPECT_FALSE(s.outxCtsFlow);
    EXPECT_FALSE(s.outX);
    EXPECT_FALSE(s.inX);
    EXPECT_EQ(SerialClose(h), SerialStatus::Ok);
  }
}

struct FormatCase {
  std::uint8_t byteSize;
  std::uint8_t parity;
  std::uint8_t stopBits;
  bool accepted;
};

TEST(PosixLineFormat, CharacterFormatsSurviveTheTerminalSettings) {
  // Byte sizes 5 to 8, parity codes 0 to 4 and stop-bit codes 0 to 2 are accepted. A value outside
  // any of these makes EncodeLine return false.
  const FormatCase cases[] = {
      {8, 0, 0, true}, {7, 1, 0, true},  {7, 2, 2, true},  {6, 3, 0, true},  {5, 4, 1, true},
      {8, 2, 2, true}, {4, 0, 0, false}, {9, 0, 0, false}, {8, 5, 0, false}, {8, 0, 3, false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.byteSize) + " " + std::to_string(c.parity) + " " +
                 std::to_string(c.stopBits));
    platform::LineSettings in;
    in.byteSize = c.byteSize;
    in.parity = c.parity;
    in.stopBits = c.stopBits;
    in.outX = true;  // taken over as given
    termios t{};
    // Echo and canonical mode are set beforehand, so their clearing by EncodeLine can be seen.
    t.c_lflag = ECHO | ICANON;
    ASSERT_EQ(platform::posix::EncodeLine(in, t), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);  // raw
    platform::LineSettings out;
    out.stopBits = in.stopBits;  // what was asked, as the port remembers it
    platform::posix::DecodeLine(t, out);
    EXPECT_EQ(out.byteSize, c.byteSize);
    EXPECT_EQ(out.parity, c.parity);
    EXPECT_EQ(out.stopBits, c.stopBits);
    EXPECT_TRUE(out.outX);
    EXPECT_FALSE(out.inX);
    EXPECT_FALSE(out.outxCtsFlow);
  }
}

TEST_F(PosixSerialTest, RtsKeyingOnAPseudoTerminalCountsAsDone) {
  OpenPort();
  EXPECT_TRUE(platform::Current().setRts(handle, true));
  EXPECT_TRUE(platform::Current().setRts(handle, false));
  EXPECT_EQ(SerialBreak(1, handle), SerialStatus::Ok);
}

// --- Reading ------------------------------------------------------------------------

TEST_F(PosixSerialTest, AReadReturnsAfterTheTimeoutWithWhatArrived) {
  OpenPort();
  // With 10 units set, the empty read below gives up after about 100 ms; the check allows 10 ms of
  // slack.
  ASSERT_EQ(SerialSetReadTimeout(handle, 10), 100);  // 100 ms
  char buffer[8] = {};

  auto start = Clock::now();
  std::uint32_t received = 99;
  EXPECT_EQ(SerialRead(handle, buffer, 5, &received), SerialStatus::CallFailed);
  auto took = Clock::now() - start;
  EXPECT_EQ(received, 0u);
  EXPECT_GE(took, milliseconds(90));
  EXPECT_LT(took, Prompt);

  pty.Send("abc");
  ASSERT_TRUE(WaitForInput(3));
  start = Clock::now();
  EXPECT_EQ(SerialRead(handle, buffer, 5, &received), SerialStatus::CallFailed);
  took = Clock::now() - start;
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // One time-out for the read that brought three bytes, one for the empty one.
  EXPECT_GE(took, milliseconds(180));
  EXPECT_LT(took, 2 * Prompt);
}

TEST_F(PosixSerialTest, AReadEndsWhenItsBytesHaveArrivedInPieces) {
  OpenPort();
  // With a time-out of 0 the read has no limit and returns only once all 11 bytes are in, here
  // arriving as a 4-byte and a 7-byte piece.
  SerialSetReadTimeout(handle, 0);  // no limit
  std::thread peer([this] {
    std::this_thread::sleep_for(milliseconds(30));
    pty.Send("ZZKW");
    std::this_thread::sleep_for(milliseconds(30));
    pty.Send("1,5L1\r\n");
  });
  char buffer[16] = {};
  const auto start = Clock::now();
  EXPECT_EQ(SerialRead(handle, buffer, 11, nullptr), SerialStatus::Ok);
  EXPECT_LT(Clock::now() - start, Prompt);
  peer.join();
  EXPECT_EQ(std::string(buffer, 11), "ZZKW1,5L1\r\n");
}

TEST_F(PosixSerialTest, SmallReadsLeaveTheRestCountedAsWaiting) {
  OpenPort();
  SerialSetReadTimeout(handle, 20);
  pty.Send("abcdef");
  ASSERT_TRUE(WaitForInput(6));
  char c = 0;
  ASSERT_EQ(SerialRead(handle, &c, 1, nullptr), SerialStatus::Ok);
  EXPECT_EQ(c, 'a');
  // After a 1-byte read, the other 5 bytes still count as waiting, whatever the layer has read
  // ahead.
  EXPECT_EQ(InQueue(), 5u);
  char rest[600] = {};
  std::uint32_t received = 0;
  // Only 5 of the 600 requested bytes arrive, so the read fails once the time-out passes, yet
  // still reports and stores the 5.
  EXPECT_EQ(SerialRead(handle, rest, sizeof rest, &received), SerialStatus::CallFailed);
  EXPECT_EQ(std::string(rest, received), "bcdef");
}

TEST_F(PosixSerialTest, FlushDiscardsEverythingWaiting) {
  OpenPort();
  pty.Send(std::string(1300, 'x'));
  ASSERT_TRUE(WaitForInput(1300));
  char c = 0;
  ASSERT_EQ(SerialRead(handle, &c, 1, nullptr), SerialStatus::Ok);  // some of it read ahead
  // The flush discards all 1300 bytes, including any the layer had already read ahead, leaving
  // nothing waiting.
  EXPECT_EQ(SerialFlushInput(handle), FlushResult::Ok);
  EXPECT_EQ(InQueue(), 0u);
  EXPECT_EQ(SerialSetReadTimeout(handle, 100), 100);  // 1000 ms restored
}

TEST_F(PosixSerialTest, AHangUpFailsTheReadAtOnce) {
  OpenPort();
  SerialSetReadTimeout(handle, 0);  // would wait for ever
  std::thread peer([this] {
    std::this_thread::sleep_for(milliseconds(30));
    // Closing the master hangs up the slave, which must end a read that has no time-out.
    pty.CloseMaster();
  });
  char buffer[4];
  const auto start = Clock::now();
  EXPECT_EQ(SerialRead(handle, buffer, 4, nullptr), SerialStatus::CallFailed);
  EXPECT_LT(Clock::now() - start, Prompt);
  peer.join();
}

// --- Framing on a live line ---------------------------------------------------------

TEST_F(PosixSerialTest, AWholeExchangeOverAPseudoTerminal) {
  OpenPort();
  SerialSetReadTimeout(handle, 20);
  InstanceBlock instance{};
  instance.portHandle = handle;
  test::LogCapture log;
  // The stale "stale>" must be gone before the write, and the master must see exactly the 10
  // request bytes. Only then does the test play the PLC's echo and reply.
  pty.Send("stale>");
  ASSERT_TRUE(WaitForInput(6));

  ASSERT_EQ(Send("ZZKW1,5L1\r", 10,
                 SerialLine{instance.portHandle, instance.portSettings.baud, instance.readTimeout}),
            FramingResult::Ok);
  EXPECT_EQ(pty.Collect(10), "ZZKW1,5L1\r");
  pty.Send("ZZKW1,5L1\r\n+00012\r\n>");
  ASSERT_EQ(ReceiveEcho(instance.replyBuffer, sizeof instance.replyBuffer, 10, "ZZKW1,5L1\r",
                        instance.portHandle),
            FramingResult::Ok);
  std::int32_t count = 0;
  ASSERT_EQ(Receive(instance.replyBuffer, sizeof instance.replyBuffer, &count, instance.portHandle),
            FramingResult::Ok);
  EXPECT_STREQ(instance.replyBuffer, "+00012\r\n>");
  EXPECT_EQ(log.Count(), 0u) << test::Describe(log.Entries());
}

// A reply that arrives at the line's pace, byte by byte, while the driver reads
// up to the prompt with a hint of the length it expects.  Whatever the hint,
// the bytes come through unchanged; a PLC that falls silent part-way fails the
// read no earlier than one read time-out after its last byte, and no later
// than a quarter of a time-out beyond that.
struct PacedReplyCase {
  const char* name;
  std::uint16_t baud;
  const char* text;        // what the PLC sends before it falls silent
  std::uint32_t expected;  // the hint: the reply length the driver expects
};

class PacedReplyTest : public PosixSerialTest,
                       public ::testing::WithParamInterface<PacedReplyCase> {};

TEST_P(PacedReplyTest, BytesAndTheTimeOutAfterTheLastByte) {
  const PacedReplyCase& c = GetParam();
  OpenPort(PortSettings{c.baud, 8, 0, 0});
  constexpr milliseconds Timeout{400};
  // 400 ms is given as 40 of the 10 ms units.
  SerialSetReadTimeout(handle, static_cast<std::uint32_t>(Timeout.count() / 10));
  test::LogCapture log;

  const std::string text = c.text;
  // Each character takes ten bit times, about 8.3 ms at 1200 baud and about 1.04 ms at 9600.
  const auto characterTime = std::chrono::nanoseconds(10'000'000'000LL / c.baud);
  // lastByte is written by the PLC thread and read only after join, which orders the two.
  Clock::time_point lastByte{};
  std::thread plc([&] {
    auto next = Clock::now();
    for (const char byte : text) {
      next += characterTime;
      std::this_thread::sleep_until(next);
      pty.Send(std::string(1, byte));
      lastByte = Clock::now();
    }
  });
  char reply[QEN_REPLY_BUFFER_SIZE] = {};
  std::int32_t count = 0;
  // The fifth argument is the expected reply length. Both the stored bytes and the timing must
  // come out the same whatever its value.
  const FramingResult result = Receive(reply, sizeof reply, &count, handle, c.expected);
  const Clock::time_point end = Clock::now();
  plc.join();

  // Text ending in '>' is a complete reply, which must come back whole and with no log.
  if (text.back() == '>') {
    EXPECT_EQ(result, FramingResult::Ok);
    EXPECT_EQ(count, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(std::string(reply), text);
    EXPECT_EQ(log.Count(), 0u) << test::Describe(log.Entries());
    return;
  }
  EXPECT_EQ(result, FramingResult::Failed);
  EXPECT_EQ(std::string(reply, text.size()), text);
  // The system clock's millisecond steps may cut a millisecond off the wait;
  // the upper bound leaves room for a loaded machine.
  const auto silentFor = end - lastByte;
  EXPECT_GE(silentFor, Timeout - milliseconds(2));
  EXPECT_LE(silentFor, Timeout + Timeout / 4 + milliseconds(150));
}

INSTANTIATE_TEST_SUITE_P(
    Posix, PacedReplyTest,
    ::testing::Values(PacedReplyCase{"SilentEarlyInALongReplyAt1200", 1200, "+00", 400},
                      PacedReplyCase{"SilentMidReplyAt9600", 9600, "+00012\r+00013\r+000", 1000},
                      PacedReplyCase{"SilentWithoutAHint", 9600, "+00012\r", 0},
                      PacedReplyCase{"ReplyShorterThanExpected", 9600, "<ERR 12>", 200},
                      PacedReplyCase{"ReplyLongerThanExpected", 1200, "+00012\r+00013\r\n>", 4},
                      PacedReplyCase{"ReplyAsExpected", 38400, "+00012\r+00013\r\n>", 17}),
    [](const ::testing::TestParamInfo<PacedReplyCase>& param) { return param.param.name; });

// --- Many ports at once ---------------------------------------------------------------

TEST(PosixSerialThreads, EightPortsOnEightThreads) {
  // Each thread creates and owns its own pseudo-terminal pair. Only the failure counter is shared,
  // and it is atomic because all eight threads update it.
  platform::Install(nullptr);
  constexpr int Threads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&failures, t] {
      Pty pty;
      if (!pty.Ok()) {
        ++failures;
        return;
      }
      for (int round = 0; round < 5; ++round) {
        platform::Handle h = 0;
        if (SerialOpen(pty.Path().c_str(), &Default9600, 0x0303, &h) != SerialStatus::Ok) {
          ++failures;
          return;
        }
        SerialSetReadTimeout(h, 50);
        // The line is unique per thread and round, for example "T3R4\r", so bytes crossing between
        // ports would show as a mismatch.
        const std::string line = "T" + std::to_string(t) + "R" + std::to_string(round) + "\r";
        pty.Send(line);
        std::string got(line.size(), '\0');
        // The read asks for exactly the line's length under a 500 ms time-out, so it succeeds only
        // if the whole line arrived.
        if (SerialRead(h, got.data(), static_cast<std::uint32_t>(got.size()), nullptr) !=
                SerialStatus::Ok ||
            got != line) {
          ++failures;
        }
        if (SerialWrite(h, line.data(), static_cast<std::uint32_t>(line.size()), nullptr) !=
                SerialStatus::Ok ||
            pty.Collect(line.size()) != line) {
          ++failures;
        }
        if (SerialClose(h) != SerialStatus::Ok) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vurev

// The initialisation file: which file is used, what each kind of line does,
// and the messages, through ColdStart as the host calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/shutdown.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vurev/qen.h"

namespace vurev {
namespace {

using test::LogEntry;

const LogEntry NoFile{8, "VUREV> ColdStart() Warning, no initfile found"};
const LogEntry Default{64, "VUREV> ReadInitFile() default MAXYY = 16 used"};

LogEntry Maxyy(unsigned value) {
  return {64, "VUREV> ReadInitFile() MAXYY = " + std::to_string(value)};
}
LogEntry Illegal(unsigned line, const std::string& file) {
  return {32, "VUREV> ReadIntFile() illegal line " + std::to_string(line) + " in '" + file + "'"};
}

// The block is filled with 0xEE so tests can tell which fields ColdStart writes. Files written
// through dir_ are the ones the driver looks for.
class InitFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetShutdownFlag(false);
    std::memset(&block_, 0xEE, sizeof block_);
  }

  // ColdStart without a port; returns the messages of the file reader alone.
  std::vector<LogEntry> ColdStart(std::uint32_t instanceNumber) {
    // A local capture keeps only the messages of this one call.
    test::LogCapture log;
    ColdStartParams params{};
    // No port is opened, so the log holds just the build stamp, the file reader's messages and the
    // closing success line.
    params.openPort = 0;
    DriverRequest request{&block_, QenColdStart, instanceNumber, 0, &params};
    EXPECT_EQ(QenMain(&request), QenDone);
    std::vector<LogEntry> entries = log.Entries();
    // Drop the build stamp (first) and "installation OK!" (last).
    EXPECT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.back(), (LogEntry{64, "VUREV> ColdStart() installation OK!"}));
    EXPECT_EQ(entries.front().text.rfind("VUREV> version compiled on ", 0), 0u);
    return {entries.begin() + 1, entries.end() - 1};
  }

  test::ScopedTempDir dir_;
  InstanceBlock block_;
};

TEST_F(InitFileTest, EachKindOfLine) {
  // The stored MAXYY keeps the low 16 bits while the message shows the parsed number. So 70000
  // becomes 70000 − 65536 = 4464, and 65536 becomes 0, which, like an explicit 0, falls back to
  // the default 16. The key matches in any case but only whole, and blanks and tabs may surround
  // it. Text after the number is ignored. Empty lines and lines holding only a carriage return are
  // skipped, while a line of spaces is illegal. The last valid line wins, and a leading # is not a
  // comment.
  const struct {
    const char* content;
    std::uint16_t maxyy;
    std::vector<LogEntry> messages;
  } cases[] = {
      {"MAXYY = 16\n", 16, {Maxyy(16)}},
      {"maxyy=8\n", 8, {Maxyy(8)}},
      {"MAXYY = 12 groups\n", 12, {Maxyy(12)}},
      {"MAXYY = 70000\n", 4464, {Maxyy(70000)}},
      {"MAXYY = 0\n", 16, {Maxyy(0), Default}},
      {"MAXYY = 65536\n", 16, {Maxyy(65536), Default}},
      {"MAXYY\n", 16, {Illegal(1, "VUREV01.INT"), Default}},
      {"MAXYYY = 4\n", 16, {Illegal(1, "VUREV01.INT"), Default}},
      {"XMAXYY = 4\n", 16, {Illegal(1, "VUREV01.INT"), Default}},
      {"MAXYY = x\n", 16, {Illegal(1, "VUREV01.INT"), Default}},
      {"   \n", 16, {Illegal(1, "VUREV01.INT"), Default}},
      {"\t MaXyY\t=\t 5\r\n", 5, {Maxyy(5)}},
      {"", 16, {Default}},
      {"\n\n\r\n", 16, {Default}},
      {"MAXYY = 20", 20, {Maxyy(20)}},  // last line without a line feed
      {"MAXYY = 20\nMAXYY = 30\n", 30, {Maxyy(20), Maxyy(30)}},
      {"# comment\nMAXYY = 10\n", 10, {Illegal(1, "VUREV01.INT"), Maxyy(10)}},
  };
  for (const auto& c : cases) {
    dir_.Write("VUREV01.INT", c.content);
    const auto messages = ColdStart(1);
    EXPECT_EQ(block_.MAXYY, c.maxyy) << "file: " << c.content;
    EXPECT_EQ(messages, c.messages) << "file: " << c.content << "\n" << test::Describe(messages);
  }
}

TEST_F(InitFileTest, ALineLongerThanOneReadCountsAsSeveralLines) {
  // 300 characters: the first 255 are one line, the rest another.
  dir_.Write("VUREV01.INT", std::string(300, 'x') + "\nMAXYY = 9\n");
  const auto messages = ColdStart(1);
  EXPECT_EQ(messages, (std::vector<LogEntry>{Illegal(1, "VUREV01.INT"), Illegal(2, "VUREV01.INT"),
                                             Maxyy(9)}));
  EXPECT_EQ(block_.MAXYY, 9);
}

TEST_F(InitFileTest, NamesAreTriedInOrder) {
  dir_.Write("VUREV01.INT", "MAXYY = 1\n");
  dir_.Write("VUREV1.INT", "MAXYY = 2\n");
  dir_.Write("VUREV.INT", "MAXYY = 3\nbad\n");
  dir_.Write("VUREV123.INT", "MAXYY = 4\n");
  ColdStart(1);
  EXPECT_EQ(block_.MAXYY, 1) << "two-digit name first";
  dir_.Remove("VUREV01.INT");
  ColdStart(1);
  EXPECT_EQ(block_.MAXYY, 2) << "one-digit name second";
  ColdStart(123);
  EXPECT_EQ(block_.MAXYY, 4);
  const auto messages = ColdStart(3);
  EXPECT_EQ(block_.MAXYY, 3) << "common name last";
  EXPECT_EQ(messages, (std::vector<LogEntry>{Maxyy(3), Illegal(2, "VUREV.INT")}));
}

TEST_F(InitFileTest, NoFileGivesTheWarningAndTheDefault) {
  EXPECT_EQ(ColdStart(7), (std::vector<LogEntry>{NoFile, Default}));
  EXPECT_EQ(block_.MAXYY, 16);
}

// Each ColdStart rereads the file, so removing it brings back the default instead of keeping 50.
TEST_F(InitFileTest, ASecondColdStartRereadsTheFile) {
  dir_.Write("VUREV02.INT", "MAXYY = 50\n");
  ColdStart(2);
  EXPECT_EQ(block_.MAXYY, 50);
  dir_.Remove("VUREV02.INT");
  ColdStart(2);
  EXPECT_EQ(block_.MAXYY, 16);
}

// The largest uint32_t value needs all ten digits in the file name.
TEST_F(InitFileTest, InstanceNumbersOfAnySizeNameTheirFile) {
  dir_.Write("VUREV4294967295.INT", "MAXYY = 33\n");
  ColdStart(4294967295u);
  EXPECT_EQ(block_.MAXYY, 33);
  dir_.Write("VUREV1234567.INT", "MAXYY = 34\n");
  ColdStart(1234567u);
  EXPECT_EQ(block_.MAXYY, 34);
}

// Without a port, the handle, reply terminator and read time-out still end up zero even though the
// fill was 0xEE, while the name and line control keep the fill.
TEST_F(InitFileTest, ColdStartWithoutAPortLeavesThePortFieldsAlone) {
  ColdStart(1);
  EXPECT_EQ(block_.portHandle, 0u);
  EXPECT_EQ(block_.replyTerminator, 0);
  EXPECT_EQ(block_.readTimeout, 0);
  EXPECT_EQ(static_cast<unsigned char>(block_.portName[0]), 0xEE);
  EXPECT_EQ(block_.lineControl, 0xEEEE);
}

}  // namespace
}  // namespace vurev

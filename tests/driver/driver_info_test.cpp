// GetQenInfo: the fixed description of the driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/shutdown.h"
#include "support/log_capture.h"
#include "vurev/qen.h"

namespace vurev {
namespace {

// The expected text is two leading bytes, then three framed lines of 68, 68 and 67 bytes, the last
// without a line feed: 2 + 68 + 68 + 67 = 205. The middle text is padded to 65 characters, so
// every line matches the edge's width.
std::string ExpectedBanner() {
  const std::string edge(65, '\xCD');
  return std::string("\x08\n") + "\xC9" + edge + "\xBB\n" + "\xBA" +
         "  VUREV :  ABB Procontic communication module (32 bit)           " + "\xBA\n" + "\xC8" +
         edge + "\xBC";
}

TEST(GetQenInfoTest, FillsEveryFieldWithoutAnInstance) {
  SetShutdownFlag(false);
  test::LogCapture log;
  DriverInfo info;
  // Any field the driver did not write would keep the 0x5A fill and fail the checks below.
  std::memset(&info, 0x5A, sizeof info);
  // GetQenInfo works without an instance, so the instance is null here.
  DriverRequest request{nullptr, QenGetQenInfo, 0, 0, &info};
  ASSERT_EQ(QenMain(&request), QenDone);

  EXPECT_EQ(info.leadingValue, 70u);
  EXPECT_STREQ(info.deviceName, "ABB Procontic CS 31");
  EXPECT_EQ(info.instanceSize, 1828u);
  EXPECT_EQ(info.middleValue, 4u);
  EXPECT_EQ(info.portSettings.baud, 9600);
  EXPECT_EQ(info.portSettings.dataBits, 8);
  EXPECT_EQ(info.portSettings.stopBitsCode, 0);
  EXPECT_EQ(info.portSettings.parityCode, 0);
  EXPECT_EQ(info.trailingValue, 1u);
  EXPECT_EQ(log.Entries(), (std::vector<test::LogEntry>{{8, "VUREV> GetQenInfo() exited"}}));
}

TEST(GetQenInfoTest, BannerIsTheExactCodePage437Frame) {
  DriverInfo info{};
  DriverRequest request{nullptr, QenGetQenInfo, 0, 0, &info};
  ASSERT_EQ(QenMain(&request), QenDone);
  const std::string banner(info.banner);
  EXPECT_EQ(banner.size(), 205u);
  EXPECT_EQ(banner, ExpectedBanner());
  // The three framed lines are 67 characters wide each.
  const auto first = banner.find('\xC9');
  // From the top-left corner to its line feed: the corner, 65 edge bytes and the other corner, 67
  // bytes in all.
  EXPECT_EQ(banner.find('\n', first) - first, 67u);
  EXPECT_EQ(banner.size() - banner.find('\xC8'), 67u);
}

TEST(GetQenInfoTest, HandsOutTheSameTextsEveryTime) {
  DriverInfo first{};
  DriverInfo second{};
  DriverRequest request{nullptr, QenGetQenInfo, 0, 0, &first};
  ASSERT_EQ(QenMain(&request), QenDone);
  request.params = &second;
  ASSERT_EQ(QenMain(&request), QenDone);
  EXPECT_EQ(first.deviceName, second.deviceName);
  EXPECT_EQ(first.banner, second.banner);
  // Both records start zeroed, so equal bytes mean the second call wrote exactly what the first
  // did.
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

}  // namespace
}  // namespace vurev

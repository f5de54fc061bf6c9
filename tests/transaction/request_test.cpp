// Request texts: the read and write lines of every class family, the split
// of the linear address with the instance's MAXYY, and the K value line.
#include "transaction/request.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "transaction_fixture.h"

namespace vurev {
namespace {

using test::Gate;

struct TextCase {
  const char* className;
  std::uint32_t group;
  std::uint32_t number;
  std::int32_t elementCount;
  std::int32_t value;     // put where the class's write takes it from
  const char* readText;   // nullptr: the class is not read
  const char* writeText;  // nullptr: the class is not written
  const char* valueLine;  // K writes only
};

// The texts of each class family, MAXYY 16.
const TextCase kTextCases[] = {
    {"WKW", 1, 5, 1, 100, "ZZKW1,5L1\r", "YKW1,5;100\r", nullptr},
    {"WKW", 1, 5, 10, -5, "ZZKW1,5L10\r", "YKW1,5;-5\r", nullptr},
    {"WEW", 0, 1, 1, 0, "ZZEW0,1L1\r", "YEW0,1;0\r", nullptr},
    {"WAW", 999, 15, 120, 32767, "ZZAW999,15L120\r", "YAW999,15;32767\r", nullptr},
    {"WMW", 0, 0, 1, -32768, "ZZMW0,0L1\r", "YMW0,0;-32768\r", nullptr},
    {"WKD", 2, 3, 1, 123456, "ZZKD2,3L1\r", "YKD2,3;123456\r", nullptr},
    {"WMD", 123, 7, 4, -70000, "ZZMD123,7L4\r", "YMD123,7;-70000\r", nullptr},
    {"BE", 2, 3, 8, 0, "ZZE2,3L8\r", nullptr, nullptr},
    {"BA", 10, 0, 1, 1, "ZZA10,0L1\r", "YA10,0;1\r", nullptr},
    {"BS", 1, 7, 16, 0, "ZZS1,7L16\r", nullptr, nullptr},
    {"KKW", 50, 1, 1, 1234, "KW50,1\r", "KW50,1\r", "1234\r"},
    {"KKD", 0, 2, 1, -1, "KD0,2\r", "KD0,2\r", "-1\r"},
    {"SPW", 0, 0, 1, 0, nullptr, "SP\r", nullptr},
    {"C0A", 0, 0, 1, 0, nullptr, "A\r", nullptr},
    {"C0G", 0, 0, 1, 0, nullptr, "G\r", nullptr},
    {"C0L", 0, 0, 1, 0, nullptr, "L\r", nullptr},
    {"C0W", 0, 0, 1, 0, nullptr, "W\r", nullptr},
};

class RequestTextTest : public ::testing::TestWithParam<TextCase> {};

// A write takes a 32-bit value from the whole slot and a narrower one from
// the slot's second 16-bit word; the other word holds a decoy.
void PutValue(Gate& gate, std::int32_t value) {
  if (gate.Transfer().address.bitWidth == 32) {
    gate.SetSlot32(value);
  } else {
    gate.SetWord(0, 0x7777);
    gate.SetWord(1, static_cast<std::uint16_t>(value));
  }
}

TEST_P(RequestTextTest, BuildsTheLineOfItsClass) {
  const TextCase& c = GetParam();
  Gate gate(c.className, c.group, c.number, c.elementCount);
  PutValue(gate, c.value);
  char* buffer = gate.Instance().requestBuffer;
  std::int32_t length = -1;

  if (c.readText != nullptr) {
    length = gate.BuildRead(buffer);
    EXPECT_STREQ(buffer, c.readText);
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(c.readText)));
  }
  if (c.writeText != nullptr) {
    length = gate.BuildWrite(buffer);
    EXPECT_STREQ(buffer, c.writeText);
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(c.writeText)));
  }
  if (c.valueLine != nullptr) {
    char line[ValueLineMax + 1];
    EXPECT_EQ(gate.BuildValue(line), static_cast<std::int32_t>(std::strlen(c.valueLine)));
    EXPECT_STREQ(line, c.valueLine);
  }
}

std::string TextCaseName(const ::testing::TestParamInfo<TextCase>& param) {
  return std::string(param.param.className) + "_" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Examples, RequestTextTest, ::testing::ValuesIn(kTextCases), TextCaseName);

TEST(RequestText, RunStateRequestKeepsASecondCrBehindTheSentLine) {
  Gate gate("PSR", 0, 0, 7);
  char* buffer = gate.Instance().requestBuffer;
  std::memset(buffer, 'x', 8);
  std::int32_t length = -1;
  length = gate.BuildRead(buffer);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::string(buffer, 5), std::string("PS\r\r\0", 5));
}

struct SplitCase {
  std::int32_t linearAddress;
  std::uint16_t maxyy;
  std::int32_t elementCount;
  const char* readText;
  const char* writeText;
};

// The split follows the instance's current MAXYY.
const SplitCase kSplitCases[] = {
    {21, 16, 1, "ZZKW1,5L1\r", "YKW1,5;9\r"},       // parsed with 16
    {15, 10, 1, "ZZKW1,5L1\r", "YKW1,5;9\r"},       // "WKW00105" parsed with 10
    {21, 10, 1, "ZZKW2,1L1\r", "YKW2,1;9\r"},       // MAXYY changed since parsing
    {0, 16, 0, "ZZKW0,0L0\r", "YKW0,0;9\r"},        // zeros, count 0
    {99, 100, -3, "ZZKW0,99L-3\r", "YKW0,99;9\r"},  // negative count keeps its sign
    {70000, 1, 1, "ZZKW70000,0L1\r", "YKW70000,0;9\r"},
    {5, 65535, 1, "ZZKW0,5L1\r", "YKW0,5;9\r"},
    // The widest fields any record can carry.
    {INT32_MAX, 1, INT32_MIN, "ZZKW2147483647,0L-2147483648\r", "YKW2147483647,0;9\r"},
};

class RequestSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RequestSplitTest, GroupAndNumberComeFromTheCurrentMaxyy) {
  const SplitCase& c = GetParam();
  Gate gate("WKW", 0, 0, c.elementCount, c.maxyy);
  gate.Transfer().address.linearAddress = c.linearAddress;
  gate.SetWord(1, 9);
  EXPECT_EQ(gate.BuildRead(gate.Instance().requestBuffer),
            static_cast<std::int32_t>(std::strlen(c.readText)));
  EXPECT_STREQ(gate.Instance().requestBuffer, c.readText);
  EXPECT_EQ(gate.BuildWrite(gate.Instance().requestBuffer),
            static_cast<std::int32_t>(std::strlen(c.writeText)));
  EXPECT_STREQ(gate.Instance().requestBuffer, c.writeText);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestSplitTest, ::testing::ValuesIn(kSplitCases));

TEST(RequestText, MaxyyZeroDividesNothing) {
  Gate gate("WKW", 0, 0, 1, 16);
  gate.Instance().MAXYY = 0;
  gate.Transfer().address.linearAddress = 21;
  EXPECT_EQ(gate.BuildRead(gate.Instance().requestBuffer), 11);
  EXPECT_STREQ(gate.Instance().requestBuffer, "ZZKW0,21L1\r");
}

struct ValueLineCase {
  const char* className;
  std::int32_t slot;  // the whole 32-bit slot as the host filled it
  const char* line;
};

// KKD sends the whole slot, KKW the second 16-bit word only.
const ValueLineCase kValueLineCases[] = {
    {"KKD", 700, "700\r"},
    {"KKD", INT32_MIN, "-2147483648\r"},
    {"KKD", INT32_MAX, "2147483647\r"},
};

TEST(RequestText, ValueLineTakesTheWidthOfItsClass) {
  for (const ValueLineCase& c : kValueLineCases) {
    Gate gate(c.className, 0, 2);
    gate.SetSlot32(c.slot);
    char line[ValueLineMax + 1];
    EXPECT_EQ(gate.BuildValue(line), static_cast<std::int32_t>(std::strlen(c.line)));
    EXPECT_STREQ(line, c.line);
  }
  Gate kkw("KKW", 50, 1);
  kkw.SetWord(0, 0x1234);
  kkw.SetWord(1, static_cast<std::uint16_t>(-5));
  char line[ValueLineMax + 1];
  EXPECT_EQ(kkw.BuildValue(line), 3);
  EXPECT_STREQ(line, "-5\r");
}

}  // namespace
}  // namespace vurev

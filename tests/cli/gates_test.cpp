// Gate arguments of the command line and the layout of the host's value
// buffer as the tool reads and fills it.
#include "cli/gates.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vurev::cli {
namespace {

// Case does not matter: wkw00105 gets the same code as WKW00105. The word addresses WKW and KKW go
// with 1, the double-word addresses WMD and KKD with 4, the bit addresses BE and BA with 6, and
// the PSR, C0A and SPW gates with 0.
TEST(GateKind, ClassLettersChooseTheFormatCodeTheDriverAccepts) {
  const struct {
    const char* address;
    std::int32_t formatCode;
  } cases[] = {{"WKW00105", 1}, {"wkw00105", 1}, {"WMD12307", 4}, {"KKW05001", 1}, {"kkd00002", 4},
               {"BE00203", 6},  {"ba01000", 6},  {"PSR", 0},      {"C0A", 0},      {"SPW", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatCodeFor(KindOfAddress(c.address)), c.formatCode) << c.address;
  }
}

// A colon and a count make the gate a block even when the count is 1, so block records that a
// count was written, not that it is above 1. A count that is zero, negative, empty, not a number
// or too large is refused, and so is a count with no address; each refusal must leave an error
// text.
TEST(GateArguments, ReadGatesTakeAnOptionalCountOfOneOrMore) {
  const struct {
    const char* text;
    bool accepted;
    bool block;
    std::int32_t count;
  } cases[] = {{"WKW00105", true, false, 1},
               {"BE00000:16", true, true, 16},
               {"WKW00105:1", true, true, 1},
               {"WKW00105:121", true, true, 121},
               {"WKW00105:0", false, false, 0},
               {"WKW00105:-3", false, false, 0},
               {"WKW00105:", false, false, 0},
               {"WKW00105:x", false, false, 0},
               {"WKW00105:99999999999", false, false, 0},
               {":5", false, false, 0}};
  for (const auto& c : cases) {
    std::string error;
    const auto gate = ParseReadGate(c.text, &error);
    // ASSERT ends the test on a mismatch, so gate is never dereferenced when it is empty.
    ASSERT_EQ(gate.has_value(), c.accepted) << c.text << ": " << error;
    if (!gate) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(gate->block, c.block) << c.text;
    EXPECT_EQ(gate->count, c.count) << c.text;
  }
}

// The range follows the kind: a word gate takes -32768 to 32767, a double-word gate the full
// 32-bit range, and a bit gate only 0 or 1. Command gates are accepted only without a value, and
// their value stays 0.
TEST(GateArguments, WrittenValuesMustFitTheGatesKind) {
  const struct {
    const char* text;
    bool accepted;
    std::int64_t value;
  } cases[] = {{"WKW00105=42", true, 42},
               {"WKW00105=-32768", true, -32768},
               {"WKW00105=+7", true, 7},
               {"WKW00105=32768", false, 0},
               {"WKW00105=--5", false, 0},
               {"WKW00105=4x", false, 0},
               {"WKW00105=", false, 0},
               {"WKW00105", false, 0},  // a value is needed
               {"WKD00203=2147483647", true, 2147483647},
               {"KKD00002=-2147483648", true, -2147483648LL},
               {"WKD00203=2147483648", false, 0},
               {"BA01000=1", true, 1},
               {"BA01000=2", false, 0},
               {"C0A", true, 0},  // commands go alone
               {"spw", true, 0},
               {"C0A=1", false, 0}};
  for (const auto& c : cases) {
    std::string error;
    const auto gate = ParseWriteGate(c.text, &error);
    ASSERT_EQ(gate.has_value(), c.accepted) << c.text << ": " << error;
    if (gate) {
      EXPECT_EQ(gate->value, c.value) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

// A buffer as the driver leaves it, from 16-bit words in memory order.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint16_t> words) {
  std::vector<std::uint8_t> buffer(words.size() * 2);
  std::size_t at = 0;
  for (std::uint16_t word : words) {
    // memcpy stores each word in the host's own byte order, which is how the driver's 16-bit
    // stores leave it in memory.
    std::memcpy(buffer.data() + at, &word, sizeof word);
    at += sizeof word;
  }
  return buffer;
}

std::vector<std::uint8_t> Longs(std::initializer_list<std::int32_t> values) {
  std::vector<std::uint8_t> buffer(values.size() * 4);
  std::size_t at = 0;
  for (std::int32_t value : values) {
    std::memcpy(buffer.data() + at, &value, sizeof value);
    at += sizeof value;
  }
  return buffer;
}

GateRequest Gate(const char* text) {
  std::string error;
  // The optional is dereferenced unchecked, so this is only for texts the tests know ParseReadGate
  // accepts.
  return *ParseReadGate(text, &error);
}

TEST(ValueBuffer, ValuesAreReadWhereTheDriverStoresThem) {
  const struct {
    const char* gate;
    std::vector<std::uint8_t> buffer;
    std::vector<std::int64_t> values;
  } cases[] = {
      // A single 16-bit or 1-bit value sits in the second word; the first is
      // the host's and keeps whatever it held.
      {"WKW00105", Words({0x7777, 0xFFFB}), {-5}},
      {"BE00203", Words({0xFFFF, 1}), {1}},
      {"PSR", Words({0x1234, 4}), {4}},
      {"WKD00203", Longs({-70000}), {-70000}},
      {"WKW00105:3", Words({1, 0x8000, 0x7FFF, 0xEEEE}), {1, -32768, 32767}},
      {"WMD12307:2", Longs({123456, -1}), {123456, -1}},
      // Eight bits to a word in bits 0 to 7: element 8 is bit 0 of word 2.
      {"BE00000:9", Words({0x00A5, 0x0001}), {1, 0, 1, 0, 0, 1, 0, 1, 1}},
      {"BE00000:3", Words({0x0005, 0}), {1, 0, 1}},
  };
  // A single word gate is read from bytes 2 and 3 as a signed value: 0xFFFB gives -5, and the
  // 0x7777 in front is ignored. A block of words starts at the first word, so WKW00105:3 reads 1,
  // then 0x8000 as -32768 and 0x7FFF as 32767, and leaves the fourth word unread.
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeValues(Gate(c.gate), c.buffer), c.values) << c.gate;
  }
}

TEST(ValueBuffer, BuffersHoldEveryValueOfTheBlock) {
  const struct {
    const char* gate;
    std::size_t bytes;
  } cases[] = {{"WKW00105", 4},  {"WKD00203", 4},  {"WKW00105:3", 8},   {"WKD00203:120", 480},
               {"BE00000:8", 4}, {"BE00000:9", 4}, {"BE00000:120", 32}, {"WKW00105:120", 240}};
  // The expected sizes come in whole 4-byte units. Three words need 6 bytes and expect 8. 120 bits
  // fill 15 words, 30 bytes, and expect 32. A single word gate needs 4 because its value sits in
  // the second word.
  for (const auto& c : cases) {
    EXPECT_EQ(ValueBufferSize(Gate(c.gate)), c.bytes) << c.gate;
  }
}

TEST(ValueBuffer, AWrittenValueGoesWhereTheDriverTakesItFrom) {
  std::string error;
  std::vector<std::uint8_t> buffer(4, 0xAA);
  EncodeValue(*ParseWriteGate("WKW00105=-5", &error), buffer);
  // The -5 lands low byte first in bytes 2 and 3, and the 0xAA in bytes 0 and 1 stays; the
  // double-word write then replaces all four bytes.
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0xAA, 0xAA, 0xFB, 0xFF}));  // second word only

  EncodeValue(*ParseWriteGate("WKD00203=-70000", &error), buffer);
  EXPECT_EQ(buffer, Longs({-70000}));
}

TEST(RunState, CodesHaveTheirNames) {
  EXPECT_EQ(RunStateName(1), "RUNS");
  EXPECT_EQ(RunStateName(2), "ABORTED");
  EXPECT_EQ(RunStateName(4), "STOPPED");
  EXPECT_EQ(RunStateName(8), "BREAKPOINT");
  // 3 combines the codes of RUNS and ABORTED, yet it is unknown, like 16. A name is given only for
  // exactly 1, 2, 4 or 8.
  EXPECT_EQ(RunStateName(16), "unknown");
  EXPECT_EQ(RunStateName(3), "unknown");
}

}  // namespace
}  // namespace vurev::cli

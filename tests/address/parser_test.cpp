// The gate address parser, driven through QenMain as the host drives it:
// address syntax, the record it leaves, the format check of single gates and
// the block rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "address/operand_class.h"
#include "boundary/log.h"
#include "support/log_capture.h"
#include "vurev/qen.h"

// The host record lives in the global namespace, where GoogleTest looks for
// its comparison and printer.
inline bool operator==(const GateAddress& a, const GateAddress& b) {
  return a.reserved == b.reserved && a.classIndex == b.classIndex &&
         a.linearAddress == b.linearAddress && a.specialDigital == b.specialDigital &&
         a.bitWidth == b.bitWidth;
}

inline void PrintTo(const GateAddress& a, std::ostream* os) {
  *os << "{" << a.reserved << ", " << a.classIndex << ", " << a.linearAddress << ", "
      << a.specialDigital << ", " << a.bitWidth << "}";
}

namespace vurev {
namespace {

// What the host leaves in the record before the call; a refusal before the
// defaults are written must leave exactly this.
constexpr GateAddress Untouched{111, 222, 333, 444, 555};

// A record as the parser completes it: reserved 0, specialDigital -1.
constexpr GateAddress Parsed(std::int32_t classIndex, std::int32_t linear, std::int32_t width) {
  return {0, classIndex, linear, -1, width};
}

class ParserTest : public ::testing::Test {
 protected:
  // Runs function code 3 or 4 on the address text with the given MAXYY.
  std::int32_t Call(std::int32_t code, const char* text, std::int32_t formatCode = 0,
                    std::int32_t elementCount = 1, std::uint16_t maxyy = 16) {
    Prepare(code, text, formatCode, elementCount, maxyy);
    return QenMain(&request_);
  }

  void Prepare(std::int32_t code, const char* text, std::int32_t formatCode = 0,
               std::int32_t elementCount = 1, std::uint16_t maxyy = 16) {
    log_.Clear();
    block_.MAXYY = maxyy;
    definition_ = GateDefinition{};
    definition_.addressText = text;
    definition_.formatCode = formatCode;
    definition_.elementCount = elementCount;
    definition_.address = Untouched;
    request_.instance = &block_;
    request_.functionCode = code;
    request_.params = &definition_;
  }

  // The messages of the last call; every parser message is level 64.
  std::vector<test::LogEntry> Logged() const { return log_.Entries(); }
  std::vector<test::LogEntry> One(const std::string& text) const { return {{LogDetail, text}}; }

  InstanceBlock block_{};
  GateDefinition definition_{};
  DriverRequest request_{};
  test::LogCapture log_;
};

struct AddressCase {
  const char* text;
  std::uint16_t maxyy;
  std::int32_t formatCode;  // one the class accepts, so only the address decides
  std::int32_t result;
  const char* message;  // nullptr: nothing logged
  GateAddress address;
};

TEST_F(ParserTest, AddressStrings) {
  const AddressCase cases[] = {
      {"WKW00105", 16, 1, QenDone, nullptr, Parsed(8, 21, 16)},
      {"wkw00105", 16, 1, QenDone, nullptr, Parsed(8, 21, 16)},
      {"WKW0105", 16, 1, QenDone, nullptr, Parsed(8, 165, 16)},
      {"WKW1234", 16, 1, QenDone, nullptr, Parsed(8, 1972, 16)},
      {"WKW0105 ", 16, 1, QenDone, nullptr, Parsed(8, 165, 16)},
      {"wKw0105 ", 16, 1, QenDone, nullptr, Parsed(8, 165, 16)},
      {"WKW00015", 16, 1, QenDone, nullptr, Parsed(8, 15, 16)},
      {"WKW00016", 16, 1, QenRefused, "VUREV> Parse() Illegal value 16 in address string WKW00016",
       Parsed(8, 0, 16)},
      {"WKW105", 16, 1, QenRefused, "VUREV> Parse() Illegal gate addressnr. in 'WKW105'",
       Parsed(8, 0, 16)},
      {"WKW105 ", 16, 1, QenRefused, "VUREV> Parse() Illegal space in address string WKW105",
       Untouched},
      {"WKW 0105", 16, 1, QenRefused, "VUREV> Parse() Illegal space in address string WKW",
       Untouched},
      {"PSR 1   ", 16, 0, QenRefused, "VUREV> Parse() Illegal space in address string PSR",
       Untouched},
      {"WKW00105 ", 16, 1, QenRefused,
       "VUREV> Parse() Gate Address String WKW00105  too long. (Max. 8 char.)", Untouched},
      {"wkw00105xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 16, 1, QenRefused,
       "VUREV> Parse() Gate Address String wkw00105xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx too long. "
       "(Max. 8 char.)",
       Untouched},
      {"wxw00105", 16, 1, QenRefused, "VUREV> Parse() Illegal character 2 in 'WXW00105'",
       Untouched},
      {"WKWA0105", 16, 1, QenRefused, "VUREV> Parse() Illegal character 4 in 'WKWA0105'",
       Untouched},
      {"WKW0010\xE9", 16, 1, QenRefused, "VUREV> Parse() Illegal character 8 in 'WKW0010\xE9'",
       Untouched},
      {"C0D", 16, 0, QenRefused, "VUREV> Parse() Unkown address in gate address string C0D",
       GateAddress{0, OperandClassCount, 0, -1, 32}},
      {"", 16, 0, QenRefused, "VUREV> Parse() Unkown address in gate address string ",
       GateAddress{0, OperandClassCount, 0, -1, 16}},
      {"B", 16, 6, QenRefused, "VUREV> Parse() Unkown address in gate address string B",
       GateAddress{0, OperandClassCount, 0, -1, 1}},
      {"WK", 16, 1, QenRefused, "VUREV> Parse() Unkown address in gate address string WK",
       GateAddress{0, OperandClassCount, 0, -1, 16}},
      {"C0A123", 16, 0, QenDone, nullptr, Parsed(0, 0, 16)},
      {"PSR     ", 16, 0, QenDone, nullptr, Parsed(4, 0, 16)},
      {"spw", 16, 0, QenDone, nullptr, Parsed(5, 0, 16)},
      {"BE00203", 16, 6, QenDone, nullptr, Parsed(14, 35, 1)},
      {"BE2345", 16, 6, QenDone, nullptr, Parsed(14, 3749, 1)},
      {"BEA1234", 16, 6, QenRefused, "VUREV> Parse() Illegal gate addressnr. in 'BEA1234'",
       Parsed(14, 0, 1)},
      {"BE123456", 16, 6, QenRefused, "VUREV> Parse() Illegal value 45 in address string BE123456",
       Parsed(14, 0, 1)},
      {"BE123456", 50, 6, QenDone, nullptr, Parsed(14, 6195, 1)},
      {"KKD00002", 16, 4, QenDone, nullptr, Parsed(7, 2, 32)},
      // The largest linear address needs the full 32-bit product.
      {"WMD99999", 65535, 5, QenDone, nullptr, Parsed(13, 999 * 65535 + 99, 32)},
      // An instance without a MAXYY accepts no number at all.
      {"WKW00000", 0, 1, QenRefused, "VUREV> Parse() Illegal value 0 in address string WKW00000",
       Parsed(8, 0, 16)},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(std::string("address '") + c.text + "' MAXYY " + std::to_string(c.maxyy));
    EXPECT_EQ(Call(QenSingleAddressParser, c.text, c.formatCode, 1, c.maxyy), c.result);
    if (c.message == nullptr) {
      EXPECT_EQ(Logged(), std::vector<test::LogEntry>{}) << test::Describe(Logged());
    } else {
      EXPECT_EQ(Logged(), One(c.message)) << test::Describe(Logged());
    }
    EXPECT_EQ(definition_.address, c.address);
  }
}

// A K, W or B class with nothing after it names no operand and is refused.
TEST_F(ParserTest, ClassWithoutDigitPartIsRefused) {
  const struct {
    const char* text;
    const char* shown;
    GateAddress address;
  } cases[] = {
      {"WKW", "WKW", Parsed(8, 0, 16)},     {"WKW     ", "WKW", Parsed(8, 0, 16)},
      {"kkd", "KKD", Parsed(7, 0, 32)},     {"BE", "BE", Parsed(14, 0, 1)},
      {"BS      ", "BS", Parsed(17, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (std::int32_t code : {QenSingleAddressParser, QenBlockAddressParser}) {
      EXPECT_EQ(Call(code, c.text, 6), QenRefused);
      EXPECT_EQ(Logged(),
                One(std::string("VUREV> Parse() Illegal gate addressnr. in '") + c.shown + "'"))
          << test::Describe(Logged());
      EXPECT_EQ(definition_.address, c.address);
    }
  }
}

// Every class name finds its own row, with the width its name implies; the
// row is what the host stores, so the order must not drift.
TEST_F(ParserTest, EachClassNameParsesToItsRow) {
  for (std::int32_t row = 0; row < OperandClassCount; ++row) {
    const std::string name = OperandClassTable[row].name;
    const bool numbered = name[0] != 'C' && name[0] != 'P' && name[0] != 'S';
    const std::string text = name + (numbered ? "00105" : "");
    SCOPED_TRACE(text);
    ASSERT_EQ(Call(QenBlockAddressParser, text.c_str(), 0, 1, 16),
              numbered && name[0] != 'K' ? QenDone : QenRefused);
    const std::int32_t width = name[0] == 'B' ? 1 : name[2] == 'D' ? 32 : 16;
    EXPECT_EQ(definition_.address, Parsed(row, numbered ? 21 : 0, width));
    EXPECT_EQ(OperandClassTable[row].bitWidth, width);
  }
  const char* const expected[OperandClassCount] = {"C0A", "C0G", "C0L", "C0W", "PSR", "SPW",
                                                   "KKW", "KKD", "WKW", "WEW", "WAW", "WMW",
                                                   "WKD", "WMD", "BE",  "BA",  "BM",  "BS"};
  for (int row = 0; row < OperandClassCount; ++row) {
    EXPECT_STREQ(OperandClassTable[row].name, expected[row]) << "row " << row;
  }
}

// SingleAddressParser accepts a format code only where it fits the class's
// operand kind, and names the gate as the caller wrote it.
TEST_F(ParserTest, SingleGateFormatCheck) {
  const struct {
    const char* text;
    std::vector<std::int32_t> accepted;
    const char* refusal;
  } cases[] = {
      {"C0A", {0}, "VUREV> SingleParse() gate C0A should be Analog Unsigned 16"},
      {"PSR", {0}, "VUREV> SingleParse() gate PSR should be Analog Unsigned 16"},
      {"spw", {0}, "VUREV> SingleParse() gate spw should be Analog Unsigned 16"},
      {"KKW00105", {0, 1}, "VUREV> SingleParse() gate KKW00105 should be Analog 16 bit"},
      {"wkw00105", {0, 1}, "VUREV> SingleParse() gate wkw00105 should be Analog 16 bit"},
      {"WMW00105", {0, 1}, "VUREV> SingleParse() gate WMW00105 should be Analog 16 bit"},
      {"KKD00105", {4, 5}, "VUREV> SingleParse() gate KKD00105 should be Analog 32 bit"},
      {"WKD00203", {4, 5}, "VUREV> SingleParse() gate WKD00203 should be Analog 32 bit"},
      {"BE00203", {6}, "VUREV> SingleParse() gate BE00203 should be Digital"},
      {"BS00203 ", {6}, "VUREV> SingleParse() gate BS00203  should be Digital"},
  };
  for (const auto& c : cases) {
    for (std::int32_t format = -1; format <= 8; ++format) {
      SCOPED_TRACE(std::string(c.text) + " format " + std::to_string(format));
      const bool accept =
          std::find(c.accepted.begin(), c.accepted.end(), format) != c.accepted.end();
      EXPECT_EQ(Call(QenSingleAddressParser, c.text, format), accept ? QenDone : QenRefused);
      if (accept) {
        EXPECT_EQ(Logged(), std::vector<test::LogEntry>{}) << test::Describe(Logged());
      } else {
        EXPECT_EQ(Logged(), One(c.refusal)) << test::Describe(Logged());
      }
      // The record is complete whether or not the format fits.
      EXPECT_EQ(definition_.address.reserved, 0);
      EXPECT_EQ(definition_.address.specialDigital, -1);
    }
  }
}

TEST_F(ParserTest, SingleGateIgnoresElementCount) {
  EXPECT_EQ(Call(QenSingleAddressParser, "WKW00105", 1, 5000), QenDone);
  EXPECT_EQ(Call(QenSingleAddressParser, "WKW00105", 1, -1), QenDone);
}

// BlockAddressParser: only W and B classes, at most 120 elements, any format.
TEST_F(ParserTest, BlockRules) {
  const struct {
    const char* text;
    std::int32_t formatCode;
    std::int32_t elementCount;
    std::int32_t result;
    const char* message;
  } cases[] = {
      {"WKW00105", 1, 120, QenDone, nullptr},
      {"WKW00105", 1, 121, QenRefused, "VUREV> BlockParse() Block too large for WKW00105"},
      {"wkw00105", 1, INT32_MAX, QenRefused, "VUREV> BlockParse() Block too large for wkw00105"},
      {"WKW00105", 1, 0, QenDone, nullptr},
      {"WKW00105", 1, -5, QenDone, nullptr},
      {"WKW00105", 77, 10, QenDone, nullptr},
      {"WKD00105", 6, 10, QenDone, nullptr},
      {"BA00105", 0, 120, QenDone, nullptr},
      {"bm00105", 4, 121, QenRefused, "VUREV> BlockParse() Block too large for bm00105"},
      {"KKW05001", 1, 1, QenRefused, "VUREV> BlockParse() No blocks allowed for KKW05001"},
      {"kkd05001", 4, 1, QenRefused, "VUREV> BlockParse() No blocks allowed for kkd05001"},
      {"PSR", 0, 1, QenRefused, "VUREV> BlockParse() No blocks allowed for PSR"},
      {"C0W", 0, 1, QenRefused, "VUREV> BlockParse() No blocks allowed for C0W"},
      {"SPW", 0, 500, QenRefused, "VUREV> BlockParse() No blocks allowed for SPW"},
      // A refused address stops the check before the block rules.
      {"WKW00016", 1, 500, QenRefused,
       "VUREV> Parse() Illegal value 16 in address string WKW00016"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " count " + std::to_string(c.elementCount));
    EXPECT_EQ(Call(QenBlockAddressParser, c.text, c.formatCode, c.elementCount), c.result);
    if (c.message == nullptr) {
      EXPECT_EQ(Logged(), std::vector<test::LogEntry>{}) << test::Describe(Logged());
    } else {
      EXPECT_EQ(Logged(), One(c.message)) << test::Describe(Logged());
    }
  }
}

// A refusal after the class is known still leaves the complete record.
TEST_F(ParserTest, RefusedBlockKeepsTheParsedRecord) {
  EXPECT_EQ(Call(QenBlockAddressParser, "WKW00105", 1, 121), QenRefused);
  EXPECT_EQ(definition_.address, Parsed(8, 21, 16));
  EXPECT_EQ(Call(QenSingleAddressParser, "BE00203", 1), QenRefused);
  EXPECT_EQ(definition_.address, Parsed(14, 35, 1));
}

// Requests without their records are refused without touching anything and
// without a message.
TEST_F(ParserTest, MissingRecordsAreRefused) {
  for (std::int32_t code : {QenSingleAddressParser, QenBlockAddressParser}) {
    SCOPED_TRACE(code);
    Prepare(code, "WKW00105");
    request_.params = nullptr;
    EXPECT_EQ(QenMain(&request_), QenRefused);
    EXPECT_EQ(definition_.address, Untouched);

    Prepare(code, "WKW00105");
    request_.instance = nullptr;
    EXPECT_EQ(QenMain(&request_), QenRefused);
    EXPECT_EQ(definition_.address, Untouched);

    EXPECT_EQ(Call(code, nullptr), QenRefused);
    EXPECT_EQ(definition_.address, Untouched);
    EXPECT_EQ(log_.Count(), 0u) << test::Describe(Logged());
  }
}

// The host keeps the parsed words and hands them back; splitting the linear
// address with the same MAXYY gives the written group and number again.
TEST_F(ParserTest, LinearAddressSplitsBackIntoGroupAndNumber) {
  const struct {
    const char* text;
    std::uint16_t maxyy;
    std::int32_t group;
    std::int32_t number;
  } cases[] = {
      {"WKW00105", 16, 1, 5},    {"WEW99915", 16, 999, 15}, {"BA00000", 16, 0, 0},
      {"WAW12349", 50, 123, 49}, {"BM98799", 100, 987, 99}, {"WMW00100", 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Call(QenBlockAddressParser, c.text, 0, 1, c.maxyy), QenDone)
        << test::Describe(Logged());
    EXPECT_EQ(definition_.address.linearAddress / c.maxyy, c.group);
    EXPECT_EQ(definition_.address.linearAddress % c.maxyy, c.number);
  }
}

}  // namespace
}  // namespace vurev

// Value decoding: where the reply's decimal fields land in the host's value
// buffer for single and block reads of 1, 16 and 32 bits, and the run-state
// word of a PSR reply.
#include "transaction/store_data.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "boundary/log.h"
#include "support/log_capture.h"
#include "transaction_fixture.h"

namespace vurev {
namespace {

using test::Gate;
using test::LogCapture;
using test::Words32;

// Shorthand for the value of a word that Store must not write.
constexpr std::uint16_t U = Gate::Untouched;

// One decoding case: reply is the text after the echo, set straight into the gate with no port,
// and result is what Store returns.
struct StoreCase {
  const char* what;
  const char* className;
  std::int32_t functionCode;
  std::int32_t elementCount;
  std::string reply;
  std::int32_t result;
  std::vector<std::uint16_t> words;  // the buffer's first words; the rest untouched
};

// Fields are taken at a fixed stride of width plus one separator, so in "+000017+00002" the first
// six characters give 1 and the field at offset 7 gives 2, the stray '7' skipped. Bits pack least
// significant first, any non-zero field counting as 1: 1,1,0,1,0,0,1,1 is 1+2+8+64+128 = 0xCB, and
// 99 in the eighth field gives 0x80. Single reads of words and bits fill word 1, while block reads
// start at word 0.
const StoreCase kStoreCases[] = {
    {"SingleWordInSecondHalf", "WKW", QenSingleRead, 1, "+00012\r\r\n>", 0, {U, 12}},
    {"SingleWordNegative", "WEW", QenSingleRead, 1, "-32768\r\r\n>", 0, {U, 0x8000}},
    {"BlockWordsFromTheStart",
     "WMW",
     QenBlockRead,
     3,
     "+00001\r-00002\r+00003\r\r\n>",
     0,
     {1, 0xFFFE, 3}},
    {"ThirdFieldNotConverted", "WKW", QenBlockRead, 3, "+00001\r+00002\r+abcde\r\r\n>", 1, {1, 2}},
    {"FirstFieldNotConverted", "WKW", QenSingleRead, 1, "+abcde\r\r\n>", 1, {}},
    {"FieldWidthLimitsTheConversion", "WKW", QenBlockRead, 2, "+000017+00002\r\r\n>", 0, {1, 2}},
    {"SingleDoubleFillsTheSlot", "WKD", QenSingleRead, 1, "+0000123456\r\r\n>", 0,
     Words32({123456})},
    {"BlockDoubles", "WMD", QenBlockRead, 2, "-0000070000\r+2147483647\r\r\n>", 0,
     Words32({-70000, INT32_MAX})},
    {"SingleBitInSecondHalf", "BE", QenSingleRead, 1, " 1\r\r\n>", 0, {U, 1}},
    {"SingleBitWideValueIsOneBit", "BA", QenSingleRead, 1, " 2\r\r\n>", 0, {U, 1}},
    {"ThreeBits", "BM", QenBlockRead, 3, " 1\r 0\r 1\r\r\n>", 0, {5}},
    {"EightBitsLeaveTheNextWord",
     "BS",
     QenBlockRead,
     8,
     " 1\r 1\r 0\r 1\r 0\r 0\r 1\r 1\r\r\n>",
     0,
     {0x00CB}},
    {"NinthBitStartsTheNextWord",
     "BS",
     QenBlockRead,
     9,
     " 1\r 1\r 0\r 1\r 0\r 0\r 1\r 1\r 1\r\r\n>",
     0,
     {0x00CB, 1}},
    {"WideValueStaysInItsBit",
     "BE",
     QenBlockRead,
     8,
     " 0\r 0\r 0\r 0\r 0\r 0\r 0\r99\r\r\n>",
     0,
     {0x0080}},
    {"NoBitsClearsTheFirstWord", "BE", QenBlockRead, 0, "\r\n>", 0, {0}},
    {"BitNotConverted", "BE", QenBlockRead, 3, " 1\r x\r 1\r\r\n>", 1, {1}},
    {"KkwFieldAt17",
     "KKW",
     QenSingleRead,
     1,
     "KW 050,01 01F4H  -01234\r\n>",
     0,
     {U, static_cast<std::uint16_t>(-1234)}},
    {"KkdFieldAt21FillsTheSlot", "KKD", QenSingleRead, 1, "KD 000,02 0000FFFFH  -0000000001\r\r\n>",
     0, Words32({-1})},
};

class StoreDataTest : public ::testing::TestWithParam<StoreCase> {};

// A field that fails to convert keeps the words stored before it and makes Store return 1 without
// logging, as the zero log count checked for every case here shows.
TEST_P(StoreDataTest, PutsTheValuesWhereTheHostExpectsThem) {
  const StoreCase& c = GetParam();
  Gate gate(c.className, 1, 5, c.elementCount);
  // Store chooses the single or block layout from the request's function code.
  gate.Request().functionCode = c.functionCode;
  gate.SetReply(c.reply);
  LogCapture log;

  EXPECT_EQ(gate.Store(), c.result);
  for (std::size_t i = 0; i < c.words.size(); ++i) {
    EXPECT_EQ(gate.Word(i), c.words[i]) << "word " << i;
  }
  EXPECT_TRUE(gate.UntouchedFrom(c.words.size()));
  EXPECT_EQ(log.Count(), 0u) << test::Describe(log.Entries());
}

std::string StoreCaseName(const ::testing::TestParamInfo<StoreCase>& param) {
  return param.param.what;
}

INSTANTIATE_TEST_SUITE_P(Layouts, StoreDataTest, ::testing::ValuesIn(kStoreCases), StoreCaseName);

struct RunStateCase {
  std::string reply;
  std::int32_t result;
  std::uint16_t code;   // stored when result is 0
  const char* message;  // logged when result is 1
};

// States map to 1 running, 2 aborted, 4 stopped, 8 breakpoint and 16 for any other word or none;
// the '#' is looked for first and "PROGRAM" only behind it, so "PROGRAM RUNS #" counts as having
// no "PROGRAM".
const RunStateCase kRunStateCases[] = {
    {"CS31 #PROGRAM LAEUFT\r\n>", 0, 1, nullptr},
    {"CS31 #PROGRAM RUNS\r\n>", 0, 1, nullptr},
    {"CS31 #PROGRAM ABGEBROCHEN\r\n>", 0, 2, nullptr},
    {"CS31 #PROGRAM ABORTED\r\n>", 0, 2, nullptr},
    {"CS31 #PROGRAM GESTOPPT\r\n>", 0, 4, nullptr},
    {"CS31 #PROGRAM STOPPED\r\n>", 0, 4, nullptr},
    {"CS31 #PROGRAM BREAKPOINT\r\n>", 0, 8, nullptr},
    {"CS31 #PROGRAM\r\n>", 0, 16, nullptr},
    {"#PROGRAM HALTED\r\n>", 0, 16, nullptr},
    // The table's order breaks ties, not the word's place in the reply.
    {"#PROGRAM STOPPED, RUNS\r\n>", 0, 1, nullptr},
    {"#PROGRAM ABORTED LAEUFT\r\n>", 0, 1, nullptr},
    // The state word counts only behind "PROGRAM".
    {"RUNS #PROGRAM\r\n>", 0, 16, nullptr},
    {"PROGRAM RUNS #\r\n>", 1, 0, "VUREV> StoreData() No \"PROGRAM\" in reply"},
    {"PROGRAM RUNS\r\n>", 1, 0, "VUREV> StoreData() No \"#\" in reply"},
};

// PSR ignores both the function code and the element count 4: each run writes only word 1, or
// nothing on failure, and logs only the failure's text.
TEST(StoreData, RunStateCodeGoesIntoTheSecondHalfOfTheSlot) {
  for (const RunStateCase& c : kRunStateCases) {
    for (const std::int32_t code : {QenSingleRead, QenBlockRead}) {
      SCOPED_TRACE(c.reply);
      Gate gate("PSR", 0, 0, 4);
      gate.Request().functionCode = code;
      gate.SetReply(c.reply);
      LogCapture log;

      EXPECT_EQ(gate.Store(), c.result);
      EXPECT_EQ(gate.Word(0), Gate::Untouched);
      if (c.result == 0) {
        EXPECT_EQ(gate.Word(1), c.code);
        EXPECT_EQ(log.Count(), 0u);
      } else {
        EXPECT_EQ(gate.Word(1), Gate::Untouched);
        EXPECT_EQ(log.Texts(), std::vector<std::string>{c.message});
      }
      EXPECT_TRUE(gate.UntouchedFrom(2));
    }
  }
}

// A class with no field width of its own, here the write-only C0A, makes Store return 1 with one
// LogDetail entry and write no word.
TEST(StoreData, ClassWithoutFieldWidthIsAProgramFault) {
  Gate gate("C0A");
  gate.Request().functionCode = QenSingleRead;
  gate.SetReply("+00012\r\r\n>");
  LogCapture log;
  EXPECT_EQ(gate.Store(), 1);
  EXPECT_EQ(log.Entries(),
            (std::vector<test::LogEntry>{{LogDetail, "VUREV> StoreData() program fault"}}));
  EXPECT_TRUE(gate.UntouchedFrom(0));
}

}  // namespace
}  // namespace vurev

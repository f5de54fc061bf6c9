// What the tool makes of the driver's texts: the banner in code page 437,
// JSON and CSV fields, and the outcome a call's messages tell.
#include "cli/output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cp437.h"
#include "cli/plc_session.h"

namespace vurev::cli {
namespace {

// Besides box drawing and accented letters, the cases show backspace, bell, escape and delete
// dropped, while tab, newline and carriage return stay and byte 0xFF becomes a no-break space.
TEST(Cp437, BoxDrawingAndLettersBecomeUtf8AndControlCharactersGo) {
  const struct {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"\x08\n\xC9\xCD\xBB\n", "\n╔═╗\n"},
      {"\xBA VUREV :\xBA\n\xC8\xCD\xBC", "║ VUREV :║\n╚═╝"},
      {"Stra\xE1"
       "e \x81"
       "ber",
       "Straße über"},
      {"\x07\x1B\x7F"
       "a\tb\r",
       "a\tb\r"},  // no terminal control gets through
      {"\xFF\xB0", "\u00A0░"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8);
}

// Every text the output carries (a PLC's error text may hold any byte)
// becomes valid JSON that holds the expected characters.
TEST(ValidUtf8, EveryTextBecomesValidJson) {
  const struct {
    std::string text;
    std::string json;  // the string as JSON holds it
  } cases[] = {
      {"plain", R"("plain")"},
      {"a \"quoted\" back\\slash", R"("a \"quoted\" back\\slash")"},
      {"line\r\n\ttab", R"("line\r\n\ttab")"},
      {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
      {"╔═╗ ü", "\"╔═╗ ü\""},                       // UTF-8 passes
      {"<ERR \xFC>", R"("<ERR \u00FC>")"},          // a lone byte is taken as Latin-1
      {"\xE2\x95", R"("\u00E2\u0095")"},            // a cut sequence too
      {"\xED\xA0\x80", R"("\u00ED\u00A0\u0080")"},  // no surrogates
  };
  for (const auto& c : cases) {
    const std::string json = nlohmann::json(ValidUtf8(c.text)).dump();
    // Both sides are parsed before they are compared, so the check ignores how the string is
    // escaped and looks only at the characters. A stray 0xFC must arrive as ü, and each byte of a
    // cut or surrogate sequence as its own Latin-1 character.
    EXPECT_EQ(nlohmann::json::parse(json), nlohmann::json::parse(c.json)) << json;
  }
}

// A field is quoted only when it holds a comma, a quote or a newline, and quotes inside it are
// doubled; spaces alone need no quotes.
TEST(CsvField, FieldsAreQuotedOnlyWhenTheyMustBe) {
  EXPECT_EQ(CsvField("42"), "42");
  EXPECT_EQ(CsvField("1 0 1"), "1 0 1");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
}

// The second field marks a run-state row, so PSR's 4 shows as STOPPED. Each column is as wide as
// its widest entry plus two spaces: "STOPPED" makes VALUE 9 wide. A row without values shows -,
// and a refused row shows refused (1) with its message.
TEST(RenderRows, TheTableShowsValuesInTheClassesOwnTermsAndTheResult) {
  std::vector<GateRow> rows(3);
  rows[0] = {"WKW00105", false, {-5}, Outcome::Ok, ""};
  rows[1] = {"PSR", true, {4}, Outcome::Ok, ""};
  rows[2] = {"WKW00016", false, {}, Outcome::Refused, "VUREV> Parse() Illegal value 16"};
  EXPECT_EQ(RenderRows(rows, OutputFormat::Table),
            "GATE      VALUE    RESULT\n"
            "WKW00105  -5       ok\n"
            "PSR       STOPPED  ok\n"
            "WKW00016  -        refused (1): VUREV> Parse() Illegal value 16\n");
}

TEST(RenderRows, CsvAndJsonCarryTheSameFacts) {
  std::vector<GateRow> rows(2);
  rows[0] = {"BE00000:3", false, {1, 0, 1}, Outcome::Ok, ""};
  rows[1] = {"PSR", true, {1}, Outcome::PlcError, "<ERROR 02 OPERAND>"};
  // CSV and JSON give the outcome as a number and as words: Ok is 0 and PlcError is 3. They fill
  // state only on a run-state row, where 1 reads RUNS. JSON leaves out the state and message keys
  // a row lacks, puts the given time first and ends with a newline.
  EXPECT_EQ(RenderRows(rows, OutputFormat::Csv),
            "gate,values,state,result,status,message\n"
            "BE00000:3,1 0 1,,0,ok,\n"
            "PSR,1,RUNS,3,PLC error,<ERROR 02 OPERAND>\n");
  EXPECT_EQ(RenderRows(rows, OutputFormat::Json, "2024-03-05T14:07:09.250"),
            R"({"time":"2024-03-05T14:07:09.250","gates":[)"
            R"({"gate":"BE00000:3","values":[1,0,1],"result":0,"status":"ok"},)"
            R"({"gate":"PSR","values":[1],"state":"RUNS","result":3,"status":"PLC error",)"
            R"("message":"<ERROR 02 OPERAND>"}]})"
            "\n");
}

TEST(RenderRows, AGateTooLongForTheTableIsCutThereAndKeptWholeElsewhere) {
  const std::string longGate = "WKW00105" + std::string(40, 'x');
  std::vector<GateRow> rows(2);
  rows[0] = {"WKW00105", false, {7}, Outcome::Ok, ""};
  rows[1] = {longGate, false, {}, Outcome::Refused, "VUREV> Parse() Illegal"};
  // A longer gate is cut to GateColumnLimit - 3 characters plus three dots, so the column stays
  // GateColumnLimit wide and the other rows pad to it.
  const std::string shown = longGate.substr(0, GateColumnLimit - 3) + "...";
  const std::string padding(GateColumnLimit - 8, ' ');  // after "WKW00105"
  EXPECT_EQ(RenderRows(rows, OutputFormat::Table),
            "GATE    " + padding + "  VALUE  RESULT\n" +  //
                "WKW00105" + padding + "  7      ok\n" +  //
                shown + "  -      refused (1): VUREV> Parse() Illegal\n");
  EXPECT_NE(RenderRows(rows, OutputFormat::Csv).find("\n" + longGate + ",,,1,"), std::string::npos);
  EXPECT_NE(RenderRows(rows, OutputFormat::Json).find("\"" + longGate + "\""), std::string::npos);
  // A gate of exactly the limit is shown whole.
  rows[1].gate = longGate.substr(0, GateColumnLimit);
  EXPECT_NE(RenderRows(rows, OutputFormat::Table).find(rows[1].gate + "  -"), std::string::npos);
}

std::vector<host::LogMessage> Messages(std::initializer_list<const char*> texts) {
  std::vector<host::LogMessage> messages;
  // Every text gets the same level, because OutcomeOf is judged here on the result and the texts
  // alone.
  for (const char* text : texts) messages.push_back({64, text});
  return messages;
}

TEST(OutcomeOf, APlcErrorTextIsAFailureThoughTheDriverAnswersZero) {
  const struct {
    std::int32_t result;
    std::vector<host::LogMessage> messages;
    Outcome outcome;
    std::string detail;
  } cases[] = {
      {0, {}, Outcome::Ok, ""},
      {0,
       Messages({"VUREV> CheckAnswer() Error message \"<ERROR 02 OPERAND\"",
                 "VUREV> DoRead() (2) PLC Error received for 'WKW99915'"}),
       Outcome::PlcError, "<ERROR 02 OPERAND>"},
      {0,
       Messages({"VUREV> ReceiveEcho() Error from PLC \"<ERROR 01 SYNTAX>\"",
                 "VUREV> DoWrite() (1) PLC Error received for 'WKW00105'"}),
       Outcome::PlcError, "<ERROR 01 SYNTAX>"},
      {1, Messages({"VUREV> Parse() Illegal value 16 in address string WKW00016"}),
       Outcome::Refused, "VUREV> Parse() Illegal value 16 in address string WKW00016"},
      // The attempt that decided the result explains it, not the summary.
      {2,
       Messages({"VUREV> ReceiveEcho() Read failure", "VUREV> Receive() No terminating char '>'",
                 "VUREV> DoRead() Reply error retry 3",
                 "VUREV> SingleRead(), ret val is 2 for 'WKW00105'"}),
       Outcome::Failed, "VUREV> DoRead() Reply error retry 3"},
  };
  // Result 0 with a PLC error message is PlcError, and the detail is the PLC's own text in angle
  // brackets, with the closing bracket supplied where the message cut it off. Result 1 is Refused
  // with the whole message as detail. Result 2 is Failed, and its detail is the retry message
  // rather than the closing summary line.
  for (const auto& c : cases) {
    std::string detail;
    EXPECT_EQ(OutcomeOf(c.result, c.messages, &detail), c.outcome) << c.detail;
    EXPECT_EQ(detail, c.detail);
  }
}

}  // namespace
}  // namespace vurev::cli

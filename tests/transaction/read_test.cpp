// The read transaction on the scripted serial port: the bytes on the line
// for each class family, the three attempts and their messages, PLC error
// texts, the K two-step exchange, and the transfers refused before anything
// is sent.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "boundary/log.h"
#include "platform/fake_serial.h"
#include "support/log_capture.h"
#include "transaction_fixture.h"

namespace vurev {
namespace {

using test::Answer;
using test::DetailTexts;
using test::Echo;
using test::Gate;
using test::LogCapture;
using test::PlcStep;
using test::RefusalCase;
using test::Refuse;
using test::ScriptedPlc;
using test::Words32;

// The value a word of the gate's buffer holds until the read writes it; in the expected lists
// below, {U, 12} means word 0 kept this value and word 1 got 12.
constexpr std::uint16_t U = Gate::Untouched;

using ReadTest = test::TransferTest;

// The gate WKW00105 and its request line.
const std::string kWkwRequest = "ZZKW1,5L1\r";
// One signed six-character field closed by a CR, then CR LF and the '>' prompt: 10 characters, the
// length the reply check expects for one word, which is why LastAttemptDecides, dropping both CRs,
// is logged as 8 against 10.
const std::string kWkwReply = "+00012\r\r\n>";
// KKW05001: the request, the fixed part and the three characters after the
// confirmation.
const std::string kKkwRequest = "KW50,1\r";
// Its decimal field starts at offset 17, behind the 17 characters "KW 050,01 01F4H  "; the script
// answers with kKkwTail only after the client writes its confirming CR, so the bytes on the line
// are kKkwRequest plus one more "\r".
const std::string kKkwFixed = "KW 050,01 01F4H  -01234";
const std::string kKkwTail = "\r\n>";

// One successful read: the scripted answers in the order the PLC gives them, the exact bytes the
// read must write, and the leading buffer words it must leave; every word past those must stay
// untouched.
struct ExchangeCase {
  const char* what;
  const char* className;
  std::uint32_t group;
  std::uint32_t number;
  std::int32_t elementCount;
  std::int32_t functionCode;
  // Each step answers one write of the read; the K classes need two, one for the request line and
  // one for the confirmation.
  std::vector<PlcStep> steps;
  std::string written;
  std::vector<std::uint16_t> words;
};

// In Bits the nine fields pack least significant bit first, so fields 1 and 8 give 0x0081 in word
// 0 and field 9 starts word 1 with 1. The PSR cases have no Echo, since the reply opens with
// "PS\r" itself, and the state word lands in word 1 for single and block reads alike.
const ExchangeCase kExchangeCases[] = {
    {"Word",
     "WKW",
     1,
     5,
     1,
     QenSingleRead,
     {Answer(Echo(kWkwRequest) + kWkwReply)},
     kWkwRequest,
     {U, 12}},
    {"Doubles",
     "WMD",
     123,
     7,
     2,
     QenBlockRead,
     {Answer(Echo("ZZMD123,7L2\r") + "-0000070000\r+0000000005\r\r\n>")},
     "ZZMD123,7L2\r",
     Words32({-70000, 5})},
    {"Bits",
     "BE",
     2,
     3,
     9,
     QenBlockRead,
     {Answer(Echo("ZZE2,3L9\r") + " 1\r 0\r 0\r 0\r 0\r 0\r 0\r 1\r 1\r\r\n>")},
     "ZZE2,3L9\r",
     {0x0081, 1}},
    {"RunState",
     "PSR",
     0,
     0,
     1,
     QenSingleRead,
     {Answer("PS\r\r\n"
             "CS31 #PROGRAM STOPPED\r\n>")},
     "PS\r",
     {U, 4}},
    {"RunStateByBlockRead",
     "PSR",
     0,
     0,
     1,
     QenBlockRead,
     {Answer("PS\r\r\n"
             "#PROGRAM LAEUFT\r\n>")},
     "PS\r",
     {U, 1}},
    {"Kkw",
     "KKW",
     50,
     1,
     1,
     QenSingleRead,
     {Answer(Echo(kKkwRequest) + kKkwFixed), Answer(kKkwTail)},
     kKkwRequest + "\r",
     {U, static_cast<std::uint16_t>(-1234)}},
    {"Kkd",
     "KKD",
     0,
     2,
     1,
     QenSingleRead,
     {Answer(Echo("KD0,2\r") + "KD 000,02 0000FFFFH  -0000000001\r"), Answer("\r\n>")},
     "KD0,2\r\r",
     Words32({-1})},
};

// The fake_ port and the log_ capture used below come from TransferTest.
class ReadExchangeTest : public ReadTest, public ::testing::WithParamInterface<ExchangeCase> {};

// Runs one read end to end on the fake port and checks the bytes written, that the script was used
// up, the stored words and that nothing was logged.
TEST_P(ReadExchangeTest, SendsTheClassLinesAndStoresTheReply) {
  const ExchangeCase& c = GetParam();
  Gate gate(c.className, c.group, c.number, c.elementCount);
  Connect(gate);
  ScriptedPlc plc(fake_, c.steps);

  EXPECT_EQ(gate.Run(c.functionCode), QenDone);
  EXPECT_EQ(fake_.Written(), c.written);
  // Zero left means the read consumed every scripted answer; for the K classes that includes the
  // tail fetched after the confirmation.
  EXPECT_EQ(plc.Remaining(), 0u);
  for (std::size_t i = 0; i < c.words.size(); ++i) {
    EXPECT_EQ(gate.Word(i), c.words[i]) << "word " << i;
  }
  EXPECT_TRUE(gate.UntouchedFrom(c.words.size()));
  EXPECT_EQ(log_.Count(), 0u) << test::Describe(log_.Entries());
}

// Names each instance after its what field, so a failing case shows up as, for example, the Kkw
// instance of the Classes suite.
std::string ExchangeCaseName(const ::testing::TestParamInfo<ExchangeCase>& param) {
  return param.param.what;
}

INSTANTIATE_TEST_SUITE_P(Classes, ReadExchangeTest, ::testing::ValuesIn(kExchangeCases),
                         ExchangeCaseName);

// 120 elements is the most a read accepts, as CountAbove120 refuses 121; each "%+011d\r" field is
// 12 characters, so the reply after the echo is 120 × 12 + 3 = 1443 characters.
TEST_F(ReadTest, LargestBlockFitsTheReplyBuffer) {
  Gate gate("WMD", 0, 0, 120);
  Connect(gate);
  std::string reply;
  for (int i = 0; i < 120; ++i) {
    char field[16];
    // The + flag signs zero too, giving "+0000000000\r", and -119000 at i = 119 still fits the
    // eleven characters.
    std::snprintf(field, sizeof field, "%+011d\r", -1000 * i);
    reply += field;
  }
  reply += "\r\n>";
  ASSERT_EQ(reply.size(), 1443u);
  ScriptedPlc plc(fake_, {Answer(Echo("ZZMD0,0L120\r") + reply)});

  EXPECT_EQ(gate.Run(QenBlockRead), QenDone) << test::Describe(log_.Entries());
  for (int i = 0; i < 120; ++i) EXPECT_EQ(gate.Slot32(static_cast<std::size_t>(i)), -1000 * i);
  // 120 32-bit slots cover 16-bit words 0 to 239, so every word from 240 on must be untouched.
  EXPECT_TRUE(gate.UntouchedFrom(240));
}

// The run-state request carries no count, so none is refused.
TEST_F(ReadTest, RunStateIgnoresTheElementCount) {
  Gate gate("PSR", 0, 0, -5);
  Connect(gate);
  ScriptedPlc plc(fake_, {Answer("PS\r\r\n#PROGRAM RUNS\r\n>")});
  EXPECT_EQ(gate.Run(QenSingleRead), QenDone);
  // RUNS is the running state, stored as 1 in the second 16-bit word of the slot.
  EXPECT_EQ(gate.Word(1), 1);
}

// The retry number in these messages counts the attempts 1 to 3.
std::string SendFailed(int attempt) {
  return "VUREV> DoRead() Send request error retry " + std::to_string(attempt);
}
// Logged once per refused send, right before the DoRead retry message for that attempt.
const std::string kUnableToSend = "VUREV> Send() Unable to send message.";
// Logged when the echo arrived but nothing after it ended in '>'.
const std::string kNoPrompt = "VUREV> Receive() No terminating char '>'";

// Expectations for one SingleRead of at most three attempts: steps are consumed in order, and
// messages are the detail texts in the order they were logged.
struct AttemptCase {
  const char* what;
  const char* className;
  std::uint32_t group;
  std::uint32_t number;
  std::vector<PlcStep> steps;
  // The number Run returns; in these cases 2 follows failed sends or receives, 1 a wrong echo,
  // length or value, and 0 a finished read.
  std::int32_t result;
  std::vector<std::string> messages;
  bool stored;  // the reply's value reached the host
};

// WKW00105 and KKW05001, read by SingleRead.
const AttemptCase kAttemptCases[] = {
    {"ThreeSendsFail",
     "WKW",
     1,
     5,
     {Refuse(), Refuse(), Refuse()},
     2,
     {kUnableToSend, SendFailed(1), kUnableToSend, SendFailed(2), kUnableToSend, SendFailed(3),
      "VUREV> SingleRead(), ret val is 2 for 'WKW00105'"},
     false},
    {"LastAttemptDecides",
     "WKW",
     1,
     5,
     {Refuse(), Refuse(), Answer(Echo(kWkwRequest) + "+00012\n>")},
     1,
     {kUnableToSend, SendFailed(1), kUnableToSend, SendFailed(2),
      "VUREV> CheckAnswer() Receive length wrong 8 (<> 10)",
      "VUREV> SingleRead(), ret val is 1 for 'WKW00105'"},
     false},
    {"SecondAttemptPasses",
     "WKW",
     1,
     5,
     {Answer(Echo(kWkwRequest) + "x00012\r\r\n>"), Answer(Echo(kWkwRequest) + kWkwReply)},
     0,
     {"VUREV> CheckAnswer() Sign error"},
     true},
    {"SilentPlc",
     "WKW",
     1,
     5,
     {Answer(""), Answer(""), Answer("")},
     2,
     {"VUREV> ReceiveEcho() Read failure", "VUREV> ReceiveEcho() Read failure",
      "VUREV> ReceiveEcho() Read failure", "VUREV> SingleRead(), ret val is 2 for 'WKW00105'"},
     false},
    {"BadEcho",
     "WKW",
     1,
     5,
     {Answer("ZZKW1,5L2\r\n"), Answer("ZZKW1,5L2\r\n"), Answer("ZZKW1,5L2\r\n")},
     1,
     {"VUREV> ReceiveEcho() echo failure", "VUREV> ReceiveEcho() echo failure",
      "VUREV> ReceiveEcho() echo failure", "VUREV> SingleRead(), ret val is 1 for 'WKW00105'"},
     false},
    {"NoReply",
     "WKW",
     1,
     5,
     {Answer(Echo(kWkwRequest)), Answer(Echo(kWkwRequest)), Answer(Echo(kWkwRequest))},
     2,
     {kNoPrompt, "VUREV> DoRead() Reply error retry 1", kNoPrompt,
      "VUREV> DoRead() Reply error retry 2", kNoPrompt, "VUREV> DoRead() Reply error retry 3",
      "VUREV> SingleRead(), ret val is 2 for 'WKW00105'"},
     false},
    {"ErrorTextForTheEcho",
     "WKW",
     1,
     5,
     {Answer("ZZKW\n<Error 12>"), Answer(Echo(kWkwRequest) + kWkwReply)},
     0,
     {"VUREV> ReceiveEcho() Error from PLC \"<Error 12>\"",
      "VUREV> DoRead() (1) PLC Error received for 'WKW00105'"},
     false},
    {"ErrorTextAsReply",
     "WKW",
     1,
     5,
     {Answer(Echo(kWkwRequest) + "<Error 12>\r\n>"), Answer(Echo(kWkwRequest) + kWkwReply)},
     0,
     {"VUREV> CheckAnswer() Error message \"<Error 12\"",
      "VUREV> DoRead() (2) PLC Error received for 'WKW00105'"},
     false},
    {"ConversionFailureIsNotRetried",
     "WKW",
     1,
     5,
     {Answer(Echo(kWkwRequest) + "+abcde\r\r\n>"), Answer(Echo(kWkwRequest) + kWkwReply)},
     1,
     {"VUREV> SingleRead(), ret val is 1 for 'WKW00105'"},
     false},
    {"ConfirmationNotSent",
     "KKW",
     50,
     1,
     {Answer(Echo(kKkwRequest) + kKkwFixed), Refuse(), Answer(Echo(kKkwRequest) + kKkwFixed),
      Answer(kKkwTail)},
     0,
     {kUnableToSend, "VUREV> DoRead() Request error retry 1"},
     true},
    {"TailMissing",
     "KKW",
     50,
     1,
     {Answer(Echo(kKkwRequest) + kKkwFixed), Answer("\r"), Answer(Echo(kKkwRequest) + kKkwFixed),
      Answer(""), Answer(Echo(kKkwRequest) + kKkwFixed), Answer("\r\n")},
     2,
     {"VUREV> DoRead() Reply error", "VUREV> DoRead() Reply error", "VUREV> DoRead() Reply error",
      "VUREV> SingleRead(), ret val is 2 for 'KKW05001'"},
     false},
    {"FixedPartShort",
     "KKW",
     50,
     1,
     {Answer(Echo(kKkwRequest) + "KW 050"), Answer(Echo(kKkwRequest) + "KW 050"),
      Answer(Echo(kKkwRequest) + "KW 050")},
     2,
     {"VUREV> DoRead() Reply error retry 1", "VUREV> DoRead() Reply error retry 2",
      "VUREV> DoRead() Reply error retry 3", "VUREV> SingleRead(), ret val is 2 for 'KKW05001'"},
     false},
    {"ErrorTextAsFixedPart",
     "KKW",
     50,
     1,
     {Answer(Echo(kKkwRequest) + "<Operand not available>"), Answer(kKkwTail)},
     0,
     {"VUREV> CheckAnswer() Error message \"<Operand not available\"",
      "VUREV> DoRead() (2) PLC Error received for 'KKW05001'"},
     false},
};

class ReadAttemptTest : public ReadTest, public ::testing::WithParamInterface<AttemptCase> {};

// Only the last attempt counts: in LastAttemptDecides two refused sends are followed by an
// 8-character reply, and Run returns 1 from that reply, not 2 from the sends. A PLC error text, as
// echo or reply, ends the read at 0 without storing, and a value that fails conversion returns 1
// at once, leaving the second scripted answer unused.
TEST_P(ReadAttemptTest, ReturnsTheLastAttemptsResult) {
  const AttemptCase& c = GetParam();
  Gate gate(c.className, c.group, c.number);
  Connect(gate);
  ScriptedPlc plc(fake_, c.steps);

  EXPECT_EQ(gate.Run(QenSingleRead), c.result);
  EXPECT_EQ(DetailTexts(log_), c.messages);
  // SingleRead never writes word 0; the value goes to word 1, the second half of the slot.
  EXPECT_EQ(gate.Word(0), Gate::Untouched);
  // Word 1 changes only when a reply's value was stored; after a PLC error text the read ends at 0
  // with the word left alone.
  if (c.stored) {
    EXPECT_NE(gate.Word(1), Gate::Untouched);
  } else {
    EXPECT_EQ(gate.Word(1), Gate::Untouched);
  }
  EXPECT_TRUE(gate.UntouchedFrom(2));
}

std::string AttemptCaseName(const ::testing::TestParamInfo<AttemptCase>& param) {
  return param.param.what;
}

INSTANTIATE_TEST_SUITE_P(Attempts, ReadAttemptTest, ::testing::ValuesIn(kAttemptCases),
                         AttemptCaseName);

// A block read stops at a PLC error text too: only one request goes on the line and the second
// scripted answer stays unread.
TEST_F(ReadTest, PlcErrorEndsTheReadWithoutAnotherAttempt) {
  Gate gate("WKW", 1, 5);
  Connect(gate);
  ScriptedPlc plc(fake_, {Answer("ZZKW\n<Error 12>"), Answer(Echo(kWkwRequest) + kWkwReply)});
  EXPECT_EQ(gate.Run(QenBlockRead), QenDone);
  EXPECT_EQ(fake_.Written(), kWkwRequest);
  EXPECT_EQ(plc.Remaining(), 1u);
}

// Each case breaks one record of a connected gate, and Run must refuse with the case's reason
// before any port call; the write-only classes C0A and SPW need no change, since their class alone
// forbids a read.
const RefusalCase kRefusalCases[] = {
    {"PortClosed", "WKW", 1, 5, [](Gate& g) { g.Instance().portHandle = 0; },
     "VUREV> DoRead() COM port not available"},
    {"ClassBeyondTable", "WKW", 1, 5, [](Gate& g) { g.Transfer().address.classIndex = 18; },
     "VUREV> DoRead() Illegal gate address for 'WKW00105'"},
    {"NegativeClass", "WKW", 1, 5, [](Gate& g) { g.Transfer().address.classIndex = -1; },
     "VUREV> DoRead() Illegal gate address for 'WKW00105'"},
    {"WidthNotOfTheClass", "WKW", 1, 5, [](Gate& g) { g.Transfer().address.bitWidth = 32; },
     "VUREV> DoRead() Illegal gate address for 'WKW00105'"},
    {"BitClassWithWordWidth", "BE", 2, 3, [](Gate& g) { g.Transfer().address.bitWidth = 16; },
     "VUREV> DoRead() Illegal gate address for 'BE00203'"},
    {"NegativeLinearAddress", "WKW", 1, 5, [](Gate& g) { g.Transfer().address.linearAddress = -1; },
     "VUREV> DoRead() Illegal gate address for 'WKW00105'"},
    {"WriteOnlyCommand", "C0A", 0, 0, [](Gate&) {}, "VUREV> DoRead() Gate is not to be read."},
    {"WriteOnlySpw", "SPW", 0, 0, [](Gate&) {}, "VUREV> DoRead() Gate is not to be read."},
    {"NoValueBuffer", "WKW", 1, 5, [](Gate& g) { g.Transfer().values = nullptr; },
     "VUREV> DoRead() No value buffer for 'WKW00105'"},
    {"NegativeCount", "WKW", 1, 5, [](Gate& g) { g.Transfer().elementCount = -1; },
     "VUREV> DoRead() Illegal element count -1 for 'WKW00105'"},
    {"CountAbove120", "WMD", 1, 5, [](Gate& g) { g.Transfer().elementCount = 121; },
     "VUREV> DoRead() Illegal element count 121 for 'WMD00105'"},
    {"HugeCount", "BE", 1, 5, [](Gate& g) { g.Transfer().elementCount = INT32_MAX; },
     "VUREV> DoRead() Illegal element count 2147483647 for 'BE00105'"},
    {"KBlock", "KKW", 50, 1, [](Gate& g) { g.Transfer().elementCount = 2; },
     "VUREV> DoRead() Illegal element count 2 for 'KKW05001'"},
    // The PLC would hold the prompt of a K reply of no value back until the
    // confirmation, which only follows the reply: three time-outs for nothing.
    {"KkwNoElement", "KKW", 50, 1, [](Gate& g) { g.Transfer().elementCount = 0; },
     "VUREV> DoRead() Illegal element count 0 for 'KKW05001'"},
    {"KkdNoElement", "KKD", 0, 2, [](Gate& g) { g.Transfer().elementCount = 0; },
     "VUREV> DoRead() Illegal element count 0 for 'KKD00002'"},
    {"MaxyyZero", "WKW", 1, 5, [](Gate& g) { g.Instance().MAXYY = 0; },
     "VUREV> DoRead() MAXYY is 0 for 'WKW00105'"},
};

class ReadRefusalTest : public ReadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ReadRefusalTest, RefusesBeforeAnythingIsSent) {
  const RefusalCase& c = GetParam();
  Gate gate(c.className, c.group, c.number);
  Connect(gate);
  c.change(gate);
  // Connect's own port calls are cleared so that Calls() holds only what the read did.
  fake_.ClearCalls();

  EXPECT_EQ(gate.Run(QenSingleRead), QenRefused);
  // Every refusal logs its reason and then the SingleRead summary with 1; Address() gives the
  // gate's text, such as 'WKW00105' for class WKW, group 1 and number 5, the group padded to three
  // digits and the number to two.
  const std::vector<std::string> expected = {
      c.message, "VUREV> SingleRead(), ret val is 1 for '" + gate.Address() + "'"};
  EXPECT_EQ(DetailTexts(log_), expected);
  EXPECT_TRUE(fake_.Calls().empty()) << fake_.CallsText();
  EXPECT_TRUE(gate.UntouchedFrom(0));
}

INSTANTIATE_TEST_SUITE_P(Refusals, ReadRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         test::RefusalCaseName);

// With params or instance missing the read refuses and logs only its summary line, with no reason;
// the address shows as '' when params or addressText is null. instance stays null for the third
// run, which takes addressText away as well.
TEST_F(ReadTest, MissingRecordsAreRefused) {
  Gate gate("WKW", 1, 5);
  Connect(gate);
  fake_.ClearCalls();
  gate.Request().params = nullptr;
  // The summary names the function of the request's code: BlockRead here, SingleRead for the two
  // runs below.
  EXPECT_EQ(gate.Run(QenBlockRead), QenRefused);
  gate.Request().params = &gate.Transfer();
  gate.Request().instance = nullptr;
  EXPECT_EQ(gate.Run(QenSingleRead), QenRefused);
  gate.Transfer().addressText = nullptr;
  EXPECT_EQ(gate.Run(QenSingleRead), QenRefused);
  const std::vector<std::string> expected = {
      "VUREV> BlockRead(), ret val is 1 for ''",
      "VUREV> SingleRead(), ret val is 1 for 'WKW00105'",
      "VUREV> SingleRead(), ret val is 1 for ''",
  };
  EXPECT_EQ(DetailTexts(log_), expected);
  EXPECT_TRUE(fake_.Calls().empty()) << fake_.CallsText();
}

}  // namespace
}  // namespace vurev

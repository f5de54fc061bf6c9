// The write transaction on the scripted serial port: the bytes on the line
// for each class family, the K value line, the three attempts, PLC error
// texts at each of their three places, and the writes refused before
// anything is sent.
#include <gtest/gtest.h>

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

using WriteTest = test::TransferTest;

// The value as the host puts it: the whole slot for 32 bits, otherwise the
// slot's second 16-bit word, with a decoy in the first.
void PutValue(Gate& gate, std::int32_t value) {
  // The decoy 0x1234 in word 0 makes a driver that took the first word send the wrong number; the
  // 16-bit cast turns -32768 into 0x8000.
  if (gate.Transfer().address.bitWidth == 32) {
    gate.SetSlot32(value);
  } else {
    gate.SetWord(0, 0x1234);
    gate.SetWord(1, static_cast<std::uint16_t>(value));
  }
}

// The Y line for WKW group 1, number 5 with value 100: group, comma, number, semicolon, value, CR.
const std::string kWkwRequest = "YKW1,5;100\r";
// A K write starts with this operand line, which carries no value.
const std::string kKkwRequest = "KW50,1\r";
// Counting the bytes gives the widths noted: the KKW part is 23 bytes with no CR, the KKD part 33
// with its CR.
const std::string kKkwFixed = "KW 050,01 01F4H  -01234";             // w = 23
const std::string kKkdFixed = "KD 000,02 0000FFFFH  -0000000001\r";  // w = 33

// One write that goes right: the gate, the value put into it, the played PLC's answer to each
// line, and every byte the driver must write.
struct ExchangeCase {
  const char* what;
  const char* className;
  std::uint32_t group;
  std::uint32_t number;
  std::int32_t value;
  std::vector<PlcStep> steps;
  std::string written;
};

// Non-K classes send one line, answered by its echo and a reply ending in '>'. The K classes send
// the operand line, answered by its echo and the fixed part, then the value line, answered by its
// echo and '>'. Replies with "\r\n", "OK\r\n" or nothing before the prompt all pass. Commands C0A
// and SPW send only their letters and CR.
const ExchangeCase kExchangeCases[] = {
    {"Word", "WKW", 1, 5, 100, {Answer(Echo(kWkwRequest) + "\r\n>")}, kWkwRequest},
    {"NegativeWord",
     "WMW",
     0,
     0,
     -32768,
     {Answer(Echo("YMW0,0;-32768\r") + ">")},
     "YMW0,0;-32768\r"},
    {"Double",
     "WKD",
     2,
     3,
     123456,
     {Answer(Echo("YKD2,3;123456\r") + "OK\r\n>")},
     "YKD2,3;123456\r"},
    {"Bit", "BA", 10, 0, 1, {Answer(Echo("YA10,0;1\r") + "\r\n>")}, "YA10,0;1\r"},
    {"Command", "C0A", 0, 0, 0, {Answer(Echo("A\r") + "\r\n>")}, "A\r"},
    {"Spw", "SPW", 0, 0, 0, {Answer(Echo("SP\r") + "\r\n>")}, "SP\r"},
    {"KkwSecondWordOnly",
     "KKW",
     50,
     1,
     -5,
     {Answer(Echo(kKkwRequest) + kKkwFixed), Answer(Echo("-5\r") + ">")},
     kKkwRequest + "-5\r"},
    {"KkdWholeSlot",
     "KKD",
     0,
     2,
     700,
     {Answer(Echo("KD0,2\r") + kKkdFixed), Answer(Echo("700\r") + ">")},
     "KD0,2\r700\r"},
};

class WriteExchangeTest : public WriteTest, public ::testing::WithParamInterface<ExchangeCase> {};

// BlockWrite sends one value, whatever the element count, exactly as
// SingleWrite does.
TEST_P(WriteExchangeTest, SendsTheClassLines) {
  const ExchangeCase& c = GetParam();
  // Element counts 10 and -1 must give the same bytes as 1: each run writes exactly one value.
  for (const std::int32_t code : {QenSingleWrite, QenBlockWrite}) {
    for (const std::int32_t count : {1, 10, -1}) {
      SCOPED_TRACE(std::to_string(code) + "/" + std::to_string(count));
      // A fresh gate per run starts from Untouched words.
      Gate gate(c.className, c.group, c.number, count);
      PutValue(gate, c.value);
      Connect(gate);
      // fake_ keeps its bytes across runs, so they are cleared after Connect and before this run's
      // exchange.
      fake_.ClearWritten();
      ScriptedPlc plc(fake_, c.steps);

      EXPECT_EQ(gate.Run(code), QenDone);
      EXPECT_EQ(fake_.Written(), c.written);
      // Zero remaining shows the driver wrote at least as many lines as scripted; the byte
      // comparison above rules out more.
      EXPECT_EQ(plc.Remaining(), 0u);
      EXPECT_EQ(log_.Count(), 0u) << test::Describe(log_.Entries());
    }
  }
}

std::string ExchangeCaseName(const ::testing::TestParamInfo<ExchangeCase>& param) {
  return param.param.what;
}

INSTANTIATE_TEST_SUITE_P(Classes, WriteExchangeTest, ::testing::ValuesIn(kExchangeCases),
                         ExchangeCaseName);

// Attempts are numbered from 1, and a write gives up after the third.
std::string SendFailed(int attempt) {
  return "VUREV> DoWrite() Send request error retry " + std::to_string(attempt);
}
const std::string kUnableToSend = "VUREV> Send() Unable to send message.";
const std::string kNoPrompt = "VUREV> Receive() No terminating char '>'";
const std::string kTermination = "VUREV> CheckAnswer() Termination of message error";

// One write over several attempts: result is what Run returns after the last attempt, messages the
// detail texts in order, and written every byte taken from the driver across all attempts.
struct AttemptCase {
  const char* what;
  const char* className;
  std::uint32_t group;
  std::uint32_t number;
  std::int32_t value;
  std::vector<PlcStep> steps;
  std::int32_t result;
  std::vector<std::string> messages;
  std::string written;
};

// A refused line writes nothing, so ThreeSendsFail expects no bytes. An error text from the PLC
// ends the write with result 0 and leaves later steps unplayed; the number in its report marks the
// place: 1 the first echo, 2 the value line's echo, 3 the reply. A refused or unprompted value
// line repeats the attempt from the operand line, and a missing fixed part stops before the value
// line. An echo that differs from the request, such as 101 for 100, is retried.
const AttemptCase kAttemptCases[] = {
    {"ThreeSendsFail",
     "WKW",
     1,
     5,
     100,
     {Refuse(), Refuse(), Refuse()},
     2,
     {kUnableToSend, SendFailed(1), kUnableToSend, SendFailed(2), kUnableToSend, SendFailed(3),
      "VUREV> SingleWrite() , ret val is 2 block 'WKW00105'"},
     ""},
    {"ReplyWithoutLineFeed",
     "WKW",
     1,
     5,
     100,
     {Answer(Echo(kWkwRequest) + "\r\r>"), Answer(Echo(kWkwRequest) + "\r\r>"),
      Answer(Echo(kWkwRequest) + "\r\r>")},
     1,
     {kTermination, kTermination, kTermination,
      "VUREV> SingleWrite() , ret val is 1 block 'WKW00105'"},
     kWkwRequest + kWkwRequest + kWkwRequest},
    {"SecondAttemptPasses",
     "WKW",
     1,
     5,
     100,
     {Answer("YKW1,5;101\r\n"), Answer(Echo(kWkwRequest) + "\r\n>")},
     0,
     {"VUREV> ReceiveEcho() echo failure"},
     kWkwRequest + kWkwRequest},
    {"NoReply",
     "WKW",
     1,
     5,
     100,
     {Answer(Echo(kWkwRequest)), Answer(Echo(kWkwRequest)), Answer(Echo(kWkwRequest))},
     2,
     {kNoPrompt, "VUREV> DoWrite() Read reply error retry 1", kNoPrompt,
      "VUREV> DoWrite() Read reply error retry 2", kNoPrompt,
      "VUREV> DoWrite() Read reply error retry 3",
      "VUREV> SingleWrite() , ret val is 2 block 'WKW00105'"},
     kWkwRequest + kWkwRequest + kWkwRequest},
    {"ErrorTextForTheEcho",
     "WKW",
     1,
     5,
     100,
     {Answer("YKW\n<Value>"), Answer(Echo(kWkwRequest) + "\r\n>")},
     0,
     {"VUREV> ReceiveEcho() Error from PLC \"<Value>\"",
      "VUREV> DoWrite() (1) PLC Error received for 'WKW00105'"},
     kWkwRequest},
    {"ErrorTextAsReply",
     "WKW",
     1,
     5,
     100,
     {Answer(Echo(kWkwRequest) + "<Value too big>\r\n>"), Answer(Echo(kWkwRequest) + "\r\n>")},
     0,
     {"VUREV> CheckAnswer() Error message \"<Value too big\"",
      "VUREV> DoWrite() (3) PLC Error received for 'WKW00105'"},
     kWkwRequest},
    {"ErrorTextForTheValueLine",
     "KKW",
     50,
     1,
     -5,
     {Answer(Echo(kKkwRequest) + kKkwFixed), Answer("\n<Value>"),
      Answer(Echo(kKkwRequest) + kKkwFixed)},
     0,
     {"VUREV> ReceiveEcho() Error from PLC \"<Value>\"",
      "VUREV> DoWrite() (2) PLC Error received for 'KKW05001'"},
     kKkwRequest + "-5\r"},
    {"ValueLineNotSent",
     "KKW",
     50,
     1,
     -5,
     {Answer(Echo(kKkwRequest) + kKkwFixed), Refuse(), Answer(Echo(kKkwRequest) + kKkwFixed),
      Answer(Echo("-5\r") + ">")},
     0,
     {kUnableToSend, "VUREV> DoWrite() Request error retry 1"},
     kKkwRequest + kKkwRequest + "-5\r"},
    {"FinalPromptMissing",
     "KKW",
     50,
     1,
     -5,
     {Answer(Echo(kKkwRequest) + kKkwFixed), Answer(Echo("-5\r")),
      Answer(Echo(kKkwRequest) + kKkwFixed), Answer(Echo("-5\r")),
      Answer(Echo(kKkwRequest) + kKkwFixed), Answer(Echo("-5\r"))},
     2,
     {"VUREV> DoWrite() Reply error", "VUREV> DoWrite() Reply error",
      "VUREV> DoWrite() Reply error", "VUREV> SingleWrite() , ret val is 2 block 'KKW05001'"},
     kKkwRequest + "-5\r" + kKkwRequest + "-5\r" + kKkwRequest + "-5\r"},
    {"FixedPartMissing",
     "KKD",
     0,
     2,
     700,
     {Answer(Echo("KD0,2\r")), Answer(Echo("KD0,2\r")), Answer(Echo("KD0,2\r"))},
     2,
     {"VUREV> DoWrite() Read reply error retry 1", "VUREV> DoWrite() Read reply error retry 2",
      "VUREV> DoWrite() Read reply error retry 3",
      "VUREV> SingleWrite() , ret val is 2 block 'KKD00002'"},
     "KD0,2\rKD0,2\rKD0,2\r"},
    {"KReplyNotEndingWithPrompt",
     "KKW",
     50,
     1,
     -5,
     {Answer(Echo(kKkwRequest) + kKkwFixed), Answer(Echo("-5\r") + "x"),
      Answer(Echo(kKkwRequest) + kKkwFixed), Answer(Echo("-5\r") + ">")},
     0,
     {kTermination},
     kKkwRequest + "-5\r" + kKkwRequest + "-5\r"},
};

class WriteAttemptTest : public WriteTest, public ::testing::WithParamInterface<AttemptCase> {};

// Always SingleWrite with count 1; DetailTexts fails the test on any message not at detail level,
// and the list must match in length and order.
TEST_P(WriteAttemptTest, ReturnsTheLastAttemptsResult) {
  const AttemptCase& c = GetParam();
  Gate gate(c.className, c.group, c.number);
  PutValue(gate, c.value);
  Connect(gate);
  ScriptedPlc plc(fake_, c.steps);

  EXPECT_EQ(gate.Run(QenSingleWrite), c.result);
  EXPECT_EQ(DetailTexts(log_), c.messages);
  EXPECT_EQ(fake_.Written(), c.written);
}

std::string AttemptCaseName(const ::testing::TestParamInfo<AttemptCase>& param) {
  return param.param.what;
}

INSTANTIATE_TEST_SUITE_P(Attempts, WriteAttemptTest, ::testing::ValuesIn(kAttemptCases),
                         AttemptCaseName);

// The first three classes are refused as built; every other case builds a valid gate and spoils
// one field. BA group 1, number 0 with MAXYY 16 has linear address 16, set here to -16. The
// expected texts use the address text as built, so ClassBeyondTable still names 'WKW00105'.
const RefusalCase kRefusalCases[] = {
    {"RunStateIsReadOnly", "PSR", 0, 0, [](Gate&) {}, "VUREV> DoWrite() Gate is not to be write."},
    {"InputBitsAreReadOnly", "BE", 2, 3, [](Gate&) {}, "VUREV> DoWrite() Gate is not to be write."},
    {"BsIsReadOnly", "BS", 1, 7, [](Gate&) {}, "VUREV> DoWrite() Gate is not to be write."},
    {"PortClosed", "WKW", 1, 5, [](Gate& g) { g.Instance().portHandle = 0; },
     "VUREV> DoWrite() COM port not available"},
    {"ClassBeyondTable", "WKW", 1, 5, [](Gate& g) { g.Transfer().address.classIndex = 99; },
     "VUREV> DoWrite() Illegal gate address for 'WKW00105'"},
    {"WidthNotOfTheClass", "KKD", 0, 2, [](Gate& g) { g.Transfer().address.bitWidth = 16; },
     "VUREV> DoWrite() Illegal gate address for 'KKD00002'"},
    {"NegativeLinearAddress", "BA", 1, 0, [](Gate& g) { g.Transfer().address.linearAddress = -16; },
     "VUREV> DoWrite() Illegal gate address for 'BA00100'"},
    {"NoValueBuffer", "WKW", 1, 5, [](Gate& g) { g.Transfer().values = nullptr; },
     "VUREV> DoWrite() No value buffer for 'WKW00105'"},
    {"MaxyyZero", "KKW", 50, 1, [](Gate& g) { g.Instance().MAXYY = 0; },
     "VUREV> DoWrite() MAXYY is 0 for 'KKW05001'"},
};

class WriteRefusalTest : public WriteTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WriteRefusalTest, RefusesBeforeAnythingIsSent) {
  const RefusalCase& c = GetParam();
  Gate gate(c.className, c.group, c.number);
  // Connect comes before the change, so PortClosed can take the handle away again.
  Connect(gate);
  c.change(gate);
  // Clears the calls of Connect's open, so the check below sees only what the refused write did to
  // the port.
  fake_.ClearCalls();

  // Run through BlockWrite, so the closing message is BlockWrite's and names the gate's address
  // text.
  EXPECT_EQ(gate.Run(QenBlockWrite), QenRefused);
  const std::vector<std::string> expected = {
      c.message, "VUREV> BlockWrite(), ret val is 1 block '" + gate.Address() + "'"};
  EXPECT_EQ(DetailTexts(log_), expected);
  EXPECT_TRUE(fake_.Calls().empty()) << fake_.CallsText();
}

INSTANTIATE_TEST_SUITE_P(Refusals, WriteRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         test::RefusalCaseName);

// A command carries neither address nor value: it needs no value buffer and
// no MAXYY.
TEST_F(WriteTest, CommandNeedsNoValueAndNoMaxyy) {
  // A class outside K, W and B: address text "C0G", linear address 0.
  Gate gate("C0G");
  Connect(gate);
  // A missing value buffer and MAXYY 0 refuse other classes, yet the command still goes out as
  // "G\r".
  gate.Transfer().values = nullptr;
  gate.Instance().MAXYY = 0;
  ScriptedPlc plc(fake_, {Answer(Echo("G\r") + ">")});
  EXPECT_EQ(gate.Run(QenSingleWrite), QenDone);
  EXPECT_EQ(fake_.Written(), "G\r");
}

}  // namespace
}  // namespace vurev

// Reply checking: error texts, length, termination, and the value-field
// layout of each class family for reads.  Replies are written straight into
// the instance's reply buffer; the scripted port serves the rest of an error
// text where one has to be read.
#include "transaction/check_answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boundary/log.h"
#include "platform/fake_serial.h"
#include "support/log_capture.h"
#include "transaction_fixture.h"

namespace vurev {
namespace {

using platform::FakeSerial;
using test::Gate;
using test::LogCapture;

// Replies of one K element: "K", width letter, header, two blanks, field.
std::string KkwReply(const std::string& field, const std::string& header = " 050,01 01F4H") {
  // With the default 13-character header and a 7-character field, the reply is 2 + 13 + 2 + 7 + 2
  // = 26 characters long, which is the expected length the K rows use.
  return "KW" + header + "  " + field + "\n>";
}
// The header and blanks take 21 characters, so a 12-character field plus "\r\n>" gives 36, the
// length the KKD rows expect.
std::string KkdReply(const std::string& field) { return "KD 000,02 0000FFFFH  " + field + "\r\n>"; }

// A real length is never negative, so -1 can mark rows whose expected length is replaced by the
// reply's own size, which makes the length comparison agree.
constexpr std::int32_t Whole = -1;  // the length of the reply text itself

// One row of the table below. The field what becomes the test name, so it must be unique and use
// only letters, digits and underscores.
struct CheckCase {
  const char* what;
  const char* className;
  std::int32_t functionCode;
  std::int32_t elementCount;
  std::string reply;
  std::int32_t expected;  // Whole: the reply's length
  CheckResult result;
  const char* message;  // nullptr: nothing logged
};

// Each row passes expected as Check's first argument and the reply's size as its second. Rows with
// an expected length of 0 pass even with longer replies, while LengthWrong fails on 8 against 10.
// A reply starting with '<' is reported as a PLC error even when the length is wrong, and it is
// quoted without its '>'. The K rows log the header fields as they were read: a number of -1 shows
// as 65535, and a header cut short at a bad separator shows zeros for the fields not reached.
const CheckCase kCheckCases[] = {
    // Common checks, writes.
    {"PromptAlone", "WKW", QenSingleWrite, 1, ">", 0, CheckResult::Valid, nullptr},
    {"WriteReplyAnyText", "WKW", QenSingleWrite, 1, "OK\r\n>", 0, CheckResult::Valid, nullptr},
    {"WriteReplyNotValueChecked", "KKW", QenBlockWrite, 1, "OK\r\n>", Whole, CheckResult::Valid,
     nullptr},
    {"NoLineFeed", "WKW", QenSingleWrite, 1, "OK\r\r>", 0, CheckResult::Invalid,
     "VUREV> CheckAnswer() Termination of message error"},
    {"NoPrompt", "WKW", QenSingleWrite, 1, "OK\r\nx", 0, CheckResult::Invalid,
     "VUREV> CheckAnswer() Termination of message error"},
    {"SingleCharacterNotPrompt", "SPW", QenSingleWrite, 1, "x", 0, CheckResult::Invalid,
     "VUREV> CheckAnswer() Termination of message error"},
    {"NothingReceived", "C0A", QenSingleWrite, 1, "", 0, CheckResult::Invalid,
     "VUREV> CheckAnswer() Termination of message error"},
    {"ErrorTextBeforeLengthCheck", "WKW", QenSingleWrite, 1, "<ERR 12>", 99, CheckResult::PlcError,
     "VUREV> CheckAnswer() Error message \"<ERR 12\""},
    {"ErrorTextOnRead", "WKW", QenBlockRead, 3, "<Syntax>\r\n>", Whole, CheckResult::PlcError,
     "VUREV> CheckAnswer() Error message \"<Syntax\""},
    {"LengthWrong", "WKW", QenSingleRead, 1, "+00012\n>", 10, CheckResult::Invalid,
     "VUREV> CheckAnswer() Receive length wrong 8 (<> 10)"},
    // The same two letters fail every read family.
    {"RunStateWithoutHash", "PSR", QenSingleRead, 1, "OK\r\n>", 0, CheckResult::Invalid,
     "VUREV> CheckAnswer() PS error '#' not found"},
    {"KWithoutH", "KKW", QenSingleRead, 1, "OK\r\n>", 0, CheckResult::Invalid,
     "VUREV> CheckAnswer() Hexadecimal number expected."},
    {"WordWithoutSign", "WKW", QenSingleRead, 1, "OK\r\n>", 0, CheckResult::Invalid,
     "VUREV> CheckAnswer() Sign error"},
    // Run state.
    {"RunState", "PSR", QenSingleRead, 0, "CS31 #PROGRAM RUNS\r\n>", 0, CheckResult::Valid,
     nullptr},
    // W and B fields.
    {"Word", "WKW", QenSingleRead, 1, "+00012\r\r\n>", 10, CheckResult::Valid, nullptr},
    {"WordBlock", "WMW", QenBlockRead, 2, "+00012\r-00013\r\r\n>", 17, CheckResult::Valid, nullptr},
    {"SignsBeforeCrs", "WKW", QenBlockRead, 2, "+00012x000013\r\r\n>", 17, CheckResult::Invalid,
     "VUREV> CheckAnswer() Sign error"},
    {"CrMissing", "WKW", QenBlockRead, 2, "+00012x-00013\r\r\n>", 17, CheckResult::Invalid,
     "VUREV> CheckAnswer() CR error"},
    {"Double", "WKD", QenSingleRead, 1, "+0000000012\r\r\n>", 15, CheckResult::Valid, nullptr},
    {"DoubleCrMissing", "WMD", QenSingleRead, 1, "-0000000012x\r\n>", 15, CheckResult::Invalid,
     "VUREV> CheckAnswer() CR error"},
    {"BitsNotSignChecked", "BE", QenBlockRead, 2, " 1\r 0\rx\n>", 9, CheckResult::Valid, nullptr},
    {"BitsCrMissing", "BA", QenBlockRead, 2, " 1x 0\rx\n>", 9, CheckResult::Invalid,
     "VUREV> CheckAnswer() CR error"},
    {"CountZero", "WKW", QenBlockRead, 0, "\r\n>", 3, CheckResult::Valid, nullptr},
    // K header and value field.
    {"KkwPlusBlankCr", "KKW", QenSingleRead, 1, KkwReply("+1234 \r"), 26, CheckResult::Valid,
     nullptr},
    {"KkwMinusCr", "KKW", QenSingleRead, 1, KkwReply("-12345\r"), 26, CheckResult::Valid, nullptr},
    {"KkwMinusBlank", "KKW", QenSingleRead, 1, KkwReply("-1234  "), 26, CheckResult::Valid,
     nullptr},
    {"KkwPlusBlank", "KKW", QenSingleRead, 1, KkwReply("+12345 "), 26, CheckResult::Valid, nullptr},
    {"KkwPlusCr", "KKW", QenSingleRead, 1, KkwReply("+12345\r"), 26, CheckResult::Invalid,
     "VUREV> CheckAnswer() Sign error. (Chars. : 2B 35 0D)"},
    {"KkwNoSign", "KKW", QenSingleRead, 1, KkwReply(" 12345\r"), 26, CheckResult::Invalid,
     "VUREV> CheckAnswer() Sign error. (Chars. : 20 35 0D)"},
    {"KkwNumber99", "KKW", QenSingleRead, 1, KkwReply("+1234 \r", " 050,99 01F4H"), 26,
     CheckResult::Valid, nullptr},
    {"KkwGroup1000", "KKW", QenSingleRead, 1, KkwReply("+1234 \r", " 1000,01 01F4H"), Whole,
     CheckResult::Invalid, "VUREV> CheckAnswer() 'K' bad received (1000,01,01F4H)"},
    {"KkwNumber100", "KKW", QenSingleRead, 1, KkwReply("+1234 \r", " 050,100 01F4H"), Whole,
     CheckResult::Invalid, "VUREV> CheckAnswer() 'K' bad received (050,100,01F4H)"},
    {"KkwNegativeNumber", "KKW", QenSingleRead, 1, KkwReply("+1234 \r", " 050,-1 01F4H"), Whole,
     CheckResult::Invalid, "VUREV> CheckAnswer() 'K' bad received (050,65535,01F4H)"},
    {"KkwNotK", "KKW", QenSingleRead, 1, "X" + KkwReply("+1234 \r").substr(1), 26,
     CheckResult::Invalid, "VUREV> CheckAnswer() 'K' bad received (050,01,01F4H)"},
    {"KkdGateGetsKkwReply", "KKD", QenSingleRead, 1, KkwReply("+1234 \r"), Whole,
     CheckResult::Invalid, "VUREV> CheckAnswer() 'K' bad received (050,01,01F4H)"},
    {"KHeaderNotConverted", "KKW", QenSingleRead, 1, KkwReply("+1234 \r", " 050;01 01F4H"), 26,
     CheckResult::Invalid, "VUREV> CheckAnswer() 'K' bad received (050,00,0000H)"},
    {"KSpaceMissing", "KKW", QenSingleRead, 1, "KW 050,01 01F4H +1234 \r\r\n>", 26,
     CheckResult::Invalid, "VUREV> CheckAnswer() Space expected"},
    {"KShortAfterH", "KKW", QenSingleRead, 1, "KW 1,2 3H\n>", Whole, CheckResult::Invalid,
     "VUREV> CheckAnswer() Space expected"},
    {"KkdMinusCr", "KKD", QenSingleRead, 1, KkdReply("-0000000001\r"), 36, CheckResult::Valid,
     nullptr},
    {"KkdPlusBlankCr", "KKD", QenSingleRead, 1, KkdReply("+000000001 \r"), 36, CheckResult::Valid,
     nullptr},
    {"KkdPlusCr", "KKD", QenSingleRead, 1, KkdReply("+0000000001\r"), 36, CheckResult::Invalid,
     "VUREV> CheckAnswer() Sign error. (Chars. : 2B 31 0D)"},
    {"KCountZeroSkipsFields", "KKW", QenSingleRead, 0, KkwReply("xxxxxxx"), Whole,
     CheckResult::Valid, nullptr},
};

// The fixture has no state of its own; each case builds its own Gate.
class CheckAnswerTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckAnswerTest, JudgesTheReply) {
  const CheckCase& c = GetParam();
  Gate gate(c.className, 1, 5, c.elementCount);
  gate.Request().functionCode = c.functionCode;
  gate.SetReply(c.reply);
  // The whole reply counts as received, including its terminating "\n>" or "\r\n>".
  const auto length = static_cast<std::int32_t>(c.reply.size());
  // The capture starts only after the gate and reply are set up, so it records just the messages
  // of the Check call.
  LogCapture log;

  // Whole rows compare the reply length with itself, so only the content checks can fail them.
  EXPECT_EQ(gate.Check(c.expected == Whole ? length : c.expected, length), c.result);

  // The logs are compared as whole vectors, so an extra message fails a row just as a missing or
  // wrong one does; Describe prints what was actually logged.
  std::vector<test::LogEntry> expected;
  if (c.message != nullptr) expected.push_back({LogDetail, c.message});
  EXPECT_EQ(log.Entries(), expected) << test::Describe(log.Entries());
}

// Used for the test names, which appear as Replies/CheckAnswerTest.JudgesTheReply/<what>.
std::string CheckCaseName(const ::testing::TestParamInfo<CheckCase>& param) {
  return param.param.what;
}

INSTANTIATE_TEST_SUITE_P(Replies, CheckAnswerTest, ::testing::ValuesIn(kCheckCases), CheckCaseName);

// A field that runs past the received characters is judged on what was
// received: whatever an earlier exchange left behind in the buffer is not
// read.
TEST(CheckAnswer, KFieldEndsWithTheReceivedCharacters) {
  Gate gate("KKD", 0, 2);
  gate.Request().functionCode = QenSingleRead;
  const std::string reply = "KD 0,2 FH  +\n>";
  // Spaces fill the buffer beyond the 14 received characters, so reading past them would log 20
  // rather than the 00 bytes that the assertion expects.
  std::memset(gate.Instance().replyBuffer, ' ', sizeof gate.Instance().replyBuffer);
  std::memcpy(gate.Instance().replyBuffer, reply.data(), reply.size());
  LogCapture log;

  // An expected length of 0, as in the table's write rows.
  EXPECT_EQ(gate.Check(0, static_cast<std::int32_t>(reply.size())), CheckResult::Invalid);
  EXPECT_TRUE(log.Contains(LogDetail, "VUREV> CheckAnswer() Sign error. (Chars. : 2B 00 00)"))
      << test::Describe(log.Entries());
}

// An error text whose '>' has not arrived is read on from the port, behind
// what is in the buffer, and only as far as the reply buffer reaches.
class ErrorTextTest : public ::testing::Test {
 protected:
  // Opens COM1 on the fake serial table and hands the handle to the instance, so that Check can
  // read the rest of an error text from the queued input.
  ErrorTextTest() : gate_("WKW", 1, 5) {
    platform::Handle handle = 0;
    EXPECT_TRUE(fake_.Table().open("COM1", &handle));
    gate_.Instance().portHandle = handle;
    // The two tests that fill the buffer to its last byte check that this value is still unchanged
    // afterwards.
    gate_.Instance().replyTerminator = 0x5A;  // must survive every case
    gate_.Request().functionCode = QenSingleRead;
  }

  // Fills the reply buffer with received characters: '<' and then 'e's.
  std::int32_t ReceivedErrorText(std::int32_t length) {
    // Every byte is filled with 'e' first, so the buffer has no terminator unless one is placed
    // below.
    char* buffer = gate_.Instance().replyBuffer;
    std::memset(buffer, 'e', sizeof gate_.Instance().replyBuffer);
    buffer[0] = '<';
    // When length equals the buffer size, the buffer stays unterminated, which is the case
    // ReceivedLengthBeyondTheBufferIsCutToIt relies on.
    if (length < QEN_REPLY_BUFFER_SIZE) buffer[length] = '\0';
    return length;
  }

  // fake_ is declared first, so it is destroyed after gate_, which keeps the handle's port alive
  // for as long as the gate exists.
  FakeSerial fake_;
  Gate gate_;
  LogCapture log_;
};

TEST_F(ErrorTextTest, RestOfTheTextIsReadBehindTheReceivedPart) {
  // Four characters were received, "<ERR", without the closing '>'.
  gate_.SetReply("<ERR");
  // Reading stops at the '>' after "OR 5", so of these 13 characters the 8 of "trailing" stay
  // queued.
  fake_.QueueInput("OR 5>trailing");
  EXPECT_EQ(gate_.Check(10, 4), CheckResult::PlcError);
  EXPECT_EQ(log_.Texts(),
            std::vector<std::string>{"VUREV> CheckAnswer() Error message \"<ERROR 5>\""});
  EXPECT_EQ(fake_.PendingInput(), 8u);  // nothing after the '>' is taken
}

TEST_F(ErrorTextTest, SilenceAfterAnOpenTextStillReportsWhatCame) {
  // Nothing is queued, so the read finds no '>'. Three messages are logged in order: the receive
  // failure, the check's receive error, and the partial text as it was received.
  gate_.SetReply("<ERR");
  EXPECT_EQ(gate_.Check(10, 4), CheckResult::PlcError);
  const std::vector<std::string> expected = {
      "VUREV> Receive() No terminating char '>'",
      "VUREV> CheckAnswer() Receive error",
      "VUREV> CheckAnswer() Error message \"<ERR\"",
  };
  EXPECT_EQ(log_.Texts(), expected);
}

TEST_F(ErrorTextTest, TextThatDoesNotFitStopsAtTheEndOfTheBuffer) {
  // The buffer is filled with 'e's and terminated after SIZE - 6 characters, leaving little room
  // for the 101 queued characters.
  const std::int32_t received = ReceivedErrorText(QEN_REPLY_BUFFER_SIZE - 6);
  fake_.QueueInput(std::string(100, 'f') + ">");
  EXPECT_EQ(gate_.Check(0, received), CheckResult::PlcError);

  EXPECT_EQ(gate_.Instance().replyTerminator, 0x5A);
  // The last byte of the buffer is '\0' after the read, and the logged text below holds only the
  // characters that were already received.
  EXPECT_EQ(gate_.Instance().replyBuffer[QEN_REPLY_BUFFER_SIZE - 1], '\0');
  ASSERT_TRUE(log_.Contains(LogDetail, "VUREV> CheckAnswer() Receive error"))
      << test::Describe(log_.Entries());
  const std::string last = log_.Texts().back();
  EXPECT_EQ(last, "VUREV> CheckAnswer() Error message \"<" +
                      std::string(static_cast<std::size_t>(received) - 1, 'e') + "\"");
}

TEST_F(ErrorTextTest, ReceivedLengthBeyondTheBufferIsCutToIt) {
  // The claimed lengths run from one under the buffer size up to 5000; every one of them must be
  // handled within the buffer.
  for (const std::int32_t claimed : {QEN_REPLY_BUFFER_SIZE - 1, QEN_REPLY_BUFFER_SIZE, 5000}) {
    // The buffer is full and has no terminator at all.
    ReceivedErrorText(QEN_REPLY_BUFFER_SIZE);
    fake_.QueueInput("ff>");
    EXPECT_EQ(gate_.Check(0, claimed), CheckResult::PlcError) << claimed;
    EXPECT_EQ(gate_.Instance().replyTerminator, 0x5A) << claimed;
    EXPECT_EQ(gate_.Instance().replyBuffer[QEN_REPLY_BUFFER_SIZE - 1], '\0') << claimed;
    // Whatever input the check left queued is dropped, so each claimed length starts from an empty
    // port.
    fake_.DropInput();
  }
}

}  // namespace
}  // namespace vurev

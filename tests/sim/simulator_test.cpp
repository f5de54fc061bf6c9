// The simulated PLC, seen from the driver's end of its pseudo-terminal.
#include "sim/simulator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <thread>

#include "line_client.h"

namespace vurev::test {
namespace {

using namespace std::chrono_literals;
using sim::Area;
using sim::Fault;
using sim::FaultKind;
using sim::Simulator;
using sim::Stage;

// One memory cell, addressed by area, group and number, with the value to preset or expect.
struct Operand {
  Area area;
  unsigned group;
  unsigned number;
  std::int32_t value;
};

// One line sent and the bytes the PLC must answer with ("" for nothing).
struct Step {
  std::string send;
  std::string expect;
};

// Writes straight into the simulator's memory through Set, with nothing sent on the line.
void Preset(Simulator& plc, const std::vector<Operand>& operands) {
  for (const Operand& o : operands) plc.Set(o.area, o.group, o.number, o.value);
}

// Each answer is read to its exact length; an empty expectation reads for one byte within 150 ms,
// so any stray byte shows as a mismatch. Escape makes CR, LF and other control bytes readable in
// failure messages.
void RunSteps(LineClient& line, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    line.Send(step.send);
    const std::size_t want = step.expect.empty() ? 1 : step.expect.size();
    const std::string got = line.Read(want, step.expect.empty() ? 150ms : 2000ms);
    EXPECT_EQ(Simulator::Escape(got), Simulator::Escape(step.expect))
        << "answer to " << Simulator::Escape(step.send);
  }
  // Nothing may follow the last expected byte.
  EXPECT_EQ(Simulator::Escape(line.ReadQuiet(30ms)), "");
}

void ExpectMemory(const Simulator& plc, const std::vector<Operand>& operands) {
  for (const Operand& o : operands) {
    EXPECT_EQ(plc.Get(o.area, o.group, o.number), o.value)
        << sim::AreaName(o.area) << o.group << "," << o.number;
  }
}

// Open builds and starts a Simulator with the given options and connects a LineClient to its
// device. Both sit in unique_ptrs so a test can set options first and can drop the client to close
// the line.
class SimulatorTest : public ::testing::Test {
 protected:
  void Open(sim::Options options = {}) {
    plc_ = std::make_unique<Simulator>(std::move(options));
    ASSERT_TRUE(plc_->Start()) << plc_->LastError();
    line_ = std::make_unique<LineClient>(plc_->DevicePath());
    ASSERT_TRUE(line_->Ok());
  }
  std::unique_ptr<Simulator> plc_;
  std::unique_ptr<LineClient> line_;
};

// --- proper answers --------------------------------------------------------

struct ExchangeCase {
  const char* name;
  std::vector<Operand> before;
  std::vector<Step> steps;
  std::vector<Operand> after;
};

class ExchangeTest : public SimulatorTest, public ::testing::WithParamInterface<ExchangeCase> {};

// Each case presets memory, runs its steps with nothing allowed after the last answer, then checks
// memory. In ErrorTexts, syntax errors such as an unknown area or a missing L count, and the
// constant read of group 1000, answer without echoing the line. Operand, range and read-only
// errors echo the line first, and the after list shows none of the refused writes stored.
TEST_P(ExchangeTest, AnswersByteForByte) {
  const ExchangeCase& c = GetParam();
  Open();
  Preset(*plc_, c.before);
  RunSteps(*line_, c.steps);
  ExpectMemory(*plc_, c.after);
}

// Formats traced from the cases: 16-bit values are a sign and 5 digits, 32-bit values a sign and
// 10 digits, and bits a space and a digit, each ended by CR, with a block closing on CR LF and
// '>'. Numbers run 0 to 15 in a group, so MW1,15 L2 continues at MW2,0. A constant read shows the
// value in hex and decimal, 04D2H for 1234 and FFFFFFFFH for -1.
const ExchangeCase kExchanges[] = {
    {"Word16Single", {{Area::KW, 1, 5, 100}}, {{"ZZKW1,5L1\r", "ZZKW1,5L1\r\n+00100\r\r\n>"}}, {}},
    {"Word16BlockWrapsIntoNextGroup",
     {{Area::MW, 1, 15, -5}, {Area::MW, 2, 0, 32767}},
     {{"ZZMW1,15L2\r", "ZZMW1,15L2\r\n-00005\r+32767\r\r\n>"}},
     {}},
    {"Word32Extremes",
     {{Area::MD, 0, 0, INT32_MIN}, {Area::MD, 0, 1, 700}},
     {{"ZZMD0,0L2\r", "ZZMD0,0L2\r\n-2147483648\r+0000000700\r\r\n>"}},
     {}},
    {"Bits",
     {{Area::E, 0, 0, 1}, {Area::E, 0, 2, 1}},
     {{"ZZE0,0L3\r", "ZZE0,0L3\r\n 1\r 0\r 1\r\r\n>"}},
     {}},
    {"EmptyBlock", {}, {{"ZZAW0,0L0\r", "ZZAW0,0L0\r\n\r\n>"}}, {}},
    {"StatusEchoHasExtraCr", {}, {{"PS\r", "PS\r\r\nCS31 #1 PROGRAM RUNS\r\n>"}}, {}},
    {"CommandsSetRunState",
     {},
     {{"SP\r", "SP\r\n\r\n>"},
      {"PS\r", "PS\r\r\nCS31 #1 PROGRAM STOPPED\r\n>"},
      {"L\r", "L\r\n\r\n>"},
      {"W\r", "W\r\n\r\n>"},
      {"PS\r", "PS\r\r\nCS31 #1 PROGRAM STOPPED\r\n>"},
      {"A\r", "A\r\n\r\n>"},
      {"PS\r", "PS\r\r\nCS31 #1 PROGRAM RUNS\r\n>"},
      {"SP\r", "SP\r\n\r\n>"},
      {"G\r", "G\r\n\r\n>"},
      {"PS\r", "PS\r\r\nCS31 #1 PROGRAM RUNS\r\n>"}},
     {}},
    {"ConstantWordReadInTwoSteps",
     {{Area::KW, 50, 1, 1234}},
     {{"KW50,1\r", "KW50,1\r\nKW 050,01 04D2H  +01234"}, {"\r", " \n>"}},
     {}},
    {"ConstantDoubleReadInTwoSteps",
     {{Area::KD, 0, 2, -1}},
     {{"KD0,2\r", "KD0,2\r\nKD 000,02 FFFFFFFFH  -0000000001 "}, {"\r", "\r\n>"}},
     {}},
    {"ConstantWriteSharesMemoryWithWordRead",
     {{Area::KW, 0, 2, 7}},
     {{"KW0,2\r", "KW0,2\r\nKW 000,02 0007H  +00007"},
      {"-5\r", "-5\r\n>"},
      {"ZZKW0,2L1\r", "ZZKW0,2L1\r\n-00005\r\r\n>"}},
     {{Area::KW, 0, 2, -5}}},
    {"ConstantDoubleWrite",
     {},
     {{"KD3,4\r", "KD3,4\r\nKD 003,04 00000000H  +0000000000 "}, {"700\r", "700\r\n>"}},
     {{Area::KD, 3, 4, 700}}},
    {"NewRequestEndsPendingConstant",
     {{Area::KW, 1, 1, 3}},
     {{"KW1,1\r", "KW1,1\r\nKW 001,01 0003H  +00003"},
      {"ZZKW1,1L1\r", "ZZKW1,1L1\r\n+00003\r\r\n>"},
      {"\r", "\r\n>"}},
     {}},
    {"WritesOfEachWidth",
     {},
     {{"YA10,0;1\r", "YA10,0;1\r\n\r\n>"},
      {"YMW0,0;-32768\r", "YMW0,0;-32768\r\n\r\n>"},
      {"YKD2,3;123456\r", "YKD2,3;123456\r\n\r\n>"},
      {"YEW0,1;0\r", "YEW0,1;0\r\n\r\n>"}},
     {{Area::A, 10, 0, 1}, {Area::MW, 0, 0, -32768}, {Area::KD, 2, 3, 123456}}},
    {"ErrorTexts",
     {{Area::MW, 0, 0, 9}},
     {{"ZZQW1,1L1\r", "\r\n<ERROR 01 SYNTAX>\r\n>"},
      {"ZZKW1,5\r", "\r\n<ERROR 01 SYNTAX>\r\n>"},
      {"ZZKW1,16L1\r", "ZZKW1,16L1\r\n<ERROR 02 OPERAND>\r\n>"},
      {"ZZKW999,15L2\r", "ZZKW999,15L2\r\n<ERROR 02 OPERAND>\r\n>"},
      {"ZZKW0,0L256\r", "ZZKW0,0L256\r\n<ERROR 03 RANGE>\r\n>"},
      {"YMW0,0;40000\r", "YMW0,0;40000\r\n<ERROR 03 RANGE>\r\n>"},
      {"YA0,0;2\r", "YA0,0;2\r\n<ERROR 03 RANGE>\r\n>"},
      {"YE0,1;1\r", "YE0,1;1\r\n<ERROR 04 READ ONLY>\r\n>"},
      {"KW1000,0\r", "\r\n<ERROR 02 OPERAND>\r\n>"},
      {"KW1,1\r", "KW1,1\r\nKW 001,01 0000H  +00000"},
      {"40000\r", "\r\n<ERROR 03 RANGE>\r\n>"}},
     {{Area::MW, 0, 0, 9}, {Area::E, 0, 1, 0}, {Area::KW, 1, 1, 0}}},
};

// Names each instance after its case, so a failure reads as
// Sim/ExchangeTest.AnswersByteForByte/Bits.
INSTANTIATE_TEST_SUITE_P(Sim, ExchangeTest, ::testing::ValuesIn(kExchanges),
                         [](const auto& param) { return std::string(param.param.name); });

// With maxyy 10, numbers run 0 to 9, so AW0,9 L2 continues at AW1,0. Marking AW0,3 absent refuses
// any block covering it and any write to it, until it is marked present again.
TEST_F(SimulatorTest, MemoryKeepsEachAreaWidthAndMissingOperandsAnswerWithErrors) {
  sim::Options options;
  options.maxyy = 10;
  Open(options);
  // 70000 in the 16-bit MW area reads back as 70000 − 65536 = 4464, the 32-bit MD area keeps it
  // whole, and the bit area M stores 5 as 1.
  plc_->Set(Area::MW, 0, 0, 70000);  // 16-bit area
  plc_->Set(Area::MD, 0, 0, 70000);
  plc_->Set(Area::M, 0, 0, 5);  // bit area
  EXPECT_EQ(plc_->Get(Area::MW, 0, 0), 4464);
  EXPECT_EQ(plc_->Get(Area::MD, 0, 0), 70000);
  EXPECT_EQ(plc_->Get(Area::M, 0, 0), 1);
  plc_->SetPresent(Area::AW, 0, 3, false);
  RunSteps(*line_, {{"ZZAW0,9L2\r", "ZZAW0,9L2\r\n+00000\r+00000\r\r\n>"},  // 9 then 1,0
                    {"ZZAW0,2L2\r", "ZZAW0,2L2\r\n<ERROR 02 OPERAND>\r\n>"},
                    {"YAW0,3;1\r", "YAW0,3;1\r\n<ERROR 02 OPERAND>\r\n>"}});
  plc_->SetPresent(Area::AW, 0, 3, true);
  RunSteps(*line_, {{"ZZAW0,3L1\r", "ZZAW0,3L1\r\n+00000\r\r\n>"}});
  EXPECT_EQ(sim::AreaFromName("wkw"), Area::KW);
  EXPECT_EQ(sim::AreaFromName("KKD"), Area::KD);
  EXPECT_EQ(sim::AreaFromName("BS"), Area::S);
  EXPECT_EQ(sim::AreaFromName("MD"), Area::MD);
  EXPECT_EQ(sim::AreaFromName("KMW"), std::nullopt);
  EXPECT_EQ(sim::AreaFromName("ED"), std::nullopt);
}

// --- faults ------------------------------------------------------------------

struct FaultCase {
  const char* name;
  Fault fault;
  std::vector<Step> steps;
  std::vector<Operand> after;  // KW1,5 starts at 100, KW0,2 at 7
};

class FaultTest : public SimulatorTest, public ::testing::WithParamInterface<FaultCase> {};

// After the one distorted exchange the queue is empty, exactly one fault is counted, and a plain
// read of KW1,5 is answered properly again.
TEST_P(FaultTest, DistortsOneExchangeThenAnswersProperly) {
  const FaultCase& c = GetParam();
  Open();
  Preset(*plc_, {{Area::KW, 1, 5, 100}, {Area::KW, 0, 2, 7}});
  plc_->QueueFault(c.fault);
  RunSteps(*line_, c.steps);
  ExpectMemory(*plc_, c.after);
  EXPECT_EQ(plc_->PendingFaults(), 0u);
  EXPECT_EQ(plc_->Stats().faults, 1u);
  RunSteps(*line_, {{"ZZKW1,5L1\r", "ZZKW1,5L1\r\n+00100\r\r\n>"}});
}

const char kRead[] = "ZZKW1,5L1\r";
// Fills the other three fields with -1ms, 0 and empty text. Elsewhere the time field spaces
// Trickle bytes, the count bounds an EndlessStream with 0 for no end, and the text replaces an
// ErrorEcho message.
Fault F(FaultKind kind, Stage stage = Stage::Request) { return Fault{kind, stage, -1ms, 0, {}}; }

// Each distortion is traced against the proper answer. CorruptEcho puts '?' for the first echoed
// byte, WrongLengthEcho drops the echo's CR, ErrorEcho replaces the whole answer, and NoLineFeed
// turns the final LF into CR. WrongLength puts a space before the value, BadSign puts '?' for the
// sign, and MissingCr puts a space for the value's CR. Stage::FollowUp aims at a constant
// exchange's second line; a corrupted value echo still stores 9.
const FaultCase kFaults[] = {
    {"Silence", F(FaultKind::Silence), {{kRead, ""}}, {}},
    {"SilenceSwallowsWrite", F(FaultKind::Silence), {{"YKW1,5;1\r", ""}}, {{Area::KW, 1, 5, 100}}},
    {"CorruptEcho", F(FaultKind::CorruptEcho), {{kRead, "?ZKW1,5L1\r\n+00100\r\r\n>"}}, {}},
    {"WrongLengthEcho", F(FaultKind::WrongLengthEcho), {{kRead, "ZZKW1,5L1\n+00100\r\r\n>"}}, {}},
    {"ErrorEcho", F(FaultKind::ErrorEcho), {{kRead, "\r\n<ERROR 09 FAULT>\r\n>"}}, {}},
    {"ErrorEchoOwnText",
     Fault{FaultKind::ErrorEcho, Stage::Request, -1ms, 0, "<BUSY>"},
     {{kRead, "\r\n<BUSY>\r\n>"}},
     {}},
    {"ErrorReplyRefusesWrite",
     F(FaultKind::ErrorReply),
     {{"YKW1,5;1\r", "YKW1,5;1\r\n<ERROR 09 FAULT>\r\n>"}},
     {{Area::KW, 1, 5, 100}}},
    {"NoLineFeed", F(FaultKind::NoLineFeed), {{kRead, "ZZKW1,5L1\r\n+00100\r\r\r>"}}, {}},
    {"WrongLength", F(FaultKind::WrongLength), {{kRead, "ZZKW1,5L1\r\n +00100\r\r\n>"}}, {}},
    {"BadSign", F(FaultKind::BadSign), {{kRead, "ZZKW1,5L1\r\n?00100\r\r\n>"}}, {}},
    {"MissingCr", F(FaultKind::MissingCr), {{kRead, "ZZKW1,5L1\r\n+00100 \r\n>"}}, {}},
    {"ConstantReadWithoutLineFeed",
     F(FaultKind::NoLineFeed),
     {{"KW1,5\r", "KW1,5\r\nKW 001,05 0064H  +00100"}, {"\r", " \r>"}},
     {}},
    {"ConstantReadBadSign",
     F(FaultKind::BadSign),
     {{"KW1,5\r", "KW1,5\r\nKW 001,05 0064H  ?00100"}, {"\r", " \n>"}},
     {}},
    {"ConstantReadSilentAfterConfirmation",
     F(FaultKind::Silence, Stage::FollowUp),
     {{"KW1,5\r", "KW1,5\r\nKW 001,05 0064H  +00100"}, {"\r", ""}},
     {}},
    {"ConstantWriteErrorForValueLine",
     F(FaultKind::ErrorEcho, Stage::FollowUp),
     {{"KW0,2\r", "KW0,2\r\nKW 000,02 0007H  +00007"}, {"9\r", "\r\n<ERROR 09 FAULT>\r\n>"}},
     {{Area::KW, 0, 2, 7}}},
    {"ConstantWriteCorruptValueEcho",
     F(FaultKind::CorruptEcho, Stage::FollowUp),
     {{"KW0,2\r", "KW0,2\r\nKW 000,02 0007H  +00007"}, {"9\r", "?\r\n>"}},
     {{Area::KW, 0, 2, 9}}},
};

INSTANTIATE_TEST_SUITE_P(Sim, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& param) { return std::string(param.param.name); });

// Queued faults are used one per request in queue order, so the third read is answered properly.
// The silent request counts as a request and a fault but not as a reply, and ClearFaults drops a
// fault still waiting.
TEST_F(SimulatorTest, ScriptTakesOneFaultPerRequestInOrder) {
  Open();
  plc_->Set(Area::KW, 1, 5, 100);
  plc_->QueueFaults({F(FaultKind::Silence), F(FaultKind::CorruptEcho)});
  RunSteps(
      *line_,
      {{kRead, ""}, {kRead, "?ZKW1,5L1\r\n+00100\r\r\n>"}, {kRead, "ZZKW1,5L1\r\n+00100\r\r\n>"}});
  const sim::Statistics stats = plc_->Stats();
  EXPECT_EQ(stats.requests, 3u);
  EXPECT_EQ(stats.faults, 2u);
  EXPECT_EQ(stats.replies, 2u);  // the silent one never completed
  EXPECT_EQ(plc_->ReceivedLines(), std::vector<std::string>(3, kRead));
  plc_->QueueFault(F(FaultKind::Silence));
  plc_->ClearFaults();
  EXPECT_EQ(plc_->PendingFaults(), 0u);
}

TEST_F(SimulatorTest, TrickleSpacesBytesAndStopsWhenTheDriverSendsAgain) {
  Open();
  plc_->QueueFault(Fault{FaultKind::Trickle, Stage::Request, 10ms, 0, {}});
  const auto start = std::chrono::steady_clock::now();
  line_->Send("A\r");
  EXPECT_EQ(line_->Read(6), "A\r\n\r\n>");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 55ms);  // six gaps of 10 ms

  // At 40 ms a byte, the 150 ms quiet read would gather several more trickled bytes if sending
  // again did not stop the trickle; 6 or 7 bytes shows that it did.
  plc_->QueueFault(Fault{FaultKind::Trickle, Stage::Request, 40ms, 0, {}});
  line_->Send(kRead);
  EXPECT_EQ(line_->Read(2), "ZZ");
  line_->Send("A\r");
  const std::string rest = line_->ReadQuiet(150ms);
  // At most one byte of the trickle can still slip out, then the proper answer.
  ASSERT_GE(rest.size(), 6u);
  EXPECT_LE(rest.size(), 7u) << Simulator::Escape(rest);
  EXPECT_EQ(rest.substr(rest.size() - 6), "A\r\n\r\n>");
}

// With a count of 3000, the 11-byte echo of the 10-byte request is followed by exactly 3000 bytes
// and no prompt. With 0 the stream runs on until the driver sends again, after which the proper
// answer arrives.
TEST_F(SimulatorTest, EndlessStreamNeverSendsThePrompt) {
  Open();
  plc_->QueueFault(Fault{FaultKind::EndlessStream, Stage::Request, -1ms, 3000, {}});
  line_->Send(kRead);
  const std::string counted = line_->ReadQuiet(100ms);
  EXPECT_EQ(counted.size(), 11u + 3000u);
  EXPECT_EQ(counted.find('>'), std::string::npos);

  plc_->QueueFault(Fault{FaultKind::EndlessStream, Stage::Request, -1ms, 0, {}});
  line_->Send(kRead);
  const std::string endless = line_->Read(200);
  EXPECT_EQ(endless.size(), 200u);
  EXPECT_EQ(endless.find('>'), std::string::npos);
  line_->Send("A\r");
  const std::string after = line_->ReadQuiet(100ms);
  ASSERT_GE(after.size(), 6u);
  EXPECT_EQ(after.substr(after.size() - 6), "A\r\n\r\n>");
}

// At 9600 baud and 10 bit times a byte, the 21 answer bytes take about 21.9 ms, above the 20 ms
// checked. bytesIn counts the 10 request bytes, and lastReplyEnd falls between the send and the
// end of the read.
TEST_F(SimulatorTest, PacingSpacesEveryByteByTenBitTimes) {
  sim::Options options;
  options.baud = 9600;  // 1.04 ms a byte
  Open(options);
  const auto start = std::chrono::steady_clock::now();
  line_->Send(kRead);
  EXPECT_EQ(line_->Read(21), "ZZKW1,5L1\r\n+00000\r\r\n>");
  const auto done = std::chrono::steady_clock::now();
  EXPECT_GE(done - start, 20ms);
  const sim::Statistics stats = plc_->Stats();
  EXPECT_GT(stats.lastReplyEnd, start);
  EXPECT_LE(stats.lastReplyEnd, done);
  EXPECT_EQ(stats.bytesIn, 10u);
  EXPECT_EQ(stats.bytesOut, 21u);
}

TEST_F(SimulatorTest, TraceSeesEveryByteEachWay) {
  std::mutex lock;
  std::string in;
  std::string out;
  sim::Options options;
  // Bytes to the PLC go to in and bytes from it to out; both are changed only under the lock,
  // which the test takes again before reading them.
  options.trace = [&](sim::Direction direction, std::string_view bytes, sim::Clock::time_point) {
    std::lock_guard<std::mutex> guard(lock);
    (direction == sim::Direction::ToPlc ? in : out) += bytes;
  };
  Open(options);
  RunSteps(*line_, {{"PS\r", "PS\r\r\nCS31 #1 PROGRAM RUNS\r\n>"}});
  // Injected bytes go out on the line outside any exchange and still reach the trace as outgoing
  // bytes.
  plc_->Inject("\x01noise");
  EXPECT_EQ(line_->Read(6), "\x01noise");
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(in, "PS\r");
  EXPECT_EQ(out, "PS\r\r\nCS31 #1 PROGRAM RUNS\r\n>\x01noise");
  // Escape writes CR, LF and tab as \r, \n and \t, doubles a backslash, and shows other control
  // bytes such as 0x7F as \x with two upper-case hex digits.
  EXPECT_EQ(Simulator::Escape("a\r\n\t\\\x7f>"), "a\\r\\n\\t\\\\\\x7F>");
}

// --- the line itself ---------------------------------------------------------

TEST_F(SimulatorTest, ServesAgainWhenThePortIsClosedAndReopened) {
  // After the client closes the device and a new client opens it, requests are answered as before.
  Open();
  RunSteps(*line_, {{"A\r", "A\r\n\r\n>"}});
  line_.reset();
  std::this_thread::sleep_for(30ms);
  LineClient again(plc_->DevicePath());
  ASSERT_TRUE(again.Ok());
  RunSteps(again, {{"SP\r", "SP\r\n\r\n>"}});
}

// readlink adds no terminating NUL, so the string is built from the returned length; an error
// gives an empty string.
std::string LinkTarget(const std::string& link) {
  char target[256];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// With autoLink the simulator makes its own short link under /tmp starting with v, and DevicePath
// gives that link. After a HangUp fault, the loop waits up to 100 × 10 ms for a new pty, and the
// link must point to it. A manual HangUp leaves PtyPath empty until Reconnect, and hangUps counts
// both hang-ups. Stop must remove the link; lstat examines the link itself, so a dangling link
// still counts.
TEST_F(SimulatorTest, HangUpAndComeBackOnANewPtyBehindTheSameLink) {
  sim::Options options;
  options.autoLink = true;
  Open(options);
  const std::string link = plc_->DevicePath();
  EXPECT_EQ(link, plc_->LinkPath());
  EXPECT_LE(link.size(), 11u);
  EXPECT_EQ(link.rfind("/tmp/v", 0), 0u);
  const std::string firstPty = plc_->PtyPath();
  EXPECT_EQ(LinkTarget(link), firstPty);

  plc_->QueueFault(Fault{FaultKind::HangUp, Stage::Request, 50ms, 0, {}});
  line_->Send(kRead);
  EXPECT_TRUE(line_->HungUp());
  for (int i = 0; i < 100 && plc_->PtyPath().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(plc_->PtyPath().empty());
  EXPECT_EQ(LinkTarget(link), plc_->PtyPath());
  LineClient back(link);
  ASSERT_TRUE(back.Ok());
  RunSteps(back, {{"A\r", "A\r\n\r\n>"}});

  // Pulled by hand, back by hand.
  plc_->HangUp();
  EXPECT_TRUE(back.HungUp());
  EXPECT_EQ(plc_->PtyPath(), "");
  EXPECT_EQ(plc_->Stats().hangUps, 2u);
  ASSERT_TRUE(plc_->Reconnect());
  LineClient third(link);
  ASSERT_TRUE(third.Ok());
  RunSteps(third, {{"A\r", "A\r\n\r\n>"}});

  plc_->Stop();
  struct stat info {};
  EXPECT_NE(::lstat(link.c_str(), &info), 0) << "link left behind";
}

// A link in a directory that does not exist makes Start fail, with the path named in LastError and
// the simulator not running.
TEST(SimulatorStart, ReportsALinkThatCannotBeMade) {
  sim::Options options;
  options.linkPath = "/nonexistent-dir/v1";
  Simulator plc(options);
  EXPECT_FALSE(plc.Start());
  EXPECT_NE(plc.LastError().find("/nonexistent-dir/v1"), std::string::npos);
  EXPECT_FALSE(plc.Running());
}

}  // namespace
}  // namespace vurev::test

// The driver as a host sees it, talking to the simulated PLC over a
// pseudo-terminal: gates defined, read and written through QenMain, with the
// values in the host's buffers, the PLC's memory, the bytes on the line and
// the log messages checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <thread>

#include "driver/shutdown.h"
#include "host/driver_library.h"
#include "host/instance.h"
#include "sim/simulator.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/words.h"
#include "wire_recorder.h"

namespace vurev::test {
namespace {

using namespace std::chrono_literals;
using host::Gate;
using sim::Area;
using sim::Fault;
using sim::FaultKind;
using sim::Stage;

constexpr std::uint16_t kFill = 0xA5A5;  // what the host's buffer holds before a transfer
// The read test checks that every word up to this size past the expected image still holds kFill.
constexpr std::size_t kBufferWords = 64;

// One PLC operand, addressed by area, group and number, with the value set in the simulator or
// expected from it.
struct Operand {
  Area area;
  unsigned group;
  unsigned number;
  std::int32_t value;
};

// Both sides of a wire comparison pass through Simulator::Escape, so pieces are compared and
// printed in escaped form.
std::vector<std::string> Escaped(const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  for (const auto& piece : pieces) out.push_back(sim::Simulator::Escape(piece));
  return out;
}

// Builds the expected log, in the given order, with 64 as the first field of each entry.
std::vector<LogEntry> Detail(std::initializer_list<const char*> texts) {
  std::vector<LogEntry> entries;
  for (const char* text : texts) entries.push_back({64, text});
  return entries;
}

// The host data format that suits a class name: digital for B, 32-bit for a
// 'D' third letter, 16-bit for the other K and W classes, and the unsigned
// 16-bit code for the command classes C, P and S.
std::int32_t FormatFor(const std::string& text) {
  // The text must not be empty. Worked examples: "BA01000" gives 6, "PSR" gives 0, "WKD00203"
  // gives 4 and "KKW05001" gives 1.
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (first == 'B') return 6;
  if (first == 'C' || first == 'P' || first == 'S') return 0;
  return text.size() > 2 && std::toupper(static_cast<unsigned char>(text[2])) == 'D' ? 4 : 1;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { SetShutdownFlag(false); }

  void TearDown() override {
    // The port is closed only if an instance was made and holds an open port, since Start may stop
    // at a failed assertion before host_ exists.
    if (host_ && host_->PortOpen()) host_->CloseCom();
    SetShutdownFlag(false);
  }

  // Starts the PLC on a short symlink and cold-starts the driver on it.
  void Start(host::QenEntry entry = &QenMain, sim::Options options = {}) {
    // autoLink and the wire trace are set over whatever options the caller passes, so every test
    // gets the device path and the recorded bytes.
    options.autoLink = true;
    options.trace = wire_.Sink();
    plc_ = std::make_unique<sim::Simulator>(std::move(options));
    ASSERT_TRUE(plc_->Start()) << plc_->LastError();
    host_ = std::make_unique<host::Instance>(entry);
    ASSERT_EQ(ColdStart(plc_->DevicePath()), QenDone);
    ASSERT_TRUE(host_->PortOpen()) << Describe(log_.Entries());
    // Clearing the log here means each test sees only the messages from its own steps.
    log_.Clear();
  }

  std::int32_t ColdStart(const std::string& port, std::int32_t readTimeout = 20,
                         std::int32_t openPort = 1) {
    ColdStartParams params{};
    // At most size - 1 bytes are copied, so the zeroed last byte of portName always ends the name.
    std::strncpy(params.portName, port.c_str(), sizeof params.portName - 1);
    params.openPort = openPort;
    params.readTimeout = readTimeout;
    params.portSettings = PortSettings{9600, 8, 0, 0};
    return host_->ColdStart(params);
  }

  // Parses the gate: SingleAddressParser with the format its class wants
  // when count is 0, else BlockAddressParser for count elements.
  Gate Define(const std::string& text, std::int32_t count = 0) {
    Gate gate;
    gate.text = text;
    gate.formatCode = FormatFor(text);
    // A single gate still carries one element, and block marks which parser the host uses.
    gate.elementCount = count == 0 ? 1 : count;
    gate.block = count != 0;
    // EXPECT rather than ASSERT lets the gate be returned and the test run on, printing the
    // driver's log alongside the failed parse.
    EXPECT_EQ(host_->Define(gate), QenDone) << text << "\n" << Describe(log_.Entries());
    return gate;
  }

  ScopedTempDir dir_;
  LogCapture log_;
  WireRecorder wire_;
  std::unique_ptr<sim::Simulator> plc_;
  std::unique_ptr<host::Instance> host_;
};

// --- every class read, through the built library ----------------------------

struct ReadCase {
  const char* gate;
  std::int32_t count;  // 0: SingleRead of one element; otherwise BlockRead
  std::vector<Operand> plc;
  std::vector<std::uint16_t> words;  // the buffer's first words afterwards
  std::vector<std::string> wire;     // driver, PLC, driver, PLC...
};

class ReadThroughLibrary : public EndToEnd, public ::testing::WithParamInterface<ReadCase> {
 protected:
  static void SetUpTestSuite() {
    // The library is loaded once for the whole suite; if loading fails, library_ is null and
    // error_ holds the reason, which each test reports.
    library_ = host::DriverLibrary::Load(std::string(VUREV_BUILD_DIR) + "/libvurev.so", &error_);
  }
  static void TearDownTestSuite() { library_.reset(); }
  static std::unique_ptr<host::DriverLibrary> library_;
  static std::string error_;
};
std::unique_ptr<host::DriverLibrary> ReadThroughLibrary::library_;
std::string ReadThroughLibrary::error_;

TEST_P(ReadThroughLibrary, StoresValuesAndShowsTheExactBytesOnTheLine) {
  const ReadCase& c = GetParam();
  ASSERT_NE(library_, nullptr) << error_;
  Start(library_->Entry());
  // The PSR case reads this stopped state back as the value 4, beside its PROGRAM STOPPED reply.
  plc_->SetRunState(sim::kStoppedWord);
  for (const Operand& o : c.plc) plc_->Set(o.area, o.group, o.number, o.value);
  const Gate gate = Define(c.gate, c.count);
  // Clearing after Define makes the recorded pieces start with the transfer's own request.
  wire_.Clear();

  // Filling with kFill shows which words the driver wrote and which it left alone.
  std::vector<std::uint16_t> buffer(kBufferWords, kFill);
  const std::int32_t code = c.count == 0 ? QenSingleRead : QenBlockRead;
  EXPECT_EQ(host_->Transfer(code, gate, buffer.data()), QenDone) << Describe(log_.Entries());
  EXPECT_EQ(Escaped(wire_.Pieces()), Escaped(c.wire));
  EXPECT_EQ(std::vector<std::uint16_t>(buffer.begin(), buffer.begin() + c.words.size()), c.words);
  // Nothing written past the values (a bit block may clear one word more).
  for (std::size_t i = c.words.size() + 1; i < kBufferWords; ++i) ASSERT_EQ(buffer[i], kFill) << i;
  // A clean transfer must log nothing.
  EXPECT_EQ(log_.Entries(), std::vector<LogEntry>{});
}

// A single 16-bit read expects its value in word 1 with word 0 left at kFill, while 32-bit reads
// and blocks start at word 0. WEW00014 with 3 elements reads EW 0,14, 0,15, then 1,0. For BA01000,
// elements 0, 2 and 7 set make 1 + 4 + 128 = 0x85 in the first word, and the ninth element is bit
// 0 of the second word. Each constant read is two exchanges: the display line, then a lone CR from
// the driver that the PLC answers with its prompt.
const ReadCase kReads[] = {
    {"WKW00105",
     0,
     {{Area::KW, 1, 5, 100}},
     {kFill, 100},
     {"ZZKW1,5L1\r", "ZZKW1,5L1\r\n+00100\r\r\n>"}},
    {"WEW00014",
     3,
     {{Area::EW, 0, 14, -1}, {Area::EW, 0, 15, 2}, {Area::EW, 1, 0, 3}},
     Words16({-1, 2, 3}),
     {"ZZEW0,14L3\r", "ZZEW0,14L3\r\n-00001\r+00002\r+00003\r\r\n>"}},
    {"WAW99915",
     0,
     {{Area::AW, 999, 15, -32768}},
     Words16({kFill, -32768}),
     {"ZZAW999,15L1\r", "ZZAW999,15L1\r\n-32768\r\r\n>"}},
    {"wmw00000",
     2,
     {{Area::MW, 0, 0, 32767}, {Area::MW, 0, 1, -7}},
     Words16({32767, -7}),
     {"ZZMW0,0L2\r", "ZZMW0,0L2\r\n+32767\r-00007\r\r\n>"}},
    {"WKD00203",
     0,
     {{Area::KD, 2, 3, 123456}},
     Words32({123456}),
     {"ZZKD2,3L1\r", "ZZKD2,3L1\r\n+0000123456\r\r\n>"}},
    {"WMD12307",
     2,
     {{Area::MD, 123, 7, -70000}, {Area::MD, 123, 8, 2147483647}},
     Words32({-70000, 2147483647}),
     {"ZZMD123,7L2\r", "ZZMD123,7L2\r\n-0000070000\r+2147483647\r\r\n>"}},
    {"BE00203", 0, {{Area::E, 2, 3, 1}}, {kFill, 1}, {"ZZE2,3L1\r", "ZZE2,3L1\r\n 1\r\r\n>"}},
    {"BA01000",
     9,
     {{Area::A, 10, 0, 1}, {Area::A, 10, 2, 1}, {Area::A, 10, 7, 1}, {Area::A, 10, 8, 1}},
     {0x85, 0x01},
     {"ZZA10,0L9\r", "ZZA10,0L9\r\n 1\r 0\r 1\r 0\r 0\r 0\r 0\r 1\r 1\r\r\n>"}},
    {"BM00015", 0, {}, {kFill, 0}, {"ZZM0,15L1\r", "ZZM0,15L1\r\n 0\r\r\n>"}},
    {"BS00107",
     3,
     {{Area::S, 1, 7, 1}, {Area::S, 1, 9, 1}},
     {5},
     {"ZZS1,7L3\r", "ZZS1,7L3\r\n 1\r 0\r 1\r\r\n>"}},
    {"KKW05001",
     0,
     {{Area::KW, 50, 1, 1234}},
     {kFill, 1234},
     {"KW50,1\r", "KW50,1\r\nKW 050,01 04D2H  +01234", "\r", " \n>"}},
    {"KKD00002",
     0,
     {{Area::KD, 0, 2, -1}},
     Words32({-1}),
     {"KD0,2\r", "KD0,2\r\nKD 000,02 FFFFFFFFH  -0000000001 ", "\r", "\r\n>"}},
    {"PSR", 0, {}, {kFill, 4}, {"PS\r", "PS\r\r\nCS31 #1 PROGRAM STOPPED\r\n>"}},
};

// Each case is named after its gate text, and every text in kReads is different.
INSTANTIATE_TEST_SUITE_P(EveryClass, ReadThroughLibrary, ::testing::ValuesIn(kReads),
                         [](const auto& param) { return std::string(param.param.gate); });

// --- every class written -------------------------------------------------------

struct WriteCase {
  const char* gate;
  std::int32_t count;  // 0: SingleWrite; otherwise BlockWrite with this count
  std::vector<std::uint16_t> words;
  std::vector<std::string> wire;
  std::vector<Operand> after;
  const char* runState;
};

class WriteThroughDriver : public EndToEnd, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteThroughDriver, StoresInThePlcAndShowsTheExactBytesOnTheLine) {
  const WriteCase& c = GetParam();
  // Writes go through the linked QenMain rather than the loaded library.
  Start();
  // KKW05001 sees this 9 in the PLC's display line (0009H +00009) before the driver sends 1234.
  plc_->Set(Area::KW, 50, 1, 9);
  // Starting every case at the breakpoint state makes runState show which commands change it: A
  // and G leave the PLC running, SP leaves it stopped, and the others keep kBreak.
  plc_->SetRunState(sim::kBreakpointWord);
  const Gate gate = Define(c.gate, c.count);
  wire_.Clear();

  // The buffer is a copy of the case words; a single 16-bit write takes its value from word 1, so
  // {-2, 100} sends 100.
  std::vector<std::uint16_t> buffer(c.words);
  const std::int32_t code = c.count == 0 ? QenSingleWrite : QenBlockWrite;
  EXPECT_EQ(host_->Transfer(code, gate, buffer.data()), QenDone) << Describe(log_.Entries());
  EXPECT_EQ(Escaped(wire_.Pieces()), Escaped(c.wire));
  // Each listed operand must hold its value afterwards, which for WMW00000 also shows that MW 0,1
  // stayed at 0.
  for (const Operand& o : c.after) {
    EXPECT_EQ(plc_->Get(o.area, o.group, o.number), o.value) << sim::AreaName(o.area);
  }
  EXPECT_EQ(plc_->RunState(), c.runState);
  EXPECT_EQ(log_.Entries(), std::vector<LogEntry>{});
}

const char* const kBreak = sim::kBreakpointWord;
// Every write is one Y request that the PLC answers with an echo and a prompt, except the
// constants. A constant write first reads the display line, then sends the new value followed by a
// CR on the same line.
const WriteCase kWrites[] = {
    {"WKW00105",
     0,
     Words16({-2, 100}),
     {"YKW1,5;100\r", "YKW1,5;100\r\n\r\n>"},
     {{Area::KW, 1, 5, 100}},
     kBreak},
    {"WEW00001", 0, Words16({7, 0}), {"YEW0,1;0\r", "YEW0,1;0\r\n\r\n>"}, {}, kBreak},
    {"WAW99915",
     0,
     Words16({0, 32767}),
     {"YAW999,15;32767\r", "YAW999,15;32767\r\n\r\n>"},
     {{Area::AW, 999, 15, 32767}},
     kBreak},
    // A block write carries one value, exactly as a single write does.
    {"WMW00000",
     10,
     Words16({0, -32768, 5, 5}),
     {"YMW0,0;-32768\r", "YMW0,0;-32768\r\n\r\n>"},
     {{Area::MW, 0, 0, -32768}, {Area::MW, 0, 1, 0}},
     kBreak},
    {"WKD00203",
     0,
     Words32({123456}),
     {"YKD2,3;123456\r", "YKD2,3;123456\r\n\r\n>"},
     {{Area::KD, 2, 3, 123456}},
     kBreak},
    {"WMD12307",
     0,
     Words32({-70000}),
     {"YMD123,7;-70000\r", "YMD123,7;-70000\r\n\r\n>"},
     {{Area::MD, 123, 7, -70000}},
     kBreak},
    {"BA01000",
     0,
     Words16({0, 1}),
     {"YA10,0;1\r", "YA10,0;1\r\n\r\n>"},
     {{Area::A, 10, 0, 1}},
     kBreak},
    {"BM00203",
     4,
     Words16({0, 1}),
     {"YM2,3;1\r", "YM2,3;1\r\n\r\n>"},
     {{Area::M, 2, 3, 1}},
     kBreak},
    {"KKW05001",
     0,
     Words16({77, 1234}),
     {"KW50,1\r", "KW50,1\r\nKW 050,01 0009H  +00009", "1234\r", "1234\r\n>"},
     {{Area::KW, 50, 1, 1234}},
     kBreak},
    {"KKD00002",
     0,
     Words32({-1}),
     {"KD0,2\r", "KD0,2\r\nKD 000,02 00000000H  +0000000000 ", "-1\r", "-1\r\n>"},
     {{Area::KD, 0, 2, -1}},
     kBreak},
    {"C0A", 0, {}, {"A\r", "A\r\n\r\n>"}, {}, sim::kRunsWord},
    {"C0G", 0, {}, {"G\r", "G\r\n\r\n>"}, {}, sim::kRunsWord},
    {"C0L", 0, {}, {"L\r", "L\r\n\r\n>"}, {}, kBreak},
    {"C0W", 0, {}, {"W\r", "W\r\n\r\n>"}, {}, kBreak},
    {"SPW", 0, {}, {"SP\r", "SP\r\n\r\n>"}, {}, sim::kStoppedWord},
};

// The suffix marks the block cases; the gate texts alone are already different.
INSTANTIATE_TEST_SUITE_P(EveryClass, WriteThroughDriver, ::testing::ValuesIn(kWrites),
                         [](const auto& param) {
                           return std::string(param.param.gate) +
                                  (param.param.count != 0 ? "Block" : "");
                         });

// --- retries, faults and PLC error texts ----------------------------------------

struct FaultCase {
  const char* name;
  const char* gate;
  std::int32_t code;
  std::vector<Fault> script;
  std::vector<Operand> missing;  // operands the PLC lacks
  std::int32_t result;
  // Fault cases check stored against the value preset in the PLC or the buffer's kFill.
  bool stored;  // the read's value reached the buffer, or the write's the PLC
  std::vector<LogEntry> log;
};

class FaultsThroughDriver : public EndToEnd, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultsThroughDriver, RetriesOrReportsAsTheLineDemands) {
  const FaultCase& c = GetParam();
  Start();
  plc_->Set(Area::KW, 1, 5, 100);
  plc_->Set(Area::KW, 50, 1, 1234);
  plc_->Set(Area::MW, 0, 0, 11);
  // Operands marked absent make the simulator answer with its OPERAND error text.
  for (const Operand& o : c.missing) plc_->SetPresent(o.area, o.group, o.number, false);
  // The gate is defined before the faults are queued, so every queued fault falls on the transfer.
  const Gate gate = Define(c.gate);
  plc_->QueueFaults(c.script);

  const bool read = c.code == QenSingleRead;
  // A write sends the 42 from word 1, a value none of the presets holds, so a stored write is told
  // apart from an untouched one.
  std::vector<std::uint16_t> buffer = {kFill, read ? kFill : std::uint16_t{42}};
  EXPECT_EQ(host_->Transfer(c.code, gate, buffer.data()), c.result);
  EXPECT_EQ(log_.Entries(), c.log) << Describe(log_.Entries());
  // Every queued fault has to be used up, so a script of three faults proves at least three
  // attempts.
  EXPECT_EQ(plc_->PendingFaults(), 0u);
  const std::string text = c.gate;
  if (read) {
    // The expected values are the presets made at the start of the test: 1234 for the constant and
    // 100 for KW 1,5.
    const std::uint16_t expected = text == "KKW05001" ? 1234 : 100;
    EXPECT_EQ(buffer[1], c.stored ? expected : kFill);
    EXPECT_EQ(buffer[0], kFill);
  } else {
    const Area area = text == "KKW05001" ? Area::KW : Area::MW;
    const unsigned group = text == "KKW05001" ? 50 : 0;
    const unsigned number = text == "KKW05001" ? 1 : 0;
    // The write targets hold 1234 and 11 before the transfer, from the same presets.
    const std::int32_t before = text == "KKW05001" ? 1234 : 11;
    EXPECT_EQ(plc_->Get(area, group, number), c.stored ? 42 : before);
  }
}

// Builds a fault on the request stage with the default gap and count; Trickle sets the gap and
// Stream the count.
Fault F(FaultKind kind, Stage stage = Stage::Request) { return Fault{kind, stage, -1ms, 0, {}}; }
Fault Trickle(std::chrono::milliseconds gap) {
  return Fault{FaultKind::Trickle, Stage::Request, gap, 0, {}};
}
Fault Stream(std::size_t count) {
  return Fault{FaultKind::EndlessStream, Stage::Request, -1ms, count, {}};
}

// One failed attempt is followed by a retry that succeeds, so the result is QenDone with a single
// log line. With three, the last failure sets the result: ThreeSilences ends in QenCommFailure and
// "ret val is 2", while LastAttemptDecides ends on a wrong length and QenRefused with "ret val is
// 1". A PLC error text causes no retry: the result is still QenDone, yet nothing is stored. The
// log marks where the text came: (1) in place of the echo, (2) in place of the reply or of a
// constant write's value line, (3) in place of a write's reply.
const FaultCase kFaultCases[] = {
    {"SilenceThenRead",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::Silence)},
     {},
     QenDone,
     true,
     Detail({"VUREV> ReceiveEcho() Read failure"})},
    {"CorruptEcho",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::CorruptEcho)},
     {},
     QenDone,
     true,
     Detail({"VUREV> ReceiveEcho() echo failure"})},
    {"WrongLengthEcho",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::WrongLengthEcho)},
     {},
     QenDone,
     true,
     Detail({"VUREV> ReceiveEcho() (2) LF failure +"})},
    {"NoLineFeed",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::NoLineFeed)},
     {},
     QenDone,
     true,
     Detail({"VUREV> CheckAnswer() Termination of message error"})},
    {"WrongLength",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::WrongLength)},
     {},
     QenDone,
     true,
     Detail({"VUREV> CheckAnswer() Receive length wrong 11 (<> 10)"})},
    {"BadSign",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::BadSign)},
     {},
     QenDone,
     true,
     Detail({"VUREV> CheckAnswer() Sign error"})},
    {"MissingCr",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::MissingCr)},
     {},
     QenDone,
     true,
     Detail({"VUREV> CheckAnswer() CR error"})},
    {"ConstantBadSign",
     "KKW05001",
     QenSingleRead,
     {F(FaultKind::BadSign)},
     {},
     QenDone,
     true,
     Detail({"VUREV> CheckAnswer() Sign error. (Chars. : 3F 34 20)"})},
    {"ConstantConfirmationUnanswered",
     "KKW05001",
     QenSingleRead,
     {F(FaultKind::Silence, Stage::FollowUp)},
     {},
     QenDone,
     true,
     Detail({"VUREV> DoRead() Reply error"})},
    {"TrickleWithinTheTimeOut", "WKW00105", QenSingleRead, {Trickle(20ms)}, {}, QenDone, true, {}},
    {"TrickleSlowerThanTheTimeOut",
     "WKW00105",
     QenSingleRead,
     {Trickle(500ms)},
     {},
     QenDone,
     true,
     Detail({"VUREV> ReceiveEcho() Read failure"})},
    {"EndlessStream",
     "WKW00105",
     QenSingleRead,
     {Stream(3000)},
     {},
     QenDone,
     true,
     Detail({"VUREV> Receive() Reply too long for buffer", "VUREV> DoRead() Reply error retry 1"})},
    {"ThreeSilences",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::Silence), F(FaultKind::Silence), F(FaultKind::Silence)},
     {},
     QenCommFailure,
     false,
     Detail({"VUREV> ReceiveEcho() Read failure", "VUREV> ReceiveEcho() Read failure",
             "VUREV> ReceiveEcho() Read failure",
             "VUREV> SingleRead(), ret val is 2 for 'WKW00105'"})},
    {"LastAttemptDecides",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::Silence), F(FaultKind::Silence), F(FaultKind::WrongLength)},
     {},
     QenRefused,
     false,
     Detail({"VUREV> ReceiveEcho() Read failure", "VUREV> ReceiveEcho() Read failure",
             "VUREV> CheckAnswer() Receive length wrong 11 (<> 10)",
             "VUREV> SingleRead(), ret val is 1 for 'WKW00105'"})},
    {"WriteWithoutLineFeedThreeTimes",
     "WMW00000",
     QenSingleWrite,
     {F(FaultKind::NoLineFeed), F(FaultKind::NoLineFeed), F(FaultKind::NoLineFeed)},
     {},
     QenRefused,
     true,  // the PLC took the value; only its answer was unusable
     Detail({"VUREV> CheckAnswer() Termination of message error",
             "VUREV> CheckAnswer() Termination of message error",
             "VUREV> CheckAnswer() Termination of message error",
             "VUREV> SingleWrite() , ret val is 1 block 'WMW00000'"})},
    {"ErrorInPlaceOfEcho",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::ErrorEcho)},
     {},
     QenDone,
     false,
     Detail({"VUREV> ReceiveEcho() Error from PLC \"<ERROR 09 FAULT>\"",
             "VUREV> DoRead() (1) PLC Error received for 'WKW00105'"})},
    {"ErrorInPlaceOfReply",
     "WKW00105",
     QenSingleRead,
     {F(FaultKind::ErrorReply)},
     {},
     QenDone,
     false,
     Detail({"VUREV> CheckAnswer() Error message \"<ERROR 09 FAULT\"",
             "VUREV> DoRead() (2) PLC Error received for 'WKW00105'"})},
    {"MissingWord",
     "WKW00105",
     QenSingleRead,
     {},
     {{Area::KW, 1, 5, 0}},
     QenDone,
     false,
     Detail({"VUREV> CheckAnswer() Error message \"<ERROR 02 OPERAND\"",
             "VUREV> DoRead() (2) PLC Error received for 'WKW00105'"})},
    {"MissingConstant",
     "KKW05001",
     QenSingleRead,
     {},
     {{Area::KW, 50, 1, 0}},
     QenDone,
     false,
     Detail({"VUREV> ReceiveEcho() Error from PLC \"<ERROR 02 OPERAND>\"",
             "VUREV> DoRead() (1) PLC Error received for 'KKW05001'"})},
    {"WriteErrorInPlaceOfEcho",
     "WMW00000",
     QenSingleWrite,
     {F(FaultKind::ErrorEcho)},
     {},
     QenDone,
     false,
     Detail({"VUREV> ReceiveEcho() Error from PLC \"<ERROR 09 FAULT>\"",
             "VUREV> DoWrite() (1) PLC Error received for 'WMW00000'"})},
    {"WriteErrorForValueLine",
     "KKW05001",
     QenSingleWrite,
     {F(FaultKind::ErrorEcho, Stage::FollowUp)},
     {},
     QenDone,
     false,
     Detail({"VUREV> ReceiveEcho() Error from PLC \"<ERROR 09 FAULT>\"",
             "VUREV> DoWrite() (2) PLC Error received for 'KKW05001'"})},
    {"WriteErrorInPlaceOfReply",
     "WMW00000",
     QenSingleWrite,
     {F(FaultKind::ErrorReply)},
     {},
     QenDone,
     false,
     Detail({"VUREV> CheckAnswer() Error message \"<ERROR 09 FAULT\"",
             "VUREV> DoWrite() (3) PLC Error received for 'WMW00000'"})},
    {"WriteRetriedAfterSilence",
     "KKW05001",
     QenSingleWrite,
     {F(FaultKind::Silence, Stage::FollowUp)},
     {},
     QenDone,
     true,
     Detail({"VUREV> ReceiveEcho() Read failure"})},
};

// Each case is named by its name field, so the table needs distinct names.
INSTANTIATE_TEST_SUITE_P(Line, FaultsThroughDriver, ::testing::ValuesIn(kFaultCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(EndToEnd, StaleInputOnTheLineIsDiscardedBeforeARequest) {
  Start();
  plc_->Set(Area::KW, 1, 5, 100);
  const Gate gate = Define("WKW00105");
  // The injected bytes look like the end of a reply, so a driver that kept them would read 99999.
  plc_->Inject("+99999\r\r\n>");  // a late reply nobody asked for
  // The pause lets the injected bytes reach the driver's side of the line before the request is
  // sent.
  std::this_thread::sleep_for(20ms);
  std::vector<std::uint16_t> buffer(2, kFill);
  EXPECT_EQ(host_->Transfer(QenSingleRead, gate, buffer.data()), QenDone);
  // Word 1 holds the PLC's real 100, so the injected reply was dropped and not taken as the
  // answer.
  EXPECT_EQ(buffer[1], 100);
  EXPECT_EQ(log_.Entries(), std::vector<LogEntry>{});
}

TEST_F(EndToEnd, MaxyyFromTheInitFileSplitsAddressesLikeThePlc) {
  // The init file and the simulator both get MAXYY 10, so the driver and the PLC split addresses
  // the same way.
  dir_.Write("VUREV01.INT", "MAXYY = 10\n");
  sim::Options options;
  options.maxyy = 10;
  Start(&QenMain, options);
  EXPECT_EQ(host_->Block().MAXYY, 10);
  plc_->Set(Area::MW, 0, 9, 1);
  plc_->Set(Area::MW, 1, 0, 2);
  const Gate gate = Define("WMW00009", 2);
  // With MAXYY 10, group 0 number 9 gives linear address 9, and the next element is MW 1,0 rather
  // than 0,10.
  EXPECT_EQ(gate.address.linearAddress, 9);
  std::vector<std::uint16_t> buffer(4, kFill);
  wire_.Clear();
  EXPECT_EQ(host_->Transfer(QenBlockRead, gate, buffer.data()), QenDone);
  // Only two words are written; the last two keep kFill.
  EXPECT_EQ(buffer, (std::vector<std::uint16_t>{1, 2, kFill, kFill}));
  EXPECT_EQ(Escaped(wire_.Pieces()),
            Escaped({"ZZMW0,9L2\r", "ZZMW0,9L2\r\n+00001\r+00002\r\r\n>"}));
}

// A pulled adapter: the port dies under the driver, the PLC comes back on a
// new device behind the same name, and CloseCom plus ReOpenCom bring the
// instance back.
TEST_F(EndToEnd, HungUpPortComesBackAfterCloseAndReopen) {
  Start();
  plc_->Set(Area::KW, 1, 5, 100);
  const Gate gate = Define("WKW00105");
  const std::string firstPty = plc_->PtyPath();
  // The hang-up is scheduled for the request stage, 100 ms after which the simulator's port goes
  // away.
  plc_->QueueFault(Fault{FaultKind::HangUp, Stage::Request, 100ms, 0, {}});
  std::vector<std::uint16_t> buffer(2, kFill);
  EXPECT_EQ(host_->Transfer(QenSingleRead, gate, buffer.data()), QenCommFailure);
  EXPECT_EQ(buffer[1], kFill);
  EXPECT_TRUE(log_.Contains(64, "VUREV> SingleRead(), ret val is 2 for 'WKW00105'"))
      << Describe(log_.Entries());

  // Waits up to 200 × 10 ms, 2 s in all, for the simulator to offer a pty path that is not empty
  // and differs from the first one.
  for (int i = 0; i < 200 && (plc_->PtyPath().empty() || plc_->PtyPath() == firstPty); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(plc_->PtyPath().empty());
  // CloseCom must clear the handle even though the port it held is already dead.
  EXPECT_EQ(host_->CloseCom(), QenDone);
  EXPECT_EQ(host_->Block().portHandle, 0u);
  log_.Clear();
  // ReOpenCom opens the same name again, which now leads to the new pty.
  ASSERT_EQ(host_->ReOpenCom(), QenDone) << Describe(log_.Entries());
  ASSERT_NE(host_->Block().portHandle, 0u);
  EXPECT_TRUE(log_.Contains(64, "VUREV> ReOpenCom() exited 0"));
  log_.Clear();
  EXPECT_EQ(host_->Transfer(QenSingleRead, gate, buffer.data()), QenDone);
  EXPECT_EQ(buffer[1], 100);
  EXPECT_EQ(log_.Entries(), std::vector<LogEntry>{});
}

// --- refusals before anything reaches the line ------------------------------------

enum class Port { Closed, NullDev, Missing, Plc };

struct RefusalCase {
  const char* name;
  Port port;
  const char* gate;
  std::int32_t code;
  std::vector<LogEntry> log;
};

class RefusalsThroughDriver : public EndToEnd, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalsThroughDriver, RefuseWithOneAndLeaveTheLineQuiet) {
  const RefusalCase& c = GetParam();
  Start();
  // The other port cases close the working port and cold-start again on a name that leaves no port
  // open: openPort 0, the NULLDEV name, or a path that the test takes to be absent.
  if (c.port != Port::Plc) {
    ASSERT_EQ(host_->CloseCom(), QenDone);
    const std::int32_t openPort = c.port == Port::Closed ? 0 : 1;
    const std::string name = c.port == Port::NullDev ? "NULLDEV" : "/tmp/vnone";
    // Cold start still reports QenDone; the zero handle is the only sign that no port was opened.
    ASSERT_EQ(ColdStart(name, 20, openPort), QenDone);
    EXPECT_EQ(host_->Block().portHandle, 0u);
  }
  const Gate gate = Define(c.gate);
  log_.Clear();
  std::vector<std::uint16_t> buffer(2, kFill);
  EXPECT_EQ(host_->Transfer(c.code, gate, buffer.data()), QenRefused);
  EXPECT_EQ(log_.Entries(), c.log) << Describe(log_.Entries());
  // A refusal must leave both words of the buffer at kFill.
  EXPECT_EQ(buffer, (std::vector<std::uint16_t>{kFill, kFill}));
  // A request count of 0 proves that nothing was sent to the PLC.
  EXPECT_EQ(plc_->Stats().requests, 0u);
}

// The first three cases are refused for lack of a port; the last three are refused for the gate's
// class, whether the line is open or not.
const RefusalCase kRefusals[] = {
    {"NoPortRead", Port::Closed, "WKW00105", QenSingleRead,
     Detail({"VUREV> DoRead() COM port not available",
             "VUREV> SingleRead(), ret val is 1 for 'WKW00105'"})},
    {"NullDevWrite", Port::NullDev, "WKW00105", QenSingleWrite,
     Detail({"VUREV> DoWrite() COM port not available",
             "VUREV> SingleWrite() , ret val is 1 block 'WKW00105'"})},
    {"UnopenablePortBlockRead", Port::Missing, "WKW00105", QenBlockRead,
     Detail({"VUREV> DoRead() COM port not available",
             "VUREV> BlockRead(), ret val is 1 for 'WKW00105'"})},
    {"ReadOfCommand", Port::Plc, "C0A", QenSingleRead,
     Detail({"VUREV> DoRead() Gate is not to be read.",
             "VUREV> SingleRead(), ret val is 1 for 'C0A'"})},
    {"WriteOfStatus", Port::Plc, "PSR", QenSingleWrite,
     Detail({"VUREV> DoWrite() Gate is not to be write.",
             "VUREV> SingleWrite() , ret val is 1 block 'PSR'"})},
    {"BlockWriteOfInputs", Port::Plc, "BE00203", QenBlockWrite,
     Detail({"VUREV> DoWrite() Gate is not to be write.",
             "VUREV> BlockWrite(), ret val is 1 block 'BE00203'"})},
};

INSTANTIATE_TEST_SUITE_P(Host, RefusalsThroughDriver, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vurev::test

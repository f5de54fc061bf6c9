#include "soak/soak_line.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "host/guarded.h"

namespace vurev::soak {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using sim::Area;
using sim::FaultKind;

constexpr unsigned char kFill = 0xA5;  // what a value buffer holds before a read
constexpr unsigned kMaxyy = 16;        // operand numbers per group, the driver's default
constexpr int kAttempts = 3;           // the driver's attempts per transfer
constexpr auto kSendWaits = 100ms;     // the fixed waits around every line sent
constexpr auto kPortCallBound = 2s;    // CloseCom, ReOpenCom: no exchange on the line
constexpr auto kRecoveryTime = 5s;     // for a PLC that hung up to be back and reopened
constexpr int kReportedFailures = 5;   // failures without a fault shown per line

// "WMW00503": class, group in three digits, number in two.
std::string GateText(const char* className, int group, unsigned number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%03d%02u", className, group, number);
  return text;
}

host::Gate MakeGate(std::string text, std::int32_t formatCode, std::int32_t count, bool block) {
  host::Gate gate;
  gate.text = std::move(text);
  gate.formatCode = formatCode;
  gate.elementCount = count;
  gate.block = block;
  return gate;
}

bool IsErrorText(FaultKind kind) {
  return kind == FaultKind::ErrorEcho || kind == FaultKind::ErrorReply;
}

std::int16_t Word(const unsigned char* bytes) {
  std::int16_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::int32_t Slot(const unsigned char* bytes) {
  std::int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

bool AllFill(const host::Guarded<>& buffer) {
  for (std::size_t i = 0; i < buffer.Size(); ++i) {
    if (buffer.Bytes()[i] != kFill) return false;
  }
  return true;
}

// The run-state words the PLC may report, and the code a read of PSR gives
// for each.
struct RunState {
  const char* word;
  std::int16_t code;
};
constexpr RunState kRunStates[] = {
    {sim::kRunsWord, 1},        {sim::kLaeuftWord, 1},  {sim::kAbortedWord, 2},
    {sim::kAbgebrochenWord, 2}, {sim::kStoppedWord, 4}, {sim::kGestopptWord, 4},
    {sim::kBreakpointWord, 8},  {"HALTED", 16},
};

// The faults the PLC chooses from, HangUp the rarest.
constexpr FaultKind kFaultKinds[] = {
    FaultKind::Silence,     FaultKind::Silence,         FaultKind::CorruptEcho,
    FaultKind::CorruptEcho, FaultKind::WrongLengthEcho, FaultKind::ErrorEcho,
    FaultKind::ErrorReply,  FaultKind::ErrorReply,      FaultKind::NoLineFeed,
    FaultKind::WrongLength, FaultKind::BadSign,         FaultKind::MissingCr,
    FaultKind::HangUp,
};

sim::Options PlcOptions() {
  sim::Options options;
  options.maxyy = kMaxyy;
  options.autoLink = true;  // a short, stable name across hang-ups
  return options;
}

}  // namespace

SoakLine::SoakLine(host::QenEntry entry, int number, const LineSettings& settings)
    : number_(number),
      settings_(settings),
      random_(settings.seed),
      plc_(PlcOptions()),
      instance_(entry, static_cast<std::uint32_t>(number)) {
  wmw_ = MakeGate(GateText("WMW", number, 0), 1, 1, false);
  wmd_ = MakeGate(GateText("WMD", number, 1), 4, 1, false);
  wkwBlock_ = MakeGate(GateText("WKW", number, 5), 1, 20, true);
  ba_ = MakeGate(GateText("BA", number, 0), 6, 1, false);
  baBlock_ = MakeGate(GateText("BA", number, 0), 6, 24, true);
  kkw_ = MakeGate(GateText("KKW", number, 3), 1, 1, false);
  kkd_ = MakeGate(GateText("KKD", number, 4), 4, 1, false);
  psr_ = MakeGate("PSR", 0, 1, false);
}

SoakLine::~SoakLine() { Stop(); }

bool SoakLine::Start(std::string* error) {
  const std::string name = "line " + std::to_string(number_) + ": ";
  if (!plc_.Start()) {
    *error = name + "the simulator cannot start: " + plc_.LastError();
    return false;
  }
  port_ = plc_.DevicePath();
  host::Line line;
  line.port = port_;
  line.readTimeout = settings_.readTimeout;
  if (instance_.ColdStart(line) != QenDone || !instance_.PortOpen()) {
    *error = name + "ColdStart did not open " + port_;
    for (const auto& message : instance_.TakeMessages()) *error += "\n  " + message.text;
    return false;
  }
  for (host::Gate* gate : {&wmw_, &wmd_, &wkwBlock_, &ba_, &baBlock_, &kkw_, &kkd_, &psr_}) {
    if (instance_.Define(*gate) != QenDone) {
      *error = name + "the gate " + gate->text + " cannot be defined";
      return false;
    }
  }
  instance_.TakeMessages();
  return true;
}

void SoakLine::Stop() {
  if (!plc_.Running()) return;
  instance_.CloseCom();
  instance_.TakeMessages();
  plc_.Stop();
}

void SoakLine::Run(Clock::time_point deadline) {
  while (Clock::now() < deadline && instance_.PortOpen()) Step();
}

void SoakLine::Settle() {
  if (!instance_.PortOpen()) Recover();
}

void SoakLine::Step() {
  switch (std::uniform_int_distribution<int>(0, 12)(random_)) {
    case 0:
      return WordWrite(wmw_, Area::MW, 0, false);
    case 1:
      return WordRead(wmw_, Area::MW, 0, false);
    case 2:
      return WordWrite(wmd_, Area::MD, 1, true);
    case 3:
      return WordRead(wmd_, Area::MD, 1, true);
    case 4:
    case 5:
      return WordBlockRead(Area::KW, 5);
    case 6:
      return BitWrite();
    case 7:
      return BitRead(false);
    case 8:
      return BitRead(true);
    case 9:
      return std::uniform_int_distribution<int>(0, 1)(random_) == 0
                 ? WordWrite(kkw_, Area::KW, 3, false)
                 : WordRead(kkw_, Area::KW, 3, false);
    case 10:
      return std::uniform_int_distribution<int>(0, 1)(random_) == 0
                 ? WordWrite(kkd_, Area::KD, 4, true)
                 : WordRead(kkd_, Area::KD, 4, true);
    default:
      return StatusRead();
  }
}

sim::Fault SoakLine::PickFault(bool twoLines) {
  sim::Fault fault;
  if (std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= settings_.faultRate) {
    return fault;
  }
  constexpr int kinds = sizeof kFaultKinds / sizeof kFaultKinds[0];
  fault.kind = kFaultKinds[std::uniform_int_distribution<int>(0, kinds - 1)(random_)];
  if (twoLines && std::uniform_int_distribution<int>(0, 1)(random_) == 1) {
    fault.stage = sim::Stage::FollowUp;
  }
  if (fault.kind == FaultKind::HangUp) {
    // Away for up to 0.3 s, then back on a new pty behind the same link.
    fault.interval = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random_));
  }
  if (IsErrorText(fault.kind) && std::uniform_int_distribution<int>(0, 1)(random_) == 1) {
    fault.text = sim::kOperandError;
  }
  return fault;
}

Clock::duration SoakLine::TransferBound(int linesPerAttempt) const {
  // Every attempt sends its lines with their fixed waits, and on each line
  // at most one byte is waited for in vain, for one reply time-out.  Twice
  // that and a second more for a machine busy with the other lines and
  // other work: a call that hangs takes far longer.
  const auto timeout = std::chrono::milliseconds(10 * settings_.readTimeout);
  const auto rule = kAttempts * linesPerAttempt * (kSendWaits + timeout);
  return std::chrono::duration_cast<Clock::duration>(rule * 2 + 1s);
}

void SoakLine::Note(const std::string& what, Clock::duration took, Clock::duration bound) {
  if (took > bound) {
    ++tally_.callsOverBound;
    std::fprintf(stderr, "vurev-soak: line %d: %s took %.3f s, over its bound of %.3f s\n", number_,
                 what.c_str(), std::chrono::duration<double>(took).count(),
                 std::chrono::duration<double>(bound).count());
  }
  // The longest call relative to its bound.
  if (tally_.longest == Clock::duration::zero() ||
      took * tally_.longestBound.count() > tally_.longest * bound.count()) {
    tally_.longest = took;
    tally_.longestBound = bound;
    tally_.longestCall = what;
  }
}

std::int32_t SoakLine::Run(const host::Gate& gate, bool write, void* values,
                           const sim::Fault& fault, int linesPerAttempt) {
  plc_.ClearFaults();
  if (fault.kind != FaultKind::None) {
    plc_.QueueFault(fault);
    ++tally_.faults;
    ++tally_.faultsByKind.at(static_cast<std::size_t>(fault.kind));
    if (fault.kind == FaultKind::HangUp) ++tally_.hangUps;
  }
  const std::int32_t result = write ? instance_.Write(gate, values) : instance_.Read(gate, values);
  ++tally_.transfers;
  progress_.store(tally_.transfers, std::memory_order_relaxed);
  Note(gate.text + (write ? " write, " : " read, ") + FaultName(static_cast<int>(fault.kind)) +
           (fault.stage == sim::Stage::FollowUp ? " on the second line" : ""),
       instance_.LastCallDuration(), TransferBound(linesPerAttempt));
  const std::vector<host::LogMessage> messages = instance_.TakeMessages();
  if (result < QenDone || result > QenCommFailure) ++tally_.strangeResults;
  if (result != QenDone && messages.empty()) ++tally_.silentFailures;
  if (result != QenDone && fault.kind == FaultKind::None) {
    if (tally_.failuresWithoutFault++ < kReportedFailures) {
      std::fprintf(stderr, "vurev-soak: line %d: %s %s gave %d without a fault:\n", number_,
                   gate.text.c_str(), write ? "write" : "read", result);
      for (const auto& message : messages) {
        std::fprintf(stderr, "  [%d] %s\n", message.level, message.text.c_str());
      }
    }
  }
  if (!instance_.BlockGuardsIntact()) ++tally_.overrunBuffers;
  plc_.ClearFaults();
  if (fault.kind == FaultKind::HangUp) Recover();
  return result;
}

void SoakLine::Expect(const std::string& what, const sim::Fault& fault, std::int64_t expect,
                      std::int64_t got) {
  ++tally_.valuesChecked;
  if (got == expect) return;
  if (tally_.wrongValues++ < kReportedFailures) {
    std::fprintf(stderr,
                 "vurev-soak: line %d: %s: %lld where the PLC holds %lld (fault %d at stage %d)\n",
                 number_, what.c_str(), static_cast<long long>(got), static_cast<long long>(expect),
                 static_cast<int>(fault.kind), static_cast<int>(fault.stage));
  }
}

// A read that met an error text and reports done has left the buffer as
// it was, or else (an error text the driver did not take for one, and a
// retry that succeeded) holds the PLC's values like any other read.
bool SoakLine::Untouched(const sim::Fault& fault, const host::Guarded<>& buffer) {
  if (!IsErrorText(fault.kind) || !AllFill(buffer)) return false;
  ++tally_.valuesChecked;
  return true;
}

// As a host recovers a line whose adapter was pulled: CloseCom, then
// ReOpenCom until the port is open again.
void SoakLine::Recover() {
  const auto timed = [this](const char* what, auto call) {
    call();
    Note(what, instance_.LastCallDuration(), kPortCallBound);
    instance_.TakeMessages();
  };
  timed("CloseCom", [this] { instance_.CloseCom(); });
  const auto giveUp = Clock::now() + kRecoveryTime;
  // The PLC's pty name is published only once the link points at it; an
  // open before then could find another line's new pty at the old name.
  while (plc_.PtyPath().empty() && Clock::now() < giveUp) std::this_thread::sleep_for(5ms);
  while (Clock::now() < giveUp) {
    timed("ReOpenCom", [this] { instance_.ReOpenCom(); });
    if (instance_.PortOpen()) {
      ++tally_.recoveries;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  ++tally_.lostLines;
  std::fprintf(stderr, "vurev-soak: line %d: %s is not back after %d s\n", number_, port_.c_str(),
               static_cast<int>(std::chrono::seconds(kRecoveryTime).count()));
}

void SoakLine::WordWrite(const host::Gate& gate, Area area, unsigned number, bool wide) {
  const bool twoLines = gate.text[0] == 'K';
  const sim::Fault fault = PickFault(twoLines);
  host::Guarded<> buffer(kFill, 4);
  std::int32_t value = 0;
  if (wide) {
    value = static_cast<std::int32_t>(random_());
    std::memcpy(buffer.Bytes(), &value, 4);
  } else {
    const auto word = static_cast<std::int16_t>(random_());
    value = word;
    std::memcpy(buffer.Bytes() + 2, &word, 2);
  }
  const std::int32_t result = Run(gate, true, buffer.Bytes(), fault, twoLines ? 2 : 1);
  if (!buffer.GuardsIntact()) ++tally_.overrunBuffers;
  // A write reported done lands, unless the PLC refused it with an error text.
  if (result == QenDone && !IsErrorText(fault.kind)) {
    Expect(gate.text + " written", fault, value,
           plc_.Get(area, static_cast<unsigned>(number_), number));
  }
}

void SoakLine::WordRead(const host::Gate& gate, Area area, unsigned number, bool wide) {
  const bool twoLines = gate.text[0] == 'K';
  const auto group = static_cast<unsigned>(number_);
  // The PLC's program changes the operand now and then.
  if (std::uniform_int_distribution<int>(0, 1)(random_) == 0) {
    plc_.Set(area, group, number, static_cast<std::int32_t>(random_()));
  }
  const sim::Fault fault = PickFault(twoLines);
  host::Guarded<> buffer(kFill, 4);
  const std::int32_t result = Run(gate, false, buffer.Bytes(), fault, twoLines ? 2 : 1);
  if (!buffer.GuardsIntact()) ++tally_.overrunBuffers;
  if (result != QenDone) return;
  const std::int32_t expect = plc_.Get(area, group, number);
  if (Untouched(fault, buffer)) return;
  if (wide) {
    Expect(gate.text, fault, expect, Slot(buffer.Bytes()));
  } else {
    // The value in the second word, the first untouched.
    Expect(gate.text, fault, expect, Word(buffer.Bytes() + 2));
    Expect(gate.text + " first word untouched", fault, kFill * 0x101,
           Word(buffer.Bytes()) & 0xFFFF);
  }
}

void SoakLine::WordBlockRead(Area area, unsigned first) {
  const int count = std::uniform_int_distribution<int>(1, 20)(random_);
  const auto linear = [&](int i) {
    const unsigned at = static_cast<unsigned>(number_) * kMaxyy + first + static_cast<unsigned>(i);
    return std::pair<unsigned, unsigned>(at / kMaxyy, at % kMaxyy);
  };
  for (int i = 0; i < count; ++i) {
    if (std::uniform_int_distribution<int>(0, 3)(random_) == 0) {
      const auto [group, number] = linear(i);
      plc_.Set(area, group, number, static_cast<std::int32_t>(random_()));
    }
  }
  host::Gate gate = wkwBlock_;
  gate.elementCount = count;
  const sim::Fault fault = PickFault(false);
  host::Guarded<> buffer(kFill, 2 * static_cast<std::size_t>(count));
  const std::int32_t result = Run(gate, false, buffer.Bytes(), fault, 1);
  if (!buffer.GuardsIntact()) ++tally_.overrunBuffers;
  if (result != QenDone) return;
  if (Untouched(fault, buffer)) return;
  for (int i = 0; i < count; ++i) {
    const auto [group, number] = linear(i);
    Expect(gate.text + ":" + std::to_string(count) + " element " + std::to_string(i), fault,
           plc_.Get(area, group, number), Word(buffer.Bytes() + 2 * i));
  }
}

void SoakLine::BitWrite() {
  const sim::Fault fault = PickFault(false);
  host::Guarded<> buffer(kFill, 4);
  const auto bit = static_cast<std::int16_t>(random_() & 1);
  std::memcpy(buffer.Bytes() + 2, &bit, 2);
  const std::int32_t result = Run(ba_, true, buffer.Bytes(), fault, 1);
  if (!buffer.GuardsIntact()) ++tally_.overrunBuffers;
  if (result == QenDone && !IsErrorText(fault.kind)) {
    Expect(ba_.text + " written", fault, bit, plc_.Get(Area::A, static_cast<unsigned>(number_), 0));
  }
}

void SoakLine::BitRead(bool block) {
  const auto group = static_cast<unsigned>(number_);
  const int count = block ? std::uniform_int_distribution<int>(1, 24)(random_) : 1;
  for (int i = 0; i < count; ++i) {
    if (std::uniform_int_distribution<int>(0, 2)(random_) == 0) {
      const unsigned at = group * kMaxyy + static_cast<unsigned>(i);
      plc_.Set(Area::A, at / kMaxyy, at % kMaxyy, static_cast<std::int32_t>(random_() & 1));
    }
  }
  host::Gate gate = block ? baBlock_ : ba_;
  gate.elementCount = count;
  const sim::Fault fault = PickFault(false);
  // A block: eight bits to a word, and one word more after a full last word.
  const std::size_t size = block ? 2 * (static_cast<std::size_t>(count) / 8 + 1) : 4;
  host::Guarded<> buffer(kFill, size);
  const std::int32_t result = Run(gate, false, buffer.Bytes(), fault, 1);
  if (!buffer.GuardsIntact()) ++tally_.overrunBuffers;
  if (result != QenDone) return;
  if (Untouched(fault, buffer)) return;
  if (!block) {
    Expect(gate.text, fault, plc_.Get(Area::A, group, 0), Word(buffer.Bytes() + 2));
    Expect(gate.text + " first word untouched", fault, kFill * 0x101,
           Word(buffer.Bytes()) & 0xFFFF);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const unsigned at = group * kMaxyy + static_cast<unsigned>(i);
    const auto word = static_cast<std::uint16_t>(Word(buffer.Bytes() + 2 * (i / 8)));
    // Element i in bit (i mod 8) of word (i div 8); bits 8 to 15 are 0.
    Expect(gate.text + ":" + std::to_string(count) + " element " + std::to_string(i), fault,
           plc_.Get(Area::A, at / kMaxyy, at % kMaxyy), (word >> (i % 8)) & 1);
    if (i % 8 == 0) Expect(gate.text + " high byte", fault, 0, word >> 8);
  }
}

void SoakLine::StatusRead() {
  constexpr int states = sizeof kRunStates / sizeof kRunStates[0];
  const RunState& state = kRunStates[std::uniform_int_distribution<int>(0, states - 1)(random_)];
  plc_.SetRunState(state.word);
  const sim::Fault fault = PickFault(false);
  host::Guarded<> buffer(kFill, 4);
  const std::int32_t result = Run(psr_, false, buffer.Bytes(), fault, 1);
  if (!buffer.GuardsIntact()) ++tally_.overrunBuffers;
  if (result != QenDone) return;
  if (Untouched(fault, buffer)) return;
  Expect(std::string("PSR of ") + state.word, fault, state.code, Word(buffer.Bytes() + 2));
}

}  // namespace vurev::soak

// The scripted serial port: see fake_serial.h.
#include "platform/fake_serial.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vurev::platform {

namespace {

FakeSerial* active = nullptr;

// Settings of a port nobody configured yet: deliberately far from what the
// serial library writes, so that tests see every field it sets or keeps.
LineSettings UntouchedSettings() {
  LineSettings s;
  s.baudRate = 1200;
  s.binary = false;
  s.parityCheck = false;
  s.outxCtsFlow = true;
  s.outxDsrFlow = true;
  s.dsrSensitivity = true;
  s.txContinueOnXoff = true;
  s.outX = true;
  s.inX = true;
  s.errorCharReplace = true;
  s.nullStrip = true;
  s.abortOnError = true;
  s.dtrControl = DtrHandshake;
  s.rtsControl = RtsHandshake;
  s.byteSize = 7;
  s.parity = 2;
  s.stopBits = 2;
  s.errorChar = '?';
  s.xonChar = 0x11;
  s.xoffChar = 0x13;
  s.eofChar = 0x1A;
  s.evtChar = 0x0D;
  s.xonLim = 2048;
  s.xoffLim = 512;
  return s;
}

Timeouts UntouchedTimeouts() { return Timeouts{50, 10, 500, 10, 100}; }

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

FakeSerial::FakeSerial()
    : initialSettings_(UntouchedSettings()), initialTimeouts_(UntouchedTimeouts()) {
  if (active != nullptr) {
    std::fputs("FakeSerial: only one may exist at a time\n", stderr);
    std::abort();
  }
  ops_.open = &DoOpen;
  ops_.close = &DoClose;
  ops_.getLineSettings = &DoGetLineSettings;
  ops_.setLineSettings = &DoSetLineSettings;
  ops_.getTimeouts = &DoGetTimeouts;
  ops_.setTimeouts = &DoSetTimeouts;
  ops_.setupQueues = &DoSetupQueues;
  ops_.read = &DoRead;
  ops_.write = &DoWrite;
  ops_.clearError = &DoClearError;
  ops_.setRts = &DoSetRts;
  ops_.setBreak = &DoSetBreak;
  ops_.sleepMs = &DoSleep;
  active = this;
  Install(&ops_);
}

FakeSerial::~FakeSerial() {
  Install(nullptr);
  active = nullptr;
}

const Ops& FakeSerial::Table() const { return ops_; }

FakeSerial& FakeSerial::Active() { return *active; }

// --- Scripting ------------------------------------------------------------

void FakeSerial::QueueInput(std::string_view bytes) {
  std::lock_guard guard(lock_);
  input_.insert(input_.end(), bytes.begin(), bytes.end());
}

void FakeSerial::SetResponder(Responder responder) {
  std::lock_guard guard(lock_);
  responder_ = std::move(responder);
}

std::size_t FakeSerial::PendingInput() const {
  std::lock_guard guard(lock_);
  return input_.size();
}

void FakeSerial::DropInput() {
  std::lock_guard guard(lock_);
  input_.clear();
}

void FakeSerial::Fail(Op op, unsigned skip, bool persistent) {
  std::lock_guard guard(lock_);
  rules_[static_cast<int>(op)] = FailRule{true, skip, persistent};
}

void FakeSerial::Heal(Op op) {
  std::lock_guard guard(lock_);
  rules_[static_cast<int>(op)] = FailRule{};
}

void FakeSerial::HealAll() {
  std::lock_guard guard(lock_);
  for (FailRule& rule : rules_) rule = FailRule{};
}

void FakeSerial::SetWriteLimit(std::uint32_t bytes) {
  std::lock_guard guard(lock_);
  writeLimit_ = bytes;
}

void FakeSerial::ScriptInQueue(std::vector<std::uint32_t> counts) {
  std::lock_guard guard(lock_);
  inScript_.assign(counts.begin(), counts.end());
}

void FakeSerial::ScriptOutQueue(std::vector<std::uint32_t> counts) {
  std::lock_guard guard(lock_);
  outScript_.assign(counts.begin(), counts.end());
}

LineSettings& FakeSerial::InitialLineSettings() { return initialSettings_; }

Timeouts& FakeSerial::InitialTimeouts() { return initialTimeouts_; }

// --- Inspection -----------------------------------------------------------

std::vector<std::string> FakeSerial::Calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

std::string FakeSerial::CallsText() const {
  std::lock_guard guard(lock_);
  std::string text;
  for (const std::string& call : calls_) {
    text += call;
    text += '\n';
  }
  return text;
}

std::size_t FakeSerial::CountCalls(std::string_view prefix) const {
  std::lock_guard guard(lock_);
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(),
                    [&](const std::string& call) { return call.starts_with(prefix); }));
}

void FakeSerial::ClearCalls() {
  std::lock_guard guard(lock_);
  calls_.clear();
}

void FakeSerial::SetRecording(bool on) {
  std::lock_guard guard(lock_);
  recording_ = on;
}

std::string FakeSerial::Written() const {
  std::lock_guard guard(lock_);
  return written_;
}

void FakeSerial::ClearWritten() {
  std::lock_guard guard(lock_);
  written_.clear();
}

std::uint64_t FakeSerial::ElapsedMs() const {
  std::lock_guard guard(lock_);
  return elapsedMs_;
}

bool FakeSerial::PortLineSettings(Handle handle, LineSettings* settings) const {
  std::lock_guard guard(lock_);
  auto it = ports_.find(handle);
  if (it == ports_.end()) return false;
  *settings = it->second.settings;
  return true;
}

bool FakeSerial::PortTimeouts(Handle handle, Timeouts* timeouts) const {
  std::lock_guard guard(lock_);
  auto it = ports_.find(handle);
  if (it == ports_.end()) return false;
  *timeouts = it->second.timeouts;
  return true;
}

bool FakeSerial::PortRts(Handle handle) const {
  std::lock_guard guard(lock_);
  auto it = ports_.find(handle);
  return it != ports_.end() && it->second.rts;
}

bool FakeSerial::IsOpen(Handle handle) const {
  std::lock_guard guard(lock_);
  return ports_.count(handle) != 0;
}

std::size_t FakeSerial::OpenCount() const {
  std::lock_guard guard(lock_);
  return ports_.size();
}

Handle FakeSerial::LastHandle() const {
  std::lock_guard guard(lock_);
  return lastHandle_;
}

// --- Helpers --------------------------------------------------------------

bool FakeSerial::ShouldFail(Op op) {
  FailRule& rule = rules_[static_cast<int>(op)];
  if (!rule.armed) return false;
  if (rule.skip > 0) {
    --rule.skip;
    return false;
  }
  if (!rule.persistent) rule.armed = false;
  return true;
}

void FakeSerial::Record(std::string text) {
  if (recording_) calls_.push_back(std::move(text));
}

FakeSerial::Port* FakeSerial::Find(Handle handle, std::string_view what) {
  auto it = ports_.find(handle);
  if (it == ports_.end()) {
    if (recording_) Record(std::string(what) + " BAD HANDLE");
    return nullptr;
  }
  return &it->second;
}

// --- The table's entry points ---------------------------------------------
//
// Each records its call (unless recording is off), then applies an armed
// failure, then does its work.

bool FakeSerial::DoOpen(const char* name, Handle* handle) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  std::string text = std::string("open ") + name;
  bool held = false;
  for (const auto& [h, port] : f.ports_) held = held || port.name == name;
  if (f.ShouldFail(Op::Open) || held) {
    f.Record(text + " FAILED");
    return false;
  }
  f.Record(std::move(text));
  const Handle h = f.nextHandle_++;
  f.ports_[h] = Port{name, f.initialSettings_, f.initialTimeouts_, false, false};
  f.lastHandle_ = h;
  *handle = h;
  return true;
}

bool FakeSerial::DoClose(Handle handle) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  if (f.Find(handle, "close") == nullptr) return false;
  if (f.ShouldFail(Op::Close)) {
    f.Record("close FAILED");
    return false;
  }
  f.Record("close");
  f.ports_.erase(handle);
  return true;
}

bool FakeSerial::DoGetLineSettings(Handle handle, LineSettings* settings) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  Port* port = f.Find(handle, "getLineSettings");
  if (port == nullptr) return false;
  if (f.ShouldFail(Op::GetLineSettings)) {
    f.Record("getLineSettings FAILED");
    return false;
  }
  f.Record("getLineSettings");
  *settings = port->settings;
  return true;
}

bool FakeSerial::DoSetLineSettings(Handle handle, const LineSettings* settings) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  Port* port = f.Find(handle, "setLineSettings");
  if (port == nullptr) return false;
  if (f.ShouldFail(Op::SetLineSettings)) {
    f.Record("setLineSettings FAILED");
    return false;
  }
  f.Record("setLineSettings");
  port->settings = *settings;
  return true;
}

bool FakeSerial::DoGetTimeouts(Handle handle, Timeouts* timeouts) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  Port* port = f.Find(handle, "getTimeouts");
  if (port == nullptr) return false;
  if (f.ShouldFail(Op::GetTimeouts)) {
    f.Record("getTimeouts FAILED");
    return false;
  }
  f.Record("getTimeouts");
  *timeouts = port->timeouts;
  return true;
}

bool FakeSerial::DoSetTimeouts(Handle handle, const Timeouts* timeouts) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  std::string text = "setTimeouts " + std::to_string(timeouts->readTotalConstant);
  Port* port = f.Find(handle, text);
  if (port == nullptr) return false;
  if (f.ShouldFail(Op::SetTimeouts)) {
    f.Record(text + " FAILED");
    return false;
  }
  f.Record(std::move(text));
  port->timeouts = *timeouts;
  return true;
}

bool FakeSerial::DoSetupQueues(Handle handle, std::uint32_t inSize, std::uint32_t outSize) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  std::string text = "setupQueues " + std::to_string(inSize) + " " + std::to_string(outSize);
  if (f.Find(handle, text) == nullptr) return false;
  if (f.ShouldFail(Op::SetupQueues)) {
    f.Record(text + " FAILED");
    return false;
  }
  f.Record(std::move(text));
  return true;
}

bool FakeSerial::DoRead(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  Port* port = f.Find(handle, "read");
  if (port == nullptr) return false;
  if (f.ShouldFail(Op::Read)) {
    f.Record("read " + std::to_string(count) + " FAILED");
    return false;
  }
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, f.input_.size()));
  std::copy_n(f.input_.begin(), n, static_cast<char*>(buffer));
  f.input_.erase(f.input_.begin(), f.input_.begin() + n);
  *received = n;
  // Fewer bytes than asked for: the read waited its whole time-out.
  if (n < count) f.elapsedMs_ += port->timeouts.readTotalConstant;
  if (f.recording_) f.Record("read " + std::to_string(count) + " -> " + std::to_string(n));
  return true;
}

bool FakeSerial::DoWrite(Handle handle, const void* bytes, std::uint32_t count,
                         std::uint32_t* written) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  const std::string_view all(static_cast<const char*>(bytes), count);
  if (f.Find(handle, "write") == nullptr) return false;
  if (f.ShouldFail(Op::Write)) {
    f.Record("write " + EscapeBytes(all) + " FAILED");
    return false;
  }
  const std::uint32_t n = std::min(count, f.writeLimit_);
  const std::string_view accepted = all.substr(0, n);
  if (f.recording_) f.Record("write " + EscapeBytes(accepted));
  *written = n;
  f.written_.append(accepted);
  if (f.responder_) {
    // A copy, so that the responder may replace itself.
    Responder responder = f.responder_;
    responder(f, accepted);
  }
  return true;
}

bool FakeSerial::DoClearError(Handle handle, QueueStatus* status) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  if (f.Find(handle, "clearError") == nullptr) return false;
  if (f.ShouldFail(Op::ClearError)) {
    f.Record("clearError FAILED");
    return false;
  }
  f.Record("clearError");
  status->inQueue = static_cast<std::uint32_t>(f.input_.size());
  status->outQueue = 0;
  if (!f.inScript_.empty()) {
    status->inQueue = f.inScript_.front();
    f.inScript_.pop_front();
  }
  if (!f.outScript_.empty()) {
    status->outQueue = f.outScript_.front();
    f.outScript_.pop_front();
  }
  return true;
}

bool FakeSerial::DoSetRts(Handle handle, bool raise) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  std::string text = raise ? "rts 1" : "rts 0";
  Port* port = f.Find(handle, text);
  if (port == nullptr) return false;
  if (f.ShouldFail(Op::SetRts)) {
    f.Record(text + " FAILED");
    return false;
  }
  f.Record(std::move(text));
  port->rts = raise;
  return true;
}

bool FakeSerial::DoSetBreak(Handle handle, bool on) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  std::string text = on ? "break 1" : "break 0";
  Port* port = f.Find(handle, text);
  if (port == nullptr) return false;
  if (f.ShouldFail(Op::SetBreak)) {
    f.Record(text + " FAILED");
    return false;
  }
  f.Record(std::move(text));
  port->breakOn = on;
  return true;
}

void FakeSerial::DoSleep(std::uint32_t milliseconds) {
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  f.elapsedMs_ += milliseconds;
  if (f.recording_) f.Record("sleep " + std::to_string(milliseconds));
}

}  // namespace vurev::platform

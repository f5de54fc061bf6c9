// Fault injection in front of a platform table: see fault_ops.h.
#include "platform/fault_ops.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vurev::platform {

namespace {

// The live wrapper; the static entry points in table_ reach it through Active(), so they work only
// between its construction and destruction.
FaultOps* active = nullptr;

// Indexed by static_cast<int>(call) in CallName, so the entries must follow the order of Call;
// "rts" and "break" match the text the record uses for those calls.
constexpr const char* CallNames[CallCount] = {
    "open",        "close", "getLineSettings", "setLineSettings", "getTimeouts", "setTimeouts",
    "setupQueues", "read",  "write",           "clearError",      "rts",         "break",
    "sleep",
};

// Whether a call of this operation names a handle that the check can know.
bool TakesHandle(Call call) { return call != Call::Open && call != Call::Sleep; }

}  // namespace

const char* CallName(Call call) { return CallNames[static_cast<int>(call)]; }

// Returns "?" for a value outside the three named faults.
const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Error:
      return "Error";
    case Fault::Short:
      return "Short";
    case Fault::After:
      return "After";
  }
  return "?";
}

// previous_ is taken from Current() before Install replaces it, so the destructor can restore
// whatever table was in force.
FaultOps::FaultOps(const Ops& below) : below_(below), previous_(&Current()) {
  if (active != nullptr) {
    std::fputs("FaultOps: only one may exist at a time\n", stderr);
    std::abort();
  }
  // Entries are static functions, as the table holds plain function pointers; each finds this
  // instance through Active().
  table_.open = &Open;
  table_.close = &Close;
  table_.getLineSettings = &GetLineSettings;
  table_.setLineSettings = &SetLineSettings;
  table_.getTimeouts = &GetTimeouts;
  table_.setTimeouts = &SetTimeouts;
  table_.setupQueues = &SetupQueues;
  table_.read = &Read;
  table_.write = &Write;
  table_.clearError = &ClearError;
  table_.setRts = &SetRts;
  table_.setBreak = &SetBreak;
  table_.sleepMs = &Sleep;
  // A hint, not a call that can fail: passed straight to the table below.
  table_.expectBytes = below.expectBytes;
  active = this;
  Install(&table_);
}

FaultOps::~FaultOps() {
  // When the previous table was the native one, nullptr is installed so Current() falls back to
  // NativeOps() again.
  Install(previous_ == &NativeOps() ? nullptr : previous_);
  active = nullptr;
}

const Ops& FaultOps::Table() const { return table_; }

FaultOps& FaultOps::Active() { return *active; }

// --- Counts and faults ------------------------------------------------------

std::uint64_t FaultOps::Count(Call call) const {
  std::lock_guard guard(lock_);
  // Every call counts, including those a fault failed before they reached the table below.
  return counts_[static_cast<int>(call)];
}

void FaultOps::ResetCounts() {
  std::lock_guard guard(lock_);
  // Only the counters: rules, the record and injected_ stay as they are.
  std::fill(std::begin(counts_), std::end(counts_), 0);
}

std::uint64_t FaultOps::Injected() const {
  std::lock_guard guard(lock_);
  return injected_;
}

void FaultOps::FailNth(Call call, std::uint64_t n, Fault fault, bool persistent) {
  // Sleep never gets a rule, so sleeps always reach the table below.
  if (call == Call::Sleep) return;
  std::lock_guard guard(lock_);
  // n counts from 1 and is kept as the number of calls to let pass: n 3 keeps a skip of 2, so the
  // third call from now fires; n 0 behaves as 1. Any rule already set for the call is replaced.
  rules_[static_cast<int>(call)] = Rule{true, n > 0 ? n - 1 : 0, fault, persistent};
}

void FaultOps::Heal(Call call) {
  std::lock_guard guard(lock_);
  rules_[static_cast<int>(call)] = Rule{};
}

void FaultOps::HealAll() {
  std::lock_guard guard(lock_);
  // Also lifts a stuck output queue, but leaves the sleep limit, the counts and the record.
  for (Rule& rule : rules_) rule = Rule{};
  stuckOutQueue_ = 0;
}

void FaultOps::StickOutQueue(std::uint32_t bytes) {
  std::lock_guard guard(lock_);
  // Zero means no override; any other value replaces the output count each later clearError
  // reports.
  stuckOutQueue_ = bytes;
}

void FaultOps::LimitSleeps(std::uint32_t milliseconds) {
  std::lock_guard guard(lock_);
  // Every later sleep is clamped to this many milliseconds before it reaches the table below.
  sleepLimit_ = milliseconds;
}

// --- Record -----------------------------------------------------------------

std::vector<std::string> FaultOps::Calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

std::string FaultOps::CallsText() const {
  std::lock_guard guard(lock_);
  std::string text;
  // Each call is followed by '\n', the last one too; no calls gives an empty string.
  for (const std::string& call : calls_) {
    text += call;
    text += '\n';
  }
  return text;
}

std::size_t FaultOps::CountCalls(std::string_view prefix) const {
  std::lock_guard guard(lock_);
  // A prefix match: "set" counts setLineSettings, setTimeouts and setupQueues alike.
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(),
                    [&](const std::string& call) { return call.starts_with(prefix); }));
}

void FaultOps::ClearCalls() {
  std::lock_guard guard(lock_);
  calls_.clear();
}

// Atomic and outside the lock, so it can be flipped while calls run; while off, calls are neither
// recorded nor handle-checked, but still counted and failed.
void FaultOps::SetRecording(bool on) { recording_.store(on, std::memory_order_relaxed); }

void FaultOps::SetHandleCheck(HandleCheck check) {
  std::lock_guard guard(lock_);
  handleCheck_ = std::move(check);
}

// --- One call -----------------------------------------------------------------

FaultOps::Decision FaultOps::Enter(Call call, Handle handle) {
  Decision decision;
  HandleCheck check;
  {
    std::lock_guard guard(lock_);
    const int i = static_cast<int>(call);
    // Counted before the rule is consulted, so failed calls are counted too.
    ++counts_[i];
    Rule& rule = rules_[i];
    if (rule.armed) {
      // An armed rule first lets skip calls pass, then fires; a one-shot rule disarms on firing, a
      // persistent one fires on every later call.
      if (rule.skip > 0) {
        --rule.skip;
      } else {
        decision.fires = true;
        decision.fault = rule.fault;
        if (!rule.persistent) rule.armed = false;
        ++injected_;
      }
    }
    // The check only tells the record what kind of failure a call had.
    if (TakesHandle(call) && handleCheck_ && recording_.load(std::memory_order_relaxed)) {
      // Copied under the lock so it can run after the lock is released.
      check = handleCheck_;
    }
  }
  // Outside the lock: the check may take the lock of the table below, whose
  // own code may call back into this wrapper.
  if (check) decision.knownHandle = check(handle);
  return decision;
}

void FaultOps::Record(const Decision& decision, bool ok, std::string text) {
  std::lock_guard guard(lock_);
  // Only failures get a suffix; successful calls are recorded with their text alone.
  if (!ok) text += decision.knownHandle ? " FAILED" : " BAD HANDLE";
  calls_.push_back(std::move(text));
}

// A call through the wrapper: counted, failed at once, passed on, or passed
// on and then reported as failed, as the armed fault says.  through(below,
// shortened) makes the call on the table below; text(ok) is what the record
// shows, made only while recording.
template <typename Through, typename Text>
bool FaultOps::Pass(Call call, Handle handle, Through through, Text text) {
  const Decision decision = Enter(call, handle);
  bool ok = false;
  // Error fails before the table below is reached and leaves its state untouched; Short passes a
  // flag so the call asks for less; After lets the call happen and then reports failure, so the
  // device changed though the caller sees an error.
  if (decision.fires && decision.fault == Fault::Error) {
    errno = EIO;
  } else {
    ok = through(below_, decision.fires && decision.fault == Fault::Short);
    if (decision.fires && decision.fault == Fault::After) {
      ok = false;
      errno = EIO;
    }
  }
  // The text is built after the call, so it can show results such as the bytes read.
  if (recording_.load(std::memory_order_relaxed)) Record(decision, ok, text(ok));
  return ok;
}

// --- The table's entry points ---------------------------------------------------

bool FaultOps::Open(const char* name, Handle* handle) {
  FaultOps& f = Active();
  // Open names no handle, so 0 is passed and the handle check never runs for it.
  return f.Pass(
      Call::Open, 0, [&](const Ops& below, bool) { return below.open(name, handle); },
      [&](bool) { return std::string("open ") + name; });
}

bool FaultOps::Close(Handle handle) {
  FaultOps& f = Active();
  return f.Pass(
      Call::Close, handle, [&](const Ops& below, bool) { return below.close(handle); },
      [](bool) { return std::string("close"); });
}

bool FaultOps::GetLineSettings(Handle handle, LineSettings* settings) {
  FaultOps& f = Active();
  return f.Pass(
      Call::GetLineSettings, handle,
      [&](const Ops& below, bool) { return below.getLineSettings(handle, settings); },
      [](bool) { return std::string("getLineSettings"); });
}

bool FaultOps::SetLineSettings(Handle handle, const LineSettings* settings) {
  FaultOps& f = Active();
  return f.Pass(
      Call::SetLineSettings, handle,
      [&](const Ops& below, bool) { return below.setLineSettings(handle, settings); },
      [](bool) { return std::string("setLineSettings"); });
}

bool FaultOps::GetTimeouts(Handle handle, Timeouts* timeouts) {
  FaultOps& f = Active();
  return f.Pass(
      Call::GetTimeouts, handle,
      [&](const Ops& below, bool) { return below.getTimeouts(handle, timeouts); },
      [](bool) { return std::string("getTimeouts"); });
}

bool FaultOps::SetTimeouts(Handle handle, const Timeouts* timeouts) {
  FaultOps& f = Active();
  return f.Pass(
      Call::SetTimeouts, handle,
      [&](const Ops& below, bool) { return below.setTimeouts(handle, timeouts); },
      [&](bool) { return "setTimeouts " + std::to_string(timeouts->readTotalConstant); });
}

bool FaultOps::SetupQueues(Handle handle, std::uint32_t inSize, std::uint32_t outSize) {
  FaultOps& f = Active();
  return f.Pass(
      Call::SetupQueues, handle,
      [&](const Ops& below, bool) { return below.setupQueues(handle, inSize, outSize); },
      [&](bool) {
        return "setupQueues " + std::to_string(inSize) + " " + std::to_string(outSize);
      });
}

bool FaultOps::Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
  FaultOps& f = Active();
  *received = 0;
  // received was zeroed first, so an Error fault or a halved count of zero reports nothing
  // received.
  return f.Pass(
      Call::Read, handle,
      [&](const Ops& below, bool shortened) {
        // Short halves the count: 9 becomes 4; 1 becomes 0, and then the table below is not called
        // at all.
        const std::uint32_t asked = shortened ? count / 2 : count;
        if (shortened && asked == 0) return true;  // nothing, as after a time-out
        return below.read(handle, buffer, asked, received);
      },
      [&](bool ok) {
        std::string text = "read " + std::to_string(count);
        // A failed read shows only the count asked for, not what arrived.
        if (ok) text += " -> " + std::to_string(*received);
        return text;
      });
}

bool FaultOps::Write(Handle handle, const void* bytes, std::uint32_t count,
                     std::uint32_t* written) {
  FaultOps& f = Active();
  *written = 0;
  return f.Pass(
      Call::Write, handle,
      [&](const Ops& below, bool shortened) {
        const std::uint32_t offered = shortened ? count / 2 : count;
        if (shortened && offered == 0) return true;  // nothing accepted
        return below.write(handle, bytes, offered, written);
      },
      [&](bool ok) {
        const std::string_view all(static_cast<const char*>(bytes), count);
        // A success shows only the accepted bytes; a failure, including an After fault whose bytes
        // did reach the device, shows every byte offered.
        return "write " + EscapeBytes(ok ? all.substr(0, *written) : all);
      });
}

bool FaultOps::ClearError(Handle handle, QueueStatus* status) {
  FaultOps& f = Active();
  return f.Pass(
      Call::ClearError, handle,
      [&](const Ops& below, bool) {
        if (!below.clearError(handle, status)) return false;
        std::lock_guard guard(f.lock_);
        // Applied after the table below filled the status, so a stuck value wins over the output
        // count the device reports.
        if (f.stuckOutQueue_ != 0) status->outQueue = f.stuckOutQueue_;
        return true;
      },
      [](bool) { return std::string("clearError"); });
}

bool FaultOps::SetRts(Handle handle, bool raise) {
  FaultOps& f = Active();
  return f.Pass(
      Call::SetRts, handle, [&](const Ops& below, bool) { return below.setRts(handle, raise); },
      [&](bool) { return std::string(raise ? "rts 1" : "rts 0"); });
}

bool FaultOps::SetBreak(Handle handle, bool on) {
  FaultOps& f = Active();
  return f.Pass(
      Call::SetBreak, handle, [&](const Ops& below, bool) { return below.setBreak(handle, on); },
      [&](bool) { return std::string(on ? "break 1" : "break 0"); });
}

void FaultOps::Sleep(std::uint32_t milliseconds) {
  FaultOps& f = Active();
  // Counted like any call, but the decision is ignored since Sleep can have no rule.
  f.Enter(Call::Sleep, 0);
  std::uint32_t limit;
  {
    std::lock_guard guard(f.lock_);
    limit = f.sleepLimit_;
  }
  f.below_.sleepMs(std::min(milliseconds, limit));
  if (f.recording_.load(std::memory_order_relaxed)) {
    // Records the requested milliseconds, not the clamped value passed on.
    f.Record(Decision{}, true, "sleep " + std::to_string(milliseconds));
  }
}

}  // namespace vurev::platform

// The scripted serial port: see fake_serial.h.
#include "platform/fake_serial.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vurev::platform {

namespace {

// The one live fake, reached by the static device entry points through Active(); set in the
// constructor body and cleared by the destructor, so device calls are only meaningful while a
// FakeSerial exists.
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

// Every newly opened port gets these unless a test edits InitialTimeouts() first; the values fill
// Timeouts in its field order.
Timeouts UntouchedTimeouts() { return Timeouts{50, 10, 500, 10, 100}; }

}  // namespace

// Members initialise in declaration order, so faults_, declared last, is built after the initial
// settings and installs its table in front of DeviceTable; the one-instance check and active
// follow in the body.
FakeSerial::FakeSerial()
    : initialSettings_(UntouchedSettings()),
      initialTimeouts_(UntouchedTimeouts()),
      faults_(DeviceTable) {
  if (active != nullptr) {
    std::fputs("FakeSerial: only one may exist at a time\n", stderr);
    std::abort();
  }
  active = this;
  // Lets the wrapper label failures: a failed call on a handle IsOpen knows is recorded as FAILED,
  // any other as BAD HANDLE.
  faults_.SetHandleCheck([this](Handle handle) { return IsOpen(handle); });
}

// The wrapper, the last member, goes first and puts the native table back.
FakeSerial::~FakeSerial() { active = nullptr; }

// The wrapper's table, not DeviceTable, so calls made through it are counted, recorded and can be
// failed.
const Ops& FakeSerial::Table() const { return faults_.Table(); }

FaultOps& FakeSerial::Faults() { return faults_; }

FakeSerial& FakeSerial::Active() { return *active; }

// --- Scripting ------------------------------------------------------------

void FakeSerial::QueueInput(std::string_view bytes) {
  std::lock_guard guard(lock_);
  // Bytes are appended, so successive calls queue in order, and every open handle reads from this
  // one queue.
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

// FailNth counts the failing call from 1, so skip is shifted by one: with skip 2, FailNth keeps a
// skip of 2, the next two calls of op pass and the third fails with Fault::Error.
void FakeSerial::Fail(Op op, unsigned skip, bool persistent) {
  faults_.FailNth(op, std::uint64_t{skip} + 1, Fault::Error, persistent);
}

void FakeSerial::Heal(Op op) { faults_.Heal(op); }

void FakeSerial::HealAll() { faults_.HealAll(); }

void FakeSerial::SetWriteLimit(std::uint32_t bytes) {
  std::lock_guard guard(lock_);
  writeLimit_ = bytes;
}

void FakeSerial::ScriptInQueue(std::vector<std::uint32_t> counts) {
  std::lock_guard guard(lock_);
  // Replaces any values left from an earlier script; clearError takes one from the front per call.
  inScript_.assign(counts.begin(), counts.end());
}

void FakeSerial::ScriptOutQueue(std::vector<std::uint32_t> counts) {
  std::lock_guard guard(lock_);
  outScript_.assign(counts.begin(), counts.end());
}

// A reference, so edits take effect at the next open; ports already open keep the copy they got.
LineSettings& FakeSerial::InitialLineSettings() { return initialSettings_; }

Timeouts& FakeSerial::InitialTimeouts() { return initialTimeouts_; }

// --- Inspection -----------------------------------------------------------

std::vector<std::string> FakeSerial::Calls() const { return faults_.Calls(); }

std::string FakeSerial::CallsText() const { return faults_.CallsText(); }

std::size_t FakeSerial::CountCalls(std::string_view prefix) const {
  return faults_.CountCalls(prefix);
}

void FakeSerial::ClearCalls() { faults_.ClearCalls(); }

void FakeSerial::SetRecording(bool on) { faults_.SetRecording(on); }

std::string FakeSerial::Written() const {
  std::lock_guard guard(lock_);
  return written_;
}

void FakeSerial::ClearWritten() {
  std::lock_guard guard(lock_);
  written_.clear();
}

// Virtual time only: the sum of sleeps passed to the device and of the time-outs charged by short
// reads.
std::uint64_t FakeSerial::ElapsedMs() const {
  std::lock_guard guard(lock_);
  return elapsedMs_;
}

// settings is left unchanged when the handle is not open.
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

// Set only by a successful open, so after a close this still names the closed handle.
Handle FakeSerial::LastHandle() const {
  std::lock_guard guard(lock_);
  return lastHandle_;
}

// --- The device ---------------------------------------------------------------
//
// The device only does its work: the wrapper in front of it counts, records
// and fails the calls.

template <typename Work>
bool FakeSerial::OnPort(Handle handle, Work work) {
  // Static because the device table holds plain functions; it finds the fake through Active() and
  // holds its recursive lock while work runs, so work and any responder it calls may reenter the
  // fake's methods.
  FakeSerial& f = Active();
  std::lock_guard guard(f.lock_);
  auto it = f.ports_.find(handle);
  // work is not called for an unknown handle, and the device call then fails.
  return it != f.ports_.end() && work(f, it->second);
}

const Ops FakeSerial::DeviceTable{
    .open =
        [](const char* name, Handle* handle) {
          FakeSerial& f = Active();
          std::lock_guard guard(f.lock_);
          // A linear scan: a name is refused only while a port with exactly that string is open,
          // and becomes free again once that port closes.
          for (const auto& [h, port] : f.ports_) {
            if (port.name == name) return false;  // held: the open is exclusive
          }
          // Handles only count up from 1, so a closed handle is never handed out again and stays
          // invalid.
          const Handle h = f.nextHandle_++;
          // The port takes copies of the current initial settings and time-outs, with RTS and
          // break both off.
          f.ports_[h] = Port{name, f.initialSettings_, f.initialTimeouts_, false, false};
          f.lastHandle_ = h;
          *handle = h;
          return true;
        },
    .close =
        [](Handle handle) {
          // The handle is known to be present here, so the erase removes one entry and the close
          // succeeds.
          return OnPort(handle, [&](FakeSerial& f, Port&) { return f.ports_.erase(handle) == 1; });
        },
    .getLineSettings =
        [](Handle handle, LineSettings* settings) {
          return OnPort(handle, [&](FakeSerial&, Port& port) {
            *settings = port.settings;
            return true;
          });
        },
    .setLineSettings =
        [](Handle handle, const LineSettings* settings) {
          return OnPort(handle, [&](FakeSerial&, Port& port) {
            port.settings = *settings;
            return true;
          });
        },
    .getTimeouts =
        [](Handle handle, Timeouts* timeouts) {
          return OnPort(handle, [&](FakeSerial&, Port& port) {
            *timeouts = port.timeouts;
            return true;
          });
        },
    .setTimeouts =
        [](Handle handle, const Timeouts* timeouts) {
          return OnPort(handle, [&](FakeSerial&, Port& port) {
            port.timeouts = *timeouts;
            return true;
          });
        },
    .setupQueues =
        [](Handle handle, std::uint32_t, std::uint32_t) {
          // Queue sizes are accepted and ignored; the call fails only on a handle that is not
          // open.
          return OnPort(handle, [](FakeSerial&, Port&) { return true; });
        },
    .read =
        [](Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
          return OnPort(handle, [&](FakeSerial& f, Port& port) {
            // Serves min(count, queued): asking for 10 with 4 queued copies those 4, removes them
            // from the front and charges one time-out.
            const auto n =
                static_cast<std::uint32_t>(std::min<std::size_t>(count, f.input_.size()));
            std::copy_n(f.input_.begin(), n, static_cast<char*>(buffer));
            f.input_.erase(f.input_.begin(), f.input_.begin() + n);
            *received = n;
            // Fewer bytes than asked for: the read waited its whole time-out.
            if (n < count) f.elapsedMs_ += port.timeouts.readTotalConstant;
            return true;
          });
        },
    .write =
        [](Handle handle, const void* bytes, std::uint32_t count, std::uint32_t* written) {
          return OnPort(handle, [&](FakeSerial& f, Port&) {
            // Caps what one write accepts: with a limit of 3, writing 8 bytes reports 3 written,
            // keeps those 3 and shows the responder only them.
            const std::uint32_t n = std::min(count, f.writeLimit_);
            *written = n;
            f.written_.append(static_cast<const char*>(bytes), n);
            // Runs under the fake's lock; the recursive mutex lets the responder queue input or
            // change scripts from inside.
            if (f.responder_) {
              // A copy, so that the responder may replace itself.
              Responder responder = f.responder_;
              responder(f, std::string_view(static_cast<const char*>(bytes), n));
            }
            return true;
          });
        },
    .clearError =
        [](Handle handle, QueueStatus* status) {
          return OnPort(handle, [&](FakeSerial& f, Port&) {
            // Defaults first; a scripted value, when one is left, then replaces each count on its
            // own.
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
          });
        },
    .setRts =
        [](Handle handle, bool raise) {
          return OnPort(handle, [&](FakeSerial&, Port& port) {
            port.rts = raise;
            return true;
          });
        },
    .setBreak =
        [](Handle handle, bool on) {
          return OnPort(handle, [&](FakeSerial&, Port& port) {
            port.breakOn = on;
            return true;
          });
        },
    .sleepMs =
        [](std::uint32_t milliseconds) {
          // No real waiting: the milliseconds only advance the virtual clock.
          FakeSerial& f = Active();
          std::lock_guard guard(f.lock_);
          f.elapsedMs_ += milliseconds;
        },
};

}  // namespace vurev::platform

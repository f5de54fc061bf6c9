// A scripted serial port for tests, tools and fuzzers.
//
// FakeSerial installs itself as the platform table for its lifetime (and puts
// back the native table when it goes).  It plays the device and the peer on
// the other end of the line:
//
//   - Input: bytes queued up front with QueueInput(), or produced by a
//     responder that is called with every block written, so that a test can
//     play the PLC (answer "ZZKW1,5L1\r" with its echo and a reply).  All open
//     handles share the one input queue: the fake models a single line.
//   - Reads serve what is queued, up to the count asked for.  A read that
//     finds fewer bytes than it asked for behaves as a time-out: it succeeds
//     with what there was (possibly nothing) and returns at once, also when
//     the port's time-out is 0 (no limit), where a real port would wait.
//   - Time: nothing sleeps in real time.  A virtual clock (ElapsedMs) advances
//     by every sleep and by the read time-out of every read that timed out.
//   - Record: every call is kept, in order, as one line of text:
//       "open COM1"                 "close"
//       "getLineSettings"           "setLineSettings"
//       "getTimeouts"               "setTimeouts 250"    (the read total, ms)
//       "setupQueues 1200 1200"     "clearError"
//       "read 512 -> 276"           (asked -> brought)
//       "write ZZKW1,5L1\r"         (bytes escaped: \r \n \\ \xNN)
//       "rts 1" / "rts 0"           "break 1" / "break 0"
//       "sleep 20"
//     A call that the fake makes fail gets " FAILED" appended; a call on a
//     handle that is not open fails and gets " BAD HANDLE" appended.
//   - Failures: Fail(op, skip, persistent) makes the (skip+1)-th call of op
//     from now on fail, and with persistent every later call too.
//   - Status: clearError reports the bytes still queued as the input count and
//     0 as the output count, unless scripted with ScriptInQueue/ScriptOutQueue
//     (one value taken per clearError call; when a script runs out the
//     default applies again).
//   - Devices: every name opens, once at a time: a second open of a name that
//     is open fails, as a real exclusive open does.  Handles count up from 1.
//     Each open port starts with InitialLineSettings() and InitialTimeouts().
//
// Only one FakeSerial may exist at a time.  Its methods may be called from the
// responder.  It is thread-safe, but it is meant for one port user at a time.
#ifndef VUREV_PLATFORM_FAKE_SERIAL_H
#define VUREV_PLATFORM_FAKE_SERIAL_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vurev::platform {

class FakeSerial {
 public:
  // The operations that can be made to fail (sleep cannot).
  enum class Op {
    Open,
    Close,
    GetLineSettings,
    SetLineSettings,
    GetTimeouts,
    SetTimeouts,
    SetupQueues,
    Read,
    Write,
    ClearError,
    SetRts,
    SetBreak,
  };
  static constexpr int OpCount = 12;

  // Called with each block the system accepted, after it was recorded.
  using Responder = std::function<void(FakeSerial& fake, std::string_view written)>;

  FakeSerial();
  ~FakeSerial();
  FakeSerial(const FakeSerial&) = delete;
  FakeSerial& operator=(const FakeSerial&) = delete;

  // The table the fake installed (also in force through platform::Current()).
  const Ops& Table() const;

  // --- Input -------------------------------------------------------------
  void QueueInput(std::string_view bytes);
  void SetResponder(Responder responder);
  std::size_t PendingInput() const;
  void DropInput();

  // --- Failures ----------------------------------------------------------
  void Fail(Op op, unsigned skip = 0, bool persistent = false);
  void Heal(Op op);
  void HealAll();

  // --- Behaviour ---------------------------------------------------------
  // The most bytes one write accepts (short writes); default: all.
  void SetWriteLimit(std::uint32_t bytes);
  void ScriptInQueue(std::vector<std::uint32_t> counts);
  void ScriptOutQueue(std::vector<std::uint32_t> counts);
  // What a newly opened port reports before anyone configures it.
  LineSettings& InitialLineSettings();
  Timeouts& InitialTimeouts();

  // --- Inspection --------------------------------------------------------
  std::vector<std::string> Calls() const;
  // The calls joined with '\n', for readable assertion messages.
  std::string CallsText() const;
  // How many recorded calls begin with prefix.
  std::size_t CountCalls(std::string_view prefix) const;
  void ClearCalls();
  // Stops (or resumes) recording calls; for fuzzers that run many exchanges.
  void SetRecording(bool on);
  // Every byte accepted by writes, in order.
  std::string Written() const;
  void ClearWritten();
  std::uint64_t ElapsedMs() const;
  // State of an open port; false when the handle is not open.
  bool PortLineSettings(Handle handle, LineSettings* settings) const;
  bool PortTimeouts(Handle handle, Timeouts* timeouts) const;
  bool PortRts(Handle handle) const;
  bool IsOpen(Handle handle) const;
  std::size_t OpenCount() const;
  // The handle the last successful open gave (0 when none).
  Handle LastHandle() const;

 private:
  struct Port {
    std::string name;
    LineSettings settings;
    Timeouts timeouts;
    bool rts = false;
    bool breakOn = false;
  };
  struct FailRule {
    bool armed = false;
    unsigned skip = 0;
    bool persistent = false;
  };

  // Entry points of the table.
  static bool DoOpen(const char* name, Handle* handle);
  static bool DoClose(Handle handle);
  static bool DoGetLineSettings(Handle handle, LineSettings* settings);
  static bool DoSetLineSettings(Handle handle, const LineSettings* settings);
  static bool DoGetTimeouts(Handle handle, Timeouts* timeouts);
  static bool DoSetTimeouts(Handle handle, const Timeouts* timeouts);
  static bool DoSetupQueues(Handle handle, std::uint32_t inSize, std::uint32_t outSize);
  static bool DoRead(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received);
  static bool DoWrite(Handle handle, const void* bytes, std::uint32_t count,
                      std::uint32_t* written);
  static bool DoClearError(Handle handle, QueueStatus* status);
  static bool DoSetRts(Handle handle, bool raise);
  static bool DoSetBreak(Handle handle, bool on);
  static void DoSleep(std::uint32_t milliseconds);

  static FakeSerial& Active();
  bool ShouldFail(Op op);
  void Record(std::string text);
  // Looks up an open port; records the call as failed on a bad handle.
  Port* Find(Handle handle, std::string_view what);

  mutable std::recursive_mutex lock_;
  Ops ops_{};
  std::deque<char> input_;
  Responder responder_;
  FailRule rules_[OpCount];
  std::uint32_t writeLimit_ = UINT32_MAX;
  std::deque<std::uint32_t> inScript_;
  std::deque<std::uint32_t> outScript_;
  LineSettings initialSettings_;
  Timeouts initialTimeouts_;
  std::vector<std::string> calls_;
  bool recording_ = true;
  std::string written_;
  std::uint64_t elapsedMs_ = 0;
  std::map<Handle, Port> ports_;
  Handle nextHandle_ = 1;
  Handle lastHandle_ = 0;
};

// The bytes as the call record shows them: \r, \n, \\ and \xNN escaped.
std::string EscapeBytes(std::string_view bytes);

}  // namespace vurev::platform

#endif  // VUREV_PLATFORM_FAKE_SERIAL_H

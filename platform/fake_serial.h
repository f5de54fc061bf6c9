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
//   - Faults and record: the fake stands behind a FaultOps (Faults()), which
//     counts, records and fails its calls as fault_ops.h describes; a call on
//     a handle that is not open fails and is recorded with " BAD HANDLE".
//     Fail(op, skip, persistent) makes the (skip+1)-th call of op from now on
//     fail without reaching the device, and with persistent every later call
//     too.
//   - Status: clearError reports the bytes still queued as the input count and
//     0 as the output count, unless scripted with ScriptInQueue/ScriptOutQueue
//     (one value taken per clearError call; when a script runs out the
//     default applies again).
//   - Devices: every name opens, once at a time: a second open of a name that
//     is open fails, as a real exclusive open does.  Handles count up from 1.
//     Each open port starts with InitialLineSettings() and InitialTimeouts().
//
// Only one FakeSerial may exist at a time (and no other FaultOps).  Its methods may be called from
// the responder.  It is thread-safe, but it is meant for one port user at a time.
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

#include "platform/fault_ops.h"
#include "platform/platform.h"

namespace vurev::platform {

class FakeSerial {
 public:
  // The operations that can be made to fail (sleep cannot).
  using Op = Call;

  // Called with each block the system accepted (before the write is
  // recorded).
  using Responder = std::function<void(FakeSerial& fake, std::string_view written)>;

  FakeSerial();
  ~FakeSerial();
  FakeSerial(const FakeSerial&) = delete;
  FakeSerial& operator=(const FakeSerial&) = delete;

  // The table the fake installed (also in force through platform::Current()):
  // the fault wrapper's, in front of the device.
  const Ops& Table() const;
  FaultOps& Faults();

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

  // The device's table, behind the wrapper.
  static const Ops DeviceTable;
  static FakeSerial& Active();
  // Runs work(fake, port) on an open port under the lock; false without it.
  template <typename Work>
  static bool OnPort(Handle handle, Work work);

  mutable std::recursive_mutex lock_;
  std::deque<char> input_;
  Responder responder_;
  std::uint32_t writeLimit_ = UINT32_MAX;
  std::deque<std::uint32_t> inScript_;
  std::deque<std::uint32_t> outScript_;
  LineSettings initialSettings_;
  Timeouts initialTimeouts_;
  std::string written_;
  std::uint64_t elapsedMs_ = 0;
  std::map<Handle, Port> ports_;
  Handle nextHandle_ = 1;
  Handle lastHandle_ = 0;
  FaultOps faults_;
};

}  // namespace vurev::platform

#endif  // VUREV_PLATFORM_FAKE_SERIAL_H

// Fault injection in front of any platform table, for tests and tools.
//
// A FaultOps stands in front of another table (the native one, or the
// scripted fake) and installs itself as the table in force for its lifetime;
// the table that was in force before comes back when it goes.  Every call
// passes through to the table below, unless a fault is armed for it:
//
//   - Counts: every call of every operation is counted (Count), sleeps too.
//   - Faults: FailNth(call, n, fault) makes the n-th call of that operation
//     from now on (n = 1: the next one) fail, and with persistent every later
//     one too.  The kinds:
//       Fault::Error   the call fails at once with EIO, without reaching the
//                      table below (a read or write moves no byte, a close
//                      leaves the port open);
//       Fault::Short   a read or write reaches the table below with half its
//                      count, rounded down: a read of one byte then brings
//                      nothing, as a time-out does, a write of one byte takes
//                      none (other operations are not affected);
//       Fault::After   the call reaches the table below and does its work,
//                      then reports failure with EIO: a close() that released
//                      the descriptor yet reports an error, a write that went
//                      out but was reported as failed.
//     Sleeps are counted but cannot fail.
//   - Stuck output: StickOutQueue(bytes) makes every successful status query
//     report that many bytes still waiting to be sent, a queue that never
//     drains (0 lets it drain again).
//   - Short sleeps: LimitSleeps(ms) cuts every sleep to at most ms, so that a
//     long series of exchanges on a real line runs fast; the record and the
//     counts still show the time asked for.
//   - Record: every call is kept, in order, as one line of text:
//       "open COM1"                 "close"
//       "getLineSettings"           "setLineSettings"
//       "getTimeouts"               "setTimeouts 250"    (the read total, ms)
//       "setupQueues 1200 1200"     "clearError"
//       "read 512 -> 276"           (asked -> brought)
//       "write ZZKW1,5L1\r"         (the bytes accepted, with EscapeBytes)
//       "rts 1" / "rts 0"           "break 1" / "break 0"
//       "sleep 20"
//     A call that failed, injected or not, gets " FAILED" appended (a failed
//     write shows all the bytes it was given); a call on a handle that the
//     handle check (SetHandleCheck) does not know gets " BAD HANDLE" instead.
//
// Only one FaultOps may exist at a time: the table's entry points are plain
// functions and reach it through a single pointer.  It is thread-safe; the
// table below is called without its lock held, so a blocking read of one
// port does not hold up calls on another.
#ifndef VUREV_PLATFORM_FAULT_OPS_H
#define VUREV_PLATFORM_FAULT_OPS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/escape.h"  // EscapeBytes, as the record shows bytes
#include "platform/platform.h"

namespace vurev::platform {

// The operations of the table, in its order.
enum class Call : std::uint8_t {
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
  Sleep,
};
constexpr int CallCount = 13;

// "open", "close", "getLineSettings", ... "sleep": the name the record uses.
const char* CallName(Call call);

enum class Fault : std::uint8_t { Error, Short, After };

// "Error", "Short", "After".
const char* FaultName(Fault fault);

class FaultOps {
 public:
  // Tells whether the table below knows a handle (for the record only).
  using HandleCheck = std::function<bool(Handle)>;

  explicit FaultOps(const Ops& below);
  ~FaultOps();
  FaultOps(const FaultOps&) = delete;
  FaultOps& operator=(const FaultOps&) = delete;

  // The table this wrapper installed.
  const Ops& Table() const;

  // --- Counts ------------------------------------------------------------
  std::uint64_t Count(Call call) const;
  void ResetCounts();
  // How many faults have been injected since the wrapper was made.
  std::uint64_t Injected() const;

  // --- Faults ------------------------------------------------------------
  void FailNth(Call call, std::uint64_t n, Fault fault = Fault::Error, bool persistent = false);
  void Heal(Call call);
  void HealAll();
  void StickOutQueue(std::uint32_t bytes);
  void LimitSleeps(std::uint32_t milliseconds);

  // --- Record ------------------------------------------------------------
  std::vector<std::string> Calls() const;
  // The calls joined with '\n', for readable assertion messages.
  std::string CallsText() const;
  // How many recorded calls begin with prefix.
  std::size_t CountCalls(std::string_view prefix) const;
  void ClearCalls();
  // Stops (or resumes) recording calls; for long runs.
  void SetRecording(bool on);
  void SetHandleCheck(HandleCheck check);

 private:
  struct Rule {
    bool armed = false;
    std::uint64_t skip = 0;
    Fault fault = Fault::Error;
    bool persistent = false;
  };
  // What happens to one call: it is counted, and an armed rule may fire.
  struct Decision {
    bool fires = false;
    Fault fault = Fault::Error;
    bool knownHandle = true;
  };

  static FaultOps& Active();
  Decision Enter(Call call, Handle handle);
  void Record(const Decision& decision, bool ok, std::string text);
  template <typename Through, typename Text>
  bool Pass(Call call, Handle handle, Through through, Text text);

  static bool Open(const char* name, Handle* handle);
  static bool Close(Handle handle);
  static bool GetLineSettings(Handle handle, LineSettings* settings);
  static bool SetLineSettings(Handle handle, const LineSettings* settings);
  static bool GetTimeouts(Handle handle, Timeouts* timeouts);
  static bool SetTimeouts(Handle handle, const Timeouts* timeouts);
  static bool SetupQueues(Handle handle, std::uint32_t inSize, std::uint32_t outSize);
  static bool Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received);
  static bool Write(Handle handle, const void* bytes, std::uint32_t count, std::uint32_t* written);
  static bool ClearError(Handle handle, QueueStatus* status);
  static bool SetRts(Handle handle, bool raise);
  static bool SetBreak(Handle handle, bool on);
  static void Sleep(std::uint32_t milliseconds);

  const Ops& below_;
  const Ops* previous_;
  Ops table_{};
  mutable std::mutex lock_;
  std::uint64_t counts_[CallCount] = {};
  Rule rules_[CallCount];
  std::uint64_t injected_ = 0;
  std::uint32_t stuckOutQueue_ = 0;
  std::uint32_t sleepLimit_ = UINT32_MAX;
  std::atomic<bool> recording_{true};
  std::vector<std::string> calls_;
  HandleCheck handleCheck_;
};

}  // namespace vurev::platform

#endif  // VUREV_PLATFORM_FAULT_OPS_H

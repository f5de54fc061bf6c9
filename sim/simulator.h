// A simulated ABB Procontic CS 31 on a pseudo-terminal.
//
// The simulator creates a pseudo-terminal pair, leaves the slave side (a
// device path such as /dev/pts/7, optionally reached through a short symlink)
// for the driver to open as its COM port, and answers on the master side as
// the PLC does: it echoes each command line, sends the reply texts of the
// PLC's ASCII protocol, keeps an operand memory and a run state, and can be
// told to misbehave in scripted ways for the next requests.
//
//   vurev::sim::Simulator sim;                 // default options
//   sim.Set(vurev::sim::Area::KW, 1, 5, 100);  // operand memory
//   sim.Start();                               // pty created, thread serving
//   open(sim.DevicePath(), ...)                // the driver's side
//   sim.QueueFault({vurev::sim::FaultKind::Silence});
//   sim.Stop();
//
// Everything here is thread-safe: the serving thread and the caller share the
// state under a lock.
#ifndef VUREV_SIM_SIMULATOR_H
#define VUREV_SIM_SIMULATOR_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vurev::sim {

using Clock = std::chrono::steady_clock;

// Operand areas of the PLC.  Words: KW (word constants), EW, AW, MW, 16-bit;
// KD (double-word constants), MD, 32-bit.  Bits: E (inputs), A (outputs),
// M (markers), S (step chains).  The constants KW and KD are reached both by
// the "ZZ"/"Y" commands and by the two-step "K" command.
enum class Area : std::uint8_t { KW, EW, AW, MW, KD, MD, E, A, M, S };

// "KW", "EW", ..., "E", "A", "M", "S"; also the driver's class names
// ("WKW", "WMD", "KKW", "KKD", "BE", "BA", ...).  Case-insensitive.
std::optional<Area> AreaFromName(std::string_view name);
const char* AreaName(Area area);
bool IsBitArea(Area area);
bool Is32BitArea(Area area);

// Run-state words the PLC reports after "PROGRAM" in its "PS" reply.
inline constexpr const char* kRunsWord = "RUNS";
inline constexpr const char* kStoppedWord = "STOPPED";
inline constexpr const char* kAbortedWord = "ABORTED";
inline constexpr const char* kBreakpointWord = "BREAKPOINT";
inline constexpr const char* kLaeuftWord = "LAEUFT";
inline constexpr const char* kGestopptWord = "GESTOPPT";
inline constexpr const char* kAbgebrochenWord = "ABGEBROCHEN";

// Error texts the PLC sends.  A line it cannot parse gets its error in place
// of the echo; a well-formed request for an operand it lacks, a value out of
// range or a write to an input gets its error after the echo, in place of the
// reply (for the "K" command in place of the echo).
inline constexpr const char* kSyntaxError = "<ERROR 01 SYNTAX>";
inline constexpr const char* kOperandError = "<ERROR 02 OPERAND>";
inline constexpr const char* kRangeError = "<ERROR 03 RANGE>";
inline constexpr const char* kReadOnlyError = "<ERROR 04 READ ONLY>";
inline constexpr const char* kFaultError = "<ERROR 09 FAULT>";  // scripted

// Ways to misbehave, one per request (see Fault).
enum class FaultKind : std::uint8_t {
  None,             // answer properly (a placeholder in a script)
  Silence,          // no echo and no reply: the line is swallowed
  CorruptEcho,      // the echo has its first character changed
  WrongLengthEcho,  // the echo lacks its last character before the LF
  ErrorEcho,        // an error text in place of the echo (after a bare CR LF)
  ErrorReply,       // a proper echo, then an error text in place of the reply
  NoLineFeed,       // the LF before the final '>' becomes a CR
  WrongLength,      // one blank too many at the start of the reply
  BadSign,          // the first value field starts with '?' instead of its sign
  MissingCr,        // the first value field ends with a blank instead of CR
  Trickle,          // everything sent one byte per `interval`
  EndlessStream,    // a proper echo, then value text without any '>'
  HangUp,           // the pty is closed when the request arrives
};

// Which line of an exchange a fault hits.  The "K" command has a second
// line from the driver (the confirmation CR of a read, the value line of a
// write); FollowUp faults act on the answer to that line, and are dropped
// when the request has none.  Faults that name an echo or a reply act on the
// echo or reply of that line.
enum class Stage : std::uint8_t { Request, FollowUp };

struct Fault {
  FaultKind kind = FaultKind::None;
  Stage stage = Stage::Request;
  // Trickle: the gap before each byte.  HangUp: how long the PLC stays away
  // before it comes back on a new pty (and repoints the symlink); negative
  // means it stays away until Reconnect().
  std::chrono::milliseconds interval{-1};
  // EndlessStream: how many bytes to send; 0 sends until the next input.
  std::size_t count = 4096;
  // ErrorEcho, ErrorReply: the text (kFaultError when empty).
  std::string text;
};

// One operand of the memory the PLC starts with.
struct Preset {
  Area area = Area::KW;
  unsigned group = 0;
  unsigned number = 0;
  std::int32_t value = 0;
};

enum class Direction : std::uint8_t { ToPlc, FromPlc };

// Receives every byte each way, in chunks as they are read or written.
using TraceSink = std::function<void(Direction, std::string_view bytes, Clock::time_point when)>;

struct Options {
  // Pacing: each byte sent is spaced by ten bit times (start, 8 data, stop)
  // at this rate.  0 sends at full speed.
  std::uint32_t baud = 0;
  // Operand numbers per group: numbers run 0 to maxyy - 1, and a block
  // continues in the next group after the last number.
  std::uint16_t maxyy = 16;
  // Highest group the PLC has (any operand beyond it is missing).
  std::uint16_t maxGroup = 999;
  // Largest element count of a block read.
  std::uint16_t maxBlock = 255;
  // Initial run-state word.
  std::string runState = kRunsWord;
  // Initial operand memory (as Set() stores it); unset operands read 0.
  std::vector<Preset> presets;
  // Also make a symlink at this path pointing at the slave device.
  std::string linkPath;
  // Pick a free short symlink path "/tmp/vXXXXX" (11 characters, as the
  // driver's port names allow) when linkPath is empty.
  bool autoLink = false;
  // Trace sinks: a callback, and/or a FILE* written with timestamps and
  // escapes (\r \n \xNN).
  TraceSink trace;
  std::FILE* traceFile = nullptr;
};

struct Statistics {
  std::uint64_t requests = 0;  // command lines received (follow-up lines not counted)
  std::uint64_t replies = 0;   // answers completed up to their final '>'
  std::uint64_t errors = 0;    // error texts sent (scripted ones included)
  std::uint64_t faults = 0;    // scripted faults applied
  std::uint64_t hangUps = 0;   // times the pty was closed
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  // When the last character of the latest completed answer was handed to
  // the line (after its pacing delay).  Default-constructed until then.
  Clock::time_point lastReplyEnd{};
  // When the latest line (a follow-up line included) was complete, and when
  // the last character of the latest answer part that waits for a follow-up
  // line (the first part of a K answer) was handed to the line.
  Clock::time_point lastLineIn{};
  Clock::time_point lastPartEnd{};
};

class Simulator {
 public:
  explicit Simulator(Options options = {});
  ~Simulator();  // stops
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Creates the pty (and symlink) and starts serving.  False with
  // LastError() when the pty or the link cannot be made.
  bool Start();
  // Stops serving, closes the pty and removes the symlink.  Idempotent.
  void Stop();
  bool Running() const;
  std::string LastError() const;

  // The path the driver should open: the symlink when there is one, else
  // the slave device.  PtyPath() is always the slave device ("" when down).
  std::string DevicePath() const;
  std::string PtyPath() const;
  std::string LinkPath() const;

  // Operand memory.  Values of 16-bit areas are kept as signed 16-bit, of
  // bit areas as 0 or 1.  Unset operands read 0.
  std::int32_t Get(Area area, unsigned group, unsigned number) const;
  void Set(Area area, unsigned group, unsigned number, std::int32_t value);
  // Marks an operand as missing (present false) or present again.
  void SetPresent(Area area, unsigned group, unsigned number, bool present);

  std::string RunState() const;
  void SetRunState(std::string word);

  // Fault script: each request takes the next fault from the queue; an empty
  // queue means proper answers.
  void QueueFault(Fault fault);
  void QueueFaults(const std::vector<Fault>& faults);
  void ClearFaults();
  std::size_t PendingFaults() const;

  // Closes the pty now, like a pulled adapter.
  void HangUp();
  // Opens a new pty (after a hang-up) and repoints the symlink; waits until
  // done.  False when not running or the pty cannot be made.
  bool Reconnect();
  // Puts raw bytes on the line now (noise, a late reply).
  void Inject(std::string_view bytes);

  Statistics Stats() const;
  // The last command lines received (up to 1000), CR included.
  std::vector<std::string> ReceivedLines() const;

  void SetTrace(TraceSink sink);

  // Escapes bytes for display: \r \n \t \\ and \xNN for other
  // non-printable bytes.
  static std::string Escape(std::string_view bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vurev::sim

#endif  // VUREV_SIM_SIMULATOR_H

// The simulator's shared state and the serving thread's parts, for the
// files that implement them: pty_link.cpp (the pty and its link),
// line_output.cpp (pacing, writing and the trace), serving.cpp (the serving
// loop and its commands) and simulator.cpp (the public face).
#ifndef VUREV_SIM_SIMULATOR_IMPL_H
#define VUREV_SIM_SIMULATOR_IMPL_H

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "sim/fault_plan.h"
#include "sim/plc.h"
#include "sim/simulator.h"

namespace vurev::sim {

struct Simulator::Impl {
  explicit Impl(Options o) : options(std::move(o)), plc(options) {}

  // Shared state, under `lock`.
  mutable std::mutex lock;
  Options options;
  Plc plc;
  FaultScript faults;
  Statistics stats;
  std::deque<std::string> lines;
  std::string lastError;
  std::string ptyPath;
  std::string linkPath;
  bool linkMade = false;

  // Commands for the serving thread.
  enum class Command { HangUp, Reconnect, Inject };
  struct Pending {
    Command command;
    std::string bytes;
    std::shared_ptr<std::promise<bool>> done;
  };
  std::deque<Pending> commands;

  // Owned by the serving thread once it runs.
  int master = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  std::string input;
  bool reconnectScheduled = false;
  Clock::time_point reconnectAt{};

  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  std::thread thread;
  Clock::time_point started = Clock::now();

  // --- pty and link (pty_link.cpp) ----------------------------------------

  // Opens a new pty pair as the master; the slave's name goes to *name.
  // The name is made public (PtyPath) only once the link points at it.
  bool OpenPty(std::string* name, std::string* error);
  void Publish(const std::string& name);
  // Withdraws the name, then closes the pty.
  void ClosePty();
  // Makes the link the options ask for (a given path or a short one).
  bool MakeLink(const std::string& target, std::string* error);
  void RemoveLink();
  // A new pty after a hang-up, with the link pointed at it.
  bool Reopen();
  void HangUpNow();

  // --- pacing, writing and the trace (line_output.cpp) --------------------

  void Trace(Direction direction, std::string_view bytes);
  void Wake();
  void DrainWake();
  bool CommandsWaiting();
  // Waits until `deadline` or an event.  Returns 0 at the deadline, 1 when
  // the driver sent something (only looked at with watchInput), -1 when the
  // output must end (stop, a command, the pty gone).
  int WaitUntil(Clock::time_point deadline, bool watchInput);
  // Writes all bytes; false when the pty went away or the sim stops.
  bool WriteAll(std::string_view bytes);
  // Books the end of an answer or of its first part, as the segment says.
  void NoteEnd(const Segment& segment);
  // Sends one piece.  False when it ended early.
  bool Emit(const Segment& segment);

  // --- the serving loop (serving.cpp) -------------------------------------

  Plan PlanFor(const std::string& line);
  void HandleLine(const std::string& line);
  void Received(std::string_view bytes);
  void RunCommands();
  void Serve();
  void Post(Pending pending);
};

}  // namespace vurev::sim

#endif  // VUREV_SIM_SIMULATOR_IMPL_H

// The serving thread: waits on the pty and on the wake pipe, cuts what the
// driver sends into lines, answers each line as its plan says, runs the
// commands of other threads (hang-up, reconnect, inject) and brings the PLC
// back after a timed hang-up.
#include <poll.h>
#include <unistd.h>

#include "sim/simulator_impl.h"

namespace vurev::sim {

namespace {

constexpr std::size_t kMaxLine = 1024;    // input beyond this without a CR is dropped
constexpr std::size_t kKeptLines = 1000;  // history of received lines
constexpr int kAbsentPollMs = 10;         // re-check interval while no one has the slave open

}  // namespace

// Works out what to send for one line, under the lock.
Plan Simulator::Impl::PlanFor(const std::string& line) {
  std::lock_guard<std::mutex> guard(lock);
  const bool followUp = plc.IsFollowUp(line);
  stats.lastLineIn = Clock::now();
  if (!followUp) {
    ++stats.requests;
    lines.push_back(line);
    if (lines.size() > kKeptLines) lines.pop_front();
  }
  const Fault fault = faults.Take(followUp);
  return PlanAnswer(plc, fault, line, PaceGap(options.baud), &stats);
}

// Answers one line; the output is sent without holding the lock.
void Simulator::Impl::HandleLine(const std::string& line) {
  const Plan plan = PlanFor(line);
  if (plan.hangUp) {
    HangUpNow();
    if (plan.comeBack.count() >= 0) {
      reconnectScheduled = true;
      reconnectAt = Clock::now() + plan.comeBack;
    }
    return;
  }
  for (const Segment& segment : plan.out) {
    if (!Emit(segment)) return;
  }
}

void Simulator::Impl::Received(std::string_view bytes) {
  Trace(Direction::ToPlc, bytes);
  for (char c : bytes) {
    if (master < 0) return;  // hung up on an earlier line
    if (c == '\n' && input.empty()) continue;
    input += c;
    if (c == '\r') {
      const std::string line = std::move(input);
      input.clear();
      HandleLine(line);
    } else if (input.size() > kMaxLine) {
      input.clear();
    }
  }
}

void Simulator::Impl::RunCommands() {
  for (;;) {
    Pending pending;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (commands.empty()) return;
      pending = std::move(commands.front());
      commands.pop_front();
    }
    bool ok = true;
    switch (pending.command) {
      case Command::HangUp:
        if (master >= 0) HangUpNow();
        reconnectScheduled = false;
        break;
      case Command::Reconnect:
        reconnectScheduled = false;
        ok = Reopen();
        break;
      case Command::Inject:
        if (master >= 0) {
          Trace(Direction::FromPlc, pending.bytes);
          ok = WriteAll(pending.bytes);
        }
        break;
    }
    if (pending.done) pending.done->set_value(ok);
  }
}

void Simulator::Impl::Serve() {
  char buffer[512];
  while (!stopping.load()) {
    RunCommands();
    if (master < 0) {
      int timeout = -1;
      if (reconnectScheduled) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(reconnectAt - Clock::now());
        timeout = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
      }
      pollfd wake{wakeRead, POLLIN, 0};
      ::poll(&wake, 1, timeout);
      DrainWake();
      if (reconnectScheduled && Clock::now() >= reconnectAt && !stopping.load()) {
        reconnectScheduled = false;
        Reopen();
      }
      continue;
    }
    pollfd fds[2] = {{wakeRead, POLLIN, 0}, {master, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0) continue;
    if (fds[0].revents != 0) DrainWake();
    if ((fds[1].revents & POLLIN) != 0) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        Received(std::string_view(buffer, static_cast<std::size_t>(n)));
        continue;
      }
    }
    if ((fds[1].revents & (POLLHUP | POLLERR)) != 0 || ((fds[1].revents & POLLIN) != 0)) {
      // No one has the slave open (or it was just closed): look again
      // shortly, and keep any partial line from counting.
      input.clear();
      pollfd wake{wakeRead, POLLIN, 0};
      ::poll(&wake, 1, kAbsentPollMs);
      DrainWake();
    }
  }
}

void Simulator::Impl::Post(Pending pending) {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (stopping.load()) {
      // Too late for the serving thread; Stop() answers what it finds.
      if (pending.done) pending.done->set_value(false);
      return;
    }
    commands.push_back(std::move(pending));
  }
  Wake();
}

}  // namespace vurev::sim

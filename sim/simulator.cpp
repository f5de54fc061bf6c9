#include "sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "sim/plc.h"

namespace vurev::sim {

namespace {

constexpr std::size_t kMaxLine = 1024;    // input beyond this without a CR is dropped
constexpr std::size_t kKeptLines = 1000;  // history of received lines
constexpr int kAbsentPollMs = 10;         // re-check interval while no one has the slave open

// One piece of output: bytes sent in a row with the same spacing.
struct Segment {
  std::string bytes;
  std::chrono::nanoseconds gap{0};  // before each byte; 0 writes the piece at once
  bool perByteTrace = false;
  bool stopOnInput = false;  // a fault's output ends when the driver sends again
  bool endless = false;      // EndlessStream with count 0: repeat until input
  bool final = false;        // the answer is complete after this piece
};

std::string FormatTrace(Direction direction, std::string_view bytes, double seconds) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%12.6f %s ", seconds,
                direction == Direction::ToPlc ? "PLC<" : "PLC>");
  return stamp + Simulator::Escape(bytes) + "\n";
}

}  // namespace

struct Simulator::Impl {
  explicit Impl(Options o) : options(std::move(o)), plc(options) {}

  // Shared state, under `lock`.
  mutable std::mutex lock;
  Options options;
  Plc plc;
  std::deque<Fault> faults;
  Fault followUpFault;  // a FollowUp fault waiting for its line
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

  // --- pty and link -------------------------------------------------------

  // Opens a new pty pair; the slave's name goes to *name.  The name is made
  // public (PtyPath) only once the link points at it.
  bool OpenPty(std::string* name, std::string* error) {
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *error = std::string("posix_openpt: ") + std::strerror(errno);
      return false;
    }
    char slaveName[128];
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, slaveName, sizeof slaveName) != 0) {
      *error = std::string("pty set-up: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // Raw mode on the slave side, so that nothing the PLC sends is echoed
    // back or translated before the driver sets its own line settings.
    int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
      *error = std::string("open slave: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
      cfmakeraw(&tio);
      tio.c_cflag |= CLOCAL | CREAD;
      tcsetattr(slave, TCSANOW, &tio);
    }
    ::close(slave);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    master = fd;
    input.clear();
    *name = slaveName;
    return true;
  }

  void Publish(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock);
    ptyPath = name;
  }

  // The name is withdrawn before the pty closes, so that whoever sees the
  // hang-up no longer finds the old name.
  void ClosePty() {
    {
      std::lock_guard<std::mutex> guard(lock);
      plc.Abandon();
      ptyPath.clear();
    }
    if (master >= 0) ::close(master);
    master = -1;
    input.clear();
  }

  // Points the link at the current slave, replacing what was there.
  bool PointLink(const std::string& path, const std::string& target, std::string* error) {
    const std::string temp = path + ".new" + std::to_string(getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
      *error = "symlink " + path + ": " + std::strerror(errno);
      ::unlink(temp.c_str());
      return false;
    }
    return true;
  }

  bool MakeLink(const std::string& target, std::string* error) {
    std::string path;
    {
      std::lock_guard<std::mutex> guard(lock);
      path = options.linkPath;
    }
    if (!path.empty()) {
      if (!PointLink(path, target, error)) return false;
    } else if (options.autoLink) {
      // "/tmp/v" and five characters: short enough for the driver's 11.
      static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
      std::mt19937 random(static_cast<unsigned>(getpid()) ^
                          static_cast<unsigned>(Clock::now().time_since_epoch().count()));
      bool made = false;
      for (int attempt = 0; attempt < 200 && !made; ++attempt) {
        path = "/tmp/v";
        for (int i = 0; i < 5; ++i) path += kChars[random() % 36];
        made = ::symlink(target.c_str(), path.c_str()) == 0;
        if (!made && errno != EEXIST) break;
      }
      if (!made) {
        *error = std::string("no free short link in /tmp: ") + std::strerror(errno);
        return false;
      }
    } else {
      return true;
    }
    std::lock_guard<std::mutex> guard(lock);
    linkPath = path;
    linkMade = true;
    return true;
  }

  void RemoveLink() {
    std::lock_guard<std::mutex> guard(lock);
    if (linkMade) ::unlink(linkPath.c_str());
    linkMade = false;
  }

  bool Reopen() {
    std::string error;
    std::string target;
    if (master >= 0) ClosePty();
    if (!OpenPty(&target, &error)) {
      std::lock_guard<std::mutex> guard(lock);
      lastError = error;
      return false;
    }
    std::string path;
    bool link = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      link = linkMade;
      path = linkPath;
    }
    const bool linked = !link || PointLink(path, target, &error);
    Publish(target);
    if (!linked) {
      std::lock_guard<std::mutex> guard(lock);
      lastError = error;
    }
    return linked;
  }

  void HangUpNow() {
    ClosePty();
    std::lock_guard<std::mutex> guard(lock);
    ++stats.hangUps;
  }

  // --- tracing ------------------------------------------------------------

  void Trace(Direction direction, std::string_view bytes) {
    if (bytes.empty()) return;
    const Clock::time_point now = Clock::now();
    TraceSink sink;
    std::FILE* file = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock);
      sink = options.trace;
      file = options.traceFile;
      (direction == Direction::ToPlc ? stats.bytesIn : stats.bytesOut) += bytes.size();
    }
    if (sink) sink(direction, bytes, now);
    if (file != nullptr) {
      const double seconds = std::chrono::duration<double>(now - started).count();
      const std::string line = FormatTrace(direction, bytes, seconds);
      std::fputs(line.c_str(), file);
      std::fflush(file);
    }
  }

  // --- waiting and writing ------------------------------------------------

  void Wake() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1);
  }

  void DrainWake() {
    char buffer[64];
    while (::read(wakeRead, buffer, sizeof buffer) > 0) {
    }
  }

  bool CommandsWaiting() {
    std::lock_guard<std::mutex> guard(lock);
    return !commands.empty();
  }

  // Waits until `deadline` or an event.  Returns 0 at the deadline, 1 when
  // the driver sent something (only looked at with watchInput), -1 when the
  // output must end (stop, a command, the pty gone).
  int WaitUntil(Clock::time_point deadline, bool watchInput) {
    for (;;) {
      if (stopping.load() || master < 0) return -1;
      // The exact time left: pacing gaps are about a millisecond, and a
      // timeout rounded to whole milliseconds would turn the wait into a spin.
      const auto left =
          std::max(std::chrono::nanoseconds(0),
                   std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()));
      const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                             static_cast<long>(left.count() % 1'000'000'000)};
      pollfd fds[2] = {{wakeRead, POLLIN, 0}, {master, POLLIN, 0}};
      const int r = ::ppoll(fds, watchInput ? 2 : 1, &timeout, nullptr);
      if (r < 0 && errno == EINTR) continue;
      if (fds[0].revents != 0) {
        DrainWake();
        if (stopping.load() || CommandsWaiting()) return -1;
      }
      if (watchInput && (fds[1].revents & POLLIN) != 0) return 1;
      if (Clock::now() >= deadline) return 0;
      if (watchInput && (fds[1].revents & POLLHUP) != 0) {
        // No one has the slave open: nothing can arrive, sleep on.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  // Writes all bytes; false when the pty went away or the sim stops.
  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      if (stopping.load() || master < 0) return false;
      const ssize_t n = ::write(master, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd fds[2] = {{wakeRead, POLLIN, 0}, {master, POLLOUT, 0}};
      ::poll(fds, 2, 50);
      if (fds[0].revents != 0) {
        DrainWake();
        if (stopping.load() || CommandsWaiting()) return false;
      }
    }
    return true;
  }

  void CountReply() {
    std::lock_guard<std::mutex> guard(lock);
    ++stats.replies;
    stats.lastReplyEnd = Clock::now();
  }

  // Sends one piece.  False when it ended early.  For the piece that
  // completes an answer, the statistics are updated right before its last
  // byte goes out, so that whoever has read that byte finds them counted.
  bool Emit(const Segment& segment) {
    const std::string_view bytes = segment.bytes;
    if (segment.gap.count() == 0) {
      Trace(Direction::FromPlc, bytes);
      if (!segment.final || bytes.empty()) return WriteAll(bytes);
      if (!WriteAll(bytes.substr(0, bytes.size() - 1))) return false;
      CountReply();
      return WriteAll(bytes.substr(bytes.size() - 1));
    }
    if (!segment.perByteTrace) Trace(Direction::FromPlc, bytes);
    Clock::time_point next = Clock::now();
    std::size_t i = 0;
    while (i < bytes.size()) {
      next += segment.gap;
      const int woke = WaitUntil(next, segment.stopOnInput);
      if (woke != 0) return false;
      const std::string_view byte = bytes.substr(i, 1);
      if (segment.perByteTrace) Trace(Direction::FromPlc, byte);
      if (segment.final && i + 1 == bytes.size()) CountReply();
      if (!WriteAll(byte)) return false;
      ++i;
      if (segment.endless && i == bytes.size()) i = 0;
    }
    return true;
  }

  // --- requests -----------------------------------------------------------

  std::chrono::nanoseconds PaceGap() const {
    if (options.baud == 0) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(10'000'000'000LL / options.baud);
  }

  struct Plan {
    std::vector<Segment> out;
    bool hangUp = false;
    std::chrono::milliseconds comeBack{-1};
  };

  // Works out what to send for one line, under the lock.
  Plan PlanFor(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    const bool followUp = plc.IsFollowUp(line);
    Fault fault;
    if (followUp) {
      fault = followUpFault;
      followUpFault = Fault{};
    } else {
      ++stats.requests;
      lines.push_back(line);
      if (lines.size() > kKeptLines) lines.pop_front();
      followUpFault = Fault{};
      if (!faults.empty()) {
        fault = faults.front();
        faults.pop_front();
      }
      if (fault.stage == Stage::FollowUp) {
        followUpFault = fault;
        fault = Fault{};
      }
    }
    if (fault.kind != FaultKind::None) ++stats.faults;

    const std::chrono::nanoseconds pace = PaceGap();
    Plan plan;
    std::vector<Segment>& out = plan.out;
    const std::string errorText = fault.text.empty() ? kFaultError : fault.text;
    vurev::sim::Answer answer;
    switch (fault.kind) {
      case FaultKind::Silence:
        plc.Abandon();
        return plan;
      case FaultKind::HangUp:
        plc.Abandon();
        plan.hangUp = true;
        plan.comeBack = fault.interval;
        return plan;
      case FaultKind::ErrorEcho:
        plc.Abandon();
        answer = ErrorAnswer(line, errorText, true);
        break;
      case FaultKind::ErrorReply:
        plc.Abandon();
        answer = ErrorAnswer(line, errorText, false);
        break;
      case FaultKind::EndlessStream: {
        plc.Abandon();
        out.push_back({Plc::EchoOf(line), pace, false, false, false, false});
        Segment stream;
        const std::string pattern = "+00000\r";
        if (fault.count == 0) {
          stream.bytes = pattern;
          stream.endless = true;
          stream.gap = pace.count() != 0 ? pace : std::chrono::microseconds(500);
        } else {
          while (stream.bytes.size() < fault.count) stream.bytes += pattern;
          stream.bytes.resize(fault.count);
          stream.gap = pace;
        }
        stream.stopOnInput = true;
        out.push_back(stream);
        return plan;
      }
      default:
        answer = plc.Handle(line);
        if (answer.awaitFollowUp) {
          Distort(answer, fault.kind);
          plc.SetPendingTail(answer.tail);
        } else {
          Distort(answer, fault.kind);
        }
        break;
    }
    if (answer.error) ++stats.errors;

    Segment echo{answer.echo, pace, false, false, false, false};
    Segment reply{answer.reply, pace, false, false, false, !answer.awaitFollowUp};
    if (fault.kind == FaultKind::Trickle) {
      const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(
          fault.interval.count() > 0 ? fault.interval : std::chrono::milliseconds(50));
      for (Segment* s : {&echo, &reply}) {
        s->gap = gap;
        s->perByteTrace = true;
        s->stopOnInput = true;
      }
    }
    if (!echo.bytes.empty()) out.push_back(echo);
    out.push_back(reply);
    return plan;
  }

  // Answers one line; the output is sent without holding the lock.
  void HandleLine(const std::string& line) {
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

  void Received(std::string_view bytes) {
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

  // --- the serving thread -------------------------------------------------

  void RunCommands() {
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

  void Serve() {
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

  void Post(Pending pending) {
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
};

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start() {
  Impl& s = *impl_;
  if (s.running.load()) return true;
  std::string error;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::lock_guard<std::mutex> guard(s.lock);
    s.lastError = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  s.wakeRead = pipeFds[0];
  s.wakeWrite = pipeFds[1];
  std::string name;
  if (!s.OpenPty(&name, &error) || !s.MakeLink(name, &error)) {
    s.ClosePty();
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
    s.wakeRead = s.wakeWrite = -1;
    std::lock_guard<std::mutex> guard(s.lock);
    s.lastError = error;
    return false;
  }
  s.Publish(name);
  s.started = Clock::now();
  s.stopping.store(false);
  s.running.store(true);
  s.thread = std::thread([&s] { s.Serve(); });
  return true;
}

void Simulator::Stop() {
  Impl& s = *impl_;
  if (!s.running.load()) return;
  s.stopping.store(true);
  s.Wake();
  if (s.thread.joinable()) s.thread.join();
  // Commands still queued get their answer.
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto& pending : s.commands) {
      if (pending.done) pending.done->set_value(false);
    }
    s.commands.clear();
  }
  s.ClosePty();
  s.RemoveLink();
  ::close(s.wakeRead);
  ::close(s.wakeWrite);
  s.wakeRead = s.wakeWrite = -1;
  s.running.store(false);
}

bool Simulator::Running() const { return impl_->running.load(); }

std::string Simulator::LastError() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->lastError;
}

std::string Simulator::DevicePath() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->linkMade ? impl_->linkPath : impl_->ptyPath;
}

std::string Simulator::PtyPath() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->ptyPath;
}

std::string Simulator::LinkPath() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->linkMade ? impl_->linkPath : std::string();
}

std::int32_t Simulator::Get(Area area, unsigned group, unsigned number) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->plc.Get(area, group, number);
}

void Simulator::Set(Area area, unsigned group, unsigned number, std::int32_t value) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->plc.Set(area, group, number, value);
}

void Simulator::SetPresent(Area area, unsigned group, unsigned number, bool present) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->plc.SetPresent(area, group, number, present);
}

std::string Simulator::RunState() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->plc.RunState();
}

void Simulator::SetRunState(std::string word) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->plc.SetRunState(std::move(word));
}

void Simulator::QueueFault(Fault fault) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->faults.push_back(std::move(fault));
}

void Simulator::QueueFaults(const std::vector<Fault>& faults) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  for (const Fault& fault : faults) impl_->faults.push_back(fault);
}

void Simulator::ClearFaults() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->faults.clear();
  impl_->followUpFault = Fault{};
}

std::size_t Simulator::PendingFaults() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->faults.size();
}

void Simulator::HangUp() {
  if (!Running()) return;
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  impl_->Post({Impl::Command::HangUp, {}, done});
  result.wait();
}

bool Simulator::Reconnect() {
  if (!Running()) return false;
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  impl_->Post({Impl::Command::Reconnect, {}, done});
  return result.get();
}

void Simulator::Inject(std::string_view bytes) {
  if (!Running()) return;
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  impl_->Post({Impl::Command::Inject, std::string(bytes), done});
  result.wait();
}

Statistics Simulator::Stats() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->stats;
}

std::vector<std::string> Simulator::ReceivedLines() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return {impl_->lines.begin(), impl_->lines.end()};
}

void Simulator::SetTrace(TraceSink sink) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->options.trace = std::move(sink);
}

std::string Simulator::Escape(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += static_cast<char>(c);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        }
    }
  }
  return out;
}

}  // namespace vurev::sim

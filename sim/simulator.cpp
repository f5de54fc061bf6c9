// The simulator's public face: start and stop, the operand memory, the
// fault script and the commands that other threads hand the serving thread.
#include "sim/simulator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bytes/escape.h"
#include "sim/simulator_impl.h"

namespace vurev::sim {

// All state lives in Impl, so the serving thread and the public calls share one object through
// impl_.
Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Stop joins the serving thread before impl_ is destroyed, since the thread holds a reference to
// it.
Simulator::~Simulator() { Stop(); }

bool Simulator::Start() {
  Impl& s = *impl_;
  if (s.running.load()) return true;
  std::string error;
  int pipeFds[2];
  // The wake pipe lets other threads interrupt Serve's poll; non-blocking so writing and draining
  // it never block.
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::lock_guard<std::mutex> guard(s.lock);
    s.lastError = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  s.wakeRead = pipeFds[0];
  s.wakeWrite = pipeFds[1];
  std::string name;
  // The link needs the slave name, so the pty comes first; on either failure the pty and pipe are
  // undone and Start can be called again.
  if (!s.OpenPty(&name, &error) || !s.MakeLink(name, &error)) {
    s.ClosePty();
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
    s.wakeRead = s.wakeWrite = -1;
    std::lock_guard<std::mutex> guard(s.lock);
    s.lastError = error;
    return false;
  }
  // Published before the thread starts, so DevicePath has a name as soon as Start returns.
  s.Publish(name);
  s.started = Clock::now();
  // stopping is reset first because Serve loops only while it is false.
  s.stopping.store(false);
  s.running.store(true);
  s.thread = std::thread([&s] { s.Serve(); });
  return true;
}

void Simulator::Stop() {
  Impl& s = *impl_;
  if (!s.running.load()) return;
  // Wake makes Serve's blocking poll return so the loop sees stopping and ends before the join.
  s.stopping.store(true);
  s.Wake();
  if (s.thread.joinable()) s.thread.join();
  // Commands still queued get their answer.
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // Callers of HangUp, Reconnect and Inject wait on these promises; answering false keeps them
    // from waiting forever.
    for (auto& pending : s.commands) {
      if (pending.done) pending.done->set_value(false);
    }
    s.commands.clear();
  }
  // The pty goes before the link, so ptyPath is cleared before the link stops resolving; the pipe
  // closes last, once nothing polls it.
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
  // The link is preferred because it keeps its name across hang-ups, while ptyPath changes on each
  // Reopen.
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
  impl_->faults.Push(std::move(fault));
}

void Simulator::QueueFaults(const std::vector<Fault>& faults) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  for (const Fault& fault : faults) impl_->faults.Push(fault);
}

void Simulator::ClearFaults() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->faults.Clear();
}

std::size_t Simulator::PendingFaults() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->faults.Pending();
}

void Simulator::HangUp() {
  if (!Running()) return;
  // The promise is shared between this caller and the queued command; the serving thread, Post or
  // Stop sets it, so wait always returns.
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
  // The result is Reopen's, or false when the command arrived too late to run.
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
  // Replaced under the lock, the same lock under which MakeLink reads options.
  impl_->options.trace = std::move(sink);
}

std::string Simulator::Escape(std::string_view bytes) { return EscapeBytes(bytes); }

}  // namespace vurev::sim

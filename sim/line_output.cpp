// The serving thread's output: bytes paced as on a real line, written to
// the pty without blocking the thread against a stop or a command, and
// every byte each way handed to the trace.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "bytes/escape.h"
#include "sim/simulator_impl.h"

namespace vurev::sim {

namespace {

std::string FormatTrace(Direction direction, std::string_view bytes, double seconds) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%12.6f %s ", seconds,
                direction == Direction::ToPlc ? "PLC<" : "PLC>");
  return stamp + EscapeBytes(bytes) + "\n";
}

}  // namespace

void Simulator::Impl::Trace(Direction direction, std::string_view bytes) {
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

void Simulator::Impl::Wake() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1);
}

void Simulator::Impl::DrainWake() {
  char buffer[64];
  while (::read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

bool Simulator::Impl::CommandsWaiting() {
  std::lock_guard<std::mutex> guard(lock);
  return !commands.empty();
}

int Simulator::Impl::WaitUntil(Clock::time_point deadline, bool watchInput) {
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

bool Simulator::Impl::WriteAll(std::string_view bytes) {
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

void Simulator::Impl::NoteEnd(const Segment& segment) {
  if (!segment.final && !segment.partEnd) return;
  std::lock_guard<std::mutex> guard(lock);
  if (segment.final) {
    ++stats.replies;
    stats.lastReplyEnd = Clock::now();
  }
  if (segment.partEnd) stats.lastPartEnd = Clock::now();
}

// For the piece that completes an answer (or its first part), the statistics
// are updated right before its last byte goes out, so that whoever has read
// that byte finds them counted.
bool Simulator::Impl::Emit(const Segment& segment) {
  const std::string_view bytes = segment.bytes;
  if (segment.gap.count() == 0) {
    Trace(Direction::FromPlc, bytes);
    if ((!segment.final && !segment.partEnd) || bytes.empty()) return WriteAll(bytes);
    if (!WriteAll(bytes.substr(0, bytes.size() - 1))) return false;
    NoteEnd(segment);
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
    if (i + 1 == bytes.size()) NoteEnd(segment);
    if (!WriteAll(byte)) return false;
    ++i;
    if (segment.endless && i == bytes.size()) i = 0;
  }
  return true;
}

}  // namespace vurev::sim

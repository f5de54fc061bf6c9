/*
 * Drives the test side of the simulator's pseudo-terminal through one descriptor, fd_, which stays
 * -1 when the open fails. Send writes until every byte is taken, Read gathers an exact count under
 * one deadline, ReadQuiet gathers until the line goes silent, and HungUp watches for the other end
 * closing.
 */
#include "line_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace vurev::test {

using Clock = std::chrono::steady_clock;

// O_NOCTTY keeps the device from becoming the test process's controlling terminal; cfmakeraw turns
// off echo, line buffering and CR/LF translation so bytes arrive as sent.
LineClient::LineClient(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return;
  termios tio{};
  tcgetattr(fd_, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd_, TCSANOW, &tio);
}

LineClient::~LineClient() {
  if (fd_ >= 0) ::close(fd_);
}

void LineClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The deadline is fixed once, so the timeout bounds the whole read, and each read asks only for
// what is still missing, leaving later bytes for the next call.
std::string LineClient::Read(std::size_t count, std::chrono::milliseconds timeout) {
  std::string out;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (out.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd fds{fd_, POLLIN, 0};
    if (::poll(&fds, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const std::size_t want = std::min(sizeof buffer, count - out.size());
    const ssize_t n = ::read(fd_, buffer, want);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string LineClient::ReadQuiet(std::chrono::milliseconds quiet) {
  std::string out;
  for (;;) {
    pollfd fds{fd_, POLLIN, 0};
    // Each arrival restarts the quiet window, so a steady stream keeps this loop reading.
    if (::poll(&fds, 1, static_cast<int>(quiet.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Polls in 50 ms slices; arriving data is read one byte at a time and discarded, and end of file,
// a read error, POLLHUP or POLLERR counts as hung up.
bool LineClient::HungUp(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd fds{fd_, POLLIN, 0};
    if (::poll(&fds, 1, 50) < 0) return true;
    if (fds.revents & (POLLHUP | POLLERR)) return true;
    if (fds.revents & POLLIN) {
      char byte;
      if (::read(fd_, &byte, 1) <= 0) return true;
    }
  }
  return false;
}

}  // namespace vurev::test

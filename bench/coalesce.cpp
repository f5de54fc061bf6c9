/*
 * Builds a copy of the native platform table whose write stamps the port's time of last write and
 * whose read, when no received character is known to be waiting, first sleeps for a window, so
 * that a slow reply arrives in batches. State is kept per port in a fixed array indexed by handle
 * modulo 256, so two handles 256 apart share one slot.
 */
#include "bench/coalesce.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vurev::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MaxPorts = 256;
constexpr auto MinWindow = std::chrono::microseconds(200);
Clock::duration maxWindow = std::chrono::milliseconds(10);
int windowDivisor = 100;  // the window is 1% of the time since the write

// What the wrapper knows of one port.  Each port is used by one thread at a
// time, as the driver uses it.
struct PortState {
  Clock::time_point lastWrite{};
  std::uint32_t knownWaiting = 0;  // received and unread, as last counted
};

PortState ports[MaxPorts];

PortState& StateOf(platform::Handle handle) { return ports[handle % MaxPorts]; }

std::uint32_t Waiting(platform::Handle handle) {
  platform::QueueStatus status;
  // A failed queue query counts as nothing waiting.
  return platform::NativeOps().clearError(handle, &status) ? status.inQueue : 0;
}

bool Read(platform::Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
  const platform::Ops& native = platform::NativeOps();
  PortState& state = StateOf(handle);
  if (state.knownWaiting == 0) {
    state.knownWaiting = Waiting(handle);
    if (state.knownWaiting == 0) {
      const auto sinceWrite = Clock::now() - state.lastWrite;
      // With divisor 100: 50 ms since the write gives a 500 µs sleep; 5 ms gives 50 µs, under the
      // minimum, so no sleep; 2 s gives 20 ms, cut to the 10 ms cap.
      const auto window = std::min<Clock::duration>(maxWindow, sinceWrite / windowDivisor);
      if (window >= MinWindow) {
        std::this_thread::sleep_for(window);
        state.knownWaiting = Waiting(handle);
      }
    }
  }
  const bool ok = native.read(handle, buffer, count, received);
  // Subtracting what was read, clamped at zero, lets later reads skip the queue query while
  // characters are still known to be waiting.
  state.knownWaiting = state.knownWaiting > *received ? state.knownWaiting - *received : 0;
  return ok;
}

bool Write(platform::Handle handle, const void* bytes, std::uint32_t count,
           std::uint32_t* written) {
  PortState& state = StateOf(handle);
  state.lastWrite = Clock::now();
  return platform::NativeOps().write(handle, bytes, count, written);
}

platform::Ops Make() {
  platform::Ops ops = platform::NativeOps();
  ops.read = Read;
  ops.write = Write;
  return ops;
}

}  // namespace

const platform::Ops& CoalescingOps(int divisor, int capMs) {
  windowDivisor = divisor > 0 ? divisor : 100;
  maxWindow = std::chrono::milliseconds(capMs > 0 ? capMs : 10);
  // The table is built only on the first call; later calls change just the divisor and cap
  // globals, which the shared Read uses.
  static const platform::Ops ops = Make();
  return ops;
}

}  // namespace vurev::bench

#include "wire_recorder.h"

namespace vurev::test {

sim::TraceSink WireRecorder::Sink() {
  return [this](sim::Direction direction, std::string_view bytes, sim::Clock::time_point) {
    std::lock_guard<std::mutex> guard(lock_);
    if (pieces_.empty()) {
      // The list starts with the driver's piece, empty if the PLC spoke first.
      if (direction == sim::Direction::FromPlc) pieces_.emplace_back();
      pieces_.emplace_back();
    } else if (direction != last_) {
      pieces_.emplace_back();
    }
    pieces_.back() += bytes;
    last_ = direction;
  };
}

std::vector<std::string> WireRecorder::Pieces() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pieces_;
}

void WireRecorder::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  pieces_.clear();
  last_ = sim::Direction::FromPlc;
}

}  // namespace vurev::test

// The bytes on the simulated PLC's line, as end-to-end tests check them.
#ifndef VUREV_TESTS_E2E_WIRE_RECORDER_H
#define VUREV_TESTS_E2E_WIRE_RECORDER_H

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulator.h"

namespace vurev::test {

// The bytes on the line, as alternating pieces: what the driver sent, what
// the PLC sent, and so on (consecutive chunks of one direction joined).
class WireRecorder {
 public:
  sim::TraceSink Sink();
  std::vector<std::string> Pieces() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<std::string> pieces_;
  sim::Direction last_ = sim::Direction::FromPlc;
};

}  // namespace vurev::test

#endif  // VUREV_TESTS_E2E_WIRE_RECORDER_H

// A host for end-to-end tests: drives one driver instance through QenMain,
// either the built library loaded as a host loads it or the linked core, and
// records the bytes on the simulated PLC's line.
#ifndef VUREV_TESTS_E2E_HOST_H
#define VUREV_TESTS_E2E_HOST_H

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulator.h"
#include "vurev/qen.h"

namespace vurev::test {

using QenMainFn = std::int32_t (*)(DriverRequest*);

// The built libvurev.so, opened with dlopen(RTLD_LOCAL) and closed again at
// the end of its life.
class LoadedDriver {
 public:
  LoadedDriver();
  ~LoadedDriver();
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;

  QenMainFn Entry() const { return entry_; }
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  QenMainFn entry_ = nullptr;
  std::string error_;
};

// A gate as the host keeps it: its address text and the parsed address.
struct Gate {
  std::string text;
  GateAddress address{};
};

class Host {
 public:
  explicit Host(QenMainFn entry, std::uint32_t instanceNumber = 1);

  std::int32_t ColdStart(const std::string& port, std::int32_t readTimeout = 20,
                         std::int32_t openPort = 1);
  // Operations without a record (WarmStart, CloseCom, ReOpenCom, EndQen).
  std::int32_t Call(std::int32_t code);
  // Parses the gate: SingleAddressParser with the format its class wants
  // when count is 0, else BlockAddressParser for count elements.
  std::int32_t Define(Gate& gate, std::int32_t count = 0);
  // A transfer (SingleRead, BlockRead, SingleWrite or BlockWrite).
  std::int32_t Transfer(std::int32_t code, const Gate& gate, std::int32_t count, void* values);

  InstanceBlock block{};

 private:
  QenMainFn entry_;
  std::uint32_t instanceNumber_;
};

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

// Value-buffer images, in host order, as 16-bit words.
std::vector<std::uint16_t> Words16(std::initializer_list<std::int32_t> values);
std::vector<std::uint16_t> Words32(std::initializer_list<std::int32_t> values);

}  // namespace vurev::test

#endif  // VUREV_TESTS_E2E_HOST_H

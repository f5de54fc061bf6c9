// One line of the soak: a simulated PLC on its own pseudo-terminal and a
// driver instance on it, driven from one thread with random transfers while
// the PLC misbehaves at random.  Every value read is compared with the PLC's
// memory, every value written is looked up there.
#ifndef VUREV_SOAK_SOAK_LINE_H
#define VUREV_SOAK_SOAK_LINE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/guarded.h"
#include "host/instance.h"
#include "sim/simulator.h"
#include "soak/tally.h"

namespace vurev::soak {

struct LineSettings {
  std::int32_t readTimeout = 30;  // 10 ms units
  double faultRate = 0.25;        // share of transfers that meet a fault
  std::uint64_t seed = 0;
};

class SoakLine {
 public:
  // number: the driver instance number and the group the line's gates use.
  SoakLine(host::QenEntry entry, int number, const LineSettings& settings);
  ~SoakLine();
  SoakLine(const SoakLine&) = delete;
  SoakLine& operator=(const SoakLine&) = delete;

  // Starts the PLC, cold-starts the instance and defines the gates.  False
  // with *error when the line cannot be set up.
  bool Start(std::string* error);
  // Random transfers until the deadline; on the line's own thread.
  void Run(std::chrono::steady_clock::time_point deadline);
  // Makes sure the port is open again after a last hang-up, so that the
  // line holds what it held at the start.
  void Settle();
  // CloseCom; the PLC stops.
  void Stop();

  // The counts so far; read once Run has returned.
  const Tally& Counts() const { return tally_; }
  // Transfers made so far; from any thread.
  std::uint64_t Progress() const { return progress_.load(std::memory_order_relaxed); }
  int Number() const { return number_; }

 private:
  void Step();
  sim::Fault PickFault(bool twoLines);
  // One transfer through the driver with `fault` on the PLC's side; counts
  // and checks its result, duration and buffers.  Returns the result.
  std::int32_t Run(const host::Gate& gate, bool write, void* values, const sim::Fault& fault,
                   int linesPerAttempt);
  void Recover();
  bool Untouched(const sim::Fault& fault, const host::Guarded<>& buffer);
  // Compares a value with what it must be; counts a wrong one and shows
  // the first few.
  void Expect(const std::string& what, const sim::Fault& fault, std::int64_t expect,
              std::int64_t got);
  void Note(const std::string& what, std::chrono::steady_clock::duration took,
            std::chrono::steady_clock::duration bound);
  std::chrono::steady_clock::duration TransferBound(int linesPerAttempt) const;

  void WordWrite(const host::Gate& gate, sim::Area area, unsigned number, bool wide);
  void WordRead(const host::Gate& gate, sim::Area area, unsigned number, bool wide);
  void WordBlockRead(sim::Area area, unsigned first);
  void BitWrite();
  void BitRead(bool block);
  void StatusRead();

  int number_;
  LineSettings settings_;
  std::mt19937_64 random_;
  sim::Simulator plc_;
  host::Instance instance_;
  std::string port_;
  host::Gate wmw_, wmd_, wkwBlock_, ba_, baBlock_, kkw_, kkd_, psr_;
  Tally tally_;
  std::atomic<std::uint64_t> progress_{0};
};

}  // namespace vurev::soak

#endif  // VUREV_SOAK_SOAK_LINE_H

// What a soak counts: per line while it runs, and summed for the report.
#ifndef VUREV_SOAK_TALLY_H
#define VUREV_SOAK_TALLY_H

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace vurev::soak {

// A fault kind as the report names it ("silence", "hang-up", ...).
const char* FaultName(int kind);

struct Tally {
  std::uint64_t transfers = 0;                   // reads and writes handed to the driver
  std::uint64_t valuesChecked = 0;               // values compared with the PLC's memory
  std::uint64_t faults = 0;                      // transfers that met an injected fault
  std::array<std::uint64_t, 16> faultsByKind{};  // by sim::FaultKind
  std::uint64_t hangUps = 0;                     // of which the PLC hung up
  std::uint64_t recoveries = 0;                  // CloseCom and ReOpenCom brought the line back

  // Faults of the driver, each one a reason to fail the soak.
  std::uint64_t wrongValues = 0;     // a value that is not the PLC's, or a write that did not land
  std::uint64_t overrunBuffers = 0;  // bytes changed outside a value buffer or instance block
  std::uint64_t strangeResults = 0;  // a result other than 0, 1 and 2
  std::uint64_t lostLines = 0;       // a line that CloseCom and ReOpenCom did not bring back
  std::uint64_t callsOverBound = 0;  // a call that took longer than its bound

  // Worth a look, but not the driver's fault on a busy machine.
  std::uint64_t failuresWithoutFault = 0;  // a transfer failed with no fault injected
  std::uint64_t silentFailures = 0;        // a failed transfer logged no message

  // The longest single call, and its bound.
  std::chrono::steady_clock::duration longest{};
  std::chrono::steady_clock::duration longestBound{};
  std::string longestCall;

  void Add(const Tally& other);
  std::uint64_t DriverFaults() const {
    return wrongValues + overrunBuffers + strangeResults + lostLines + callsOverBound;
  }
};

}  // namespace vurev::soak

#endif  // VUREV_SOAK_TALLY_H

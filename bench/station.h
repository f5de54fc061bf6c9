// One driver instance talking to its own simulated PLC on a pseudo-terminal,
// driven through QenMain as every host drives it (the host library, with the
// driver linked into this program so that it can be measured in-process).
#ifndef VUREV_BENCH_STATION_H
#define VUREV_BENCH_STATION_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/instance.h"
#include "sim/simulator.h"
#include "vurev/qen.h"

namespace vurev::bench {

using Clock = sim::Clock;

// A gate of a benchmark row.
struct GateSetup {
  const char* address;      // as the host writes it
  std::int32_t formatCode;  // host data format of a single gate
  std::int32_t count;       // elements; a block gate when above 1 or `block`
  bool block;               // defined with BlockAddressParser, read with BlockRead
  bool write;               // SingleWrite instead of a read
  std::int32_t lines;       // lines Send puts on the line per transfer (2 for K)
};

// Everything measured about one transfer.
struct TransferSample {
  std::int32_t result = -1;
  double wallMs = 0;       // start of the QenMain call to its return
  double replyEndMs = -1;  // start of the call to the simulator's last reply character
  double floorMs = 0;      // per line, the later of the fixed waits and its answer's end
  double cpuMs = 0;        // the calling thread's user + system time (getrusage)
  double cpuClockMs = 0;   // the same from the thread's CPU clock (ns resolution)
  long wakeups = 0;        // times the thread blocked and was woken again
  std::uint64_t allocations = 0;
  bool answered = false;  // the simulator completed one answer during the call
};

class Station {
 public:
  // baud 0: the simulator answers at full speed; otherwise it spaces its
  // characters by ten bit times at that rate, and the port is set to the
  // same rate (8 data bits, no parity, one stop bit: ten bits a character),
  // so that the driver's idea of the line's pace is the simulator's.  An
  // unpaced station's port is set to 9600.
  explicit Station(std::uint32_t baud);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Starts the simulator and cold-starts the instance on its pty.  False with
  // Error() when either fails.
  bool Start(std::uint32_t instanceNumber);
  const std::string& Error() const { return error_; }

  // Defines a gate (address parser) and prepares its transfer record.  False
  // when the driver refuses the gate.
  bool Define(const GateSetup& gate);
  // One transfer of the defined gate, measured.
  TransferSample Transfer();
  // True when the values of the last read are those the simulator holds.
  bool ValuesMatch() const;

  sim::Simulator& Plc() { return *sim_; }
  std::uint32_t Baud() const { return baud_; }

 private:
  std::uint32_t baud_;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<host::Instance> instance_;
  std::string error_;
  GateSetup gate_{};
  host::Gate hostGate_;
  alignas(8) unsigned char values_[4 * 128] = {};
};

}  // namespace vurev::bench

#endif  // VUREV_BENCH_STATION_H

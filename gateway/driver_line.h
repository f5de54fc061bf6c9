// A line bound to the driver: one driver instance, cold-started on the
// line's port, that defines the map's gates and transfers them through
// QenMain with the host library.  The driver's messages go to stderr with
// the line's name: levels 8 and 32 always, the rest when verbose (a failed
// read's cause also shows in the status).
#ifndef VUREV_GATEWAY_DRIVER_LINE_H
#define VUREV_GATEWAY_DRIVER_LINE_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gateway/line.h"
#include "gateway/poller.h"
#include "host/driver_library.h"
#include "host/instance.h"

namespace vurev::gateway {

class DriverLine : public Line {
 public:
  // Cold-starts an instance on the line's port (`port` in place of the
  // configured one when given).  Nothing, with the driver's reason in
  // *error, when the port does not open.
  static std::unique_ptr<DriverLine> Open(host::QenEntry entry, const LineConfig& config,
                                          const std::string& port, bool verbose,
                                          std::string* error);

  bool Define(const MapEntry& entry, std::size_t* gate, std::string* error) override;
  Outcome Read(std::size_t gate, std::span<std::int32_t> values, std::string* detail) override;
  Outcome Write(std::size_t gate, std::int32_t index, std::int32_t value,
                std::string* detail) override;
  // CloseCom, then ReOpenCom with the settings of the cold start.
  void Recover() override;
  void Close() override;

 private:
  DriverLine(host::QenEntry entry, const LineConfig& config, bool verbose);
  // The outcome of the call whose messages the instance holds, shown as
  // wanted.
  Outcome Conclude(std::int32_t result, std::string* detail);

  host::Instance instance_;
  std::string name_;
  bool verbose_;
  std::vector<host::Gate> gates_;
  std::vector<Width> widths_;
  // The host's value buffer: 32-bit slots, room for the largest block.
  std::array<std::uint32_t, MaxValues + 1> buffer_{};
};

// The operand numbers per group that the instance's initialisation file
// gives, from a cold start without a port: for setting up a simulated PLC
// to match.  The instance stays without a port.
std::uint16_t ProbeMaxyy(host::Instance& instance);

}  // namespace vurev::gateway

#endif  // VUREV_GATEWAY_DRIVER_LINE_H

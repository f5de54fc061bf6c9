// One driver instance as the vurev command drives it: the host library's
// Instance with the command's gates, its rows and its way of showing the
// driver's messages on stderr: all of them when verbose, otherwise the
// start-up errors and the warnings, and all those of a failed call that has
// no row of its own to tell it.
#ifndef VUREV_CLI_PLC_SESSION_H
#define VUREV_CLI_PLC_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli/gates.h"
#include "cli/output.h"
#include "host/instance.h"
#include "vurev/qen.h"

namespace vurev::cli {

// Whether a driver message is shown without -v: errors at start-up (level
// 32) and warnings, such as the missing initialisation file that leaves
// MAXYY at 16.  Routine information ("GetQenInfo() exited") and the detail of
// level 64 are not.
bool MessageMatters(const host::LogMessage& message);

// The line as the host hands it to ColdStart.
struct LineOptions {
  std::string port;  // the driver's device name, at most 11 characters
  std::uint16_t baud = 9600;
  std::uint16_t dataBits = 8;
  std::uint16_t stopBitsCode = 0;  // 0 one, 1 one and a half, 2 two
  std::uint16_t parityCode = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::int32_t readTimeout = 100;  // 10 ms units
  std::uint32_t instance = 1;      // names the initialisation file VUREVnn.INT
};

class PlcSession {
 public:
  // The driver's messages reach the session through a host::LogRouter,
  // which the caller installs for the session's lifetime.
  PlcSession(host::QenEntry entry, std::uint32_t instance, bool verbose);
  ~PlcSession();  // Stop()
  PlcSession(const PlcSession&) = delete;
  PlcSession& operator=(const PlcSession&) = delete;

  // GetQenInfo, which also sizes the instance block.  The other calls make
  // it first when it has not been made, as a host does.
  std::int32_t Describe(DriverInfo* info);

  // Cold-starts the instance without a port and reports the MAXYY its
  // initialisation file gives, silently.  For setting up a simulated PLC
  // to match before Start.
  std::uint16_t ProbeMaxyy();

  // Cold-starts the instance on the line.  False, with the reason in *error,
  // when the driver could not open the port.
  bool Start(const LineOptions& line, std::string* error);

  // Defines the gate (SingleAddressParser or, with a COUNT, BlockAddressParser)
  // and reads it (SingleRead or BlockRead).
  GateRow Read(const GateRequest& gate);

  // Defines the gate and writes it with SingleWrite.  *parsed receives the
  // address the parser produced when it accepted the gate.
  GateRow Write(const GateRequest& gate, GateAddress* parsed = nullptr);

  // The operand numbers per group that the instance's cold start set.
  std::uint16_t Maxyy() const { return instance_.Maxyy(); }

  // CloseCom and EndQen, once, if the instance was started.
  void Stop();

 private:
  // The row of a call that has just returned, with its messages shown.
  GateRow Conclude(const GateRequest& gate, std::int32_t result);
  void Show(const std::vector<host::LogMessage>& messages, bool failed) const;
  void DescribeOnce();

  host::Instance instance_;
  bool verbose_;
  bool described_ = false;
  bool started_ = false;
};

// What the messages of one call say about its outcome: a PLC error text
// (which the driver answers with 0), or the driver's result with the message
// that explains a failure.
Outcome OutcomeOf(std::int32_t result, const std::vector<host::LogMessage>& messages,
                  std::string* detail);

}  // namespace vurev::cli

#endif  // VUREV_CLI_PLC_SESSION_H

// One driver instance, driven as a host drives it: GetQenInfo for the size of
// the instance block, ColdStart on the port, gates defined with the address
// parsers and transferred with SingleRead, BlockRead and SingleWrite, then
// CloseCom and EndQen.  The driver's messages go to stderr as they are
// wanted: all of them when verbose, otherwise those of levels 8 and 32 and
// those of calls that failed.
#ifndef VUREV_CLI_PLC_SESSION_H
#define VUREV_CLI_PLC_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli/driver_host.h"
#include "cli/gates.h"
#include "cli/output.h"
#include "vurev/qen.h"

namespace vurev::cli {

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
  PlcSession(DriverLibrary& driver, bool verbose);
  ~PlcSession();  // Stop()
  PlcSession(const PlcSession&) = delete;
  PlcSession& operator=(const PlcSession&) = delete;

  // GetQenInfo.
  std::int32_t Describe(DriverInfo* info);

  // Cold-starts the instance without a port and reports the MAXYY its
  // initialisation file gives, silently.  For setting up a simulated PLC
  // to match before Start.
  std::uint16_t ProbeMaxyy(std::uint32_t instance);

  // Allocates the instance block with the size the driver reports and
  // cold-starts the instance on the line.  False, with the reason in *error,
  // when the driver could not open the port.
  bool Start(const LineOptions& line, std::string* error);

  // Defines the gate (SingleAddressParser or, with a COUNT, BlockAddressParser)
  // and reads it (SingleRead or BlockRead).
  GateRow Read(const GateRequest& gate);

  // Defines the gate and writes it with SingleWrite.  *parsed receives the
  // address the parser produced when it accepted the gate.
  GateRow Write(const GateRequest& gate, GateAddress* parsed = nullptr);

  // The operand numbers per group that the instance's cold start reported.
  std::uint16_t Maxyy() const { return maxyy_; }

  // CloseCom and EndQen, once, if the instance was started.
  void Stop();

 private:
  struct Reply {
    std::int32_t result;
    std::vector<LogMessage> messages;
  };
  Reply Call(std::int32_t functionCode, void* params, bool quiet = false);
  GateRow Define(const GateRequest& gate, GateAddress* address);
  GateRow Transfer(const GateRequest& gate, std::int32_t functionCode, GateAddress address,
                   std::vector<std::uint8_t>& values);
  void Show(const std::vector<LogMessage>& messages, bool failed) const;
  InstanceBlock* Instance();

  DriverLibrary& driver_;
  bool verbose_;
  std::uint32_t instanceNumber_ = 1;
  std::vector<std::uint64_t> block_;  // the instance block, 8-byte aligned
  std::uint16_t maxyy_ = 16;
  bool started_ = false;
};

// What the messages of one call say about its outcome: a PLC error text
// (which the driver answers with 0), or the driver's result with the message
// that explains a failure.
Outcome OutcomeOf(std::int32_t result, const std::vector<LogMessage>& messages,
                  std::string* detail);

// The MAXYY that a cold start's messages report (16 when they report none).
std::uint16_t MaxyyOf(const std::vector<LogMessage>& messages);

}  // namespace vurev::cli

#endif  // VUREV_CLI_PLC_SESSION_H

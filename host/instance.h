// One driver instance, driven as a host drives it: everything goes through
// QenMain with the instance's own block, in the order the driver expects.
//
//   GetQenInfo        learns the size of the instance block (optional: the
//                     block has this build's size until it is called)
//   ColdStart         reads the instance's initialisation file for MAXYY and
//                     opens the port
//   Define            parses a gate address once (SingleAddressParser or
//                     BlockAddressParser); the host keeps the GateAddress
//   Read, Write       transfers with the kept address, at will
//   WarmStart, CloseCom, ReOpenCom, ChangeQenParams
//                     manage the port while the host runs
//   EndQen            ends the driver's work in the whole process (below)
//
// Every call runs to its end on the calling thread.  Calls for one instance
// must not overlap; instances on threads of their own (one per serial line)
// are independent, and with a LogRouter installed each instance receives
// the messages of its own calls only.
//
// EndQen closes the calling instance's port and sets the driver's
// process-wide shutdown flag: from then on every call of every instance
// answers 0 without effect, ColdStart included, until the library is
// unloaded.  A host with several lines calls CloseCom for each instance
// and EndQen once, at the very end.
#ifndef VUREV_HOST_INSTANCE_H
#define VUREV_HOST_INSTANCE_H

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/driver_library.h"
#include "host/guarded.h"
#include "host/log_router.h"
#include "vurev/qen.h"

namespace vurev::host {

// The line as ColdStart takes it.
struct Line {
  std::string port;  // the device name, at most QEN_PORT_NAME_SIZE - 1 characters
  PortSettings settings{9600, 8, 0, 0};
  std::int32_t readTimeout = 100;  // 10 ms units
};

// A gate as the host keeps it: its address text, how it was defined, and the
// address the parser produced.
struct Gate {
  std::string text;
  std::int32_t formatCode = 1;    // the host's data format for the gate
  std::int32_t elementCount = 1;  // values per transfer
  bool block = false;             // defined with BlockAddressParser
  GateAddress address{};
};

// "NULLDEV" and "NUL": the port names with which an instance works without
// a port (ColdStart then holds no port handle, and transfers are refused).
bool NamesNoPort(std::string_view port);

class Instance {
 public:
  // number names the instance's initialisation file.  The block starts out
  // filled with fill, between guard bytes.
  explicit Instance(QenEntry entry, std::uint32_t number = 1, unsigned char fill = 0);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // QenMain with this instance's block and number; every operation below is
  // this call with its own code and record.
  std::int32_t Call(std::int32_t functionCode, void* params);

  // GetQenInfo.  The first time it answers 0, before ColdStart, the block
  // takes the size the driver reports (never less than this build's block).
  std::int32_t GetQenInfo(DriverInfo* info);
  std::int32_t ColdStart(const ColdStartParams& params);
  // ColdStart opening the line's port.  Note that ColdStart answers 0 when
  // the port did not open: PortOpen() tells.
  std::int32_t ColdStart(const Line& line);
  // ColdStart without a port: the instance reads its initialisation file and
  // opens nothing.  Maxyy() then tells the group size, for example to set up
  // a simulated PLC to match before the real ColdStart.
  std::int32_t ColdStartWithoutPort();
  std::int32_t WarmStart();
  std::int32_t CloseCom();
  std::int32_t ReOpenCom();
  std::int32_t ChangeQenParams(const PortChangeParams& params);
  std::int32_t EndQen();

  // Parses the gate's address text and keeps in gate.address what the
  // parser left in the record.
  std::int32_t Define(Gate& gate);
  // SingleRead or BlockRead, SingleWrite or BlockWrite, of a defined gate.
  std::int32_t Read(const Gate& gate, void* values);
  std::int32_t Write(const Gate& gate, void* values);
  std::int32_t Transfer(std::int32_t functionCode, const Gate& gate, void* values);

  // What the driver keeps in the block.
  InstanceBlock& Block() { return *reinterpret_cast<InstanceBlock*>(block_.Bytes()); }
  std::uint16_t Maxyy() const;  // operand numbers per group, after ColdStart
  bool PortOpen() const;        // a port handle is held
  bool BlockGuardsIntact() const { return block_.GuardsIntact(); }
  std::uint32_t Number() const { return number_; }

  // The messages of this instance's calls since the last TakeMessages (with a
  // LogRouter installed; otherwise none).
  std::vector<LogMessage> TakeMessages();
  const std::vector<LogMessage>& Messages() const { return messages_; }

  // How long the last call took, QenMain alone.
  std::chrono::steady_clock::duration LastCallDuration() const { return lastDuration_; }

 private:
  const InstanceBlock& ConstBlock() const {
    return *reinterpret_cast<const InstanceBlock*>(block_.Bytes());
  }

  QenEntry entry_;
  std::uint32_t number_;
  unsigned char fill_;
  bool sized_ = false;  // GetQenInfo sized the block, or ColdStart ran
  Guarded<> block_;
  std::vector<LogMessage> messages_;
  std::chrono::steady_clock::duration lastDuration_{};
};

}  // namespace vurev::host

#endif  // VUREV_HOST_INSTANCE_H

// A driver instance driven through QenMain.
#include "host/instance.h"

#include <algorithm>
#include <cstring>

namespace vurev::host {

// The comparison is exact and case-sensitive, so "nul" does not match.
bool NamesNoPort(std::string_view port) { return port == "NULLDEV" || port == "NUL"; }

Instance::Instance(QenEntry entry, std::uint32_t number, unsigned char fill)
    : entry_(entry), number_(number), fill_(fill), block_(fill, sizeof(InstanceBlock)) {}

// The MessageScope lives across the driver call, so messages the runtime logs on this thread
// during it go into messages_. The measured duration covers the driver call alone.
std::int32_t Instance::Call(std::int32_t functionCode, void* params) {
  DriverRequest request{&Block(), functionCode, number_, 0, params};
  const MessageScope scope(&messages_);
  const auto started = std::chrono::steady_clock::now();
  const std::int32_t result = entry_(&request);
  lastDuration_ = std::chrono::steady_clock::now() - started;
  return result;
}

std::int32_t Instance::GetQenInfo(DriverInfo* info) {
  const std::int32_t result = Call(QenGetQenInfo, info);
  // The block is replaced only on the first successful call before ColdStart, and only to grow.
  // The new block is refilled with fill_, so whatever the old one held is gone.
  if (result == QenDone && !sized_ && info->instanceSize > block_.Size()) {
    block_ = Guarded<>(fill_, info->instanceSize);
  }
  if (result == QenDone) sized_ = true;
  return result;
}

std::int32_t Instance::ColdStart(const ColdStartParams& params) {
  // Marking the block sized before the call means a later GetQenInfo never swaps out the block the
  // driver now keeps its state in.
  sized_ = true;
  // The driver only reads the record.
  return Call(QenColdStart, const_cast<ColdStartParams*>(&params));
}

std::int32_t Instance::ColdStart(const Line& line) {
  ColdStartParams params{};
  // params is zeroed, and at most 11 characters are copied, so the name stays terminated. A longer
  // port name is cut to its first 11 characters.
  std::strncpy(params.portName, line.port.c_str(), sizeof params.portName - 1);
  params.openPort = 1;
  params.readTimeout = line.readTimeout;
  params.portSettings = line.settings;
  return ColdStart(params);
}

std::int32_t Instance::ColdStartWithoutPort() {
  ColdStartParams params{};
  params.openPort = 0;
  return ColdStart(params);
}

std::int32_t Instance::WarmStart() { return Call(QenWarmStart, nullptr); }
std::int32_t Instance::CloseCom() { return Call(QenCloseCom, nullptr); }
std::int32_t Instance::ReOpenCom() { return Call(QenReOpenCom, nullptr); }
std::int32_t Instance::EndQen() { return Call(QenEndQen, nullptr); }

std::int32_t Instance::ChangeQenParams(const PortChangeParams& params) {
  return Call(QenChangeQenParams, const_cast<PortChangeParams*>(&params));
}

std::int32_t Instance::Define(Gate& gate) {
  GateDefinition definition{};
  definition.addressText = gate.text.c_str();
  definition.formatCode = gate.formatCode;
  definition.elementCount = gate.elementCount;
  const std::int32_t result =
      Call(gate.block ? QenBlockAddressParser : QenSingleAddressParser, &definition);
  // The address is copied back whatever the result, so the caller must check the result before
  // using it.
  gate.address = definition.address;
  return result;
}

std::int32_t Instance::Read(const Gate& gate, void* values) {
  return Transfer(gate.block ? QenBlockRead : QenSingleRead, gate, values);
}

std::int32_t Instance::Write(const Gate& gate, void* values) {
  return Transfer(gate.block ? QenBlockWrite : QenSingleWrite, gate, values);
}

std::int32_t Instance::Transfer(std::int32_t functionCode, const Gate& gate, void* values) {
  GateTransfer transfer{};
  transfer.addressText = gate.text.c_str();
  transfer.address = gate.address;
  transfer.elementCount = gate.elementCount;
  // values must be laid out for the gate's class family and element count, as the driver fills or
  // reads it.
  transfer.values = values;
  return Call(functionCode, &transfer);
}

std::uint16_t Instance::Maxyy() const { return ConstBlock().MAXYY; }

bool Instance::PortOpen() const { return ConstBlock().portHandle != 0; }

std::vector<LogMessage> Instance::TakeMessages() {
  std::vector<LogMessage> taken;
  // The swap hands over the collected messages and leaves messages_ empty for the next calls.
  taken.swap(messages_);
  return taken;
}

}  // namespace vurev::host

// A driver instance driven through QenMain.
#include "cli/plc_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vurev::cli {

namespace {

bool Mentions(const LogMessage& message, const char* text) {
  return message.text.find(text) != std::string::npos;
}

// The text between the first and the last double quote of a message.
std::string Quoted(const std::string& text) {
  const std::size_t first = text.find('"');
  const std::size_t last = text.rfind('"');
  if (first == std::string::npos || last <= first) return text;
  return text.substr(first + 1, last - first - 1);
}

}  // namespace

Outcome OutcomeOf(std::int32_t result, const std::vector<LogMessage>& messages,
                  std::string* detail) {
  detail->clear();
  const bool plcError = std::any_of(messages.begin(), messages.end(), [](const LogMessage& m) {
    return Mentions(m, "PLC Error received for");
  });
  if (result == QenDone && plcError) {
    // The error text itself is in the framing's or the reply check's message.
    for (const LogMessage& message : messages) {
      if (Mentions(message, "Error from PLC \"") || Mentions(message, "Error message \"")) {
        *detail = Quoted(message.text);
      }
    }
    // The reply check cuts the text before its closing bracket.
    if (!detail->empty() && detail->front() == '<' && detail->back() != '>') *detail += '>';
    return Outcome::PlcError;
  }
  if (result == QenDone) return Outcome::Ok;
  // The cause is the last message before the transfer's own summary of its
  // result: the one of the attempt that decided the result.
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (!Mentions(*message, ", ret val is ")) {
      *detail = message->text;
      break;
    }
  }
  return result == QenRefused ? Outcome::Refused : Outcome::Failed;
}

std::uint16_t MaxyyOf(const std::vector<LogMessage>& messages) {
  // "ReadInitFile() MAXYY = %u" carries the value as read, of which the driver
  // keeps the low 16 bits; "default MAXYY = 16 used" follows when that is 0.
  std::uint16_t maxyy = 0;
  for (const LogMessage& message : messages) {
    const std::size_t at = message.text.find("MAXYY = ");
    if (at == std::string::npos) continue;
    maxyy = static_cast<std::uint16_t>(std::strtoul(message.text.c_str() + at + 8, nullptr, 10));
  }
  return maxyy != 0 ? maxyy : 16;
}

PlcSession::PlcSession(DriverLibrary& driver, bool verbose) : driver_(driver), verbose_(verbose) {}

PlcSession::~PlcSession() { Stop(); }

PlcSession::Reply PlcSession::Call(std::int32_t functionCode, void* params, bool quiet) {
  DriverRequest request{block_.empty() ? nullptr : Instance(), functionCode, instanceNumber_, 0,
                        params};
  Reply reply{driver_.Call(&request), driver_.TakeMessages()};
  if (quiet) reply.messages.clear();
  return reply;
}

void PlcSession::Show(const std::vector<LogMessage>& messages, bool failed) const {
  for (const LogMessage& message : messages) {
    if (verbose_ || failed || message.level != 64) {
      std::fprintf(stderr, "[%d] %s\n", message.level, message.text.c_str());
    }
  }
  std::fflush(stderr);
}

InstanceBlock* PlcSession::Instance() { return reinterpret_cast<InstanceBlock*>(block_.data()); }

std::int32_t PlcSession::Describe(DriverInfo* info) {
  const Reply reply = Call(QenGetQenInfo, info);
  Show(reply.messages, reply.result != QenDone);
  if (block_.empty()) {
    // The host allocates the block with the size the driver reports; never
    // less than this build's own block.
    std::size_t size = sizeof(InstanceBlock);
    if (reply.result == QenDone) size = std::max<std::size_t>(size, info->instanceSize);
    block_.assign((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
  }
  return reply.result;
}

std::uint16_t PlcSession::ProbeMaxyy(std::uint32_t instance) {
  if (block_.empty()) {
    DriverInfo info{};
    Describe(&info);
  }
  instanceNumber_ = instance;
  ColdStartParams params{};
  params.openPort = 0;
  const Reply reply = Call(QenColdStart, &params);
  return MaxyyOf(reply.messages);
}

bool PlcSession::Start(const LineOptions& line, std::string* error) {
  if (block_.empty()) {
    DriverInfo info{};
    Describe(&info);
  }
  instanceNumber_ = line.instance;
  ColdStartParams params{};
  std::strncpy(params.portName, line.port.c_str(), sizeof params.portName - 1);
  params.openPort = 1;
  params.readTimeout = line.readTimeout;
  params.portSettings = PortSettings{line.baud, line.dataBits, line.stopBitsCode, line.parityCode};
  const Reply reply = Call(QenColdStart, &params);
  started_ = true;
  maxyy_ = MaxyyOf(reply.messages);
  // ColdStart answers 0 even when the port did not open; only its message
  // tells, and every transfer would then be refused.
  const bool portFailed =
      std::any_of(reply.messages.begin(), reply.messages.end(),
                  [](const LogMessage& m) { return Mentions(m, "error opening COM port"); });
  Show(reply.messages, reply.result != QenDone || portFailed);
  if (portFailed) {
    *error = "cannot open port '" + line.port + "'";
    return false;
  }
  if (reply.result != QenDone) {
    *error = "the driver refused to start (result " + std::to_string(reply.result) + ")";
    return false;
  }
  return true;
}

GateRow PlcSession::Define(const GateRequest& gate, GateAddress* address) {
  GateDefinition definition{};
  definition.addressText = gate.address.c_str();
  definition.formatCode = FormatCodeFor(gate.kind);
  definition.elementCount = gate.count;
  const Reply reply =
      Call(gate.block ? QenBlockAddressParser : QenSingleAddressParser, &definition);
  GateRow row;
  row.gate = gate.Label();
  row.outcome = OutcomeOf(reply.result, reply.messages, &row.detail);
  Show(reply.messages, row.outcome != Outcome::Ok);
  if (row.outcome == Outcome::Ok) *address = definition.address;
  return row;
}

GateRow PlcSession::Transfer(const GateRequest& gate, std::int32_t functionCode,
                             GateAddress address, std::vector<std::uint8_t>& values) {
  GateTransfer transfer{};
  transfer.addressText = gate.address.c_str();
  transfer.address = address;
  transfer.elementCount = gate.count;
  transfer.values = values.data();
  const Reply reply = Call(functionCode, &transfer);
  GateRow row;
  row.gate = gate.Label();
  row.outcome = OutcomeOf(reply.result, reply.messages, &row.detail);
  Show(reply.messages, row.outcome != Outcome::Ok);
  return row;
}

GateRow PlcSession::Read(const GateRequest& gate) {
  GateAddress address{};
  GateRow row = Define(gate, &address);
  if (row.outcome == Outcome::Ok) {
    std::vector<std::uint8_t> values(ValueBufferSize(gate), 0);
    row = Transfer(gate, gate.block ? QenBlockRead : QenSingleRead, address, values);
    if (row.outcome == Outcome::Ok) row.values = DecodeValues(gate, values);
  }
  row.runState = IsRunStateGate(gate.address);
  return row;
}

GateRow PlcSession::Write(const GateRequest& gate, GateAddress* parsed) {
  GateAddress address{};
  GateRow row = Define(gate, &address);
  if (row.outcome == Outcome::Ok) {
    if (parsed != nullptr) *parsed = address;
    std::vector<std::uint8_t> values(ValueBufferSize(gate), 0);
    EncodeValue(gate, values);
    row = Transfer(gate, QenSingleWrite, address, values);
  }
  if (gate.hasValue) row.values = {gate.value};
  return row;
}

void PlcSession::Stop() {
  if (!started_) return;
  started_ = false;
  const Reply close = Call(QenCloseCom, nullptr);
  Show(close.messages, close.result != QenDone);
  const Reply end = Call(QenEndQen, nullptr);
  Show(end.messages, end.result != QenDone);
}

}  // namespace vurev::cli

// A driver instance driven through QenMain.
#include "cli/plc_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vurev::cli {

namespace {

bool Mentions(const host::LogMessage& message, const char* text) {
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

Outcome OutcomeOf(std::int32_t result, const std::vector<host::LogMessage>& messages,
                  std::string* detail) {
  detail->clear();
  const bool plcError =
      std::any_of(messages.begin(), messages.end(),
                  [](const host::LogMessage& m) { return Mentions(m, "PLC Error received for"); });
  if (result == QenDone && plcError) {
    // The error text itself is in the framing's or the reply check's message.
    for (const host::LogMessage& message : messages) {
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

PlcSession::PlcSession(host::QenEntry entry, std::uint32_t instance, bool verbose)
    : instance_(entry, instance), verbose_(verbose) {}

PlcSession::~PlcSession() { Stop(); }

bool MessageMatters(const host::LogMessage& message) {
  return message.level == 32 ||
         (message.level == 8 && message.text.find("Warning") != std::string::npos);
}

// Without -v, only the messages that change what the output means; a failed
// gate's message is in its row.
void PlcSession::Show(const std::vector<host::LogMessage>& messages, bool failed) const {
  for (const host::LogMessage& message : messages) {
    if (verbose_ || failed || MessageMatters(message)) {
      std::fprintf(stderr, "[%d] %s\n", message.level, message.text.c_str());
    }
  }
  std::fflush(stderr);
}

std::int32_t PlcSession::Describe(DriverInfo* info) {
  described_ = true;
  const std::int32_t result = instance_.GetQenInfo(info);
  Show(instance_.TakeMessages(), result != QenDone);
  return result;
}

void PlcSession::DescribeOnce() {
  if (described_) return;
  DriverInfo info{};
  Describe(&info);
}

std::uint16_t PlcSession::ProbeMaxyy() {
  DescribeOnce();
  instance_.ColdStartWithoutPort();
  instance_.TakeMessages();
  return instance_.Maxyy();
}

bool PlcSession::Start(const LineOptions& line, std::string* error) {
  DescribeOnce();
  host::Line settings;
  settings.port = line.port;
  settings.settings = PortSettings{line.baud, line.dataBits, line.stopBitsCode, line.parityCode};
  settings.readTimeout = line.readTimeout;
  const std::int32_t result = instance_.ColdStart(settings);
  started_ = true;
  // ColdStart answers 0 even when the port did not open; the block tells,
  // and every transfer would then be refused.
  const bool portFailed = !instance_.PortOpen() && !host::NamesNoPort(line.port);
  // The driver's own message of a port that did not open is of level 32;
  // the rest of a failed start is detail.
  Show(instance_.TakeMessages(), result != QenDone);
  if (portFailed) {
    *error = "cannot open port '" + line.port + "'";
    return false;
  }
  if (result != QenDone) {
    *error = "the driver refused to start (result " + std::to_string(result) + ")";
    return false;
  }
  return true;
}

GateRow PlcSession::Conclude(const GateRequest& gate, std::int32_t result) {
  const std::vector<host::LogMessage> messages = instance_.TakeMessages();
  GateRow row;
  row.gate = gate.Label();
  row.outcome = OutcomeOf(result, messages, &row.detail);
  // A failure is told once, in the gate's row.
  Show(messages, false);
  return row;
}

namespace {

host::Gate HostGate(const GateRequest& gate) {
  host::Gate defined;
  defined.text = gate.address;
  defined.formatCode = FormatCodeFor(gate.kind);
  defined.elementCount = gate.count;
  defined.block = gate.block;
  return defined;
}

}  // namespace

GateRow PlcSession::Read(const GateRequest& gate) {
  host::Gate defined = HostGate(gate);
  GateRow row = Conclude(gate, instance_.Define(defined));
  if (row.outcome == Outcome::Ok) {
    std::vector<std::uint8_t> values(ValueBufferSize(gate), 0);
    row = Conclude(gate, instance_.Read(defined, values.data()));
    if (row.outcome == Outcome::Ok) row.values = DecodeValues(gate, values);
  }
  row.runState = IsRunStateGate(gate.address);
  return row;
}

GateRow PlcSession::Write(const GateRequest& gate, GateAddress* parsed) {
  host::Gate defined = HostGate(gate);
  GateRow row = Conclude(gate, instance_.Define(defined));
  if (row.outcome == Outcome::Ok) {
    if (parsed != nullptr) *parsed = defined.address;
    std::vector<std::uint8_t> values(ValueBufferSize(gate), 0);
    EncodeValue(gate, values);
    row = Conclude(gate, instance_.Transfer(QenSingleWrite, defined, values.data()));
  }
  if (gate.hasValue) row.values = {gate.value};
  return row;
}

void PlcSession::Stop() {
  if (!started_) return;
  started_ = false;
  const std::int32_t close = instance_.CloseCom();
  Show(instance_.TakeMessages(), close != QenDone);
  const std::int32_t end = instance_.EndQen();
  Show(instance_.TakeMessages(), end != QenDone);
}

}  // namespace vurev::cli

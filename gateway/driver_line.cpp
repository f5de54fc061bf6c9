// Gates defined and transferred through the driver, and the value buffer's
// layout read and written.
#include "gateway/driver_line.h"

#include <cstdio>
#include <cstring>

#include "cli/plc_session.h"

namespace vurev::gateway {

namespace {

// The host data format codes a single gate of each width needs: analog 16
// (KKW, and PSR's unsigned 16 is 0), analog 32 (KKD).
std::int32_t FormatCodeFor(const MapEntry& entry) {
  if (entry.gate[0] == 'P' || entry.gate[0] == 'p') return 0;
  return entry.width == Width::Word32 ? 4 : 1;
}

}  // namespace

DriverLine::DriverLine(host::QenEntry entry, const LineConfig& config, bool verbose)
    : instance_(entry, config.instance),
      name_(config.name.empty() ? "unit " + std::to_string(config.unit) : config.name),
      verbose_(verbose) {}

std::unique_ptr<DriverLine> DriverLine::Open(host::QenEntry entry, const LineConfig& config,
                                             const std::string& port, bool verbose,
                                             std::string* error) {
  std::unique_ptr<DriverLine> line(new DriverLine(entry, config, verbose));
  DriverInfo info{};
  line->instance_.GetQenInfo(&info);
  host::Line settings;
  settings.port = port.empty() ? config.port : port;
  settings.settings =
      PortSettings{config.baud, config.dataBits, config.stopBitsCode, config.parityCode};
  settings.readTimeout = config.readTimeout;
  const std::int32_t result = line->instance_.ColdStart(settings);
  std::string detail;
  line->Conclude(result, &detail);
  // ColdStart answers 0 when the port did not open; the block tells.
  if (!line->instance_.PortOpen()) {
    *error = "cannot open " + settings.port + (detail.empty() ? "" : ": " + detail);
    return nullptr;
  }
  return line;
}

Outcome DriverLine::Conclude(std::int32_t result, std::string* detail) {
  const std::vector<host::LogMessage> messages = instance_.TakeMessages();
  std::string cause;
  const cli::Outcome outcome = cli::OutcomeOf(result, messages, &cause);
  for (const host::LogMessage& message : messages) {
    if (verbose_ || cli::MessageMatters(message)) {
      std::fprintf(stderr, "vurev gateway: line %s: [%d] %s\n", name_.c_str(), message.level,
                   message.text.c_str());
    }
  }
  if (detail != nullptr) {
    *detail = outcome == cli::Outcome::PlcError ? "PLC error " + cause : cause;
  }
  switch (outcome) {
    case cli::Outcome::Ok:
      return Outcome::Done;
    case cli::Outcome::Refused:
      return Outcome::Refused;
    case cli::Outcome::PlcError:
      return Outcome::PlcError;
    case cli::Outcome::Failed:
      break;
  }
  return Outcome::Failed;
}

bool DriverLine::Define(const MapEntry& entry, std::size_t* gate, std::string* error) {
  host::Gate defined;
  defined.text = entry.gate;
  defined.block = entry.block;
  defined.elementCount = entry.count;
  defined.formatCode = entry.block ? 1 : FormatCodeFor(entry);
  const std::int32_t result = instance_.Define(defined);
  const std::vector<host::LogMessage> messages = instance_.TakeMessages();
  if (result != QenDone) {
    *error = messages.empty() ? "refused" : messages.back().text;
    return false;
  }
  *gate = gates_.size();
  gates_.push_back(std::move(defined));
  widths_.push_back(entry.width);
  return true;
}

Outcome DriverLine::Read(std::size_t gate, std::span<std::int32_t> values, std::string* detail) {
  const host::Gate& defined = gates_[gate];
  buffer_.fill(0);
  const Outcome outcome = Conclude(instance_.Read(defined, buffer_.data()), detail);
  // A PLC error text leaves the buffer as it was: there are no values.
  if (outcome != Outcome::Done) return outcome;
  std::array<std::uint16_t, 2 * (MaxValues + 1)> words{};
  std::array<std::int32_t, MaxValues + 1> slots{};
  std::memcpy(words.data(), buffer_.data(), sizeof words);
  std::memcpy(slots.data(), buffer_.data(), sizeof slots);
  for (std::size_t i = 0; i < values.size(); ++i) {
    switch (widths_[gate]) {
      case Width::Word32:
        // A single 32-bit value fills its slot; a block packs them.
        values[i] = slots[i];
        break;
      case Width::Word16:
        // A single 16-bit value is the second 16-bit word of its slot.
        values[i] = static_cast<std::int16_t>(words[defined.block ? i : 1]);
        break;
      case Width::Bit:
        values[i] = words[i / 8] >> (i % 8) & 1;
        break;
    }
  }
  return Outcome::Done;
}

Outcome DriverLine::Write(std::size_t gate, std::int32_t index, std::int32_t value,
                          std::string* detail) {
  // The driver writes one operand per transfer: the block's element `index`
  // is the operand that many places after the block's first.
  host::Gate element = gates_[gate];
  element.address.linearAddress += index;
  buffer_.fill(0);
  if (widths_[gate] == Width::Word32) {
    std::memcpy(buffer_.data(), &value, sizeof value);
  } else {
    const auto word = static_cast<std::int16_t>(value);
    std::memcpy(reinterpret_cast<unsigned char*>(buffer_.data()) + 2, &word, sizeof word);
  }
  return Conclude(instance_.Write(element, buffer_.data()), detail);
}

void DriverLine::Recover() {
  instance_.CloseCom();
  instance_.ReOpenCom();
  Conclude(QenDone, nullptr);
}

void DriverLine::Close() {
  instance_.CloseCom();
  Conclude(QenDone, nullptr);
}

std::uint16_t ProbeMaxyy(host::Instance& instance) {
  DriverInfo info{};
  instance.GetQenInfo(&info);
  ColdStartParams params{};
  params.openPort = 0;
  instance.ColdStart(params);
  instance.TakeMessages();
  return instance.Maxyy();
}

}  // namespace vurev::gateway

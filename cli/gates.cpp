// Gate arguments and the host's value buffer.
#include "cli/gates.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace vurev::cli {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first three characters of an address in upper case (fewer when short).
std::string ClassLetters(std::string_view address) {
  std::string letters;
  for (std::size_t i = 0; i < address.size() && i < 3; ++i) letters += Upper(address[i]);
  return letters;
}

// A decimal number that fills the whole text, with an optional sign.
template <typename T>
bool ParseWhole(std::string_view text, T* value) {
  // std::from_chars does not accept a leading '+', so one is dropped here; "+-5" keeps its '+' and
  // then fails, and a lone "+" or an empty text also fails. The value must also fit T, and nothing
  // may follow the digits: "12x" is refused because stop does not reach end.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && stop == end;
}

// Reads a 16-bit word in host byte order at offset, or gives 0 when the buffer is too short to
// hold it, so a short buffer decodes as zeros instead of reading past its end.
std::uint16_t Word(const std::vector<std::uint8_t>& buffer, std::size_t offset) {
  std::uint16_t word = 0;
  if (offset + sizeof word <= buffer.size())
    std::memcpy(&word, buffer.data() + offset, sizeof word);
  return word;
}

// Like Word but for a signed 32-bit value; 0 when offset + 4 runs past the buffer.
std::int32_t Long(const std::vector<std::uint8_t>& buffer, std::size_t offset) {
  std::int32_t value = 0;
  if (offset + sizeof value <= buffer.size())
    std::memcpy(&value, buffer.data() + offset, sizeof value);
  return value;
}

}  // namespace

// Only the first three letters decide the kind, in any case. A leading B gives a bit, and C, P or
// S give unsigned 16-bit. Otherwise a third letter D gives 32-bit: "wkd00001" has the letters WKD
// and so is Analog32, while "WKW00105" is Analog16. An empty address counts as Analog16.
ValueKind KindOfAddress(std::string_view address) {
  const std::string letters = ClassLetters(address);
  if (letters.empty()) return ValueKind::Analog16;
  switch (letters[0]) {
    case 'B':
      return ValueKind::Digital;
    case 'C':
    case 'P':
    case 'S':
      return ValueKind::Unsigned16;
    default:
      return letters.size() == 3 && letters[2] == 'D' ? ValueKind::Analog32 : ValueKind::Analog16;
  }
}

std::int32_t FormatCodeFor(ValueKind kind) {
  switch (kind) {
    case ValueKind::Unsigned16:
      return 0;
    case ValueKind::Analog16:
      return 1;
    case ValueKind::Analog32:
      return 4;
    case ValueKind::Digital:
      return 6;
  }
  // Reached only for a value outside the enum; it falls back to the analog 16-bit code.
  return 1;
}

bool IsRunStateGate(std::string_view address) { return ClassLetters(address) == "PSR"; }

bool IsCommandGate(std::string_view address) {
  const std::string letters = ClassLetters(address);
  return letters == "C0A" || letters == "C0G" || letters == "C0L" || letters == "C0W" ||
         letters == "SPW";
}

std::string GateRequest::Label() const {
  return block ? address + ":" + std::to_string(count) : address;
}

// Everything before the first ':' is the address, so "BE00000:16" reads 16 elements from BE00000.
// "BE00000:" and "BE00000:0" are refused, because an empty or zero COUNT is not a whole number of
// 1 or more.
std::optional<GateRequest> ParseReadGate(std::string_view text, std::string* error) {
  GateRequest gate;
  const std::size_t colon = text.find(':');
  gate.address = std::string(text.substr(0, colon));
  if (gate.address.empty()) {
    *error = "missing gate address in '" + std::string(text) + "'";
    return std::nullopt;
  }
  gate.kind = KindOfAddress(gate.address);
  if (colon != std::string_view::npos) {
    gate.block = true;
    if (!ParseWhole(text.substr(colon + 1), &gate.count) || gate.count < 1) {
      *error = "COUNT in '" + std::string(text) + "' must be a whole number of 1 or more";
      return std::nullopt;
    }
  }
  return gate;
}

std::optional<GateRequest> ParseWriteGate(std::string_view text, std::string* error) {
  GateRequest gate;
  const std::size_t equals = text.find('=');
  gate.address = std::string(text.substr(0, equals));
  if (gate.address.empty()) {
    *error = "missing gate address in '" + std::string(text) + "'";
    return std::nullopt;
  }
  gate.kind = KindOfAddress(gate.address);
  const bool command = IsCommandGate(gate.address);
  // With no '=', only a command gate is accepted, and as a write without a value (hasValue stays
  // false). With an '=', a command gate is refused.
  if (equals == std::string_view::npos) {
    if (command) return gate;
    *error = "'" + gate.address + "' needs a value: " + gate.address + "=VALUE";
    return std::nullopt;
  }
  if (command) {
    *error = "'" + gate.address + "' is a command and takes no value";
    return std::nullopt;
  }
  // The bounds are held as int64 so that the limits of every kind, up to the full int32 range,
  // compare without overflow. Analog16 keeps the signed 16-bit default.
  std::int64_t low = std::numeric_limits<std::int16_t>::min();
  std::int64_t high = std::numeric_limits<std::int16_t>::max();
  switch (gate.kind) {
    case ValueKind::Analog32:
      low = std::numeric_limits<std::int32_t>::min();
      high = std::numeric_limits<std::int32_t>::max();
      break;
    case ValueKind::Digital:
      low = 0;
      high = 1;
      break;
    case ValueKind::Unsigned16:
      low = 0;
      high = std::numeric_limits<std::uint16_t>::max();
      break;
    case ValueKind::Analog16:
      break;
  }
  const std::string_view valueText = text.substr(equals + 1);
  if (!ParseWhole(valueText, &gate.value) || gate.value < low || gate.value > high) {
    *error = "value '" + std::string(valueText) + "' for " + gate.address +
             " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return std::nullopt;
  }
  gate.hasValue = true;
  return gate;
}

// A single value always gets one 4-byte slot. For a block of bits, a count of 16 gives 2 * (16/8 +
// 1) = 6 bytes, which rounds up to 8. For 3 Analog16 values the 6 bytes also round up to 8, since
// the result is always a multiple of 4.
std::size_t ValueBufferSize(const GateRequest& gate) {
  std::size_t bytes = 4;
  if (gate.block && gate.count > 0) {
    const auto count = static_cast<std::size_t>(gate.count);
    switch (gate.kind) {
      case ValueKind::Analog32:
        bytes = 4 * count;
        break;
      case ValueKind::Analog16:
      case ValueKind::Unsigned16:
        bytes = 2 * count;
        break;
      case ValueKind::Digital:
        bytes = 2 * (count / 8 + 1);
        break;
    }
  }
  return (bytes + 3) / 4 * 4;
}

std::vector<std::int64_t> DecodeValues(const GateRequest& gate,
                                       const std::vector<std::uint8_t>& buffer) {
  std::vector<std::int64_t> values;
  // A single 16-bit or bit value sits in bytes 2 and 3 of the slot, the same place EncodeValue
  // writes it. Analog16 is sign-extended through int16_t; Unsigned16 and Digital stay 0 to 65535.
  if (!gate.block) {
    switch (gate.kind) {
      case ValueKind::Analog32:
        values.push_back(Long(buffer, 0));
        break;
      case ValueKind::Analog16:
        values.push_back(static_cast<std::int16_t>(Word(buffer, 2)));
        break;
      case ValueKind::Unsigned16:
      case ValueKind::Digital:
        values.push_back(Word(buffer, 2));
        break;
    }
    return values;
  }
  for (std::int32_t i = 0; i < gate.count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    switch (gate.kind) {
      case ValueKind::Analog32:
        values.push_back(Long(buffer, 4 * at));
        break;
      case ValueKind::Analog16:
        values.push_back(static_cast<std::int16_t>(Word(buffer, 2 * at)));
        break;
      case ValueKind::Unsigned16:
        values.push_back(Word(buffer, 2 * at));
        break;
      case ValueKind::Digital:
        // Each 16-bit word holds eight bits, in its bits 0 to 7. Element 10, for example, comes
        // from the word at byte 2 * (10/8) = 2, bit 10 % 8 = 2.
        values.push_back((Word(buffer, 2 * (at / 8)) >> (at % 8)) & 1);
        break;
    }
  }
  return values;
}

void EncodeValue(const GateRequest& gate, std::vector<std::uint8_t>& buffer) {
  // The buffer is grown to at least one slot so that both stores below stay inside it.
  if (buffer.size() < 4) buffer.resize(4);
  if (gate.kind == ValueKind::Analog32) {
    const auto value = static_cast<std::int32_t>(gate.value);
    std::memcpy(buffer.data(), &value, sizeof value);
  } else {
    // A value is narrowed to its low 16 bits, so -1 is stored as 0xFFFF. ParseWriteGate has
    // already kept it within the kind's range.
    const auto word = static_cast<std::uint16_t>(gate.value);
    std::memcpy(buffer.data() + 2, &word, sizeof word);
  }
}

std::string_view RunStateName(std::int64_t code) {
  switch (code) {
    case 1:
      return "RUNS";
    case 2:
      return "ABORTED";
    case 4:
      return "STOPPED";
    case 8:
      return "BREAKPOINT";
    default:
      return "unknown";
  }
}

}  // namespace vurev::cli

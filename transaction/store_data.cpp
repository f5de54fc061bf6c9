// Value decoding: the decimal fields of a checked read reply, or the run
// state of a PSR reply, into the host's value buffer in the layout of the
// gate's class family.
#include "transaction/store_data.h"

#include <cstring>
#include <string_view>

#include "address/operand_class.h"
#include "boundary/log.h"
#include "transaction/plc_status.h"

namespace vurev {

namespace {

void Store16(unsigned char* at, std::int16_t value) { std::memcpy(at, &value, sizeof value); }

void Store32(unsigned char* at, std::int32_t value) { std::memcpy(at, &value, sizeof value); }

std::uint16_t Load16(const unsigned char* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The run-state word behind "PROGRAM" in a PSR reply.
HostResult StoreRunState(std::string_view reply, unsigned char* values) {
  const std::size_t hash = reply.find('#');
  if (hash == std::string_view::npos) {
    err(LogDetail, "VUREV> StoreData() No \"#\" in reply");
    return HostResult::Refused;
  }
  constexpr std::string_view Program = "PROGRAM";
  const std::size_t program = reply.find(Program, hash);
  if (program == std::string_view::npos) {
    err(LogDetail, "VUREV> StoreData() No \"PROGRAM\" in reply");
    return HostResult::Refused;
  }
  const std::string_view state = reply.substr(program + Program.size());
  std::uint16_t code = QenRunStateUnknown;
  for (const PlcStatus& row : PlcStatusTable) {
    if (state.find(row.text) != std::string_view::npos) {
      code = row.code;
      break;
    }
  }
  Store16(values + sizeof(std::uint16_t), static_cast<std::int16_t>(code));
  return HostResult::Done;
}

// Converts one decimal field as formatted input does with a field width
// ("%06hd", "%11ld", "%02u"): white space in front is skipped without limit,
// then at most `width` characters are read, an optional sign and at least one
// digit.  Written out by hand because the library conversion costs more than
// the rest of a 120-field reply together.
bool ReadDecimal(const char* at, unsigned width, std::int64_t* value) {
  while (*at == ' ' || (*at >= '\t' && *at <= '\r')) ++at;
  unsigned used = 0;
  bool negative = false;
  if (used < width && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
    ++used;
  }
  if (used >= width || *at < '0' || *at > '9') return false;
  std::int64_t magnitude = 0;
  for (; used < width && *at >= '0' && *at <= '9'; ++at, ++used) {
    magnitude = magnitude * 10 + (*at - '0');
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

HostResult StoreData(const GateAddress& address, std::int32_t elementCount, bool singleRead,
                     const char* reply, void* valueBuffer) {
  const OperandClass& operandClass = OperandClassTable[address.classIndex];
  auto* values = static_cast<unsigned char*>(valueBuffer);

  // The reply as a string that ends inside the reply buffer.
  char text[QEN_REPLY_BUFFER_SIZE + 1];
  const void* end = std::memchr(reply, '\0', QEN_REPLY_BUFFER_SIZE);
  const std::size_t length = end != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(end) - reply)
                                 : QEN_REPLY_BUFFER_SIZE;
  std::memcpy(text, reply, length);
  text[length] = '\0';

  if (operandClass.family == Family::P) {
    return StoreRunState(std::string_view(text, length), values);
  }

  const unsigned width = operandClass.fieldWidth;
  const int bitWidth = operandClass.bitWidth;
  if (width == 0) {
    err(LogDetail, "VUREV> StoreData() program fault");
    return HostResult::Refused;
  }
  const std::size_t first = operandClass.valueOffset;
  const std::size_t stride = operandClass.fieldStride;

  // A single 16-bit or 1-bit value goes into the second 16-bit word of the
  // host's slot; everything else is packed from the start.
  unsigned char* destination = values;
  if (singleRead && bitWidth != 32) {
    destination += sizeof(std::uint16_t);
  }
  if (bitWidth == 1) Store16(destination, 0);

  for (std::int32_t i = 0; i < elementCount; ++i) {
    const std::size_t field = first + static_cast<std::size_t>(i) * stride;
    if (field > length) return HostResult::Refused;
    std::int64_t value = 0;
    if (!ReadDecimal(text + field, width, &value)) return HostResult::Refused;
    // Values beyond the operand's width wrap, as the library's conversion
    // into a 32-bit or 16-bit variable does.
    if (bitWidth == 32) {
      Store32(destination + static_cast<std::size_t>(i) * sizeof(std::int32_t),
              static_cast<std::int32_t>(value));
    } else if (bitWidth == 16) {
      Store16(destination + static_cast<std::size_t>(i) * sizeof(std::int16_t),
              static_cast<std::int16_t>(value));
    } else {
      // Eight bits to a 16-bit word, in bits 0 to 7.  A word is cleared when
      // its first bit arrives, so nothing is written behind the last word
      // that holds a value.  Any non-zero field counts as a set bit: a wider
      // value must not spill into the neighbouring bits.
      const unsigned bit = static_cast<unsigned>(i) % 8;
      unsigned char* word = destination + static_cast<std::size_t>(i / 8) * sizeof(std::uint16_t);
      std::uint16_t bits = bit == 0 ? 0 : Load16(word);
      bits = static_cast<std::uint16_t>(bits & ~(1u << bit));
      if (value != 0) bits = static_cast<std::uint16_t>(bits | (1u << bit));
      Store16(word, static_cast<std::int16_t>(bits));
    }
  }
  return HostResult::Done;
}

}  // namespace vurev

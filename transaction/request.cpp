// Request texts: the read and write command lines of every operand class and
// the value line of a K write.
#include "transaction/request.h"

#include <cstring>

#include "address/operand_class.h"

namespace vurev {

namespace {

struct GroupNumber {
  std::uint32_t group;
  std::uint32_t number;
};

// Splits a linear address into the group and the number it was made of.
GroupNumber Split(std::int32_t linearAddress, std::uint16_t maxyy) {
  const auto linear = static_cast<std::uint32_t>(linearAddress);
  if (maxyy == 0) return {0, linear};
  return {linear / maxyy, linear % maxyy};
}

// Writes a request text into a buffer of known size, always terminated.  The
// texts are short (at most 38 characters for any 32-bit fields), so a full
// buffer only ever cuts a text that no parser-made gate produces.
class TextWriter {
 public:
  TextWriter(char* buffer, std::size_t size)
      : begin_(buffer), at_(buffer), last_(buffer + size - 1) {
    *at_ = '\0';
  }

  TextWriter& Char(char c) {
    if (at_ < last_) *at_++ = c;
    *at_ = '\0';
    return *this;
  }
  TextWriter& Text(const char* text) {
    while (*text != '\0') Char(*text++);
    return *this;
  }
  // Decimal, without sign or leading zeros.
  TextWriter& Unsigned(std::uint32_t value) {
    char digits[10];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) Char(digits[--count]);
    return *this;
  }
  // Decimal with '-' before a negative value and no '+'.
  TextWriter& Signed(std::int32_t value) {
    if (value < 0) Char('-');
    // The magnitude of INT32_MIN does not fit a signed 32-bit value.
    return Unsigned(value < 0 ? 0u - static_cast<std::uint32_t>(value)
                              : static_cast<std::uint32_t>(value));
  }
  std::int32_t Length() const { return static_cast<std::int32_t>(at_ - begin_); }

 private:
  char* begin_;
  char* at_;
  char* last_;
};

// The operand part every addressed text shares: width letter (none for
// single bits), group, ",", number.
TextWriter& WriteOperand(TextWriter& text, const GateAddress& address, std::uint16_t maxyy) {
  const GroupNumber at = Split(address.linearAddress, maxyy);
  if (const char width = WidthLetter(address.bitWidth); width != '\0') text.Char(width);
  return text.Unsigned(at.group).Char(',').Unsigned(at.number);
}

// The K request: "K", the operand, CR.  A K write sends this same line before
// its value line.
std::int32_t BuildKRequest(const GateAddress& address, std::uint16_t maxyy, char* buffer) {
  TextWriter text(buffer, QEN_REQUEST_BUFFER_SIZE);
  return WriteOperand(text.Char('K'), address, maxyy).Char('\r').Length();
}

}  // namespace

std::int32_t WriteValue(const void* values, bool wide) {
  const auto* bytes = static_cast<const unsigned char*>(values);
  if (wide) {
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  std::int16_t value;
  std::memcpy(&value, bytes + sizeof(std::int16_t), sizeof value);
  return value;
}

std::int32_t BuildReadRequest(const GateAddress& address, std::int32_t elementCount,
                              std::uint16_t maxyy, char* buffer) {
  const OperandClass& operandClass = OperandClassTable[address.classIndex];
  switch (operandClass.family) {
    case Family::P:
      // The PLC echoes the run-state request with a second CR, so the
      // buffer keeps one behind the line that goes out: the echo is compared
      // with all four characters.
      std::memcpy(buffer, "PS\r\r", 5);
      return 3;
    case Family::K:
      return BuildKRequest(address, maxyy, buffer);
    case Family::W:
    case Family::B: {
      TextWriter text(buffer, QEN_REQUEST_BUFFER_SIZE);
      return WriteOperand(text.Text("ZZ").Char(operandClass.letter), address, maxyy)
          .Char('L')
          .Signed(elementCount)
          .Char('\r')
          .Length();
    }
    case Family::C:
    case Family::S:
      break;
  }
  // The C and S classes are written only; the read transaction refuses them
  // before it builds anything.
  buffer[0] = '\0';
  return 0;
}

std::int32_t BuildWriteRequest(const GateAddress& address, const void* values, std::uint16_t maxyy,
                               char* buffer) {
  const OperandClass& operandClass = OperandClassTable[address.classIndex];
  switch (operandClass.family) {
    case Family::W:
    case Family::B: {
      TextWriter text(buffer, QEN_REQUEST_BUFFER_SIZE);
      return WriteOperand(text.Char('Y').Char(operandClass.letter), address, maxyy)
          .Char(';')
          .Signed(WriteValue(values, address.bitWidth == 32))
          .Char('\r')
          .Length();
    }
    case Family::C:
      buffer[0] = operandClass.letter;
      std::memcpy(buffer + 1, "\r", 2);
      return 2;
    case Family::K:
      return BuildKRequest(address, maxyy, buffer);
    case Family::S:
      std::memcpy(buffer, "SP\r", 4);
      return 3;
    case Family::P:
      break;
  }
  // PSR is read only; the write transaction refuses it before it builds
  // anything.
  buffer[0] = '\0';
  return 0;
}

std::int32_t BuildValueLine(const GateAddress& address, const void* values, char* buffer) {
  const OperandClass& operandClass = OperandClassTable[address.classIndex];
  const std::int32_t value = WriteValue(values, operandClass.bitWidth == 32);
  TextWriter text(buffer, ValueLineMax + 1);
  return text.Signed(value).Char('\r').Length();
}

}  // namespace vurev

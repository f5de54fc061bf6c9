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

// "W" for 16-bit operands, "D" for 32-bit ones, nothing for single bits.
const char* WidthLetter(std::int32_t bitWidth) {
  switch (bitWidth) {
    case 16:
      return "W";
    case 32:
      return "D";
    default:
      return "";
  }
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

// The operand part every addressed text shares: width letter, group, ",",
// number.
TextWriter& WriteOperand(TextWriter& text, const GateTransfer* transfer, std::uint16_t maxyy) {
  const GroupNumber at = Split(transfer->address.linearAddress, maxyy);
  return text.Text(WidthLetter(transfer->address.bitWidth))
      .Unsigned(at.group)
      .Char(',')
      .Unsigned(at.number);
}

// The K request: "K", the operand, CR.  A K write sends this same line before
// its value line.
void BuildKRequest(const GateTransfer* transfer, std::uint16_t maxyy, char* buffer,
                   std::int32_t* length) {
  TextWriter text(buffer, QEN_REQUEST_BUFFER_SIZE);
  WriteOperand(text.Char('K'), transfer, maxyy).Char('\r');
  *length = text.Length();
}

}  // namespace

std::int32_t WriteValue(const GateTransfer* transfer, bool wide) {
  const auto* bytes = static_cast<const unsigned char*>(transfer->values);
  if (wide) {
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  std::int16_t value;
  std::memcpy(&value, bytes + sizeof(std::int16_t), sizeof value);
  return value;
}

void BuildReadRequest(const DriverRequest* request, char* buffer, std::int32_t* length) {
  const auto* transfer = static_cast<const GateTransfer*>(request->params);
  const OperandClass& operandClass = OperandClassTable[transfer->address.classIndex];
  const std::uint16_t maxyy = request->instance->MAXYY;

  switch (operandClass.name[0]) {
    case 'P':
      // The PLC echoes the run-state request with a second CR, so the
      // buffer keeps one behind the line that goes out: the echo is compared
      // with all four characters.
      std::memcpy(buffer, "PS\r\r", 5);
      *length = 3;
      return;
    case 'K':
      BuildKRequest(transfer, maxyy, buffer, length);
      return;
    default: {
      TextWriter text(buffer, QEN_REQUEST_BUFFER_SIZE);
      WriteOperand(text.Text("ZZ").Char(operandClass.name[1]), transfer, maxyy)
          .Char('L')
          .Signed(transfer->elementCount)
          .Char('\r');
      *length = text.Length();
      return;
    }
  }
}

void BuildWriteRequest(const DriverRequest* request, char* buffer, std::int32_t* length) {
  const auto* transfer = static_cast<const GateTransfer*>(request->params);
  const OperandClass& operandClass = OperandClassTable[transfer->address.classIndex];
  const std::uint16_t maxyy = request->instance->MAXYY;

  switch (operandClass.name[0]) {
    case 'W':
    case 'B': {
      TextWriter text(buffer, QEN_REQUEST_BUFFER_SIZE);
      WriteOperand(text.Char('Y').Char(operandClass.name[1]), transfer, maxyy)
          .Char(';')
          .Signed(WriteValue(transfer, transfer->address.bitWidth == 32))
          .Char('\r');
      *length = text.Length();
      return;
    }
    case 'C':
      buffer[0] = operandClass.name[2];
      std::memcpy(buffer + 1, "\r", 2);
      *length = 2;
      return;
    case 'K':
      BuildKRequest(transfer, maxyy, buffer, length);
      return;
    case 'S':
      std::memcpy(buffer, "SP\r", 4);
      *length = 3;
      return;
    default:
      buffer[0] = '\0';
      *length = 0;
      return;
  }
}

std::int32_t BuildValueLine(const GateTransfer* transfer, char* buffer) {
  const OperandClass& operandClass = OperandClassTable[transfer->address.classIndex];
  const std::int32_t value = WriteValue(transfer, operandClass.name[2] == 'D');
  TextWriter text(buffer, ValueLineMax + 1);
  return text.Signed(value).Char('\r').Length();
}

}  // namespace vurev

// Request texts: the read and write command lines of every operand class and
// the value line of a K write.
#include "transaction/request.h"

#include <cstdio>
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

// The length of a text that snprintf wrote into the request buffer.
std::int32_t TextLength(int written, char* buffer) {
  if (written < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return written < QEN_REQUEST_BUFFER_SIZE ? written : QEN_REQUEST_BUFFER_SIZE - 1;
}

// The K request: "K", width letter, group, ",", number, CR.  A K write sends
// this same line before its value line.
void BuildKRequest(const GateTransfer* transfer, std::uint16_t maxyy, char* buffer,
                   std::int32_t* length) {
  const GroupNumber at = Split(transfer->address.linearAddress, maxyy);
  const int written = std::snprintf(
      buffer, QEN_REQUEST_BUFFER_SIZE, "K%s%u,%u\r", WidthLetter(transfer->address.bitWidth),
      static_cast<unsigned>(at.group), static_cast<unsigned>(at.number));
  *length = TextLength(written, buffer);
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
      const GroupNumber at = Split(transfer->address.linearAddress, maxyy);
      const int written =
          std::snprintf(buffer, QEN_REQUEST_BUFFER_SIZE, "ZZ%c%s%u,%uL%d\r", operandClass.name[1],
                        WidthLetter(transfer->address.bitWidth), static_cast<unsigned>(at.group),
                        static_cast<unsigned>(at.number), static_cast<int>(transfer->elementCount));
      *length = TextLength(written, buffer);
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
      const GroupNumber at = Split(transfer->address.linearAddress, maxyy);
      const int written =
          std::snprintf(buffer, QEN_REQUEST_BUFFER_SIZE, "Y%c%s%u,%u;%d\r", operandClass.name[1],
                        WidthLetter(transfer->address.bitWidth), static_cast<unsigned>(at.group),
                        static_cast<unsigned>(at.number),
                        static_cast<int>(WriteValue(transfer, transfer->address.bitWidth == 32)));
      *length = TextLength(written, buffer);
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
  const int written = std::snprintf(buffer, ValueLineMax + 1, "%d\r", static_cast<int>(value));
  return written < 0 ? 0 : written;
}

}  // namespace vurev

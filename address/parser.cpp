// Gate address parser.  Parse checks a gate address string and turns it into
// the GateAddress the host keeps with the gate; SingleParse and BlockParse add
// the checks of a single-value gate and of a block gate.
#include "address/parser.h"

#include <cstring>

#include "address/operand_class.h"
#include "boundary/log.h"

namespace vurev {

namespace {

// The records a parser call works on, or null when the host handed over a
// request without them.  Such a call is refused without a message: there is
// no gate to name, and nothing in the caller's records is touched.
GateDefinition* DefinitionOf(DriverRequest* request) {
  if (request == nullptr || request->instance == nullptr || request->params == nullptr) {
    return nullptr;
  }
  auto* definition = static_cast<GateDefinition*>(request->params);
  if (definition->addressText == nullptr) return nullptr;
  return definition;
}

// Finds the class whose name starts the address, comparing `length`
// characters against rows [first, last).  An address shorter than the name
// does not match it.  Returns OperandClassCount when no row matches.
std::int32_t FindClass(const char* address, int first, int last, std::size_t length) {
  for (int row = first; row < last; ++row) {
    if (std::strncmp(address, OperandClassTable[row].name, length) == 0) return row;
  }
  return OperandClassCount;
}

// Reads the digit part as the formatted-input pattern "%03u%02u" does: a
// group of up to three digits and, right after it, a number of up to two.
// After the character check the digit part holds only digits, except that a
// B class may have a letter first, so both values are read exactly when it
// begins with at least four digits.  A sixth digit is not read.
bool ReadGroupAndNumber(const char* digits, unsigned* group, unsigned* number) {
  int count = 0;
  while (count < 5 && digits[count] >= '0' && digits[count] <= '9') ++count;
  if (count < 4) return false;
  auto digit = [digits](int at) { return static_cast<unsigned>(digits[at] - '0'); };
  *group = digit(0) * 100 + digit(1) * 10 + digit(2);
  *number = count == 4 ? digit(3) : digit(3) * 10 + digit(4);
  return true;
}

}  // namespace

HostResult Parse(GateDefinition& definition, std::uint16_t maxyy) {
  const char* text = definition.addressText;

  // Only the decision "longer than eight" is needed, so at most nine
  // characters are looked at, however long the caller's string is.
  if (strnlen(text, AddressMaxLength + 1) > AddressMaxLength) {
    err(LogDetail, "VUREV> Parse() Gate Address String %s too long. (Max. 8 char.)", text);
    return HostResult::Refused;
  }

  // Later steps and messages work on an upper-cased copy that ends before the
  // first space.
  char copy[AddressMaxLength + 1] = {};
  std::memcpy(copy, text, strnlen(text, AddressMaxLength) + 1);

  // Spaces are accepted only as trailing fill up to exactly eight
  // characters: once a space is seen, every later position must hold one,
  // and the end of a shorter string does not count as a space.
  for (int position = 0; position < AddressMaxLength && copy[position] != '\0'; ++position) {
    char& c = copy[position];
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c == ' ') {
      c = '\0';
      for (int rest = position + 1; rest < AddressMaxLength; ++rest) {
        if (copy[rest] != ' ') {
          err(LogDetail, "VUREV> Parse() Illegal space in address string %s", copy);
          return HostResult::Refused;
        }
      }
      break;
    }
  }

  for (int position = 0; copy[position] != '\0'; ++position) {
    if (std::strchr(AddressCharacterSets[position], copy[position]) == nullptr) {
      err(LogDetail, "VUREV> Parse() Illegal character %d in '%s'", position + 1, copy);
      return HostResult::Refused;
    }
  }

  GateAddress& address = definition.address;
  address.specialDigital = NotSpecialDigital;
  address.reserved = 0;
  address.linearAddress = 0;
  address.bitWidth = 16;
  address.classIndex = OperandClassCount;

  const std::size_t length = std::strlen(copy);
  const char* digits = nullptr;
  if (copy[0] == 'B') {
    address.bitWidth = 1;
    address.classIndex = FindClass(copy, FirstBitClass, OperandClassCount, 2);
    digits = copy + 2;
  } else {
    if (length >= 3 && copy[2] == 'D') address.bitWidth = 32;
    address.classIndex = FindClass(copy, 0, FirstBitClass, 3);
    digits = copy + 3;
  }
  if (address.classIndex == OperandClassCount) {
    err(LogDetail, "VUREV> Parse() Unkown address in gate address string %s", copy);
    return HostResult::Refused;
  }

  // The C, P and S classes name a single operand: no number, anything after
  // the class name is not read.
  if (!TakesNumber(OperandClassTable[address.classIndex].family)) return HostResult::Done;

  // The digit part is a three-digit group followed by a number of one or two
  // digits.  A K, W or B class without any digits names no operand, so it is
  // refused like a malformed digit part rather than given a made-up address.
  unsigned group = 0;
  unsigned number = 0;
  if (!ReadGroupAndNumber(digits, &group, &number)) {
    err(LogDetail, "VUREV> Parse() Illegal gate addressnr. in '%s'", copy);
    return HostResult::Refused;
  }

  if (number >= maxyy) {
    err(LogDetail, "VUREV> Parse() Illegal value %d in address string %s", static_cast<int>(number),
        copy);
    return HostResult::Refused;
  }

  // At most 999 * 65535 + 99: fits in the signed 32-bit word.
  address.linearAddress = static_cast<std::int32_t>(group * std::uint32_t{maxyy} + number);
  return HostResult::Done;
}

HostResult SingleParse(GateDefinition& definition, std::uint16_t maxyy) {
  if (Parse(definition, maxyy) != HostResult::Done) return HostResult::Refused;
  const char* text = definition.addressText;
  const std::int32_t format = definition.formatCode;

  switch (OperandClassTable[definition.address.classIndex].kind) {
    case KindUnsigned16:
      if (format == QenFormatAnalogUnsigned16) return HostResult::Done;
      err(LogDetail, "VUREV> SingleParse() gate %s should be Analog Unsigned 16", text);
      return HostResult::Refused;
    case KindDigital:
      if (format == QenFormatDigital) return HostResult::Done;
      err(LogDetail, "VUREV> SingleParse() gate %s should be Digital", text);
      return HostResult::Refused;
    case KindAnalog16:
      if (format == QenFormatAnalogUnsigned16 || format == QenFormatAnalog16)
        return HostResult::Done;
      err(LogDetail, "VUREV> SingleParse() gate %s should be Analog 16 bit", text);
      return HostResult::Refused;
    case KindAnalog32:
      if (format == QenFormatAnalog32 || format == QenFormatAnalog32Alt) return HostResult::Done;
      err(LogDetail, "VUREV> SingleParse() gate %s should be Analog 32 bit", text);
      return HostResult::Refused;
    default:
      err(LogDetail, "VUREV> SingleParse() Unknown format for %s", text);
      return HostResult::Refused;
  }
}

HostResult BlockParse(GateDefinition& definition, std::uint16_t maxyy) {
  if (Parse(definition, maxyy) != HostResult::Done) return HostResult::Refused;
  const char* text = definition.addressText;

  if (definition.address.specialDigital != NotSpecialDigital) {
    // The driver's long-standing message; hosts match it in their logs, so
    // its wording, abbreviations of "special digital" included, stays.
    err(LogDetail, "VUREV> BlockParse() no spec. dig. gates allowed for blocks '%s'", text);
    return HostResult::Refused;
  }
  const OperandClass& operandClass = OperandClassTable[definition.address.classIndex];
  if (!FormsBlocks(operandClass.family)) {
    err(LogDetail, "VUREV> BlockParse() No blocks allowed for %s", text);
    return HostResult::Refused;
  }
  if (definition.elementCount > operandClass.countLimit) {
    err(LogDetail, "VUREV> BlockParse() Block too large for %s", text);
    return HostResult::Refused;
  }
  return HostResult::Done;
}

HostResult SingleAddressParser(DriverRequest* request) {
  GateDefinition* definition = DefinitionOf(request);
  if (definition == nullptr) return HostResult::Refused;
  return SingleParse(*definition, request->instance->MAXYY);
}

HostResult BlockAddressParser(DriverRequest* request) {
  GateDefinition* definition = DefinitionOf(request);
  if (definition == nullptr) return HostResult::Refused;
  return BlockParse(*definition, request->instance->MAXYY);
}

}  // namespace vurev

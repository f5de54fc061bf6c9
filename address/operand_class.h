// The PLC's operand classes and the characters allowed in a gate address.
#ifndef VUREV_ADDRESS_OPERAND_CLASS_H
#define VUREV_ADDRESS_OPERAND_CLASS_H

#include <cstdint>

namespace vurev {

enum Access : std::uint8_t { AccessRead = 1, AccessWrite = 2 };

enum Kind : std::uint8_t {
  KindUnsigned16 = 0,
  KindDigital = 6,
  KindAnalog16 = 8,
  KindAnalog32 = 9
};

struct OperandClass {
  const char* name;  // two or three upper-case characters
  std::uint8_t access;
  std::uint8_t kind;
  std::uint16_t replyWidth;  // reply characters per element
};

constexpr int OperandClassCount = 18;

// Row order is fixed: the row index is the classIndex the host keeps.  The
// three-letter classes come first, the four B classes are the last rows.
extern const OperandClass OperandClassTable[OperandClassCount];

// Characters allowed at positions 1 to 8 of an address string.
extern const char* const AddressCharacterSets[8];

constexpr int AddressMaxLength = 8;

// True for a classIndex that names a row of the table.
constexpr bool IsClassIndex(std::int32_t classIndex) {
  return classIndex >= 0 && classIndex < OperandClassCount;
}

// The operand width in bits that a class's name implies: 1 for the B
// classes, 32 when the third letter is 'D', otherwise 16.
int BitWidthOf(const OperandClass& operandClass);

}  // namespace vurev

#endif  // VUREV_ADDRESS_OPERAND_CLASS_H

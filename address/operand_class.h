// The PLC's operand classes and the characters allowed in a gate address.
//
// OperandClassTable is the one place that holds what the protocol says about
// a class: the parser, the request texts, the reply checks, the decoding and
// the simulator all read their facts from its columns.
#ifndef VUREV_ADDRESS_OPERAND_CLASS_H
#define VUREV_ADDRESS_OPERAND_CLASS_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

enum Access : std::uint8_t { AccessRead = 1, AccessWrite = 2, AccessReadWrite = 3 };

enum Kind : std::uint8_t {
  KindUnsigned16 = 0,
  KindDigital = 6,
  KindAnalog16 = 8,
  KindAnalog32 = 9
};

// Class families, named by the first letter of their classes.  The family
// decides whether an address takes a number, whether a gate may be a block,
// and which request texts and reply forms the class uses.
enum class Family : std::uint8_t {
  C,  // C0A, C0G, C0L, C0W: a command letter alone, written only
  P,  // PSR: the PLC's run state, read only
  S,  // SPW: the line "SP" alone, written only
  K,  // KKW, KKD: one operand in a two-step exchange
  W,  // WKW ... WMD: 16- and 32-bit operands, one or a block
  B,  // BE, BA, BM, BS: single bits, one or a block
};

struct OperandClass {
  const char* name;  // two or three upper-case characters
  std::uint8_t access;
  std::uint8_t kind;
  std::uint16_t replyWidth;  // reply characters per element (K: the fixed part)
  Family family;
  std::uint8_t bitWidth;  // operand width: 1, 16 or 32
  // The letter that names the operand in a request text: the second letter of
  // the name for W and B ("ZZ" and "Y" texts), the command letter for C; 0
  // where the text has none.
  char letter;
  std::uint8_t fieldWidth;   // characters of one value field of a read reply; 0: none
  std::uint8_t fieldStride;  // from the start of one value field to the next
  std::uint8_t valueOffset;  // where the first value field of a read reply begins
  std::uint8_t countLimit;   // most elements of one read; 0: the read carries no count
};

constexpr int OperandClassCount = 18;

// Count limits of the table: a block of W or B values, one K value.
constexpr std::uint8_t BlockLimit = QEN_MAX_ELEMENTS;
constexpr std::uint8_t KLimit = QEN_MAX_K_ELEMENTS;

// Row order is fixed: the row index is the classIndex the host keeps.  The
// three-letter classes come first, the four B classes are the last rows.
// clang-format off
inline constexpr OperandClass OperandClassTable[OperandClassCount] = {
  // name   access           kind            reply family    bits letter field stride offset count
    {"C0A", AccessWrite,     KindUnsigned16,  0, Family::C, 16, 'A',   0,  0,  0, 0},
    {"C0G", AccessWrite,     KindUnsigned16,  0, Family::C, 16, 'G',   0,  0,  0, 0},
    {"C0L", AccessWrite,     KindUnsigned16,  0, Family::C, 16, 'L',   0,  0,  0, 0},
    {"C0W", AccessWrite,     KindUnsigned16,  0, Family::C, 16, 'W',   0,  0,  0, 0},
    {"PSR", AccessRead,      KindUnsigned16,  0, Family::P, 16, '\0',  0,  0,  0, 0},
    {"SPW", AccessWrite,     KindUnsigned16,  0, Family::S, 16, '\0',  0,  0,  0, 0},
    {"KKW", AccessReadWrite, KindAnalog16,   23, Family::K, 16, '\0',  6,  7, 17, KLimit},
    {"KKD", AccessReadWrite, KindAnalog32,   33, Family::K, 32, '\0', 11, 12, 21, KLimit},
    {"WKW", AccessReadWrite, KindAnalog16,    7, Family::W, 16, 'K',   6,  7,  0, BlockLimit},
    {"WEW", AccessReadWrite, KindAnalog16,    7, Family::W, 16, 'E',   6,  7,  0, BlockLimit},
    {"WAW", AccessReadWrite, KindAnalog16,    7, Family::W, 16, 'A',   6,  7,  0, BlockLimit},
    {"WMW", AccessReadWrite, KindAnalog16,    7, Family::W, 16, 'M',   6,  7,  0, BlockLimit},
    {"WKD", AccessReadWrite, KindAnalog32,   12, Family::W, 32, 'K',  11, 12,  0, BlockLimit},
    {"WMD", AccessReadWrite, KindAnalog32,   12, Family::W, 32, 'M',  11, 12,  0, BlockLimit},
    {"BE",  AccessRead,      KindDigital,     3, Family::B,  1, 'E',   2,  3,  0, BlockLimit},
    {"BA",  AccessReadWrite, KindDigital,     3, Family::B,  1, 'A',   2,  3,  0, BlockLimit},
    {"BM",  AccessReadWrite, KindDigital,     3, Family::B,  1, 'M',   2,  3,  0, BlockLimit},
    {"BS",  AccessRead,      KindDigital,     3, Family::B,  1, 'S',   2,  3,  0, BlockLimit},
};
// clang-format on

// The rows of the two-letter classes: the parser compares three characters
// before them and two from here on.
constexpr int FirstBitClass = OperandClassCount - 4;

constexpr int AddressMaxLength = QEN_ADDRESS_MAX_LENGTH;

// Characters allowed at positions 1 to 8 of an address string.
extern const char* const AddressCharacterSets[AddressMaxLength];

// True for a classIndex that names a row of the table.
constexpr bool IsClassIndex(std::int32_t classIndex) {
  return classIndex >= 0 && classIndex < OperandClassCount;
}

// K, W and B addresses name an operand by group and number; C, P and S name
// the class alone.
constexpr bool TakesNumber(Family family) {
  return family == Family::K || family == Family::W || family == Family::B;
}

// Only W and B gates may be blocks.
constexpr bool FormsBlocks(Family family) { return family == Family::W || family == Family::B; }

// The width letter of K and W texts: "W" for 16-bit operands, "D" for 32-bit
// ones, none for single bits.
constexpr char WidthLetter(int bitWidth) {
  return bitWidth == 16 ? 'W' : bitWidth == 32 ? 'D' : '\0';
}

// What the table's columns owe each other and the class names.
constexpr bool RowIsConsistent(const OperandClass& c) {
  const char first = c.name[0];
  const bool threeLetters = c.name[2] != '\0';
  const Family named = first == 'C'   ? Family::C
                       : first == 'P' ? Family::P
                       : first == 'S' ? Family::S
                       : first == 'K' ? Family::K
                       : first == 'W' ? Family::W
                                      : Family::B;
  if (c.family != named || threeLetters == (c.family == Family::B)) return false;
  const int width = c.family == Family::B ? 1 : c.name[2] == 'D' ? 32 : 16;
  if (c.bitWidth != width) return false;
  const bool decoded = c.family == Family::K || FormsBlocks(c.family);
  if (decoded != (c.fieldWidth != 0)) return false;
  if (decoded && c.fieldStride != c.fieldWidth + 1) return false;
  if (FormsBlocks(c.family) && (c.replyWidth != c.fieldStride || c.valueOffset != 0)) return false;
  if (FormsBlocks(c.family) && (c.letter != c.name[1] || c.countLimit != QEN_MAX_ELEMENTS)) {
    return false;
  }
  if (c.family == Family::C && c.letter != c.name[2]) return false;
  if (c.family == Family::K &&
      (c.name[2] != WidthLetter(c.bitWidth) || c.countLimit != QEN_MAX_K_ELEMENTS)) {
    return false;
  }
  return decoded || c.countLimit == 0;
}

constexpr bool TableIsConsistent() {
  for (int row = 0; row < OperandClassCount; ++row) {
    if (!RowIsConsistent(OperandClassTable[row])) return false;
    if ((row >= FirstBitClass) != (OperandClassTable[row].family == Family::B)) return false;
  }
  return true;
}
static_assert(TableIsConsistent());

}  // namespace vurev

#endif  // VUREV_ADDRESS_OPERAND_CLASS_H

// The PLC's operand classes and the characters allowed in a gate address.
#include "address/operand_class.h"

namespace vurev {

const OperandClass OperandClassTable[OperandClassCount] = {
    {"C0A", AccessWrite, KindUnsigned16, 0},
    {"C0G", AccessWrite, KindUnsigned16, 0},
    {"C0L", AccessWrite, KindUnsigned16, 0},
    {"C0W", AccessWrite, KindUnsigned16, 0},
    {"PSR", AccessRead, KindUnsigned16, 0},
    {"SPW", AccessWrite, KindUnsigned16, 0},
    {"KKW", AccessRead | AccessWrite, KindAnalog16, 23},
    {"KKD", AccessRead | AccessWrite, KindAnalog32, 33},
    {"WKW", AccessRead | AccessWrite, KindAnalog16, 7},
    {"WEW", AccessRead | AccessWrite, KindAnalog16, 7},
    {"WAW", AccessRead | AccessWrite, KindAnalog16, 7},
    {"WMW", AccessRead | AccessWrite, KindAnalog16, 7},
    {"WKD", AccessRead | AccessWrite, KindAnalog32, 12},
    {"WMD", AccessRead | AccessWrite, KindAnalog32, 12},
    {"BE", AccessRead, KindDigital, 3},
    {"BA", AccessRead | AccessWrite, KindDigital, 3},
    {"BM", AccessRead | AccessWrite, KindDigital, 3},
    {"BS", AccessRead, KindDigital, 3},
};

// Position 3 admits digits because a B-class group starts there; the space in
// positions 4 to 8 is trailing fill, which the parser strips before checking.
const char* const AddressCharacterSets[AddressMaxLength] = {
    "CKWBPS",      "AEKMSPW0",    "ADGLWR0123456789", "0123456789 ",
    "0123456789 ", "0123456789 ", "0123456789 ",      "0123456789 ",
};

int BitWidthOf(const OperandClass& operandClass) {
  if (operandClass.name[0] == 'B') return 1;
  if (operandClass.name[1] != '\0' && operandClass.name[2] == 'D') return 32;
  return 16;
}

}  // namespace vurev

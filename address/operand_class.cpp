// The characters allowed in a gate address.
#include "address/operand_class.h"

namespace vurev {

// Position 3 admits digits because a B-class group starts there; the space in
// positions 4 to 8 is trailing fill, which the parser strips before checking.
const char* const AddressCharacterSets[AddressMaxLength] = {
    "CKWBPS",      "AEKMSPW0",    "ADGLWR0123456789", "0123456789 ",
    "0123456789 ", "0123456789 ", "0123456789 ",      "0123456789 ",
};

}  // namespace vurev

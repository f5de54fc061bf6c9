// Checking a PLC reply before its values are used.
#ifndef VUREV_TRANSACTION_CHECK_ANSWER_H
#define VUREV_TRANSACTION_CHECK_ANSWER_H

#include <cstdint>

#include "platform/platform.h"
#include "vurev/qen.h"

namespace vurev {

enum class CheckResult : std::int32_t { Valid = 0, Invalid = 1, PlcError = 3 };

// Checks the reply of receivedLength characters in reply, the instance's
// reply buffer of QEN_REPLY_BUFFER_SIZE characters: an error text from the
// PLC (whose rest is read from the port when its '>' has not come yet), the
// length when expectedLength is not 0, the termination, and for a read
// (valuesFollow) the value fields of the gate's class for elementCount
// elements.
CheckResult CheckAnswer(platform::Handle port, char* reply, const GateAddress& address,
                        std::int32_t elementCount, bool valuesFollow, std::int32_t expectedLength,
                        std::int32_t receivedLength);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_CHECK_ANSWER_H

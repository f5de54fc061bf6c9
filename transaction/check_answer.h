// Checking a PLC reply before its values are used.
#ifndef VUREV_TRANSACTION_CHECK_ANSWER_H
#define VUREV_TRANSACTION_CHECK_ANSWER_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

enum CheckResult : std::int32_t { AnswerValid = 0, AnswerInvalid = 1, AnswerPlcError = 3 };

std::int32_t CheckAnswer(DriverRequest* request, std::int32_t expectedLength,
                         std::int32_t receivedLength);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_CHECK_ANSWER_H

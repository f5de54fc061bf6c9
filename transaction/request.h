// Request texts sent to the PLC.
#ifndef VUREV_TRANSACTION_REQUEST_H
#define VUREV_TRANSACTION_REQUEST_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

// Write the read (or write) request of the request's GateTransfer into
// buffer (the instance's request buffer), NUL-terminated, and set *length to
// the number of characters to send.
//
// The transfer's GateAddress must name a class of the table; the
// transactions check that before they build anything.  An instance whose
// MAXYY is 0 splits nothing: the group is 0 and the number the whole linear
// address (the transactions refuse such an instance first).
void BuildReadRequest(const DriverRequest* request, char* buffer, std::int32_t* length);
void BuildWriteRequest(const DriverRequest* request, char* buffer, std::int32_t* length);

// The value line of a K write ("%d" and CR) written at buffer; returns its
// length.  buffer needs room for ValueLineMax characters and the NUL.
constexpr std::int32_t ValueLineMax = 12;  // "-2147483648\r"
std::int32_t BuildValueLine(const GateTransfer* transfer, char* buffer);

// The one value a write carries: the signed 32-bit value at the start of the
// value buffer when wide, otherwise the signed 16-bit value in the buffer's
// second 16-bit word.
std::int32_t WriteValue(const GateTransfer* transfer, bool wide);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_REQUEST_H

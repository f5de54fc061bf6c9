// Request texts sent to the PLC.
#ifndef VUREV_TRANSACTION_REQUEST_H
#define VUREV_TRANSACTION_REQUEST_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

// Write the read (or write) request of the request's GateTransfer into
// buffer (the instance's request buffer), NUL-terminated, and set *length to
// the number of characters to send.
void BuildReadRequest(const DriverRequest* request, char* buffer, std::int32_t* length);
void BuildWriteRequest(const DriverRequest* request, char* buffer, std::int32_t* length);

// The value line of a K write ("%d" and CR) written at buffer; returns its
// length.
std::int32_t BuildValueLine(const GateTransfer* transfer, char* buffer);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_REQUEST_H

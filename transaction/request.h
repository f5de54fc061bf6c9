// Request texts sent to the PLC.
#ifndef VUREV_TRANSACTION_REQUEST_H
#define VUREV_TRANSACTION_REQUEST_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

// Write the read (or write) request of the gate into buffer (the instance's
// request buffer of QEN_REQUEST_BUFFER_SIZE characters), NUL-terminated, and
// return the number of characters to send.  A read request carries the
// element count; a write request carries the one value in values.
//
// The GateAddress must name a class of the table; the transactions check
// that before they build anything.  An instance whose MAXYY is 0 splits
// nothing: the group is 0 and the number the whole linear address (the
// transactions refuse such an instance first).
std::int32_t BuildReadRequest(const GateAddress& address, std::int32_t elementCount,
                              std::uint16_t maxyy, char* buffer);
std::int32_t BuildWriteRequest(const GateAddress& address, const void* values, std::uint16_t maxyy,
                               char* buffer);

// The value line of a K write ("%d" and CR) written at buffer; returns its
// length.  buffer needs room for ValueLineMax characters and the NUL.
constexpr std::int32_t ValueLineMax = 12;  // "-2147483648\r"
std::int32_t BuildValueLine(const GateAddress& address, const void* values, char* buffer);

// The one value a write carries: the signed 32-bit value at the start of the
// value buffer when wide, otherwise the signed 16-bit value in the buffer's
// second 16-bit word.
std::int32_t WriteValue(const void* values, bool wide);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_REQUEST_H

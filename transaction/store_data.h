// Value decoding: a checked read reply into the host's value buffer.
#ifndef VUREV_TRANSACTION_STORE_DATA_H
#define VUREV_TRANSACTION_STORE_DATA_H

#include <cstdint>

#include "boundary/result.h"
#include "vurev/qen.h"

namespace vurev {

// Converts the value fields of a checked read reply (NUL-terminated within
// the reply buffer) into the host's value buffer, in the layout of the
// gate's class family; singleRead selects the layout of SingleRead.
HostResult StoreData(const GateAddress& address, std::int32_t elementCount, bool singleRead,
                     const char* reply, void* values);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_STORE_DATA_H

// Read and write transactions.
#ifndef VUREV_TRANSACTION_TRANSFER_H
#define VUREV_TRANSACTION_TRANSFER_H

#include <cstdint>

#include "boundary/result.h"
#include "vurev/qen.h"

namespace vurev {

constexpr int TransferAttempts = 3;

// The read and the write transaction of the request's GateTransfer.
HostResult DoRead(DriverRequest* request);
HostResult DoWrite(DriverRequest* request);

// The transfer operations of QenMain's operation table.
HostResult SingleRead(DriverRequest* request);
HostResult BlockRead(DriverRequest* request);
HostResult SingleWrite(DriverRequest* request);
HostResult BlockWrite(DriverRequest* request);

// True when the GateAddress is one the address parser can have produced: a
// class of the table, the bit width of that class and a linear address that
// is not negative.  Transfers refuse any other before they send anything.
bool IsUsableAddress(const GateAddress& address);

// The gate's address text for messages ("" when the host gave no record or
// no text).
const char* GateName(const GateTransfer* transfer);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_TRANSFER_H

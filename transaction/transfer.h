// Read and write transactions.
#ifndef VUREV_TRANSACTION_TRANSFER_H
#define VUREV_TRANSACTION_TRANSFER_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

constexpr int TransferAttempts = 3;

struct PlcStatus {
  const char* text;
  std::uint16_t code;
};
constexpr int PlcStatusCount = 7;
constexpr std::uint16_t PlcStatusUnknown = 16;
extern const PlcStatus PlcStatusTable[PlcStatusCount];

// The most elements one read may ask for, and for the K classes.
constexpr std::int32_t TransferMaxElements = 120;
constexpr std::int32_t TransferMaxKElements = 1;

std::int32_t DoRead(DriverRequest* request);
std::int32_t StoreData(DriverRequest* request, const char* reply);
std::int32_t DoWrite(DriverRequest* request);

// The transfer operations of QenMain's operation table.
std::int32_t SingleRead(DriverRequest* request);
std::int32_t BlockRead(DriverRequest* request);
std::int32_t SingleWrite(DriverRequest* request);
std::int32_t BlockWrite(DriverRequest* request);

// True when the GateAddress is one the address parser can have produced: a
// class of the table, the bit width of that class and a linear address that
// is not negative.  Transfers refuse any other before they send anything.
bool IsUsableAddress(const GateAddress& address);

// The gate's address text for messages ("" when the host gave no record or
// no text).
const char* GateName(const GateTransfer* transfer);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_TRANSFER_H

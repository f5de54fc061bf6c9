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

std::int32_t DoRead(DriverRequest* request);
std::int32_t StoreData(DriverRequest* request, const char* reply);
std::int32_t DoWrite(DriverRequest* request);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_TRANSFER_H

// Placeholder until the read transaction lands.
#include "driver/operations.h"
#include "transaction/transfer.h"
namespace vurev {
std::int32_t SingleRead(DriverRequest*) { return QenCommFailure; }
std::int32_t BlockRead(DriverRequest*) { return QenCommFailure; }
}  // namespace vurev

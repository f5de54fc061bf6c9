// Placeholder until the write transaction lands.
#include "driver/operations.h"
#include "transaction/transfer.h"
namespace vurev {
std::int32_t SingleWrite(DriverRequest*) { return QenCommFailure; }
std::int32_t BlockWrite(DriverRequest*) { return QenCommFailure; }
}  // namespace vurev

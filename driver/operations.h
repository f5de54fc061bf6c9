// The host operations reached through QenMain's operation table.  Each takes
// the host's request and returns a result code (QenResult).
#ifndef VUREV_DRIVER_OPERATIONS_H
#define VUREV_DRIVER_OPERATIONS_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

// Lifecycle (driver/lifecycle.cpp).
std::int32_t ColdStart(DriverRequest* request);
std::int32_t WarmStart(DriverRequest* request);
std::int32_t EndQen(DriverRequest* request);
std::int32_t CloseCom(DriverRequest* request);
std::int32_t ReOpenCom(DriverRequest* request);
std::int32_t GetQenInfo(DriverRequest* request);
std::int32_t ChangeQenParams(DriverRequest* request);

// Gate definition (address/parser.cpp).
std::int32_t SingleAddressParser(DriverRequest* request);
std::int32_t BlockAddressParser(DriverRequest* request);

// Transfers (transaction/read.cpp, transaction/write.cpp).
std::int32_t SingleRead(DriverRequest* request);
std::int32_t BlockRead(DriverRequest* request);
std::int32_t SingleWrite(DriverRequest* request);
std::int32_t BlockWrite(DriverRequest* request);

}  // namespace vurev

#endif  // VUREV_DRIVER_OPERATIONS_H

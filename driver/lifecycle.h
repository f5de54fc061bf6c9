// The lifecycle operations of QenMain's operation table: start-up, shutdown
// and port management.  Each takes the host's request and returns a result
// code (QenResult).
#ifndef VUREV_DRIVER_LIFECYCLE_H
#define VUREV_DRIVER_LIFECYCLE_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

std::int32_t ColdStart(DriverRequest* request);
std::int32_t WarmStart(DriverRequest* request);
std::int32_t EndQen(DriverRequest* request);
std::int32_t CloseCom(DriverRequest* request);
std::int32_t ReOpenCom(DriverRequest* request);
std::int32_t GetQenInfo(DriverRequest* request);
std::int32_t ChangeQenParams(DriverRequest* request);

}  // namespace vurev

#endif  // VUREV_DRIVER_LIFECYCLE_H

// The lifecycle operations of QenMain's operation table: start-up, shutdown
// and port management.  Each takes the host's request and returns a result
// code.
#ifndef VUREV_DRIVER_LIFECYCLE_H
#define VUREV_DRIVER_LIFECYCLE_H

#include "boundary/result.h"
#include "vurev/qen.h"

namespace vurev {

HostResult ColdStart(DriverRequest* request);
HostResult WarmStart(DriverRequest* request);
HostResult EndQen(DriverRequest* request);
HostResult CloseCom(DriverRequest* request);
HostResult ReOpenCom(DriverRequest* request);
HostResult GetQenInfo(DriverRequest* request);
HostResult ChangeQenParams(DriverRequest* request);

}  // namespace vurev

#endif  // VUREV_DRIVER_LIFECYCLE_H

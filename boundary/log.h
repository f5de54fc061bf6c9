// Log levels of the driver's messages.  Every message goes to the host's
// err() and begins with "VUREV> ".
#ifndef VUREV_BOUNDARY_LOG_H
#define VUREV_BOUNDARY_LOG_H

#include "zuntak.h"

namespace vurev {

constexpr int LogInfo = 8;      // information and warnings
constexpr int LogStartup = 32;  // errors at start-up and re-open
constexpr int LogDetail = 64;   // everything else

}  // namespace vurev

#endif  // VUREV_BOUNDARY_LOG_H

// The process-wide shutdown flag: set by EndQen, cleared by ColdStart; while
// it is set QenMain answers every call with 0.
#ifndef VUREV_DRIVER_SHUTDOWN_H
#define VUREV_DRIVER_SHUTDOWN_H

namespace vurev {

void SetShutdownFlag(bool value);
bool ShutdownFlag();

}  // namespace vurev

#endif  // VUREV_DRIVER_SHUTDOWN_H

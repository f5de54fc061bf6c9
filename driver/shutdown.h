// The process-wide shutdown flag, set by EndQen.  While it is set QenMain
// answers every call with 0 before it looks at the function code, so no host
// call clears it again: ColdStart's clearing is reached only when ColdStart is
// called directly, as the tests do to start afresh in one process.
#ifndef VUREV_DRIVER_SHUTDOWN_H
#define VUREV_DRIVER_SHUTDOWN_H

namespace vurev {

void SetShutdownFlag(bool value);
bool ShutdownFlag();

}  // namespace vurev

#endif  // VUREV_DRIVER_SHUTDOWN_H

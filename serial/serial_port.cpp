// Placeholder until the serial library lands.
#include "serial/serial_port.h"
namespace vurev {
int SerialOpen(const char*, const PortSettings*, std::uint16_t, platform::Handle*) { return SerialCannotOpen; }
int SerialClose(platform::Handle) { return SerialCallFailed; }
std::int32_t SerialSetReadTimeout(platform::Handle, std::int32_t) { return 0; }
int SerialFlushInput(platform::Handle) { return 1; }
}  // namespace vurev

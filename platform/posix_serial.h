// Details of the POSIX table that tools and tests may want to see.
#ifndef VUREV_PLATFORM_POSIX_SERIAL_H
#define VUREV_PLATFORM_POSIX_SERIAL_H

#include <termios.h>

#include <cstddef>

#include "platform/platform.h"

namespace vurev::platform::posix {

// The device path that a port name opens: "NUL" is /dev/null, "COMn" is
// /dev/ttyS(n-1) (both in any letter case), a name beginning with '/' is
// itself, and any other name is looked up under /dev/.  False when the path
// does not fit in size bytes.
bool DevicePath(const char* name, char* path, std::size_t size);

// Puts the character format, flow control and raw mode of s into t (the speed
// is set apart); false for a size, parity or stop-bits code it has no
// setting for.
bool EncodeLine(const LineSettings& s, termios& t);

// Reads the character format and flow control of t into s; the other fields
// of s stay as they are.
void DecodeLine(const termios& t, LineSettings& s);

}  // namespace vurev::platform::posix

#endif  // VUREV_PLATFORM_POSIX_SERIAL_H

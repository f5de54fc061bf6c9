// Line speeds that termios has no constant for.  Linux takes any rate through
// termios2 with BOTHER; those declarations clash with <termios.h>, so they
// live in a file of their own (posix_baud.cpp).
#ifndef VUREV_PLATFORM_POSIX_BAUD_H
#define VUREV_PLATFORM_POSIX_BAUD_H

#include <cstdint>

namespace vurev::platform::posix {

// Sets input and output speed of the open terminal fd to baud bits per
// second; false where the system does not support arbitrary rates or refuses.
bool SetCustomBaud(int fd, std::uint32_t baud);

// The output speed of fd in bits per second, as the system reports it.
bool GetCustomBaud(int fd, std::uint32_t* baud);

}  // namespace vurev::platform::posix

#endif  // VUREV_PLATFORM_POSIX_BAUD_H

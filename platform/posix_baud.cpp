// Arbitrary line speeds through termios2 (Linux); see posix_baud.h.
#include "platform/posix_baud.h"

#if defined(__linux__)
#include <asm/termbits.h>  // struct termios2, BOTHER; must not meet <termios.h>
#include <sys/ioctl.h>
#endif

namespace vurev::platform::posix {

#if defined(__linux__)

bool SetCustomBaud(int fd, std::uint32_t baud) {
  struct termios2 settings;
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &settings) != 0) return false;
  // A driver may round the rate, but one that drops it has refused it.
  struct termios2 check;
  return ioctl(fd, TCGETS2, &check) == 0 && check.c_ospeed != 0;
}

bool GetCustomBaud(int fd, std::uint32_t* baud) {
  struct termios2 settings;
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  *baud = settings.c_ospeed;
  return true;
}

#else

bool SetCustomBaud(int, std::uint32_t) { return false; }
bool GetCustomBaud(int, std::uint32_t*) { return false; }

#endif

}  // namespace vurev::platform::posix

// Port names as the instance block keeps them: at most 11 characters and a
// terminating zero, whatever the host put in its 12-character field.
#ifndef VUREV_DRIVER_PORT_NAME_H
#define VUREV_DRIVER_PORT_NAME_H

#include <cstring>

#include "vurev/qen.h"

namespace vurev {

// Copies at most 11 characters of source and zero-fills the rest of target.
inline void CopyPortName(char (&target)[QEN_PORT_NAME_SIZE],
                         const char (&source)[QEN_PORT_NAME_SIZE]) {
  char copy[QEN_PORT_NAME_SIZE] = {};
  std::memcpy(copy, source, strnlen(source, QEN_PORT_NAME_SIZE - 1));
  std::memcpy(target, copy, sizeof copy);
}

// "NULLDEV" and "NUL", as whole names and in upper case only, mean that the
// instance works without communication.
inline bool IsNoCommunicationName(const char (&name)[QEN_PORT_NAME_SIZE]) {
  char copy[QEN_PORT_NAME_SIZE];
  CopyPortName(copy, name);
  return std::strcmp(copy, "NULLDEV") == 0 || std::strcmp(copy, "NUL") == 0;
}

}  // namespace vurev

#endif  // VUREV_DRIVER_PORT_NAME_H

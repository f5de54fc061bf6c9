// The result of a host operation inside the driver.  Its values are the
// host's result codes (QenResult); QenMain hands them over with ToQen, the one
// place where a result becomes the host's integer.
#ifndef VUREV_BOUNDARY_RESULT_H
#define VUREV_BOUNDARY_RESULT_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

enum class HostResult : std::int32_t {
  Done = QenDone,
  Refused = QenRefused,
  CommFailure = QenCommFailure,
};

constexpr std::int32_t ToQen(HostResult result) { return static_cast<std::int32_t>(result); }

}  // namespace vurev

#endif  // VUREV_BOUNDARY_RESULT_H

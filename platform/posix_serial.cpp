// Placeholder until the POSIX layer lands.
#include "platform/platform.h"
namespace vurev::platform {
const Ops& NativeOps() {
  static const Ops ops{};
  return ops;
}
}  // namespace vurev::platform

// Which platform table is in force.
#include <atomic>

#include "platform/platform.h"

namespace vurev::platform {

namespace {
std::atomic<const Ops*> installed{nullptr};
}

const Ops& Current() {
  const Ops* ops = installed.load(std::memory_order_acquire);
  return ops != nullptr ? *ops : NativeOps();
}

void Install(const Ops* ops) { installed.store(ops, std::memory_order_release); }

}  // namespace vurev::platform

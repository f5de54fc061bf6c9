// QenMain: the driver's single entry point.  It checks the shutdown flag and
// the function code and dispatches through the operation table.
#include <atomic>

#include "address/parser.h"
#include "driver/lifecycle.h"
#include "driver/shutdown.h"
#include "transaction/transfer.h"
#include "vurev/qen.h"

namespace vurev {

namespace {

using Operation = HostResult (*)(DriverRequest*);

constexpr std::uint32_t OperationSlots = 16;

// Slot i holds the operation of function code i + 1; empty slots are null.
constexpr Operation OperationTable[OperationSlots] = {
    ColdStart,            // 1
    WarmStart,            // 2
    SingleAddressParser,  // 3
    BlockAddressParser,   // 4
    SingleRead,           // 5
    BlockRead,            // 6
    SingleWrite,          // 7
    nullptr,              // 8
    nullptr,              // 9
    BlockWrite,           // 10
    EndQen,               // 11
    CloseCom,             // 12
    ReOpenCom,            // 13
    GetQenInfo,           // 14
    ChangeQenParams,      // 15
    nullptr,              // 16
};

// Shared by every instance in the process; several host threads may read and
// write it at once, so it is atomic.
std::atomic<bool> shutdownFlag{false};

}  // namespace

void SetShutdownFlag(bool value) { shutdownFlag.store(value, std::memory_order_seq_cst); }

bool ShutdownFlag() { return shutdownFlag.load(std::memory_order_seq_cst); }

}  // namespace vurev

extern "C" QEN_EXPORT int32_t QEN_CALL QenMain(DriverRequest* request) {
  if (vurev::ShutdownFlag()) return QenDone;
  // A null request carries nothing to act on: refused, never dereferenced.
  if (request == nullptr) return QenRefused;
  const auto code = static_cast<std::uint32_t>(request->functionCode);
  if (code == 0 || code > vurev::OperationSlots) return QenCommFailure;
  const auto operation = vurev::OperationTable[code - 1];
  if (operation == nullptr) return QenCommFailure;
  try {
    return vurev::ToQen(operation(request));
  } catch (...) {
    // Nothing in the driver throws; this only keeps an exception from
    // crossing into the host should a future change let one escape.
    return QenCommFailure;
  }
}

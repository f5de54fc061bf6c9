// The PLC's run-state words and the codes a read of PSR stores for them.
#ifndef VUREV_TRANSACTION_PLC_STATUS_H
#define VUREV_TRANSACTION_PLC_STATUS_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

struct PlcStatus {
  const char* text;
  std::uint16_t code;
};

// Searched in this order: the first word found in the reply decides; none
// found gives QenRunStateUnknown.
inline constexpr PlcStatus PlcStatusTable[] = {
    {"LAEUFT", QenRunStateRuns},           {"RUNS", QenRunStateRuns},
    {"ABGEBROCHEN", QenRunStateAborted},   {"ABORTED", QenRunStateAborted},
    {"GESTOPPT", QenRunStateStopped},      {"STOPPED", QenRunStateStopped},
    {"BREAKPOINT", QenRunStateBreakpoint},
};

}  // namespace vurev

#endif  // VUREV_TRANSACTION_PLC_STATUS_H

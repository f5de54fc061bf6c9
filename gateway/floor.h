// The least time the line needs for one read of a map entry.  The driver
// waits 100 ms around each line it sends, 20 ms of them before the line goes
// out; the PLC echoes and answers while the driver waits after sending.  So
// each line sent costs 100 ms, or the 20 ms and the time the PLC's
// characters (the echo and the answer) take on the line when that is longer.
// A poll cycle cannot be shorter than the sum of its entries' floors; the
// status shows how close it comes.
#ifndef VUREV_GATEWAY_FLOOR_H
#define VUREV_GATEWAY_FLOOR_H

#include <chrono>

#include "gateway/config.h"

namespace vurev::gateway {

// The time one character takes on the line: a start bit, the data bits,
// the parity bit if any and the stop bits.
std::chrono::microseconds CharacterTime(const LineConfig& line);

// The floor of one read of the entry on the line.
std::chrono::microseconds ReadFloor(const LineConfig& line, const MapEntry& entry);

// The sum of the floors of the line's entries: one full poll cycle at best.
std::chrono::microseconds CycleFloor(const LineConfig& line);

}  // namespace vurev::gateway

#endif  // VUREV_GATEWAY_FLOOR_H

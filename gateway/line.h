// What a poller needs of a serial line: a driver instance on one port that
// can define the map's gates, read a gate's values and write one value.  The
// gateway binds it to the driver library (driver_line.*); tests bind it to a
// scripted fake.
//
// A line is used by one thread at a time: the poller that owns it.
#ifndef VUREV_GATEWAY_LINE_H
#define VUREV_GATEWAY_LINE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "gateway/config.h"

namespace vurev::gateway {

// How a transfer ended.
enum class Outcome : std::uint8_t {
  Done,      // the PLC confirmed it
  Refused,   // the driver refused it, or the PLC's answer was unusable
  Failed,    // nothing usable came back on the line
  PlcError,  // the PLC answered with an error text
};

class Line {
 public:
  virtual ~Line() = default;

  // Defines the entry's gate (a block of entry.count values, or a single
  // gate) and gives the handle for its transfers.  False, with the driver's
  // reason in *error, when the driver refuses the gate.
  virtual bool Define(const MapEntry& entry, std::size_t* gate, std::string* error) = 0;

  // Reads the gate's values, one per element (a bit as 0 or 1, a 16-bit
  // value sign-extended).  *detail says why when the read fails.
  virtual Outcome Read(std::size_t gate, std::span<std::int32_t> values, std::string* detail) = 0;

  // Writes one value to the gate's element `index`.
  virtual Outcome Write(std::size_t gate, std::int32_t index, std::int32_t value,
                        std::string* detail) = 0;

  // Tries to get the port back after reads kept failing on it: a device
  // that vanished (an adapter pulled, a PLC link replaced) is opened anew.
  virtual void Recover() {}

  // Closes the port (CloseCom).  No transfers follow.
  virtual void Close() = 0;
};

}  // namespace vurev::gateway

#endif  // VUREV_GATEWAY_LINE_H

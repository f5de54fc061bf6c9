// Framing of one exchange with the PLC: send a line with RTS keying, read its
// echo, read the reply, all on the port with the given handle.  The receiving
// routines take the capacity of the buffer they fill (terminating zero
// included) and never write past it.
#ifndef VUREV_SERIAL_FRAMING_H
#define VUREV_SERIAL_FRAMING_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vurev {

// Framing results.
enum class FramingResult : int {
  Ok = 0,
  BadEcho = 1,  // echo differs, no error text found
  Failed = 2,   // not written or read in full, or no terminator
  PlcError = 3  // the PLC sent an error text
};

// Waits of Send, in milliseconds.
constexpr std::uint32_t SendRtsLeadMs = 20;
constexpr std::uint32_t SendDrainPollMs = 15;
constexpr std::uint32_t SendTailFirstMs = 15;
constexpr std::uint32_t SendTailSecondMs = 30;
constexpr std::uint32_t SendRtsTrailMs = 20;

// Send gives the output queue a bounded time to drain: the bytes it finds
// waiting at its first look that is not empty, at SendDrainBitsPerByte bit
// times each (start, eight data, parity and two stop bits: the longest
// character) at the port's rate, with SendDrainMargin times that for
// margin, plus the reply time-out, or SendDrainNoTimeoutMs when that is 0
// (no limit).  A line held by CTS, a stalled adapter or a count that never
// changes then cannot keep the host's thread in Send.
constexpr std::uint32_t SendDrainBitsPerByte = 12;
constexpr std::uint32_t SendDrainMargin = 2;
constexpr std::uint32_t SendDrainNoTimeoutMs = 1000;

// The number of SendDrainPollMs waits that bound gives, at least one.  The
// reply time-out is in 10 ms units, taken as unsigned as the port takes it.
std::uint32_t SendDrainWaits(std::uint32_t queuedBytes, std::uint32_t baud,
                             std::int32_t readTimeoutUnits);

// The port a line is sent on: its handle, and the rate and the reply
// time-out (10 ms units) that bound the wait for the output to drain.
struct SerialLine {
  platform::Handle handle;
  std::uint16_t baud;
  std::int32_t readTimeout;
};

FramingResult Send(const char* text, std::int32_t length, const SerialLine& line);
FramingResult ReceiveEcho(char* buffer, std::size_t capacity, std::int32_t n, const char* request,
                          platform::Handle port);
// Reads up to the prompt when *count is 0 (and sets *count to the length
// read), or exactly *count bytes when it is positive.  `expected`: the
// length the caller expects of a reply read up to the prompt (0 when not
// known); only a hint for the port, the reading ends as always.
FramingResult Receive(char* buffer, std::size_t capacity, std::int32_t* count,
                      platform::Handle port, std::uint32_t expected = 0);

}  // namespace vurev

#endif  // VUREV_SERIAL_FRAMING_H

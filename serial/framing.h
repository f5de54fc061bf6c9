// Framing of one exchange with the PLC: send a line with RTS keying, read its
// echo, read the reply.  The receiving routines take the capacity of the
// buffer they fill (terminating zero included) and never write past it.
#ifndef VUREV_SERIAL_FRAMING_H
#define VUREV_SERIAL_FRAMING_H

#include <cstddef>
#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

// Framing results.
enum FramingResult : int {
  FramingOk = 0,
  FramingBadEcho = 1,     // echo differs, no error text found
  FramingFailed = 2,      // not written in full, read failed, no terminator
  FramingPlcError = 3,    // the PLC sent an error text
  FramingReadTimeout = 7  // fixed-length read failed (serial status 7)
};

// Waits of Send, in milliseconds.
constexpr std::uint32_t SendRtsLeadMs = 20;
constexpr std::uint32_t SendDrainPollMs = 15;
constexpr std::uint32_t SendTailFirstMs = 15;
constexpr std::uint32_t SendTailSecondMs = 30;
constexpr std::uint32_t SendRtsTrailMs = 20;

int Send(const char* text, std::int32_t length, const InstanceBlock* instance);
int ReceiveEcho(char* buffer, std::size_t capacity, std::int32_t n, const char* request,
                const InstanceBlock* instance);
int Receive(char* buffer, std::size_t capacity, std::int32_t* count, const InstanceBlock* instance);

}  // namespace vurev

#endif  // VUREV_SERIAL_FRAMING_H

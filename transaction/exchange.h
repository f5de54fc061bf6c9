// One line of an exchange with the PLC: send it, read its echo and check it.
#ifndef VUREV_TRANSACTION_EXCHANGE_H
#define VUREV_TRANSACTION_EXCHANGE_H

#include <cstddef>
#include <cstdint>

#include "boundary/result.h"
#include "platform/platform.h"
#include "serial/framing.h"
#include "vurev/qen.h"

namespace vurev {

struct LineExchange {
  bool sent;              // false when Send failed: nothing was read
  FramingResult framing;  // Send's result when not sent, otherwise the echo's
  HostResult result;      // what an attempt that ends here answers the host
};

// Sends length characters of line and reads the echo of its first echoLength
// characters into echo (capacity characters).  The framing result becomes
// the host's: a failure to send or to read the echo is a communication
// failure, an echo that differs a refusal, and an error text from the PLC an
// answer of its own, which ends the transfer as done.  The caller logs what
// went wrong, in its own words.
LineExchange ExchangeLine(const SerialLine& port, const char* line, std::int32_t length,
                          std::int32_t echoLength, char* echo, std::size_t capacity);

// The line of an instance's open port.
inline SerialLine LineOf(const InstanceBlock& instance) {
  return {instance.portHandle, instance.portSettings.baud, instance.readTimeout};
}

// The host result of a framing result.
HostResult ResultOf(FramingResult framing);

}  // namespace vurev

#endif  // VUREV_TRANSACTION_EXCHANGE_H

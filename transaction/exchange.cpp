// One line of an exchange with the PLC, and what its framing means to the
// host.
#include "transaction/exchange.h"

namespace vurev {

HostResult ResultOf(FramingResult framing) {
  switch (framing) {
    case FramingResult::Ok:
    case FramingResult::PlcError:
      return HostResult::Done;
    case FramingResult::BadEcho:
      return HostResult::Refused;
    case FramingResult::Failed:
      return HostResult::CommFailure;
  }
  return HostResult::CommFailure;
}

LineExchange ExchangeLine(const SerialLine& port, const char* line, std::int32_t length,
                          std::int32_t echoLength, char* echo, std::size_t capacity) {
  const FramingResult sent = Send(line, length, port);
  if (sent != FramingResult::Ok) return {false, sent, ResultOf(sent)};
  const FramingResult echoed = ReceiveEcho(echo, capacity, echoLength, line, port.handle);
  return {true, echoed, ResultOf(echoed)};
}

}  // namespace vurev

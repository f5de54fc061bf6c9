// The write transaction: request, echo, reply (and for the K classes the
// value line with its own echo and the final prompt), up to three attempts.
#include "address/operand_class.h"
#include "boundary/log.h"
#include "serial/framing.h"
#include "transaction/check_answer.h"
#include "transaction/exchange.h"
#include "transaction/request.h"
#include "transaction/transfer.h"

namespace vurev {

// Refuses before sending anything when the instance or transfer is missing, the port handle is 0,
// the address is unusable, the class lacks write access, or a class that takes a number has no
// values or a MAXYY of 0. Then up to TransferAttempts attempts follow, and a PLC error from either
// exchange ends the transaction at once with that exchange's result.
HostResult DoWrite(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  auto* transfer = static_cast<GateTransfer*>(request->params);
  if (instance == nullptr || transfer == nullptr) return HostResult::Refused;
  const char* name = GateName(transfer);

  if (instance->portHandle == 0) {
    err(LogDetail, "VUREV> DoWrite() COM port not available");
    return HostResult::Refused;
  }
  const GateAddress address = transfer->address;
  if (!IsUsableAddress(address)) {
    err(LogDetail, "VUREV> DoWrite() Illegal gate address for '%s'", name);
    return HostResult::Refused;
  }
  const OperandClass& operandClass = OperandClassTable[address.classIndex];
  if ((operandClass.access & AccessWrite) == 0) {
    err(LogDetail, "VUREV> DoWrite() Gate is not to be write.");
    return HostResult::Refused;
  }

  const bool isK = operandClass.family == Family::K;
  const std::uint16_t maxyy = instance->MAXYY;
  // Commands (C, S) carry neither an address nor a value; the other classes
  // need both.
  if (TakesNumber(operandClass.family)) {
    if (transfer->values == nullptr) {
      err(LogDetail, "VUREV> DoWrite() No value buffer for '%s'", name);
      return HostResult::Refused;
    }
    if (maxyy == 0) {
      err(LogDetail, "VUREV> DoWrite() MAXYY is 0 for '%s'", name);
      return HostResult::Refused;
    }
  }

  const SerialLine line = LineOf(*instance);
  const platform::Handle port = line.handle;
  char* requestText = instance->requestBuffer;
  char* reply = instance->replyBuffer;
  // The request and the K value line are built once, before the loop, so each attempt sends the
  // same text from the instance's request buffer.
  const std::int32_t sendLength = BuildWriteRequest(address, transfer->values, maxyy, requestText);

  // A K write sends its value on a line of its own, kept right behind the
  // request text.
  const std::int32_t w = operandClass.replyWidth;
  char* valueLine = requestText + sendLength;
  const std::int32_t valueLength = isK ? BuildValueLine(address, transfer->values, valueLine) : 0;
  // For a K class, Receive starts its count at replyWidth; for every other class it starts at 0.
  const std::int32_t fixedPart = isK ? w : 0;

  HostResult result = HostResult::CommFailure;
  // A failed send, bad framing, a failed receive or a failed check only records its result and
  // moves on to the next attempt.
  for (int attempt = 1; attempt <= TransferAttempts; ++attempt) {
    const LineExchange sent =
        ExchangeLine(line, requestText, sendLength, sendLength, reply, QEN_REPLY_BUFFER_SIZE);
    if (!sent.sent) {
      err(LogDetail, "VUREV> DoWrite() Send request error retry %d", attempt);
      result = sent.result;
      continue;
    }
    if (sent.framing == FramingResult::PlcError) {
      err(LogDetail, "VUREV> DoWrite() (1) PLC Error received for '%s'", name);
      return sent.result;
    }
    if (sent.framing != FramingResult::Ok) {
      result = sent.result;
      continue;
    }

    std::int32_t received = fixedPart;
    if (Receive(reply, QEN_REPLY_BUFFER_SIZE, &received, port) != FramingResult::Ok) {
      err(LogDetail, "VUREV> DoWrite() Read reply error retry %d", attempt);
      result = HostResult::CommFailure;
      continue;
    }

    if (isK) {
      // The PLC has named the operand and shown its present value; it now
      // takes the new one.
      const LineExchange value = ExchangeLine(line, valueLine, valueLength, valueLength, reply + w,
                                              static_cast<std::size_t>(QEN_REPLY_BUFFER_SIZE - w));
      if (!value.sent) {
        err(LogDetail, "VUREV> DoWrite() Request error retry %d", attempt);
        result = value.result;
        continue;
      }
      if (value.framing == FramingResult::PlcError) {
        err(LogDetail, "VUREV> DoWrite() (2) PLC Error received for '%s'", name);
        return value.result;
      }
      if (value.framing != FramingResult::Ok) {
        result = value.result;
        continue;
      }
      // The prompt goes one character past the echoed value line; with w = 10 and valueLength = 6
      // it lands at 17, and expected below becomes 18.
      const std::int32_t promptAt = w + valueLength + 1;
      std::int32_t prompt = 1;
      if (Receive(reply + promptAt, static_cast<std::size_t>(QEN_REPLY_BUFFER_SIZE - promptAt),
                  &prompt, port) != FramingResult::Ok) {
        err(LogDetail, "VUREV> DoWrite() Reply error");
        result = HostResult::CommFailure;
        continue;
      }
    }

    // For a K class the reply length is taken from the known layout rather than from Receive's
    // count; for other classes expected stays 0 and received keeps Receive's count.
    const std::int32_t expected = isK ? w + valueLength + 2 : 0;
    if (isK) received = expected;
    const CheckResult check =
        CheckAnswer(port, reply, address, transfer->elementCount, false, expected, received);
    if (check == CheckResult::PlcError) {
      err(LogDetail, "VUREV> DoWrite() (3) PLC Error received for '%s'", name);
      return HostResult::Done;
    }
    if (check == CheckResult::Valid) return HostResult::Done;
    // A reply that fails the check counts as Refused unless a later attempt succeeds.
    result = HostResult::Refused;
  }
  // Holds the result of the last failed attempt, or CommFailure if no attempt recorded one.
  return result;
}

// Same transaction as BlockWrite; only the logged name differs. On failure the host code from
// ToQen is logged, and GateName gives "" when there is no transfer record.
HostResult SingleWrite(DriverRequest* request) {
  const HostResult result = DoWrite(request);
  if (result != HostResult::Done) {
    err(LogDetail, "VUREV> SingleWrite() , ret val is %d block '%s'",
        static_cast<int>(ToQen(result)),
        GateName(static_cast<const GateTransfer*>(request->params)));
  }
  return result;
}

HostResult BlockWrite(DriverRequest* request) {
  const HostResult result = DoWrite(request);
  if (result != HostResult::Done) {
    err(LogDetail, "VUREV> BlockWrite(), ret val is %d block '%s'", static_cast<int>(ToQen(result)),
        GateName(static_cast<const GateTransfer*>(request->params)));
  }
  return result;
}

}  // namespace vurev

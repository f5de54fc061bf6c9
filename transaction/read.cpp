// The read transaction: request, echo, reply (and for the K classes the
// confirmation and the reply's tail), up to three attempts, then the reply's
// values into the host's value buffer (store_data.cpp).
#include <cstddef>

#include "address/operand_class.h"
#include "boundary/log.h"
#include "serial/framing.h"
#include "transaction/check_answer.h"
#include "transaction/exchange.h"
#include "transaction/request.h"
#include "transaction/store_data.h"
#include "transaction/transfer.h"

namespace vurev {

namespace {

// Characters the K fixed part comes in after the confirmation.
constexpr std::int32_t KTailLength = 3;

}  // namespace

HostResult DoRead(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  auto* transfer = static_cast<GateTransfer*>(request->params);
  if (instance == nullptr || transfer == nullptr) return HostResult::Refused;
  const char* name = GateName(transfer);

  if (instance->portHandle == 0) {
    err(LogDetail, "VUREV> DoRead() COM port not available");
    return HostResult::Refused;
  }
  const GateAddress address = transfer->address;
  if (!IsUsableAddress(address)) {
    err(LogDetail, "VUREV> DoRead() Illegal gate address for '%s'", name);
    return HostResult::Refused;
  }
  const OperandClass& operandClass = OperandClassTable[address.classIndex];
  if ((operandClass.access & AccessRead) == 0) {
    err(LogDetail, "VUREV> DoRead() Gate is not to be read.");
    return HostResult::Refused;
  }
  if (transfer->values == nullptr) {
    err(LogDetail, "VUREV> DoRead() No value buffer for '%s'", name);
    return HostResult::Refused;
  }

  const bool isRunState = operandClass.family == Family::P;
  const bool isK = operandClass.family == Family::K;
  const std::int32_t n = transfer->elementCount;
  const std::uint16_t maxyy = instance->MAXYY;
  // The run-state request carries no address and no count.  For the others
  // the count sizes the reply, which has to fit the reply buffer.  A K read
  // asks for exactly one value: with none, the PLC would hold its prompt back
  // until a confirmation that is only sent after the reply.
  if (TakesNumber(operandClass.family)) {
    const std::int32_t least = isK ? 1 : 0;
    if (n < least || n > operandClass.countLimit) {
      err(LogDetail, "VUREV> DoRead() Illegal element count %d for '%s'", static_cast<int>(n),
          name);
      return HostResult::Refused;
    }
    if (maxyy == 0) {
      err(LogDetail, "VUREV> DoRead() MAXYY is 0 for '%s'", name);
      return HostResult::Refused;
    }
  }

  const SerialLine line = LineOf(*instance);
  const platform::Handle port = line.handle;
  char* requestText = instance->requestBuffer;
  char* reply = instance->replyBuffer;
  const std::int32_t sendLength = BuildReadRequest(address, n, maxyy, requestText);

  const std::int32_t w = operandClass.replyWidth;
  const std::int32_t expected = isRunState ? 0 : w * n + 3;
  const std::int32_t fixedPart = isK ? w * n : 0;
  const std::int32_t echoLength = isRunState ? sendLength + 1 : sendLength;

  HostResult result = HostResult::CommFailure;
  for (int attempt = 1; attempt <= TransferAttempts; ++attempt) {
    const LineExchange sent =
        ExchangeLine(line, requestText, sendLength, echoLength, reply, QEN_REPLY_BUFFER_SIZE);
    if (!sent.sent) {
      err(LogDetail, "VUREV> DoRead() Send request error retry %d", attempt);
      result = sent.result;
      continue;
    }
    if (sent.framing == FramingResult::PlcError) {
      err(LogDetail, "VUREV> DoRead() (1) PLC Error received for '%s'", name);
      return sent.result;
    }
    if (sent.framing != FramingResult::Ok) {
      result = sent.result;
      continue;
    }

    std::int32_t received = fixedPart;
    if (Receive(reply, QEN_REPLY_BUFFER_SIZE, &received, port,
                static_cast<std::uint32_t>(expected)) != FramingResult::Ok) {
      err(LogDetail, "VUREV> DoRead() Reply error retry %d", attempt);
      result = HostResult::CommFailure;
      continue;
    }
    if (isK) {
      // The PLC holds back the end of a K reply until the driver confirms
      // the fixed part with the request's final CR.
      received = fixedPart;
      if (Send(requestText + sendLength - 1, 1, line) != FramingResult::Ok) {
        err(LogDetail, "VUREV> DoRead() Request error retry %d", attempt);
        result = HostResult::CommFailure;
        continue;
      }
      std::int32_t tail = KTailLength;
      if (Receive(reply + received, static_cast<std::size_t>(QEN_REPLY_BUFFER_SIZE - received),
                  &tail, port) != FramingResult::Ok) {
        err(LogDetail, "VUREV> DoRead() Reply error");
        result = HostResult::CommFailure;
        continue;
      }
      received += KTailLength;
    }

    const CheckResult check = CheckAnswer(port, reply, address, n, true, expected, received);
    if (check == CheckResult::PlcError) {
      err(LogDetail, "VUREV> DoRead() (2) PLC Error received for '%s'", name);
      return HostResult::Done;
    }
    if (check != CheckResult::Valid) {
      result = HostResult::Refused;
      continue;
    }
    return StoreData(address, n, request->functionCode == QenSingleRead, reply, transfer->values);
  }
  return result;
}

HostResult SingleRead(DriverRequest* request) {
  const HostResult result = DoRead(request);
  if (result != HostResult::Done) {
    err(LogDetail, "VUREV> SingleRead(), ret val is %d for '%s'", static_cast<int>(ToQen(result)),
        GateName(static_cast<const GateTransfer*>(request->params)));
  }
  return result;
}

HostResult BlockRead(DriverRequest* request) {
  const HostResult result = DoRead(request);
  if (result != HostResult::Done) {
    err(LogDetail, "VUREV> BlockRead(), ret val is %d for '%s'", static_cast<int>(ToQen(result)),
        GateName(static_cast<const GateTransfer*>(request->params)));
  }
  return result;
}

}  // namespace vurev

// The write transaction: request, echo, reply (and for the K classes the
// value line with its own echo and the final prompt), up to three attempts.
#include "address/operand_class.h"
#include "boundary/log.h"
#include "serial/framing.h"
#include "transaction/check_answer.h"
#include "transaction/request.h"
#include "transaction/transfer.h"

namespace vurev {

std::int32_t DoWrite(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  auto* transfer = static_cast<GateTransfer*>(request->params);
  if (instance == nullptr || transfer == nullptr) return QenRefused;
  const char* name = GateName(transfer);

  if (instance->portHandle == 0) {
    err(LogDetail, "VUREV> DoWrite() COM port not available");
    return QenRefused;
  }
  if (!IsUsableAddress(transfer->address)) {
    err(LogDetail, "VUREV> DoWrite() Illegal gate address for '%s'", name);
    return QenRefused;
  }
  const OperandClass& operandClass = OperandClassTable[transfer->address.classIndex];
  if ((operandClass.access & AccessWrite) == 0) {
    err(LogDetail, "VUREV> DoWrite() Gate is not to be write.");
    return QenRefused;
  }

  const char family = operandClass.name[0];
  const bool isK = family == 'K';
  // Commands (C, S) carry neither an address nor a value; the other classes
  // need both.
  if (family == 'W' || family == 'B' || isK) {
    if (transfer->values == nullptr) {
      err(LogDetail, "VUREV> DoWrite() No value buffer for '%s'", name);
      return QenRefused;
    }
    if (instance->MAXYY == 0) {
      err(LogDetail, "VUREV> DoWrite() MAXYY is 0 for '%s'", name);
      return QenRefused;
    }
  }

  char* requestText = instance->requestBuffer;
  char* reply = instance->replyBuffer;
  std::int32_t sendLength = 0;
  BuildWriteRequest(request, requestText, &sendLength);

  // A K write sends its value on a line of its own, kept right behind the
  // request text.
  const std::int32_t w = operandClass.replyWidth;
  char* valueLine = requestText + sendLength;
  const std::int32_t valueLength = isK ? BuildValueLine(transfer, valueLine) : 0;
  const std::int32_t fixedPart = isK ? w : 0;

  std::int32_t result = QenCommFailure;
  for (int attempt = 1; attempt <= TransferAttempts; ++attempt) {
    if (Send(requestText, sendLength, instance) != FramingOk) {
      err(LogDetail, "VUREV> DoWrite() Send request error retry %d", attempt);
      result = QenCommFailure;
      continue;
    }
    int echo = ReceiveEcho(reply, QEN_REPLY_BUFFER_SIZE, sendLength, requestText, instance);
    if (echo == FramingPlcError) {
      err(LogDetail, "VUREV> DoWrite() (1) PLC Error received for '%s'", name);
      return QenDone;
    }
    if (echo != FramingOk) {
      result = echo == FramingBadEcho ? QenRefused : QenCommFailure;
      continue;
    }

    std::int32_t received = fixedPart;
    if (Receive(reply, QEN_REPLY_BUFFER_SIZE, &received, instance) != FramingOk) {
      err(LogDetail, "VUREV> DoWrite() Read reply error retry %d", attempt);
      result = QenCommFailure;
      continue;
    }

    if (isK) {
      // The PLC has named the operand and shown its present value; it now
      // takes the new one.
      if (Send(valueLine, valueLength, instance) != FramingOk) {
        err(LogDetail, "VUREV> DoWrite() Request error retry %d", attempt);
        result = QenCommFailure;
        continue;
      }
      echo = ReceiveEcho(reply + w, static_cast<std::size_t>(QEN_REPLY_BUFFER_SIZE - w),
                         valueLength, valueLine, instance);
      if (echo == FramingPlcError) {
        err(LogDetail, "VUREV> DoWrite() (2) PLC Error received for '%s'", name);
        return QenDone;
      }
      if (echo != FramingOk) {
        result = echo == FramingBadEcho ? QenRefused : QenCommFailure;
        continue;
      }
      const std::int32_t promptAt = w + valueLength + 1;
      std::int32_t prompt = 1;
      if (Receive(reply + promptAt, static_cast<std::size_t>(QEN_REPLY_BUFFER_SIZE - promptAt),
                  &prompt, instance) != FramingOk) {
        err(LogDetail, "VUREV> DoWrite() Reply error");
        result = QenCommFailure;
        continue;
      }
    }

    const std::int32_t expected = isK ? w + valueLength + 2 : 0;
    if (isK) received = expected;
    const std::int32_t check = CheckAnswer(request, expected, received);
    if (check == AnswerPlcError) {
      err(LogDetail, "VUREV> DoWrite() (3) PLC Error received for '%s'", name);
      return QenDone;
    }
    if (check == AnswerValid) return QenDone;
    result = QenRefused;
  }
  return result;
}

std::int32_t SingleWrite(DriverRequest* request) {
  const std::int32_t result = DoWrite(request);
  if (result != QenDone) {
    err(LogDetail, "VUREV> SingleWrite() , ret val is %d block '%s'", static_cast<int>(result),
        GateName(static_cast<const GateTransfer*>(request->params)));
  }
  return result;
}

std::int32_t BlockWrite(DriverRequest* request) {
  const std::int32_t result = DoWrite(request);
  if (result != QenDone) {
    err(LogDetail, "VUREV> BlockWrite(), ret val is %d block '%s'", static_cast<int>(result),
        GateName(static_cast<const GateTransfer*>(request->params)));
  }
  return result;
}

}  // namespace vurev

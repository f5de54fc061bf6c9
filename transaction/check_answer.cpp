// Checking a PLC reply: error text, length, termination and, for reads, the
// layout of the value fields of the gate's class family.
//
// Every character is looked at through the received length: a short or
// malformed reply reads as if NULs followed it, and nothing beyond the reply
// buffer is ever read or written.
#include "transaction/check_answer.h"

#include <cstdio>
#include <cstring>

#include "address/operand_class.h"
#include "boundary/log.h"
#include "serial/framing.h"

namespace vurev {

namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr char Blank = ' ';
constexpr char Prompt = '>';
constexpr char ErrorOpen = '<';

// The received characters of a reply, with every position outside them read
// as NUL.
class Reply {
 public:
  Reply(const char* text, std::int32_t length) : text_(text), length_(length) {}

  char At(std::int64_t position) const {
    return position >= 0 && position < length_ ? text_[position] : '\0';
  }
  std::int32_t Length() const { return length_; }
  // Position of the first c, or -1.
  std::int32_t Find(char c) const {
    const void* found = std::memchr(text_, c, static_cast<std::size_t>(length_));
    return found == nullptr ? -1
                            : static_cast<std::int32_t>(static_cast<const char*>(found) - text_);
  }

 private:
  const char* text_;
  std::int32_t length_;
};

// The PLC answered with "<...>": log the text and tell the caller.  When the
// closing '>' has not arrived yet, the rest is read behind what is there, as
// far as the reply buffer reaches.
CheckResult ReportErrorText(platform::Handle port, char* buffer, std::int32_t received) {
  buffer[QEN_REPLY_BUFFER_SIZE - 1] = '\0';
  const Reply reply(buffer, received);
  const std::int32_t close = reply.Find(Prompt);
  if (close >= 0) {
    buffer[close] = '\0';
  } else {
    std::int32_t appended = 0;
    const auto room = static_cast<std::size_t>(QEN_REPLY_BUFFER_SIZE - received);
    if (Receive(buffer + received, room, &appended, port) != FramingResult::Ok) {
      err(LogDetail, "VUREV> CheckAnswer() Receive error");
      appended = 0;
    }
    if (appended < 0 || static_cast<std::size_t>(appended) >= room) appended = 0;
    buffer[received + appended] = '\0';
  }
  err(LogDetail, "VUREV> CheckAnswer() Error message \"%s\"", buffer);
  return CheckResult::PlcError;
}

// The run-state reply only has to hold a '#'.
CheckResult CheckRunState(const Reply& reply) {
  if (reply.Find('#') >= 0) return CheckResult::Valid;
  err(LogDetail, "VUREV> CheckAnswer() PS error '#' not found");
  return CheckResult::Invalid;
}

// The K reply: "K", width letter, header " group,number hexH", two blanks and
// the value fields.
CheckResult CheckKReply(const Reply& reply, char widthLetter, std::int32_t stride,
                        std::int32_t elementCount) {
  const std::int32_t h = reply.Find('H');
  if (h < 0) {
    err(LogDetail, "VUREV> CheckAnswer() Hexadecimal number expected.");
    return CheckResult::Invalid;
  }

  // The header is read from a copy that ends behind the first 'H': none of
  // the three numbers can hold an 'H', so the conversion never needs more,
  // and it cannot run on into characters that were not received.
  char header[QEN_REPLY_BUFFER_SIZE];
  std::int32_t headerLength = h + 1 - 2;
  if (headerLength < 0) headerLength = 0;
  for (std::int32_t i = 0; i < headerLength; ++i) header[i] = reply.At(2 + i);
  header[headerLength] = '\0';

  short group = 0;
  short number = 0;
  unsigned short hex = 0;
  const bool converted = std::sscanf(header, " %hd,%hd %hXH", &group, &number, &hex) == 3;
  const auto group16 = static_cast<std::uint16_t>(group);
  const auto number16 = static_cast<std::uint16_t>(number);
  if (reply.At(0) != 'K' || reply.At(1) != widthLetter || !converted || group16 > 999 ||
      number16 > 99) {
    err(LogDetail, "VUREV> CheckAnswer() 'K' bad received (%03d,%02d,%04XH)", group16, number16,
        static_cast<unsigned>(hex));
    return CheckResult::Invalid;
  }

  if (reply.At(h + 1) != Blank || reply.At(h + 2) != Blank) {
    err(LogDetail, "VUREV> CheckAnswer() Space expected");
    return CheckResult::Invalid;
  }

  for (std::int64_t i = 0; i < elementCount; ++i) {
    const std::int64_t field = h + 3 + i * stride;
    const char c0 = reply.At(field);
    const char c1 = reply.At(field + stride - 2);
    const char c2 = reply.At(field + stride - 1);
    const bool signOk = (c0 == '+' && c2 == Blank) || (c0 == '-' && c2 == Blank) ||
                        (c0 == '-' && c2 == Cr) || (c1 == Blank && c2 == Cr);
    if (!signOk) {
      err(LogDetail, "VUREV> CheckAnswer() Sign error. (Chars. : %02X %02X %02X)",
          static_cast<unsigned char>(c0), static_cast<unsigned char>(c1),
          static_cast<unsigned char>(c2));
      return CheckResult::Invalid;
    }
  }
  return CheckResult::Valid;
}

// The W and B replies: n fields of the stride, each closed by CR; the 16-
// and 32-bit fields begin with their sign.  All signs are checked first.
CheckResult CheckFields(const Reply& reply, std::int32_t bitWidth, std::int32_t stride,
                        std::int32_t elementCount) {
  if (bitWidth != 1) {
    for (std::int64_t i = 0; i < elementCount; ++i) {
      const char sign = reply.At(i * stride);
      if (sign != '+' && sign != '-') {
        err(LogDetail, "VUREV> CheckAnswer() Sign error");
        return CheckResult::Invalid;
      }
    }
  }
  for (std::int64_t i = 1; i <= elementCount; ++i) {
    if (reply.At(i * stride - 1) != Cr) {
      err(LogDetail, "VUREV> CheckAnswer() CR error");
      return CheckResult::Invalid;
    }
  }
  return CheckResult::Valid;
}

}  // namespace

CheckResult CheckAnswer(platform::Handle port, char* reply, const GateAddress& address,
                        std::int32_t elementCount, bool valuesFollow, std::int32_t expectedLength,
                        std::int32_t receivedLength) {
  if (reply == nullptr || !IsClassIndex(address.classIndex)) return CheckResult::Invalid;

  // The reply never reaches the buffer's last character, which the error
  // text check reserves for a terminator.
  std::int32_t received = receivedLength;
  if (received < 0) received = 0;
  if (received > QEN_REPLY_BUFFER_SIZE - 1) received = QEN_REPLY_BUFFER_SIZE - 1;
  const Reply text(reply, received);

  if (text.At(0) == ErrorOpen) return ReportErrorText(port, reply, received);

  if (expectedLength != 0 && expectedLength != receivedLength) {
    err(LogDetail, "VUREV> CheckAnswer() Receive length wrong %d (<> %d)",
        static_cast<int>(receivedLength), static_cast<int>(expectedLength));
    return CheckResult::Invalid;
  }

  // A reply is at least the prompt; a longer one ends with LF and prompt.
  if (received < 1 || (received > 1 && text.At(received - 2) != Lf) ||
      text.At(received - 1) != Prompt) {
    err(LogDetail, "VUREV> CheckAnswer() Termination of message error");
    return CheckResult::Invalid;
  }

  if (!valuesFollow) return CheckResult::Valid;

  const OperandClass& operandClass = OperandClassTable[address.classIndex];
  switch (operandClass.family) {
    case Family::P:
      return CheckRunState(text);
    case Family::K:
      return CheckKReply(text, WidthLetter(operandClass.bitWidth), operandClass.fieldStride,
                         elementCount);
    case Family::W:
    case Family::B:
      return CheckFields(text, operandClass.bitWidth, operandClass.fieldStride, elementCount);
    case Family::C:
    case Family::S:
      break;
  }
  // The C and S classes are never read, so no reply of theirs carries values.
  return CheckResult::Invalid;
}

}  // namespace vurev

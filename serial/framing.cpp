// Framing of one exchange with the PLC.
//
// Send keys RTS around the request line with fixed waits; ReceiveEcho reads
// the PLC's echo up to its line feed and checks it; Receive reads the reply up
// to the prompt '>' or by length.  The loops that look for a terminator read
// one byte per system read, so that nothing after the terminator is taken from
// the input queue: the reply that follows the echo stays there for Receive.
#include "serial/framing.h"

#include <algorithm>
#include <cstring>

#include "boundary/log.h"
#include "platform/platform.h"
#include "serial/serial_port.h"

namespace vurev {

namespace {

constexpr char LineFeed = '\n';
constexpr char Prompt = '>';
constexpr char ErrorOpen = '<';

// Reads one byte at a time into buffer[length...] until the terminator has
// been stored, a read fails or only the room for a terminating zero is left.
// `expected` is how many bytes the scan will likely take (0: not known); the
// port is told, so that it can let them gather instead of waking for each.
enum class ScanEnd { Terminator, ReadFailed, BufferFull };

ScanEnd Scan(platform::Handle handle, char* buffer, std::size_t capacity, std::size_t& length,
             char terminator) {
  for (;;) {
    if (capacity == 0 || length >= capacity - 1) return ScanEnd::BufferFull;
    if (SerialRead(handle, buffer + length, 1, nullptr) != SerialStatus::Ok) {
      return ScanEnd::ReadFailed;
    }
    ++length;
    if (buffer[length - 1] == terminator) return ScanEnd::Terminator;
  }
}

ScanEnd ReadUpTo(platform::Handle handle, char* buffer, std::size_t capacity, std::size_t& length,
                 char terminator, std::uint32_t expected = 0) {
  const platform::Ops& ops = platform::Current();
  if (ops.expectBytes == nullptr || expected == 0) {
    return Scan(handle, buffer, capacity, length, terminator);
  }
  ops.expectBytes(handle, expected);
  const ScanEnd end = Scan(handle, buffer, capacity, length, terminator);
  ops.expectBytes(handle, 0);
  return end;
}

// The one mapping of a serial status onto a framing result: whatever did not
// move every byte is a failure of the exchange.
FramingResult FramingOf(SerialStatus status) {
  return status == SerialStatus::Ok ? FramingResult::Ok : FramingResult::Failed;
}

}  // namespace

std::uint32_t SendDrainWaits(std::uint32_t queuedBytes, std::uint32_t baud,
                             std::int32_t readTimeoutUnits) {
  const std::uint64_t timeoutMs = std::uint64_t{static_cast<std::uint32_t>(readTimeoutUnits)} * 10;
  std::uint64_t boundMs = timeoutMs != 0 ? timeoutMs : SendDrainNoTimeoutMs;
  if (baud != 0) {
    const std::uint64_t bitMs = std::uint64_t{queuedBytes} * SendDrainBitsPerByte * 1000;
    boundMs += (bitMs * SendDrainMargin + baud - 1) / baud;
  }
  const std::uint64_t waits = (boundMs + SendDrainPollMs - 1) / SendDrainPollMs;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(waits, 1, UINT32_MAX));
}

FramingResult Send(const char* text, std::int32_t length, const SerialLine& line) {
  const platform::Ops& ops = platform::Current();
  const platform::Handle handle = line.handle;

  if (!ops.setRts(handle, true)) err(LogDetail, "VUREV> Send() EscapeCommFunction() failed");
  ops.sleepMs(SendRtsLeadMs);
  SerialFlushInput(handle);

  // A negative length is no line at all: nothing is written and the send
  // fails, after the usual RTS sequence.
  const SerialStatus written =
      length >= 0 ? SerialWrite(handle, text, static_cast<std::uint32_t>(length), nullptr)
                  : SerialStatus::CallFailed;

  // Wait for the output queue to drain.  The count tested is the one read
  // before the wait, so a successful query is always followed by one wait.
  // The waits are counted from the first count that is not 0; once the bound
  // is spent, the sequence goes on as after a failed query.
  std::uint32_t waited = 0;
  std::uint32_t allowed = 0;
  for (;;) {
    platform::QueueStatus status;
    if (!ops.clearError(handle, &status)) {
      err(LogDetail, "VUREV> Send() ClearCommError() failed");
      break;
    }
    ops.sleepMs(SendDrainPollMs);
    if (status.outQueue == 0) break;
    if (allowed == 0) allowed = SendDrainWaits(status.outQueue, line.baud, line.readTimeout);
    if (++waited == allowed) {
      err(LogDetail, "VUREV> Send() Output queue still holds %u bytes after %u ms",
          static_cast<unsigned>(status.outQueue),
          static_cast<unsigned>(
              std::min<std::uint64_t>(std::uint64_t{waited} * SendDrainPollMs, UINT32_MAX)));
      break;
    }
  }
  ops.sleepMs(SendTailFirstMs);
  ops.sleepMs(SendTailSecondMs);

  if (!ops.setRts(handle, false)) err(LogDetail, "VUREV> Send() EscapeCommFunction() failed");
  ops.sleepMs(SendRtsTrailMs);

  const FramingResult result = FramingOf(written);
  if (result != FramingResult::Ok) err(LogDetail, "VUREV> Send() Unable to send message.");
  return result;
}

FramingResult ReceiveEcho(char* buffer, std::size_t capacity, std::int32_t n, const char* request,
                          platform::Handle handle) {
  std::size_t length = 0;
  const std::uint32_t echoLength = n >= 0 ? static_cast<std::uint32_t>(n) + 1 : 0;
  switch (ReadUpTo(handle, buffer, capacity, length, LineFeed, echoLength)) {
    case ScanEnd::Terminator:
      break;
    case ScanEnd::ReadFailed:
      err(LogDetail, "VUREV> ReceiveEcho() Read failure");
      return FramingResult::Failed;
    case ScanEnd::BufferFull:
      err(LogDetail, "VUREV> ReceiveEcho() Reply too long for buffer");
      return FramingResult::Failed;
  }
  const std::size_t lineLength = length;

  // The echo of the whole request and its line feed.
  if (n >= 0 && lineLength == static_cast<std::size_t>(n) + 1) {
    if (std::strncmp(buffer, request, static_cast<std::size_t>(n)) != 0) {
      err(LogDetail, "VUREV> ReceiveEcho() echo failure");
      return FramingResult::BadEcho;
    }
    return FramingResult::Ok;
  }

  // A line of another length: the PLC answered with an error text.  Read on
  // up to the '>' that closes it; whatever follows stays in the input queue.
  if (ReadUpTo(handle, buffer, capacity, length, Prompt) == ScanEnd::BufferFull) {
    buffer[length] = '\0';
    err(LogDetail, "VUREV> ReceiveEcho() Reply too long for buffer");
    return FramingResult::Failed;
  }
  buffer[length] = '\0';

  // The error text may begin on the echo line itself: the search starts at
  // the byte before the line feed.
  const std::size_t from = lineLength >= 2 ? lineLength - 2 : 0;
  const void* open = std::memchr(buffer + from, ErrorOpen, length - from);
  if (open != nullptr) {
    err(LogDetail, "VUREV> ReceiveEcho() Error from PLC \"%s\"", static_cast<const char*>(open));
    return FramingResult::PlcError;
  }
  err(LogDetail, "VUREV> ReceiveEcho() (2) LF failure %c", buffer[lineLength]);
  return FramingResult::BadEcho;
}

FramingResult Receive(char* buffer, std::size_t capacity, std::int32_t* count,
                      platform::Handle handle, std::uint32_t expected) {
  if (count == nullptr) return FramingResult::Failed;

  if (*count < 0) {
    err(LogDetail, "VUREV> Receive() Invalid byte count %d", static_cast<int>(*count));
    return FramingResult::Failed;
  }

  if (*count > 0) {
    // A fixed number of bytes, and the terminating zero after them.
    const auto wanted = static_cast<std::uint32_t>(*count);
    if (wanted >= capacity) {
      err(LogDetail, "VUREV> Receive() Reply too long for buffer");
      return FramingResult::Failed;
    }
    std::uint32_t received = 0;
    const SerialStatus status = SerialRead(handle, buffer, wanted, &received);
    buffer[received] = '\0';
    return FramingOf(status);
  }

  std::size_t length = 0;
  switch (ReadUpTo(handle, buffer, capacity, length, Prompt, expected)) {
    case ScanEnd::Terminator:
      *count = static_cast<std::int32_t>(length);
      buffer[length] = '\0';
      return FramingResult::Ok;
    case ScanEnd::ReadFailed:
      err(LogDetail, "VUREV> Receive() No terminating char '>'");
      return FramingResult::Failed;
    case ScanEnd::BufferFull:
      if (capacity > 0) buffer[length] = '\0';
      err(LogDetail, "VUREV> Receive() Reply too long for buffer");
      return FramingResult::Failed;
  }
  return FramingResult::Failed;
}

}  // namespace vurev

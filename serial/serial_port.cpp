// Blocking operations on one serial port, written against the platform table.
//
// The library keeps no state: everything it knows about a port lives in the
// system behind the handle.  It logs nothing; each operation reports through
// its serial status code.
#include "serial/serial_port.h"

#include <cstring>

namespace vurev {

namespace {

// DTR line-control bits.
constexpr std::uint16_t DtrOnBits = 0x0001 | 0x0100;
constexpr std::uint16_t DtrHandshakeBit = 0x8000;
// RTS line-control bits, in order of precedence.
constexpr std::uint16_t RtsOnBits = 0x0002 | 0x0200;
constexpr std::uint16_t RtsHandshakeBit = 0x1000;
constexpr std::uint16_t RtsToggleBit = 0x2000;

constexpr std::uint32_t MsPerUnit = 10;

// The time-outs every freshly opened port gets: a plain total time-out on
// reads and none on writes.
constexpr platform::Timeouts OpenTimeouts{0, 0, SerialDefaultReadTimeoutMs, 0, 0};

// Applies the port parameters to the settings read from the port; every field
// not named here keeps what the port reported.
void ApplySettings(platform::LineSettings& line, const PortSettings& settings,
                   std::uint16_t lineControl) {
  line.baudRate = settings.baud;
  line.binary = true;
  line.parityCheck = true;
  line.outxCtsFlow = false;
  line.outxDsrFlow = false;
  line.dtrControl = DtrModeFor(lineControl);
  line.dsrSensitivity = false;
  line.outX = false;
  line.inX = false;
  line.errorCharReplace = false;
  line.nullStrip = false;
  line.rtsControl = RtsModeFor(lineControl);
  line.abortOnError = false;
  line.byteSize = static_cast<std::uint8_t>(settings.dataBits & 0xFF);
  line.parity = static_cast<std::uint8_t>(settings.parityCode & 0xFF);
  line.stopBits = static_cast<std::uint8_t>(settings.stopBitsCode & 0xFF);
  line.errorChar = SerialErrorChar;
}

}  // namespace

std::uint8_t DtrModeFor(std::uint16_t lineControl) {
  if ((lineControl & DtrOnBits) != 0) return platform::DtrEnable;
  if ((lineControl & DtrHandshakeBit) != 0) return platform::DtrHandshake;
  return platform::DtrDisable;
}

std::uint8_t RtsModeFor(std::uint16_t lineControl) {
  if ((lineControl & RtsOnBits) != 0) return platform::RtsEnable;
  if ((lineControl & RtsHandshakeBit) != 0) return platform::RtsHandshake;
  if ((lineControl & RtsToggleBit) != 0) return platform::RtsToggle;
  return platform::RtsDisable;
}

SerialStatus SerialOpen(const char* name, const PortSettings* settings, std::uint16_t lineControl,
                        platform::Handle* handle) {
  const platform::Ops& ops = platform::Current();
  if (name == nullptr || settings == nullptr || handle == nullptr) return SerialStatus::CannotOpen;

  platform::Handle opened = 0;
  const bool ok = ops.open(name, &opened);
  *handle = opened;
  if (!ok) return SerialStatus::CannotOpen;

  // The null device takes every write and needs no configuration.
  if (std::strcmp(name, "NUL") == 0) return SerialStatus::Ok;

  platform::LineSettings line;
  if (!ops.getLineSettings(opened, &line)) {
    ops.close(opened);
    return SerialStatus::NotSerial;
  }
  if (!ops.setTimeouts(opened, &OpenTimeouts)) {
    ops.close(opened);
    return SerialStatus::CannotOpen;
  }
  ApplySettings(line, *settings, lineControl);
  if (!ops.setLineSettings(opened, &line)) {
    ops.close(opened);
    return SerialStatus::BadSettings;
  }
  // Only a recommendation; a port that ignores it works all the same.
  ops.setupQueues(opened, SerialQueueSize, SerialQueueSize);
  return SerialStatus::Ok;
}

SerialStatus SerialClose(platform::Handle handle) {
  return platform::Current().close(handle) ? SerialStatus::Ok : SerialStatus::CallFailed;
}

std::int32_t SerialSetReadTimeout(platform::Handle handle, std::int32_t units) {
  const platform::Ops& ops = platform::Current();
  platform::Timeouts timeouts;
  if (!ops.getTimeouts(handle, &timeouts)) return 0;
  const std::uint32_t previous = timeouts.readTotalConstant;
  // The system's time-out is an unsigned millisecond count; the units are
  // converted with its wrap-around arithmetic.
  const std::uint32_t wanted = static_cast<std::uint32_t>(units) * MsPerUnit;
  if (previous != wanted) {
    timeouts.readTotalConstant = wanted;
    if (!ops.setTimeouts(handle, &timeouts)) return 0;
  }
  return static_cast<std::int32_t>(previous / MsPerUnit);
}

FlushResult SerialFlushInput(platform::Handle handle) {
  const platform::Ops& ops = platform::Current();
  platform::QueueStatus status;
  if (ops.clearError(handle, &status) && status.inQueue == 0) return FlushResult::Ok;

  // Something waits (or the query failed): read it away in chunks under a
  // short time-out until the line has been quiet for one time-out.
  const std::int32_t previous = SerialSetReadTimeout(handle, SerialFlushTimeoutUnits);
  char scratch[SerialFlushChunk];
  bool ok;
  std::uint32_t got;
  do {
    got = 0;
    ok = ops.read(handle, scratch, SerialFlushChunk, &got);
  } while (ok && got == SerialFlushChunk);
  // A previous time-out of 0 cannot be told from a failed query, so the short
  // time-out stays in force then.
  if (previous != 0) SerialSetReadTimeout(handle, previous);
  return ok ? FlushResult::Ok : FlushResult::ReadFailed;
}

SerialStatus SerialWrite(platform::Handle handle, const void* bytes, std::uint32_t count,
                         std::uint32_t* written) {
  std::uint32_t accepted = 0;
  if (!platform::Current().write(handle, bytes, count, &accepted)) return SerialStatus::CallFailed;
  if (written != nullptr) *written = accepted;
  return accepted == count ? SerialStatus::Ok : SerialStatus::ShortWrite;
}

SerialStatus SerialRead(platform::Handle handle, void* buffer, std::uint32_t count,
                        std::uint32_t* received) {
  const platform::Ops& ops = platform::Current();
  if (received != nullptr) *received = 0;
  // One system read moves at most 65535 bytes; a count outside 1..65535 is
  // refused rather than cut to 16 bits.
  if (count == 0 || count > SerialMaxReadCount) return SerialStatus::CallFailed;

  auto* bytes = static_cast<unsigned char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    std::uint32_t got = 0;
    if (!ops.read(handle, bytes + total, count - total, &got)) return SerialStatus::CallFailed;
    if (got == 0) return SerialStatus::CallFailed;  // nothing within the time-out
    total += got;
    if (received != nullptr) *received = total;
  }
  return SerialStatus::Ok;
}

SerialStatus SerialBreak(std::uint32_t milliseconds, platform::Handle handle) {
  const platform::Ops& ops = platform::Current();
  ops.setBreak(handle, true);
  ops.sleepMs(milliseconds);
  ops.setBreak(handle, false);
  return SerialStatus::Ok;
}

SerialStatus SerialWait(std::uint32_t milliseconds) {
  platform::Current().sleepMs(milliseconds);
  return SerialStatus::Ok;
}

}  // namespace vurev

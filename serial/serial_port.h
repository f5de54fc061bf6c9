// Blocking operations on one serial port, on top of the platform layer.
// The library logs nothing and keeps no state: the handle is the caller's.
#ifndef VUREV_SERIAL_PORT_H
#define VUREV_SERIAL_PORT_H

#include <cstdint>

#include "platform/platform.h"
#include "vurev/qen.h"

namespace vurev {

// Serial status codes.
enum SerialStatus : int {
  SerialOk = 0,
  SerialCannotOpen = 1,   // cannot be opened, or time-outs not accepted
  SerialShortWrite = 2,   // fewer bytes written than asked
  SerialNotSerial = 4,    // opens, but its line settings cannot be read
  SerialBadSettings = 5,  // the new line settings are not accepted
  SerialCallFailed = 7    // a system call failed, or a read brought no byte
};

constexpr std::uint32_t SerialDefaultReadTimeoutMs = 1000;
constexpr std::uint32_t SerialFlushTimeoutUnits = 5;  // 50 ms
constexpr std::uint32_t SerialFlushChunk = 512;
constexpr std::uint32_t SerialQueueSize = 1200;
constexpr char SerialErrorChar = static_cast<char>(0xFC);
constexpr std::uint32_t SerialMaxReadCount = 65535;

int SerialOpen(const char* name, const PortSettings* settings, std::uint16_t lineControl,
               platform::Handle* handle);
int SerialClose(platform::Handle handle);
std::int32_t SerialSetReadTimeout(platform::Handle handle, std::int32_t units);
int SerialFlushInput(platform::Handle handle);
int SerialWrite(platform::Handle handle, const void* bytes, std::uint32_t count,
                std::uint32_t* written);
int SerialRead(platform::Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received);
int SerialBreak(std::uint32_t milliseconds, platform::Handle handle);
int SerialWait(std::uint32_t milliseconds);

// The DTR and RTS modes that a line-control word selects.
std::uint8_t DtrModeFor(std::uint16_t lineControl);
std::uint8_t RtsModeFor(std::uint16_t lineControl);

}  // namespace vurev

#endif  // VUREV_SERIAL_PORT_H

// Blocking operations on one serial port, on top of the platform layer.
// The library logs nothing and keeps no state: the handle is the caller's.
#ifndef VUREV_SERIAL_PORT_H
#define VUREV_SERIAL_PORT_H

#include <cstdint>

#include "platform/platform.h"
#include "vurev/qen.h"

namespace vurev {

// Serial status codes.
enum class SerialStatus : int {
  Ok = 0,
  CannotOpen = 1,   // cannot be opened, or time-outs not accepted
  ShortWrite = 2,   // fewer bytes written than asked
  NotSerial = 4,    // opens, but its line settings cannot be read
  BadSettings = 5,  // the new line settings are not accepted
  CallFailed = 7    // a system call failed, or a read brought no byte
};

// What discarding the waiting input came to.
enum class FlushResult : int {
  Ok = 0,
  ReadFailed = 1  // the last discarding read failed
};

constexpr std::uint32_t SerialDefaultReadTimeoutMs = 1000;
constexpr std::uint32_t SerialFlushTimeoutUnits = 5;  // 50 ms
constexpr std::uint32_t SerialFlushChunk = 512;
constexpr std::uint32_t SerialQueueSize = 1200;
constexpr char SerialErrorChar = static_cast<char>(0xFC);
constexpr std::uint32_t SerialMaxReadCount = 65535;

SerialStatus SerialOpen(const char* name, const PortSettings* settings, std::uint16_t lineControl,
                        platform::Handle* handle);
SerialStatus SerialClose(platform::Handle handle);
std::int32_t SerialSetReadTimeout(platform::Handle handle, std::int32_t units);
FlushResult SerialFlushInput(platform::Handle handle);
SerialStatus SerialWrite(platform::Handle handle, const void* bytes, std::uint32_t count,
                         std::uint32_t* written);
SerialStatus SerialRead(platform::Handle handle, void* buffer, std::uint32_t count,
                        std::uint32_t* received);
SerialStatus SerialBreak(std::uint32_t milliseconds, platform::Handle handle);
SerialStatus SerialWait(std::uint32_t milliseconds);

// The DTR and RTS modes that a line-control word selects.
std::uint8_t DtrModeFor(std::uint16_t lineControl);
std::uint8_t RtsModeFor(std::uint16_t lineControl);

}  // namespace vurev

#endif  // VUREV_SERIAL_PORT_H

// The operating-system layer under the serial library.
//
// The serial library and the framing reach the operating system only through
// the table of operations below.  Each operation is one call of the system's
// serial interface, with the behaviour the library relies on (the names in
// the comments are the Win32 calls it mirrors).  There is one table per
// platform (POSIX termios, Win32) and a scripted fake for tests; a test may
// install its own table, so that any call can be made to fail.
//
// Every operation returns true on success.  A handle is a 32-bit value that is
// never 0 for an open device.
#ifndef VUREV_PLATFORM_H
#define VUREV_PLATFORM_H

#include <cstdint>

namespace vurev::platform {

using Handle = std::uint32_t;

// DTR line modes (fDtrControl).
enum DtrControl : std::uint8_t { DtrDisable = 0, DtrEnable = 1, DtrHandshake = 2 };
// RTS line modes (fRtsControl).
enum RtsControl : std::uint8_t { RtsDisable = 0, RtsEnable = 1, RtsHandshake = 2, RtsToggle = 3 };

// Line settings of an open port: the fields of the system's device control
// block that the serial library reads or writes.
struct LineSettings {
  std::uint32_t baudRate = 0;
  bool binary = false;
  bool parityCheck = false;  // parity errors detected and reported
  bool outxCtsFlow = false;
  bool outxDsrFlow = false;
  bool dsrSensitivity = false;
  bool txContinueOnXoff = false;
  bool outX = false;  // XON/XOFF on output
  bool inX = false;   // XON/XOFF on input
  bool errorCharReplace = false;
  bool nullStrip = false;
  bool abortOnError = false;
  std::uint8_t dtrControl = DtrDisable;
  std::uint8_t rtsControl = RtsDisable;
  std::uint8_t byteSize = 8;
  std::uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
  char errorChar = 0;
  char xonChar = 0x11;
  char xoffChar = 0x13;
  char eofChar = 0;
  char evtChar = 0;
  std::uint16_t xonLim = 0;
  std::uint16_t xoffLim = 0;
};

// Time-outs of an open port, in milliseconds (COMMTIMEOUTS).  With the
// interval and the multiplier 0, a read of k bytes returns when k bytes have
// arrived or readTotalConstant ms have passed since the call; a constant of 0
// as well means no limit.
struct Timeouts {
  std::uint32_t readInterval = 0;
  std::uint32_t readTotalMultiplier = 0;
  std::uint32_t readTotalConstant = 0;
  std::uint32_t writeTotalMultiplier = 0;
  std::uint32_t writeTotalConstant = 0;
};

// Queue counts reported by the port status query (COMSTAT).
struct QueueStatus {
  std::uint32_t inQueue = 0;   // received, not yet read
  std::uint32_t outQueue = 0;  // written, not yet transmitted
};

struct Ops {
  // CreateFileA: open the named device for exclusive reading and writing.
  // Fails when it does not exist or is held open by anyone, this process too.
  bool (*open)(const char* name, Handle* handle);
  // CloseHandle.  The native tables let the device go even when they report
  // a failure: POSIX close() releases the descriptor whatever it reports (the
  // slot and the lock go with it), and a failed CloseHandle means the handle
  // was not valid.
  bool (*close)(Handle handle);
  // GetCommState: fails for a device that is not a serial port.
  bool (*getLineSettings)(Handle handle, LineSettings* settings);
  // SetCommState.
  bool (*setLineSettings)(Handle handle, const LineSettings* settings);
  // GetCommTimeouts / SetCommTimeouts.
  bool (*getTimeouts)(Handle handle, Timeouts* timeouts);
  bool (*setTimeouts)(Handle handle, const Timeouts* timeouts);
  // SetupComm: recommended queue sizes.
  bool (*setupQueues)(Handle handle, std::uint32_t inSize, std::uint32_t outSize);
  // ReadFile: up to count bytes under the port's read time-outs; a time-out
  // with nothing received is success with *received 0.
  bool (*read)(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received);
  // WriteFile: returns once the system has accepted the bytes.
  bool (*write)(Handle handle, const void* bytes, std::uint32_t count, std::uint32_t* written);
  // ClearCommError: clears the error flags and reports the queue counts.
  bool (*clearError)(Handle handle, QueueStatus* status);
  // EscapeCommFunction SETRTS (raise true) / CLRRTS (raise false).
  bool (*setRts)(Handle handle, bool raise);
  // SetCommBreak (on true) / ClearCommBreak (on false).
  bool (*setBreak)(Handle handle, bool on);
  // Sleep.
  void (*sleepMs)(std::uint32_t milliseconds);
  // No system call: a hint that about count more bytes are expected on the
  // port, to be read one at a time or in pieces (0 withdraws it).  Reads may
  // use it to let a slowly arriving reply gather instead of waking for every
  // byte; they still end as the read time-outs say.  A table may leave it
  // out (nullptr): callers then skip it.
  void (*expectBytes)(Handle handle, std::uint32_t count) = nullptr;
};

// The platform's own table.
const Ops& NativeOps();

// The table in force: the native one unless a test installed another.
const Ops& Current();

// Installs a table (nullptr restores the native one).  For tests and tools;
// not to be called while another thread uses the serial library.
void Install(const Ops* ops);

}  // namespace vurev::platform

#endif  // VUREV_PLATFORM_H

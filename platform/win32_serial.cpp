// The Win32 table of the OS layer: each operation is one call of the Windows
// serial interface, on a port opened for synchronous (non-overlapped) use.
//
// Handles.  The layer keeps a port handle as a 32-bit value.  On 32-bit
// Windows a HANDLE is exactly that; on 64-bit Windows kernel handles carry
// only 32 significant bits and are converted the way the system's own
// HandleToLong/LongToHandle do (truncate, sign-extend back).  A successful
// open never yields 0, and INVALID_HANDLE_VALUE is only ever a failure.
//
// Port names.  "COM1" to "COM9" (and "NUL") are names the system resolves in
// its device namespace by themselves; "COM10" and above are not, and are
// opened as "\\.\COMnn".  Every other name is passed on unchanged, so a
// caller may also give a full device path.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vurev::platform {

namespace {

// The line modes of the layer are the system's own codes.
static_assert(DtrDisable == DTR_CONTROL_DISABLE && DtrEnable == DTR_CONTROL_ENABLE &&
              DtrHandshake == DTR_CONTROL_HANDSHAKE);
static_assert(RtsDisable == RTS_CONTROL_DISABLE && RtsEnable == RTS_CONTROL_ENABLE &&
              RtsHandshake == RTS_CONTROL_HANDSHAKE && RtsToggle == RTS_CONTROL_TOGGLE);

HANDLE ToSystem(Handle handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(static_cast<std::int32_t>(handle)));
}

Handle FromSystem(HANDLE handle) {
  return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(handle));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c, char upper) { return c == upper || c == upper - 'A' + 'a'; }

// "\\.\" followed by the name when the name is COMn with n of two digits or
// more; otherwise the name itself.  The prefixed copy lives in `scratch`.
constexpr char DevicePrefix[] = "\\\\.\\";
constexpr std::size_t DevicePrefixLength = sizeof DevicePrefix - 1;
constexpr std::size_t ScratchSize = 64;

const char* DeviceName(const char* name, char (&scratch)[ScratchSize]) {
  if (!IsLetter(name[0], 'C') || !IsLetter(name[1], 'O') || !IsLetter(name[2], 'M')) return name;
  std::size_t length = 3;
  while (IsDigit(name[length])) ++length;
  if (name[length] != '\0' || length < 5) return name;  // not COMn, or COM0 to COM9
  if (DevicePrefixLength + length + 1 > ScratchSize) return name;
  std::size_t at = 0;
  for (std::size_t i = 0; i < DevicePrefixLength; ++i) scratch[at++] = DevicePrefix[i];
  for (std::size_t i = 0; i < length; ++i) scratch[at++] = name[i];
  scratch[at] = '\0';
  return scratch;
}

bool Open(const char* name, Handle* handle) {
  char scratch[ScratchSize];
  const HANDLE opened = CreateFileA(DeviceName(name, scratch), GENERIC_READ | GENERIC_WRITE,
                                    0,  // no sharing: the port is ours alone
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    *handle = 0;
    return false;
  }
  const Handle value = FromSystem(opened);
  if (value == 0) {
    // 0 stands for "no port" in the layer; a handle that reads as 0 cannot be
    // kept, so the device is given back.
    CloseHandle(opened);
    *handle = 0;
    return false;
  }
  *handle = value;
  return true;
}

// CloseHandle fails only for a handle that is not valid, which holds no
// device: a failed close leaves nothing open, as on POSIX.
bool Close(Handle handle) { return CloseHandle(ToSystem(handle)) != FALSE; }

bool GetLineSettings(Handle handle, LineSettings* settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetCommState(ToSystem(handle), &dcb) == FALSE) return false;
  settings->baudRate = dcb.BaudRate;
  settings->binary = dcb.fBinary != 0;
  settings->parityCheck = dcb.fParity != 0;
  settings->outxCtsFlow = dcb.fOutxCtsFlow != 0;
  settings->outxDsrFlow = dcb.fOutxDsrFlow != 0;
  settings->dtrControl = static_cast<std::uint8_t>(dcb.fDtrControl);
  settings->dsrSensitivity = dcb.fDsrSensitivity != 0;
  settings->txContinueOnXoff = dcb.fTXContinueOnXoff != 0;
  settings->outX = dcb.fOutX != 0;
  settings->inX = dcb.fInX != 0;
  settings->errorCharReplace = dcb.fErrorChar != 0;
  settings->nullStrip = dcb.fNull != 0;
  settings->rtsControl = static_cast<std::uint8_t>(dcb.fRtsControl);
  settings->abortOnError = dcb.fAbortOnError != 0;
  settings->xonLim = dcb.XonLim;
  settings->xoffLim = dcb.XoffLim;
  settings->byteSize = dcb.ByteSize;
  settings->parity = dcb.Parity;
  settings->stopBits = dcb.StopBits;
  settings->xonChar = dcb.XonChar;
  settings->xoffChar = dcb.XoffChar;
  settings->errorChar = dcb.ErrorChar;
  settings->eofChar = dcb.EofChar;
  settings->evtChar = dcb.EvtChar;
  return true;
}

// Every field of the control block comes from the settings; the reserved
// fields stay 0, as the system requires.
bool SetLineSettings(Handle handle, const LineSettings* settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = settings->baudRate;
  dcb.fBinary = settings->binary ? 1 : 0;
  dcb.fParity = settings->parityCheck ? 1 : 0;
  dcb.fOutxCtsFlow = settings->outxCtsFlow ? 1 : 0;
  dcb.fOutxDsrFlow = settings->outxDsrFlow ? 1 : 0;
  dcb.fDtrControl = settings->dtrControl & 0x3u;
  dcb.fDsrSensitivity = settings->dsrSensitivity ? 1 : 0;
  dcb.fTXContinueOnXoff = settings->txContinueOnXoff ? 1 : 0;
  dcb.fOutX = settings->outX ? 1 : 0;
  dcb.fInX = settings->inX ? 1 : 0;
  dcb.fErrorChar = settings->errorCharReplace ? 1 : 0;
  dcb.fNull = settings->nullStrip ? 1 : 0;
  dcb.fRtsControl = settings->rtsControl & 0x3u;
  dcb.fAbortOnError = settings->abortOnError ? 1 : 0;
  dcb.XonLim = settings->xonLim;
  dcb.XoffLim = settings->xoffLim;
  dcb.ByteSize = settings->byteSize;
  dcb.Parity = settings->parity;
  dcb.StopBits = settings->stopBits;
  dcb.XonChar = settings->xonChar;
  dcb.XoffChar = settings->xoffChar;
  dcb.ErrorChar = settings->errorChar;
  dcb.EofChar = settings->eofChar;
  dcb.EvtChar = settings->evtChar;
  return SetCommState(ToSystem(handle), &dcb) != FALSE;
}

bool GetTimeouts(Handle handle, Timeouts* timeouts) {
  COMMTIMEOUTS system{};
  if (GetCommTimeouts(ToSystem(handle), &system) == FALSE) return false;
  timeouts->readInterval = system.ReadIntervalTimeout;
  timeouts->readTotalMultiplier = system.ReadTotalTimeoutMultiplier;
  timeouts->readTotalConstant = system.ReadTotalTimeoutConstant;
  timeouts->writeTotalMultiplier = system.WriteTotalTimeoutMultiplier;
  timeouts->writeTotalConstant = system.WriteTotalTimeoutConstant;
  return true;
}

bool SetTimeouts(Handle handle, const Timeouts* timeouts) {
  COMMTIMEOUTS system{};
  system.ReadIntervalTimeout = timeouts->readInterval;
  system.ReadTotalTimeoutMultiplier = timeouts->readTotalMultiplier;
  system.ReadTotalTimeoutConstant = timeouts->readTotalConstant;
  system.WriteTotalTimeoutMultiplier = timeouts->writeTotalMultiplier;
  system.WriteTotalTimeoutConstant = timeouts->writeTotalConstant;
  return SetCommTimeouts(ToSystem(handle), &system) != FALSE;
}

bool SetupQueues(Handle handle, std::uint32_t inSize, std::uint32_t outSize) {
  return SetupComm(ToSystem(handle), inSize, outSize) != FALSE;
}

// ReadFile and WriteFile always get a count location: without an overlapped
// record the system requires one.
bool Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
  DWORD got = 0;
  const bool ok = ReadFile(ToSystem(handle), buffer, count, &got, nullptr) != FALSE;
  if (received != nullptr) *received = got;
  return ok;
}

bool Write(Handle handle, const void* bytes, std::uint32_t count, std::uint32_t* written) {
  DWORD put = 0;
  const bool ok = WriteFile(ToSystem(handle), bytes, count, &put, nullptr) != FALSE;
  if (written != nullptr) *written = put;
  return ok;
}

bool ClearError(Handle handle, QueueStatus* status) {
  DWORD errors = 0;
  COMSTAT queues{};
  if (ClearCommError(ToSystem(handle), &errors, &queues) == FALSE) return false;
  if (status != nullptr) {
    status->inQueue = queues.cbInQue;
    status->outQueue = queues.cbOutQue;
  }
  return true;
}

bool SetRts(Handle handle, bool raise) {
  return EscapeCommFunction(ToSystem(handle), raise ? SETRTS : CLRRTS) != FALSE;
}

bool SetBreak(Handle handle, bool on) {
  const HANDLE system = ToSystem(handle);
  return (on ? SetCommBreak(system) : ClearCommBreak(system)) != FALSE;
}

void SleepMs(std::uint32_t milliseconds) { Sleep(milliseconds); }

// The hint is not used here: each read waits in ReadFile as before, which
// wakes for every byte of a reply that trickles in.
void ExpectBytes(Handle, std::uint32_t) {}

constexpr Ops Win32Ops{
    .open = Open,
    .close = Close,
    .getLineSettings = GetLineSettings,
    .setLineSettings = SetLineSettings,
    .getTimeouts = GetTimeouts,
    .setTimeouts = SetTimeouts,
    .setupQueues = SetupQueues,
    .read = Read,
    .write = Write,
    .clearError = ClearError,
    .setRts = SetRts,
    .setBreak = SetBreak,
    .sleepMs = SleepMs,
    .expectBytes = ExpectBytes,
};

}  // namespace

const Ops& NativeOps() { return Win32Ops; }

}  // namespace vurev::platform

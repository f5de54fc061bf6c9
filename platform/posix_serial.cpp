// The POSIX table of the OS layer: serial ports through termios, poll and the
// modem-line ioctls, with the behaviour the serial library expects of the
// Win32 calls it was written for.
//
// Handles.  Open ports live in a fixed table of slots; a handle carries the
// slot number (low 8 bits, counted from 1) and a generation that changes with
// every open (upper 24 bits), so it is never 0 and a handle that was closed
// is refused even after its slot has been reused.  Opening and closing take a
// lock; every other operation works on its own slot only, so ports of
// different instances may be used from different threads at once.  No
// operation allocates memory.
//
// Port names.  "NUL" is the null device (/dev/null: takes every write, brings
// no data, has no line settings); "COMn" is /dev/ttyS(n-1); a name that
// begins with '/' is a path; any other name is looked up under /dev/, e.g.
// "ttyUSB0" or "pts/3".  As with Windows device names, "NUL" and "COMn" are
// recognised in any letter case.
//
// Exclusive use.  A port is locked with flock(LOCK_EX | LOCK_NB), which
// belongs to the open file description, so a second open of the same device
// fails even within this process and even for root; TIOCEXCL keeps other
// programs out as well.  The null device is shared, as on Windows.
//
// Reads.  The time-outs are those of COMMTIMEOUTS, kept per slot: a read of k
// bytes returns when k bytes have arrived or when readTotalMultiplier * k +
// readTotalConstant ms have passed since the call (0 means no limit).  A
// device that has gone away (hang-up, I/O error, end of file on a readable
// descriptor) fails the read at once.  Small reads, such as the framing's
// byte-at-a-time reads, are served from a buffer in the slot that is filled
// with whatever the system has waiting; the status query counts those bytes
// as still waiting, and later reads of any size return them first.
//
// Gathering.  A reply that arrives at the pace of a real line would wake the
// reading thread once for every byte.  When the caller has said how many
// bytes it expects (expectBytes), or a read asks for several, a read that
// wakes for the first of them and still misses r bytes sleeps about r - 1
// character times at the port's line settings before it looks again: a line
// cannot bring them sooner, so the wait never delays the end of the reply,
// and they are then taken with one system read.  Once the bytes have been
// seen arriving at that pace, a read that finds none waiting sleeps in the
// same way before it polls, so a long reply costs one wake-up per sleep; if
// that sleep brings nothing, the read polls as usual.  A peer that brings
// bytes faster than the line could (an unpaced pseudo-terminal, an adapter
// that flushes its buffer) is not waited for.  Each sleep lasts at most 24%
// of the read time-out and counts against the read's deadline, so a peer
// that falls silent in the middle of a reply fails a byte-at-a-time read no
// earlier than one time-out after the last byte, as before, and less than a
// quarter of a time-out later than that (the last point leaves room for the
// millisecond steps of the poll).  Fewer, longer sleeps mean fewer wake-ups
// on a slow line: at 1200 baud and a 1 s time-out, one per 28 characters.
//
// Modem lines.  A pseudo-terminal has no modem lines: the ioctls that switch
// RTS, DTR or the break condition fail there with EINVAL or ENOTTY.  Those two
// errors count as done, as mature serial libraries treat them, so a session
// on a simulated line behaves like one on a real port.
//
// Line settings.  Stop-bits code 1 (one and a half) is set as two stop bits,
// which is what the UARTs that offer 1.5 do for more than five data bits.
// Parity is generated and expected as configured, but received bytes are not
// checked: the terminal driver would replace a byte that fails the check,
// whereas the port is meant to hand it on unchanged.  DTR handshake raises
// DTR (Linux has no DTR/DSR flow control); RTS handshake is CRTSCTS; RTS
// toggle leaves RTS low, since the framing keys RTS around each line itself.
#include "platform/posix_serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix_baud.h"

namespace vurev::platform {

namespace {

constexpr std::size_t MaxPorts = 64;
constexpr std::size_t ReadAheadSize = 256;
constexpr std::size_t MaxPathLength = 256;
// The longest sleep while a reply gathers, for reads without a time-out.
constexpr std::int64_t GatherCapUnlimitedNs = 250'000'000;
// The share of a read's time-out that one such sleep may take: 24%.
constexpr std::int64_t GatherCapShare = 24;

struct Slot {
  std::atomic<Handle> handle{0};  // 0 while the slot is free
  int fd = -1;
  bool nullDevice = false;
  Timeouts timeouts;
  // The settings last written; the fields that termios has no place for are
  // reported from here.
  LineSettings written;
  // Bytes read from the system but not yet handed to the caller.
  unsigned char readAhead[ReadAheadSize];
  std::size_t readAheadStart = 0;
  std::size_t readAheadEnd = 0;
  // Bytes the caller said it expects, less those handed to it since.
  std::uint32_t expected = 0;
  // The expected bytes were seen arriving at the line's pace: a read that
  // finds none waiting may sleep before it polls.
  bool paced = false;
};

Slot slots[MaxPorts];
std::mutex tableLock;
std::uint32_t nextGeneration = 1;

Slot* Find(Handle handle) {
  const std::size_t index = (handle & 0xFFu) - 1;
  if (handle == 0 || index >= MaxPorts) return nullptr;
  Slot& slot = slots[index];
  return slot.handle.load(std::memory_order_acquire) == handle ? &slot : nullptr;
}

// --- Time -------------------------------------------------------------------

std::int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepNs(std::int64_t ns) {
  timespec left{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// A limit of 0 ms means none.
class Deadline {
 public:
  explicit Deadline(std::uint64_t limitMs)
      : unlimited_(limitMs == 0), end_(NowMs() + static_cast<std::int64_t>(limitMs)) {}
  // The poll time-out for what is left: -1 without limit, 0 once passed.
  int PollMs() const {
    if (unlimited_) return -1;
    const std::int64_t left = end_ - NowMs();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
  }

 private:
  bool unlimited_;
  std::int64_t end_;
};

// --- Names ------------------------------------------------------------------

bool SameLetters(const char* name, const char* upper, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

bool IsNullName(const char* name) { return SameLetters(name, "NUL", 3) && name[3] == '\0'; }

// --- Modem lines ------------------------------------------------------------

// Errors with which a pseudo-terminal refuses modem-line requests.
bool NoModemLines(int error) { return error == EINVAL || error == ENOTTY; }

bool SetModemLine(int fd, int line, bool on) {
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  return NoModemLines(errno);
}

// --- Speeds -----------------------------------------------------------------

struct Speed {
  std::uint32_t baud;
  speed_t code;
};

constexpr Speed StandardSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool SpeedCode(std::uint32_t baud, speed_t* code) {
  for (const Speed& s : StandardSpeeds) {
    if (s.baud == baud) {
      *code = s.code;
      return true;
    }
  }
  return false;
}

bool SpeedBaud(speed_t code, std::uint32_t* baud) {
  for (const Speed& s : StandardSpeeds) {
    if (s.code == code) {
      *baud = s.baud;
      return true;
    }
  }
  return false;
}

// --- Operations -------------------------------------------------------------

bool Open(const char* name, Handle* handle) {
  *handle = 0;
  char path[MaxPathLength];
  if (name == nullptr || name[0] == '\0' || !posix::DevicePath(name, path, sizeof path)) {
    return false;
  }
  const bool nullDevice = IsNullName(name);

  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  if (!nullDevice) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    // Keeps other programs out; a device that is no terminal refuses it, and
    // is then found out by the line settings query.
    ioctl(fd, TIOCEXCL);
  }

  std::lock_guard guard(tableLock);
  for (std::size_t i = 0; i < MaxPorts; ++i) {
    Slot& slot = slots[i];
    if (slot.handle.load(std::memory_order_relaxed) != 0) continue;
    slot.fd = fd;
    slot.nullDevice = nullDevice;
    slot.timeouts = Timeouts{};
    slot.written = LineSettings{};
    slot.readAheadStart = slot.readAheadEnd = 0;
    slot.expected = 0;
    slot.paced = false;
    const Handle value = (nextGeneration << 8) | static_cast<Handle>(i + 1);
    nextGeneration = (nextGeneration + 1) & 0xFFFFFFu;
    if (nextGeneration == 0) nextGeneration = 1;
    slot.handle.store(value, std::memory_order_release);
    *handle = value;
    return true;
  }
  if (!nullDevice) ioctl(fd, TIOCNXCL);
  ::close(fd);
  return false;
}

bool Close(Handle handle) {
  int fd;
  bool nullDevice;
  {
    std::lock_guard guard(tableLock);
    Slot* slot = Find(handle);
    if (slot == nullptr) return false;
    fd = slot->fd;
    nullDevice = slot->nullDevice;
    slot->fd = -1;
    slot->handle.store(0, std::memory_order_release);
  }
  // The slot is free already.  Whatever the calls below report, the port is
  // let go: a failed close must not keep the device from the next open, in
  // this process or any other.  A pseudo-terminal keeps its exclusive flag
  // while its other side is open, so it is cleared; the lock is dropped
  // explicitly, since a child that forked before an exec still shares the
  // open file description; and close() releases the descriptor even when it
  // reports an error (EINTR included, on Linux).  The error is still
  // reported, but the handle is gone.
  if (!nullDevice) {
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
  }
  return ::close(fd) == 0 || errno == EINTR;
}

bool GetLineSettings(Handle handle, LineSettings* settings) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  termios t{};
  if (tcgetattr(slot->fd, &t) != 0) return false;

  LineSettings s = slot->written;
  posix::DecodeLine(t, s);
  std::uint32_t baud = 0;
  if (!SpeedBaud(cfgetospeed(&t), &baud) && !posix::GetCustomBaud(slot->fd, &baud)) baud = 0;
  s.baudRate = baud;
  *settings = s;
  return true;
}

bool SetLineSettings(Handle handle, const LineSettings* settings) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  const LineSettings& s = *settings;
  termios t{};
  if (tcgetattr(slot->fd, &t) != 0) return false;
  if (!posix::EncodeLine(s, t)) return false;

  if (s.baudRate == 0) return false;
  speed_t code = B38400;
  const bool standard = SpeedCode(s.baudRate, &code);
  if (cfsetispeed(&t, code) != 0 || cfsetospeed(&t, code) != 0) return false;
  if (tcsetattr(slot->fd, TCSANOW, &t) != 0) return false;
  if (!standard && !posix::SetCustomBaud(slot->fd, s.baudRate)) return false;

  const bool dtr = s.dtrControl == DtrEnable || s.dtrControl == DtrHandshake;
  const bool rts = s.rtsControl == RtsEnable || s.rtsControl == RtsHandshake;
  if (!SetModemLine(slot->fd, TIOCM_DTR, dtr) || !SetModemLine(slot->fd, TIOCM_RTS, rts)) {
    return false;
  }
  slot->written = s;
  return true;
}

bool GetTimeouts(Handle handle, Timeouts* timeouts) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  *timeouts = slot->timeouts;
  return true;
}

bool SetTimeouts(Handle handle, const Timeouts* timeouts) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  slot->timeouts = *timeouts;
  return true;
}

// The system sizes its queues itself.
bool SetupQueues(Handle handle, std::uint32_t, std::uint32_t) { return Find(handle) != nullptr; }

void ExpectBytes(Handle handle, std::uint32_t count) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return;
  slot->expected = count;
  slot->paced = false;
}

// How long one character takes on the line with the settings last written:
// start bit, data bits, parity bit and stop bits.  0 when no speed is known.
std::int64_t CharacterNs(const LineSettings& s) {
  if (s.baudRate == 0) return 0;
  const std::int64_t bits = 1 + s.byteSize + (s.parity != 0 ? 1 : 0) + (s.stopBits == 0 ? 1 : 2);
  return bits * 1'000'000'000 / s.baudRate;
}

// Called when a poll that waited waitedNs has just woken for arriving bytes
// and `missing` are still to come.  Sleeps while the rest cannot have arrived
// yet, at most capNs (see Gathering above), and then marks the slot paced.
void Gather(Slot& slot, std::uint32_t missing, std::int64_t waitedNs, std::int64_t capNs) {
  const std::int64_t characterNs = CharacterNs(slot.written);
  if (characterNs == 0 || missing < 2) return;
  int waiting = 0;
  if (ioctl(slot.fd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
  const auto arrived = static_cast<std::uint32_t>(waiting);
  if (arrived + 1 >= missing) return;
  // More than the line could have brought while the poll waited: a fast peer.
  if (static_cast<std::int64_t>(arrived) * characterNs > waitedNs + 2 * characterNs) return;
  const std::int64_t ns = static_cast<std::int64_t>(missing - arrived - 1) * characterNs;
  SleepNs(ns < capNs ? ns : capNs);
  slot.paced = true;
}

// Called on a paced slot when a read finds nothing waiting and `missing`
// bytes are still to come: they cannot all be there before missing - 1
// character times have passed, so sleep that long (at most capNs, and never
// past the read's deadline) before looking again, rather than waking for the
// next byte.  False when there was nothing to sleep.
bool SleepAhead(const Slot& slot, std::uint32_t missing, int deadlineMs, std::int64_t capNs) {
  const std::int64_t characterNs = CharacterNs(slot.written);
  if (characterNs == 0 || missing < 2 || deadlineMs == 0) return false;
  std::int64_t ns = static_cast<std::int64_t>(missing - 1) * characterNs;
  if (ns > capNs) ns = capNs;
  if (deadlineMs > 0 && ns > std::int64_t{deadlineMs} * 1'000'000) {
    ns = std::int64_t{deadlineMs} * 1'000'000;
  }
  SleepNs(ns);
  return true;
}

std::size_t TakeReadAhead(Slot& slot, unsigned char* out, std::size_t count) {
  std::size_t n = slot.readAheadEnd - slot.readAheadStart;
  if (n > count) n = count;
  std::memcpy(out, slot.readAhead + slot.readAheadStart, n);
  slot.readAheadStart += n;
  if (slot.readAheadStart == slot.readAheadEnd) slot.readAheadStart = slot.readAheadEnd = 0;
  return n;
}

bool Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  *received = 0;
  if (slot->nullDevice || count == 0) return true;

  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t got = TakeReadAhead(*slot, out, count);

  const Timeouts& t = slot->timeouts;
  // Windows' "return at once with what is there".
  const bool immediate =
      t.readInterval == UINT32_MAX && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
  const std::uint64_t limitMs =
      static_cast<std::uint64_t>(t.readTotalMultiplier) * count + t.readTotalConstant;
  const Deadline deadline(limitMs);
  const std::int64_t gatherCapNs =
      limitMs == 0 ? GatherCapUnlimitedNs
                   : static_cast<std::int64_t>(limitMs) * 10'000 * GatherCapShare;
  bool readable = false;  // the last poll reported data
  bool sleptAhead = false;
  // The bytes still to come: those this read misses, or more when the caller
  // said it expects more.
  const auto missing = [&] {
    const auto wanted = static_cast<std::uint32_t>(count - got);
    const std::uint32_t expected =
        slot->expected > got ? slot->expected - static_cast<std::uint32_t>(got) : 0;
    return expected > wanted ? expected : wanted;
  };
  while (got < count) {
    const std::size_t want = count - got;
    ssize_t n;
    if (want < ReadAheadSize) {
      n = ::read(slot->fd, slot->readAhead, ReadAheadSize);
      if (n > 0) {
        slot->readAheadStart = 0;
        slot->readAheadEnd = static_cast<std::size_t>(n);
        got += TakeReadAhead(*slot, out + got, want);
      }
    } else {
      n = ::read(slot->fd, out + got, want);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    if (n > 0) {
      readable = false;
      sleptAhead = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      *received = static_cast<std::uint32_t>(got);
      return false;  // I/O error: the device has gone
    }
    if (n == 0 && readable) {
      *received = static_cast<std::uint32_t>(got);
      return false;  // readable, yet end of file: hung up
    }
    if (immediate) break;

    if (sleptAhead) {
      // Nothing came while it slept: the pace is not known any more.
      slot->paced = false;
      sleptAhead = false;
    } else if (slot->paced && SleepAhead(*slot, missing(), deadline.PollMs(), gatherCapNs)) {
      sleptAhead = true;
      continue;
    }

    pollfd p{slot->fd, POLLIN, 0};
    const std::int64_t pollStart = NowNs();
    const int r = poll(&p, 1, deadline.PollMs());
    if (r < 0) {
      if (errno == EINTR) continue;
      *received = static_cast<std::uint32_t>(got);
      return false;
    }
    if (r == 0) break;  // the time-out passed
    if ((p.revents & POLLIN) != 0) {
      readable = true;
      Gather(*slot, missing(), NowNs() - pollStart, gatherCapNs);
      continue;
    }
    *received = static_cast<std::uint32_t>(got);
    return false;  // POLLHUP, POLLERR or POLLNVAL without data
  }
  *received = static_cast<std::uint32_t>(got);
  slot->expected -= got < slot->expected ? static_cast<std::uint32_t>(got) : slot->expected;
  return true;
}

bool Write(Handle handle, const void* bytes, std::uint32_t count, std::uint32_t* written) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  *written = 0;
  const auto* in = static_cast<const unsigned char*>(bytes);
  const Deadline deadline(static_cast<std::uint64_t>(slot->timeouts.writeTotalMultiplier) * count +
                          slot->timeouts.writeTotalConstant);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(slot->fd, in + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;

    pollfd p{slot->fd, POLLOUT, 0};
    const int r = poll(&p, 1, deadline.PollMs());
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;                             // write time-out: fewer bytes accepted
    if ((p.revents & POLLOUT) == 0) return false;  // hung up or failed
  }
  *written = static_cast<std::uint32_t>(done);
  return true;
}

bool ClearError(Handle handle, QueueStatus* status) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  if (slot->nullDevice) {
    *status = QueueStatus{};
    return true;
  }
  int waiting = 0;
  int unsent = 0;
  if (ioctl(slot->fd, FIONREAD, &waiting) != 0) return false;
  if (ioctl(slot->fd, TIOCOUTQ, &unsent) != 0) return false;
  status->inQueue = static_cast<std::uint32_t>(waiting) +
                    static_cast<std::uint32_t>(slot->readAheadEnd - slot->readAheadStart);
  status->outQueue = static_cast<std::uint32_t>(unsent);
  return true;
}

bool SetRts(Handle handle, bool raise) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  return slot->nullDevice || SetModemLine(slot->fd, TIOCM_RTS, raise);
}

bool SetBreak(Handle handle, bool on) {
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  if (slot->nullDevice || ioctl(slot->fd, on ? TIOCSBRK : TIOCCBRK) == 0) return true;
  return NoModemLines(errno);
}

void SleepMs(std::uint32_t milliseconds) {
  SleepNs(static_cast<std::int64_t>(milliseconds) * 1'000'000);
}

constexpr Ops NativeTable{
    &Open, &Close, &GetLineSettings, &SetLineSettings, &GetTimeouts, &SetTimeouts, &SetupQueues,
    &Read, &Write, &ClearError,      &SetRts,          &SetBreak,    &SleepMs,     &ExpectBytes,
};

}  // namespace

const Ops& NativeOps() { return NativeTable; }

namespace posix {

namespace {

bool Append(char* path, std::size_t size, std::size_t& length, const char* text) {
  const std::size_t add = std::strlen(text);
  if (length + add + 1 > size) return false;
  std::memcpy(path + length, text, add + 1);
  length += add;
  return true;
}

}  // namespace

bool DevicePath(const char* name, char* path, std::size_t size) {
  std::size_t length = 0;
  if (size == 0) return false;
  path[0] = '\0';
  if (IsNullName(name)) return Append(path, size, length, "/dev/null");
  if (name[0] == '/') return Append(path, size, length, name);
  if (SameLetters(name, "COM", 3) && name[3] >= '1' && name[3] <= '9') {
    std::size_t i = 3;
    unsigned long number = 0;
    while (name[i] >= '0' && name[i] <= '9' && i < 12) {
      number = number * 10 + static_cast<unsigned long>(name[i] - '0');
      ++i;
    }
    if (name[i] == '\0') {
      char digits[16];
      std::size_t at = sizeof digits - 1;
      digits[at] = '\0';
      unsigned long index = number - 1;
      do {
        digits[--at] = static_cast<char>('0' + index % 10);
        index /= 10;
      } while (index != 0);
      return Append(path, size, length, "/dev/ttyS") && Append(path, size, length, digits + at);
    }
  }
  return Append(path, size, length, "/dev/") && Append(path, size, length, name);
}

bool EncodeLine(const LineSettings& s, termios& t) {
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  switch (s.byteSize) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    case 8:
      t.c_cflag |= CS8;
      break;
    default:
      return false;
  }
  switch (s.parity) {
    case 0:
      break;
    case 1:
      t.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      t.c_cflag |= PARENB;
      break;
    case 3:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 4:
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      return false;
  }
  switch (s.stopBits) {
    case 0:
      break;
    case 1:  // one and a half: two
    case 2:
      t.c_cflag |= CSTOPB;
      break;
    default:
      return false;
  }
  if (s.outxCtsFlow || s.rtsControl == RtsHandshake) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  if (s.outX) t.c_iflag |= IXON;
  if (s.inX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return true;
}

void DecodeLine(const termios& t, LineSettings& s) {
  switch (t.c_cflag & CSIZE) {
    case CS5:
      s.byteSize = 5;
      break;
    case CS6:
      s.byteSize = 6;
      break;
    case CS7:
      s.byteSize = 7;
      break;
    default:
      s.byteSize = 8;
      break;
  }
  if ((t.c_cflag & PARENB) == 0) {
    s.parity = 0;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    s.parity = (t.c_cflag & PARODD) != 0 ? 3 : 4;
  } else {
    s.parity = (t.c_cflag & PARODD) != 0 ? 1 : 2;
  }
  // Two stop bits also stand for one and a half, when that was asked for.
  if ((t.c_cflag & CSTOPB) == 0) {
    s.stopBits = 0;
  } else if (s.stopBits != 1) {
    s.stopBits = 2;
  }
  s.outxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
  s.outX = (t.c_iflag & IXON) != 0;
  s.inX = (t.c_iflag & IXOFF) != 0;
  s.xonChar = static_cast<char>(t.c_cc[VSTART]);
  s.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
}

}  // namespace posix

}  // namespace vurev::platform

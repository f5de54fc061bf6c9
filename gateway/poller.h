// One serial line's poller: a thread of its own that owns the line's driver
// instance, reads each map entry at its interval into the cache, and carries
// out the writes that Modbus clients queue, before any poll.
//
// The cache keeps each entry's values with the time of their last good read.
// Modbus reads take values out of it and never wait on the line; a value
// whose last read failed, or that is older than three poll intervals, is not
// handed out.
#ifndef VUREV_GATEWAY_POLLER_H
#define VUREV_GATEWAY_POLLER_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/config.h"
#include "gateway/line.h"

namespace vurev::gateway {

using Clock = std::chrono::steady_clock;

// The most values one gate holds.
inline constexpr std::size_t MaxValues = 120;

// One value of a client's write: an element of a map entry.
struct WriteElement {
  std::size_t entry;
  std::int32_t index;
  std::int32_t value;
};

// A client's write: its elements go to the PLC in order, one transfer each;
// the first that fails ends the job.  `done` is called on the poller's
// thread with true when the PLC confirmed every element.
struct WriteJob {
  std::vector<WriteElement> elements;
  std::function<void(bool confirmed)> done;
};

// What the status shows of one entry.
struct EntryStatus {
  std::string gate;
  std::chrono::milliseconds age{-1};  // since the last good read; -1 never read
  bool fresh = false;
  bool lastFailed = false;
  std::uint64_t reads = 0;
  std::uint64_t failures = 0;
  std::chrono::microseconds lastDuration{0};  // of the latest read
  std::chrono::microseconds lastPeriod{0};    // from the start of the read before to the latest
  std::string lastError;
};

struct LineStatus {
  std::chrono::microseconds cycle{0};  // the last read of every entry, end to end
  std::chrono::microseconds floor{0};  // the sum of the entries' floors
  std::uint64_t failedReads = 0;
  std::size_t queued = 0;  // writes waiting
  std::vector<EntryStatus> entries;
};

class Poller {
 public:
  Poller(LineConfig config, std::unique_ptr<Line> line);
  ~Poller();  // Stop()
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Defines every entry's gate with the driver.  False, with the file's line
  // of the refused entry, when the driver refuses one.
  bool Define(ConfigError* error);

  // Starts the thread.
  void Start();

  // Ends the thread once the transfer in flight is done, fails the writes
  // still queued, and closes the line.  Idempotent.
  void Stop();

  // Copies values [first, first + count) of the entry into out.  False, with
  // nothing copied, when they are not fresh: never read, last read failed,
  // or older than the entry's staleness limit.  Allocates nothing.
  bool ReadCached(std::size_t entry, std::size_t first, std::size_t count, std::int32_t* out,
                  Clock::time_point now) const;

  // Queues a write; it goes before the next poll.
  void Enqueue(WriteJob job);

  const LineConfig& Config() const { return config_; }
  LineStatus Status(Clock::time_point now) const;

  // How old an entry's values may be: three poll intervals, or three of the
  // line's floor cycles where the line cannot poll the entry that often.
  std::chrono::microseconds StaleAfter(std::size_t entry) const;

 private:
  struct Entry {
    std::size_t gate = 0;
    std::array<std::int32_t, MaxValues> values{};
    Clock::time_point lastGood{};
    bool everGood = false;
    bool lastFailed = false;
    std::uint64_t reads = 0;
    std::uint64_t failures = 0;
    Clock::time_point nextDue{};
    Clock::time_point lastStart{};
    std::chrono::microseconds lastDuration{0};
    std::chrono::microseconds lastPeriod{0};
    std::chrono::microseconds staleAfter{0};
    std::string lastError;
  };

  void Run();
  void Poll(std::size_t index);
  void Carry(WriteJob& job);

  LineConfig config_;
  std::unique_ptr<Line> line_;
  std::vector<Entry> entries_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<WriteJob> queue_;
  bool stopping_ = false;
  bool closed_ = false;
  std::thread thread_;
  std::array<std::int32_t, MaxValues> scratch_{};  // the poller thread's read buffer
  int failedInARow_ = 0;                           // reads that failed on the line
};

}  // namespace vurev::gateway

#endif  // VUREV_GATEWAY_POLLER_H

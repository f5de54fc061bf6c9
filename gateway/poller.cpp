// The poll loop: writes first, then the entry whose poll is due soonest.
#include "gateway/poller.h"

#include <algorithm>

#include "gateway/floor.h"

namespace vurev::gateway {

// Each entry's staleness limit is three times the larger of its poll interval and the line's cycle
// floor (as CycleFloor computes it). For example, an interval of 50 ms on a line whose floor is
// 200 ms gives 600 ms.
Poller::Poller(LineConfig config, std::unique_ptr<Line> line)
    : config_(std::move(config)), line_(std::move(line)), entries_(config_.map.size()) {
  const std::chrono::microseconds cycleFloor = CycleFloor(config_);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::chrono::microseconds interval = config_.map[i].interval;
    entries_[i].staleAfter = 3 * std::max(interval, cycleFloor);
  }
}

Poller::~Poller() { Stop(); }

// Entries are defined in map order and the loop stops at the first one the driver refuses. Entries
// before it keep the gate numbers already stored in them.
bool Poller::Define(ConfigError* error) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::string reason;
    if (!line_->Define(config_.map[i], &entries_[i].gate, &reason)) {
      *error = {config_.map[i].sourceLine,
                "the driver refuses the gate '" + config_.map[i].gate + "': " + reason};
      return false;
    }
  }
  return true;
}

void Poller::Start() {
  const Clock::time_point now = Clock::now();
  // Every entry is due at once, so the first pass of Run polls each of them.
  for (Entry& entry : entries_) entry.nextDue = now;
  thread_ = std::thread([this] { Run(); });
}

void Poller::Stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The join waits for any transfer the thread has in flight. Only after it do the remaining jobs
  // and the line belong to this thread alone.
  if (thread_.joinable()) thread_.join();
  std::deque<WriteJob> left;
  {
    std::lock_guard guard(lock_);
    left.swap(queue_);
    // A second Stop (for example the destructor after an explicit Stop) returns here. The line is
    // closed only once.
    if (closed_) return;
    closed_ = true;
  }
  for (WriteJob& job : left) {
    if (job.done) job.done(false);
  }
  line_->Close();
}

// The job is moved into the queue only while the poller is not stopping. Clearing the moved-from
// done afterwards keeps the refusal call below from firing for a queued job. A refused job's
// done(false) runs on the caller's thread, outside the lock.
void Poller::Enqueue(WriteJob job) {
  {
    std::lock_guard guard(lock_);
    if (!stopping_) {
      queue_.push_back(std::move(job));
      job.done = nullptr;
    }
  }
  wake_.notify_all();
  if (job.done) job.done(false);  // refused: the poller is stopping
}

// Queued writes are always taken before any poll. The lock is released around each transfer so
// that Enqueue, ReadCached and Status do not wait on the line.
void Poller::Run() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (!queue_.empty()) {
      WriteJob job = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      Carry(job);
      guard.lock();
      continue;
    }
    const auto soonest =
        std::min_element(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.nextDue < b.nextDue; });
    // With no entries, the thread sleeps until Enqueue or Stop notifies it.
    if (soonest == entries_.end()) {
      wake_.wait(guard);
      continue;
    }
    // wait_until also returns early when a write is queued or Stop is called. The loop then
    // re-checks the queue and the due times.
    if (soonest->nextDue > Clock::now()) {
      wake_.wait_until(guard, soonest->nextDue);
      continue;
    }
    const auto index = static_cast<std::size_t>(soonest - entries_.begin());
    guard.unlock();
    Poll(index);
    guard.lock();
  }
}

// scratch_ and failedInARow_ are touched only on the poller thread, so this part runs without the
// lock. Only the cache update below takes it.
void Poller::Poll(std::size_t index) {
  const MapEntry& mapped = config_.map[index];
  const Clock::time_point start = Clock::now();
  std::string detail;
  const Outcome outcome =
      line_->Read(entries_[index].gate,
                  std::span(scratch_.data(), static_cast<std::size_t>(mapped.count)), &detail);
  const Clock::time_point end = Clock::now();
  // After three reads in a row that got nothing usable from the line, the
  // port is closed and opened again: a device that vanished and came back
  // is only reached through a new open.
  failedInARow_ = outcome == Outcome::Failed ? failedInARow_ + 1 : 0;
  if (failedInARow_ == 3) {
    failedInARow_ = 0;
    line_->Recover();
  }
  std::lock_guard guard(lock_);
  Entry& entry = entries_[index];
  ++entry.reads;
  // A default time_point marks an entry never read. Its first read therefore leaves lastPeriod at
  // 0.
  if (entry.lastStart != Clock::time_point{}) {
    entry.lastPeriod =
        std::chrono::duration_cast<std::chrono::microseconds>(start - entry.lastStart);
  }
  entry.lastStart = start;
  entry.lastDuration = std::chrono::duration_cast<std::chrono::microseconds>(end - start);
  // The next poll is an interval after this one began, or at once when the
  // line is slower than the interval.
  entry.nextDue = start + mapped.interval;
  // A failed read leaves the cached values and lastGood as they were. lastFailed alone makes
  // ReadCached refuse them.
  if (outcome == Outcome::Done) {
    std::copy_n(scratch_.begin(), mapped.count, entry.values.begin());
    entry.lastGood = end;
    entry.everGood = true;
    entry.lastFailed = false;
    entry.lastError.clear();
  } else {
    ++entry.failures;
    entry.lastFailed = true;
    entry.lastError = detail;
  }
}

// Each confirmed element is written into the cache under the lock. A failed element stops the job,
// and the elements after it are neither sent nor cached.
void Poller::Carry(WriteJob& job) {
  bool confirmed = true;
  for (const WriteElement& element : job.elements) {
    std::string detail;
    const Outcome outcome =
        line_->Write(entries_[element.entry].gate, element.index, element.value, &detail);
    if (outcome != Outcome::Done) {
      confirmed = false;
      break;
    }
    // The PLC holds the new value now; a reader need not wait for the next
    // poll to see it.
    std::lock_guard guard(lock_);
    entries_[element.entry].values[static_cast<std::size_t>(element.index)] = element.value;
  }
  if (job.done) job.done(confirmed);
}

bool Poller::ReadCached(std::size_t index, std::size_t first, std::size_t count, std::int32_t* out,
                        Clock::time_point now) const {
  std::lock_guard guard(lock_);
  const Entry& entry = entries_[index];
  // The same freshness rule as Status uses. For example, with staleAfter 600 ms, a good read 601
  // ms before now is refused.
  if (!entry.everGood || entry.lastFailed || now - entry.lastGood > entry.staleAfter) {
    return false;
  }
  std::copy_n(entry.values.begin() + static_cast<std::ptrdiff_t>(first), count, out);
  return true;
}

std::chrono::microseconds Poller::StaleAfter(std::size_t entry) const {
  return entries_[entry].staleAfter;
}

// The floor is computed before the lock is taken. cycle adds every entry's latest read duration.
LineStatus Poller::Status(Clock::time_point now) const {
  LineStatus status;
  status.floor = CycleFloor(config_);
  std::lock_guard guard(lock_);
  status.queued = queue_.size();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    EntryStatus shown;
    shown.gate = config_.map[i].gate;
    if (entry.everGood) {
      shown.age = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.lastGood);
    }
    shown.fresh = entry.everGood && !entry.lastFailed && now - entry.lastGood <= entry.staleAfter;
    shown.lastFailed = entry.lastFailed;
    shown.reads = entry.reads;
    shown.failures = entry.failures;
    shown.lastDuration = entry.lastDuration;
    shown.lastPeriod = entry.lastPeriod;
    shown.lastError = entry.lastError;
    status.cycle += entry.lastDuration;
    status.failedReads += entry.failures;
    status.entries.push_back(std::move(shown));
  }
  return status;
}

}  // namespace vurev::gateway

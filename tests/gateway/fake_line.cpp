/*
 * Serves a test's FakePlc as a gateway::Line. Each FakeLine made by MakeLine keeps a reference to
 * the FakePlc and only its own list of defined gate names; values, faults, counters and the event
 * log live in the FakePlc behind its single mutex. Define hands out the index of a gate name as
 * its handle, and Read and Write look the name up by that handle. Each transfer first sleeps the
 * configured time without holding the lock, then takes it, and reads also wait while the FakePlc
 * is held.
 */
#include "gateway/fake_line.h"

#include <algorithm>
#include <thread>

namespace vurev::test {

using gateway::Outcome;

class FakeLine : public gateway::Line {
 public:
  explicit FakeLine(FakePlc& plc) : plc_(plc) {}

  // Defining resizes the stored values to the entry's count, so values set earlier are cut off or
  // padded with zeros; a refused gate gets no handle.
  bool Define(const gateway::MapEntry& entry, std::size_t* gate, std::string* error) override {
    std::lock_guard guard(plc_.lock_);
    if (std::find(plc_.refused_.begin(), plc_.refused_.end(), entry.gate) != plc_.refused_.end()) {
      *error = "VUREV> Parse() Illegal gate addressnr. in '" + entry.gate + "'";
      return false;
    }
    *gate = gates_.size();
    gates_.push_back(entry.gate);
    plc_.values_[entry.gate].resize(static_cast<std::size_t>(entry.count));
    return true;
  }

  // Copies the first values.size() stored values; a silent PLC still counts the read and logs its
  // event before failing.
  Outcome Read(std::size_t gate, std::span<std::int32_t> values, std::string* detail) override {
    std::this_thread::sleep_for(TransferTime());
    std::unique_lock guard(plc_.lock_);
    ++plc_.waiting_;
    // The predicate is checked before waiting, so a Release that came first lets the read through;
    // waiting_ counts the read from before the wait until it is let through.
    plc_.released_.wait(guard, [this] { return !plc_.held_; });
    --plc_.waiting_;
    ++plc_.reads_;
    plc_.events_.push_back("R " + gates_[gate]);
    if (plc_.silent_) {
      *detail = "VUREV> ReceiveEcho() Timeout";
      return Outcome::Failed;
    }
    const auto& stored = plc_.values_[gates_[gate]];
    std::copy_n(stored.begin(), values.size(), values.begin());
    return Outcome::Done;
  }

  Outcome Write(std::size_t gate, std::int32_t index, std::int32_t value,
                std::string* detail) override {
    std::this_thread::sleep_for(TransferTime());
    std::lock_guard guard(plc_.lock_);
    plc_.writes_.push_back({gates_[gate], index, value});
    plc_.events_.push_back("W " + gates_[gate]);
    // A write is logged even when it is refused; only Done stores the value.
    if (plc_.writeOutcome_ != Outcome::Done) {
      *detail = "refused";
      return plc_.writeOutcome_;
    }
    plc_.values_[gates_[gate]][static_cast<std::size_t>(index)] = value;
    return Outcome::Done;
  }

  void Close() override {
    std::lock_guard guard(plc_.lock_);
    plc_.closed_ = true;
  }

 private:
  std::chrono::milliseconds TransferTime() const {
    std::lock_guard guard(plc_.lock_);
    return plc_.transferTime_;
  }

  FakePlc& plc_;
  std::vector<std::string> gates_;
};

void FakePlc::Set(const std::string& gate, std::vector<std::int32_t> values) {
  std::lock_guard guard(lock_);
  values_[gate] = std::move(values);
}

std::vector<std::int32_t> FakePlc::Get(const std::string& gate) const {
  std::lock_guard guard(lock_);
  const auto found = values_.find(gate);
  return found == values_.end() ? std::vector<std::int32_t>{} : found->second;
}

void FakePlc::SetSilent(bool silent) {
  std::lock_guard guard(lock_);
  silent_ = silent;
}

void FakePlc::SetWriteOutcome(Outcome outcome) {
  std::lock_guard guard(lock_);
  writeOutcome_ = outcome;
}

void FakePlc::Refuse(const std::string& gate) {
  std::lock_guard guard(lock_);
  refused_.push_back(gate);
}

void FakePlc::SetTransferTime(std::chrono::milliseconds time) {
  std::lock_guard guard(lock_);
  transferTime_ = time;
}

std::vector<FakeWrite> FakePlc::Writes() const {
  std::lock_guard guard(lock_);
  return writes_;
}

std::uint64_t FakePlc::Reads() const {
  std::lock_guard guard(lock_);
  return reads_;
}

void FakePlc::Hold() {
  std::lock_guard guard(lock_);
  held_ = true;
}

// The flag is cleared under the lock, and the waiters are woken after the lock is released.
void FakePlc::Release() {
  {
    std::lock_guard guard(lock_);
    held_ = false;
  }
  released_.notify_all();
}

int FakePlc::ReadsWaiting() const {
  std::lock_guard guard(lock_);
  return waiting_;
}

std::vector<std::string> FakePlc::Events() const {
  std::lock_guard guard(lock_);
  return events_;
}

bool FakePlc::Closed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

std::unique_ptr<gateway::Line> FakePlc::MakeLine() { return std::make_unique<FakeLine>(*this); }

}  // namespace vurev::test

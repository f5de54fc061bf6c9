// A serial line without a PLC behind it, for the gateway's own tests: the
// test sets the values each gate reads, makes the line go silent, and sees
// every write that reached it.
#ifndef VUREV_TESTS_GATEWAY_FAKE_LINE_H
#define VUREV_TESTS_GATEWAY_FAKE_LINE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/line.h"

namespace vurev::test {

struct FakeWrite {
  std::string gate;
  std::int32_t index;
  std::int32_t value;
  bool operator==(const FakeWrite&) const = default;
};

// What the fake line's PLC holds; shared by the test and the line.
class FakePlc {
 public:
  void Set(const std::string& gate, std::vector<std::int32_t> values);
  std::vector<std::int32_t> Get(const std::string& gate) const;
  // Reads fail (as on a silent line) while set.
  void SetSilent(bool silent);
  // How writes end (Done: the value is stored).
  void SetWriteOutcome(gateway::Outcome outcome);
  // Gates whose definition the driver would refuse.
  void Refuse(const std::string& gate);
  // While held, a read that starts waits until Release; ReadsWaiting tells
  // how many do.
  void Hold();
  void Release();
  int ReadsWaiting() const;
  // Each transfer takes this long.
  void SetTransferTime(std::chrono::milliseconds time);
  std::vector<FakeWrite> Writes() const;
  std::uint64_t Reads() const;
  // Every transfer in order: "R GATE" for a read, "W GATE" for a write.
  std::vector<std::string> Events() const;
  bool Closed() const;

  std::unique_ptr<gateway::Line> MakeLine();

 private:
  friend class FakeLine;
  mutable std::mutex lock_;
  std::map<std::string, std::vector<std::int32_t>> values_;
  std::vector<std::string> refused_;
  bool silent_ = false;
  bool held_ = false;
  int waiting_ = 0;
  std::condition_variable released_;
  gateway::Outcome writeOutcome_ = gateway::Outcome::Done;
  std::chrono::milliseconds transferTime_{1};
  std::vector<FakeWrite> writes_;
  std::uint64_t reads_ = 0;
  std::vector<std::string> events_;
  bool closed_ = false;
};

}  // namespace vurev::test

#endif  // VUREV_TESTS_GATEWAY_FAKE_LINE_H

// The PLC's side of the ASCII protocol, without any line: operand memory,
// run state, and the answer to each command line.  Used by the simulator's
// serving thread under its lock.
#ifndef VUREV_SIM_PLC_H
#define VUREV_SIM_PLC_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "sim/simulator.h"

namespace vurev::sim {

// What the PLC sends for one line from the driver.
struct Answer {
  std::string echo;   // the echo line with its LF, or a bare "\r\n" before an error text
  std::string reply;  // the reply, an error text, or the fixed part of a "K" answer
  // "K" read: the three characters sent after the confirmation CR.
  std::string tail;
  bool error = false;          // an error text is part of the answer
  bool awaitFollowUp = false;  // a "K" fixed part: the PLC waits for the next line
  bool followUp = false;       // the answer to a "K" follow-up line
  // Positions of the first value field's sign and last character in
  // reply + tail (-1 when the reply has no value fields).
  int signPos = -1;
  int endPos = -1;
};

class Plc {
 public:
  explicit Plc(const Options& options);

  // True when the line continues a "K" exchange (a confirmation CR or a
  // value line after a fixed part); false for a new command line.
  bool IsFollowUp(std::string_view line) const;
  // The answer to a line (CR included), with its effect on memory and run
  // state.  A line that is not a follow-up ends any pending "K" exchange.
  Answer Handle(std::string_view line);
  // The proper echo of a line (for answers that replace the reply).
  static std::string EchoOf(std::string_view line);
  // Drops a pending "K" exchange.
  void Abandon() { pendingK_ = false; }
  // Replaces the pending "K" read tail (after a fault changed it).
  void SetPendingTail(std::string tail) { pendingTail_ = std::move(tail); }

  std::int32_t Get(Area area, unsigned group, unsigned number) const;
  void Set(Area area, unsigned group, unsigned number, std::int32_t value);
  void SetPresent(Area area, unsigned group, unsigned number, bool present);
  bool Present(Area area, unsigned group, unsigned number) const;

  const std::string& RunState() const { return runState_; }
  void SetRunState(std::string word) { runState_ = std::move(word); }

 private:
  using Key = std::tuple<Area, unsigned, unsigned>;

  Answer Command(std::string_view line);
  Answer Read(std::string_view line, Area area, unsigned group, unsigned number,
              std::string_view rest);
  Answer Write(std::string_view line, Area area, unsigned group, unsigned number,
               std::string_view rest);
  Answer Constant(std::string_view line, Area area, unsigned group, unsigned number);
  Answer FollowUp(std::string_view line);
  // The operand a block element lands on, or false when the PLC lacks it.
  bool Locate(unsigned group, unsigned number, unsigned offset, unsigned* outGroup,
              unsigned* outNumber) const;
  void ChangeRunState(bool running);

  std::uint16_t maxyy_;
  std::uint16_t maxGroup_;
  std::uint16_t maxBlock_;
  std::string runState_;
  std::map<Key, std::int32_t> memory_;
  std::set<Key> missing_;

  bool pendingK_ = false;
  Area pendingArea_ = Area::KW;
  unsigned pendingGroup_ = 0;
  unsigned pendingNumber_ = 0;
  std::string pendingTail_;
};

// Changes an answer the way a scripted fault asks (the faults that only
// change bytes: CorruptEcho, WrongLengthEcho, NoLineFeed, WrongLength,
// BadSign, MissingCr).  Others leave it alone.
void Distort(Answer& answer, FaultKind kind);

// An error text answer: in place of the echo (bare CR LF first) or after a
// proper echo of the line.
Answer ErrorAnswer(std::string_view line, std::string_view text, bool inPlaceOfEcho);

}  // namespace vurev::sim

#endif  // VUREV_SIM_PLC_H

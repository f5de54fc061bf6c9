// What the simulated PLC sends for one line: the fault script that hands
// each request its fault, and the plan that turns the PLC's proper answer
// and that fault into the pieces of output the serving loop sends.
#ifndef VUREV_SIM_FAULT_PLAN_H
#define VUREV_SIM_FAULT_PLAN_H

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "sim/plc.h"
#include "sim/simulator.h"

namespace vurev::sim {

// One piece of output: bytes sent in a row with the same spacing.
struct Segment {
  std::string bytes;
  std::chrono::nanoseconds gap{0};  // before each byte; 0 writes the piece at once
  bool perByteTrace = false;
  bool stopOnInput = false;  // a fault's output ends when the driver sends again
  bool endless = false;      // EndlessStream with count 0: repeat until input
  bool final = false;        // the answer is complete after this piece
  bool partEnd = false;      // ends the part of an answer that waits for a follow-up line
};

// The output for one line, or a hang-up.
struct Plan {
  std::vector<Segment> out;
  bool hangUp = false;
  std::chrono::milliseconds comeBack{-1};  // HangUp: when the PLC returns
};

// The queue of scripted faults.  A request takes the next one; a FollowUp
// fault waits for the request's second line and is dropped with the next
// request.
class FaultScript {
 public:
  void Push(Fault fault) { faults_.push_back(std::move(fault)); }
  void Clear();
  std::size_t Pending() const { return faults_.size(); }
  // The fault for a line: a new request (followUp false) or the second line
  // of a "K" exchange.
  Fault Take(bool followUp);

 private:
  std::deque<Fault> faults_;
  Fault followUpFault_;
};

// Works out what to send for one line under `fault`, with every byte spaced
// by `pace`.  Updates the PLC (memory, pending "K" exchange) and counts the
// fault and any error text in *stats.
Plan PlanAnswer(Plc& plc, const Fault& fault, const std::string& line,
                std::chrono::nanoseconds pace, Statistics* stats);

// The spacing of bytes at a line speed: ten bit times (start, 8 data, stop);
// 0 for an unpaced line.
std::chrono::nanoseconds PaceGap(std::uint32_t baud);

}  // namespace vurev::sim

#endif  // VUREV_SIM_FAULT_PLAN_H

/*
 * Hands each line its scripted fault and plans the output for it. A fault meant for the FollowUp
 * stage is held back for the second line of a "K" exchange. PlanAnswer either abandons the PLC's
 * pending exchange and sends the fault's own output, or has the PLC answer, distorts that answer,
 * and returns the echo and reply as paced segments.
 */
#include "sim/fault_plan.h"

namespace vurev::sim {

void FaultScript::Clear() {
  faults_.clear();
  followUpFault_ = Fault{};
}

Fault FaultScript::Take(bool followUp) {
  Fault fault;
  if (followUp) {
    fault = followUpFault_;
    followUpFault_ = Fault{};
    return fault;
  }
  // A new request drops any leftover follow-up fault; a FollowUp fault taken here is held back,
  // and this line gets no fault.
  followUpFault_ = Fault{};
  if (!faults_.empty()) {
    fault = faults_.front();
    faults_.pop_front();
  }
  if (fault.stage == Stage::FollowUp) {
    followUpFault_ = fault;
    fault = Fault{};
  }
  return fault;
}

std::chrono::nanoseconds PaceGap(std::uint32_t baud) {
  if (baud == 0) return std::chrono::nanoseconds(0);
  // This is ten bit times in nanoseconds: at 9600 baud, 10^10 / 9600 gives 1,041,666 ns, about 1
  // ms per byte.
  return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

Plan PlanAnswer(Plc& plc, const Fault& fault, const std::string& line,
                std::chrono::nanoseconds pace, Statistics* stats) {
  if (fault.kind != FaultKind::None) ++stats->faults;

  Plan plan;
  std::vector<Segment>& out = plan.out;
  const std::string errorText = fault.text.empty() ? kFaultError : fault.text;
  Answer answer;
  switch (fault.kind) {
    case FaultKind::Silence:
      plc.Abandon();
      return plan;
    case FaultKind::HangUp:
      plc.Abandon();
      plan.hangUp = true;
      plan.comeBack = fault.interval;
      return plan;
    case FaultKind::ErrorEcho:
      plc.Abandon();
      answer = ErrorAnswer(line, errorText, true);
      break;
    case FaultKind::ErrorReply:
      plc.Abandon();
      answer = ErrorAnswer(line, errorText, false);
      break;
    case FaultKind::EndlessStream: {
      plc.Abandon();
      out.push_back({Plc::EchoOf(line), pace, false, false, false, false});
      Segment stream;
      const std::string pattern = "+00000\r";
      // With count 0 the pattern repeats until the driver sends, at least 500 µs apart when
      // unpaced. Otherwise it is cut to count bytes, so a count of 10 gives "+00000\r+00".
      if (fault.count == 0) {
        stream.bytes = pattern;
        stream.endless = true;
        stream.gap = pace.count() != 0 ? pace : std::chrono::microseconds(500);
      } else {
        while (stream.bytes.size() < fault.count) stream.bytes += pattern;
        stream.bytes.resize(fault.count);
        stream.gap = pace;
      }
      stream.stopOnInput = true;
      out.push_back(stream);
      return plan;
    }
    default:
      answer = plc.Handle(line);
      Distort(answer, fault.kind);
      // A distorted "K" read tail is what the confirmation gets.
      if (answer.awaitFollowUp) plc.SetPendingTail(answer.tail);
      break;
  }
  if (answer.error) ++stats->errors;

  Segment echo{answer.echo, pace, false, false, false, false};
  // A reply that awaits a follow-up line ends only the first part of the answer, not the whole
  // answer.
  Segment reply{answer.reply, pace, false, false, false, !answer.awaitFollowUp};
  reply.partEnd = answer.awaitFollowUp;
  if (fault.kind == FaultKind::Trickle) {
    // Trickle spaces each byte by the fault's interval, or 50 ms when it has none, and stops once
    // the driver sends again.
    const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(
        fault.interval.count() > 0 ? fault.interval : std::chrono::milliseconds(50));
    for (Segment* s : {&echo, &reply}) {
      s->gap = gap;
      s->perByteTrace = true;
      s->stopOnInput = true;
    }
  }
  if (!echo.bytes.empty()) out.push_back(echo);
  out.push_back(reply);
  return plan;
}

}  // namespace vurev::sim

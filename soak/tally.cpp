/*
 * Gives each fault kind its report name and merges one line's Tally into another: every counter is
 * summed, while the longest-call fields keep whichever call came closest to its bound.
 */
#include "soak/tally.h"

#include "sim/simulator.h"

namespace vurev::soak {

// Casts the int back to sim::FaultKind; any value without a case here is reported as "other
// fault".
const char* FaultName(int kind) {
  switch (static_cast<sim::FaultKind>(kind)) {
    case sim::FaultKind::None:
      return "no fault";
    case sim::FaultKind::Silence:
      return "silence";
    case sim::FaultKind::CorruptEcho:
      return "corrupt echo";
    case sim::FaultKind::WrongLengthEcho:
      return "short echo";
    case sim::FaultKind::ErrorEcho:
      return "error text for echo";
    case sim::FaultKind::ErrorReply:
      return "error text for reply";
    case sim::FaultKind::NoLineFeed:
      return "no LF";
    case sim::FaultKind::WrongLength:
      return "reply too long";
    case sim::FaultKind::BadSign:
      return "bad sign";
    case sim::FaultKind::MissingCr:
      return "missing CR";
    case sim::FaultKind::HangUp:
      return "hang-up";
    default:
      return "other fault";
  }
}

void Tally::Add(const Tally& other) {
  transfers += other.transfers;
  valuesChecked += other.valuesChecked;
  faults += other.faults;
  // Both arrays hold 16 entries, so kinds are summed index by index.
  for (std::size_t i = 0; i < faultsByKind.size(); ++i) faultsByKind[i] += other.faultsByKind[i];
  hangUps += other.hangUps;
  recoveries += other.recoveries;
  wrongValues += other.wrongValues;
  overrunBuffers += other.overrunBuffers;
  strangeResults += other.strangeResults;
  lostLines += other.lostLines;
  callsOverBound += other.callsOverBound;
  failuresWithoutFault += other.failuresWithoutFault;
  silentFailures += other.silentFailures;
  // The longest call relative to its bound.
  if (other.longestBound.count() != 0 &&
      (longestBound.count() == 0 ||
       other.longest * longestBound.count() > longest * other.longestBound.count())) {
    // Taken when other's longest/bound ratio beats this one's, compared by cross-multiplying
    // rather than dividing: other 40 ms of 100 against this 60 ms of 200 gives 40*200=8000 >
    // 60*100=6000, so other's call wins. A zero bound here always yields; a zero bound in other
    // never replaces.
    longest = other.longest;
    longestBound = other.longestBound;
    longestCall = other.longestCall;
  }
}

}  // namespace vurev::soak

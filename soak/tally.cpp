#include "soak/tally.h"

namespace vurev::soak {

void Tally::Add(const Tally& other) {
  transfers += other.transfers;
  valuesChecked += other.valuesChecked;
  faults += other.faults;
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
    longest = other.longest;
    longestBound = other.longestBound;
    longestCall = other.longestCall;
  }
}

}  // namespace vurev::soak

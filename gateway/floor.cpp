// Floors of reads, from the shape of each exchange.
#include "gateway/floor.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vurev::gateway {

namespace {

// The driver's fixed waits around one line it sends.
constexpr std::chrono::microseconds FixedWaitPerLine{100000};
// The part of them before the line goes out.
constexpr std::chrono::microseconds WaitBeforeSending{20000};

std::size_t Digits(unsigned long value) { return value >= 100 ? 3 : value >= 10 ? 2 : 1; }

// Characters of the read request, its carriage return included: "ZZKW1,5L32"
// for the word classes, "ZZE0,3L16" for the bits, "KW50,1" for the K classes.
std::size_t RequestLength(const MapEntry& entry, std::size_t classLength) {
  if (entry.gate.size() >= 3 && (entry.gate[0] == 'P' || entry.gate[0] == 'p')) return 3;
  const std::string digits = entry.gate.substr(classLength);
  const unsigned long group = std::strtoul(digits.substr(0, 3).c_str(), nullptr, 10);
  const unsigned long number =
      digits.size() > 3 ? std::strtoul(digits.substr(3, 2).c_str(), nullptr, 10) : 0;
  const std::size_t operand = Digits(group) + 1 + Digits(number);
  if (!entry.block) return 2 + operand + 1;
  const std::size_t letters = classLength == 2 ? 1 : 2;
  return 2 + letters + operand + 1 + Digits(static_cast<unsigned long>(entry.count)) + 1;
}

}  // namespace

std::chrono::microseconds CharacterTime(const LineConfig& line) {
  const double stopBits = line.stopBitsCode == 0 ? 1.0 : line.stopBitsCode == 1 ? 1.5 : 2.0;
  const double bits = 1.0 + line.dataBits + (line.parityCode != 0 ? 1.0 : 0.0) + stopBits;
  return std::chrono::microseconds(static_cast<long long>(bits * 1e6 / line.baud));
}

std::chrono::microseconds ReadFloor(const LineConfig& line, const MapEntry& entry) {
  const bool bits = entry.width == Width::Bit;
  const std::size_t request = RequestLength(entry, bits ? 2 : 3);
  const bool runState = entry.gate[0] == 'P' || entry.gate[0] == 'p';
  // Characters the PLC sends for each line the driver sends: the echo (the
  // line and LF), and its answer before the next line.
  std::size_t first = request + 1;
  std::size_t second = 0;
  if (runState) {
    first += 1 + 24;  // "PS" CR CR LF, and a reply such as "CS31 #1 PROGRAM RUNS" CR LF >
  } else if (!entry.block) {
    first += entry.width == Width::Word32 ? 33 : 23;  // the K classes' fixed part
    second = 1 + 3;                                   // the confirmation, and its answer
  } else {
    const std::size_t fieldWidth = bits ? 3 : entry.width == Width::Word32 ? 12 : 7;
    first += fieldWidth * static_cast<std::size_t>(entry.count) + 3;
  }
  // The PLC answers while the driver still waits after sending, so a line
  // costs its fixed waits or, when longer, the wait before sending and the
  // PLC's characters.
  auto cost = [&](std::size_t characters) {
    return std::max<std::chrono::microseconds>(
        FixedWaitPerLine,
        WaitBeforeSending + CharacterTime(line) * static_cast<long long>(characters));
  };
  return cost(first) + (second > 0 ? cost(second) : std::chrono::microseconds{0});
}

std::chrono::microseconds CycleFloor(const LineConfig& line) {
  std::chrono::microseconds sum{0};
  for (const MapEntry& entry : line.map) sum += ReadFloor(line, entry);
  return sum;
}

}  // namespace vurev::gateway

// Building and searching the sorted spans of each table.
#include "gateway/address_map.h"

#include <algorithm>

namespace vurev::gateway {

// Each line gets its own array of span lists, one per table, and every unit id starts at -1,
// meaning that no line serves it. When two lines name the same unit, the later line overwrites the
// earlier one. Each map entry becomes a span [start, start + Size()) that remembers its entry
// index. The spans are then sorted by start so that Cover can binary-search them.
AddressMap::AddressMap(const Config& config) : spans_(config.lines.size()) {
  lineOfUnit_.fill(-1);
  for (std::size_t line = 0; line < config.lines.size(); ++line) {
    lineOfUnit_[config.lines[line].unit] = static_cast<std::int16_t>(line);
    const auto& map = config.lines[line].map;
    for (std::size_t entry = 0; entry < map.size(); ++entry) {
      spans_[line][static_cast<std::size_t>(map[entry].table)].push_back(
          {map[entry].start, map[entry].start + map[entry].Size(), entry});
    }
    for (auto& spans : spans_[line]) {
      std::sort(spans.begin(), spans.end(),
                [](const Span& a, const Span& b) { return a.start < b.start; });
    }
  }
}

std::optional<std::size_t> AddressMap::LineOfUnit(std::uint8_t unit) const {
  if (lineOfUnit_[unit] < 0) return std::nullopt;
  return static_cast<std::size_t>(lineOfUnit_[unit]);
}

// Cover walks the spans in order from the first one that ends after the address. Each step needs
// the span to begin at or before the current address, cuts the run at the span's end and moves on.
// With spans [0,10) and [10,20) and address 8, count 5, the result is {entry 0, offset 8, count 2}
// and {entry 1, offset 0, count 3}, so it returns 2. A gap, missing span or full chunk array gives
// nothing; count 0 gives 0.
std::optional<std::size_t> AddressMap::Cover(std::size_t line, Table table, std::uint32_t address,
                                             std::uint32_t count, Chunk* chunks,
                                             std::size_t room) const {
  const auto& spans = spans_[line][static_cast<std::size_t>(table)];
  // The first span that ends after the address.
  auto span = std::upper_bound(spans.begin(), spans.end(), address,
                               [](std::uint32_t a, const Span& s) { return a < s.end; });
  const std::uint32_t end = address + count;
  std::size_t used = 0;
  while (address < end) {
    if (span == spans.end() || span->start > address || used == room) return std::nullopt;
    const std::uint32_t stop = std::min(end, span->end);
    chunks[used++] = {span->entry, address - span->start, stop - address};
    address = stop;
    ++span;
  }
  return used;
}

}  // namespace vurev::gateway

/*
 * Builds expected buffer images as 16-bit words. Words16 keeps the low 16 bits of each value, so
 * -1 becomes 0xFFFF. Words32 copies each value's four bytes into two words in host memory order.
 */
#include "support/words.h"

#include <cstring>

namespace vurev::test {

std::vector<std::uint16_t> Words16(std::initializer_list<std::int32_t> values) {
  std::vector<std::uint16_t> words;
  for (const std::int32_t value : values) words.push_back(static_cast<std::uint16_t>(value));
  return words;
}

std::vector<std::uint16_t> Words32(std::initializer_list<std::int32_t> values) {
  std::vector<std::uint16_t> words;
  for (const std::int32_t value : values) {
    std::uint16_t halves[2];
    std::memcpy(halves, &value, sizeof value);
    words.insert(words.end(), halves, halves + 2);
  }
  return words;
}

}  // namespace vurev::test

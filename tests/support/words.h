// Value-buffer images as the host's 16-bit words in memory order, for
// comparing a buffer after a transfer.
#ifndef VUREV_TESTS_WORDS_H
#define VUREV_TESTS_WORDS_H

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vurev::test {

// Each value as one 16-bit word.
std::vector<std::uint16_t> Words16(std::initializer_list<std::int32_t> values);

// Each 32-bit value as the two 16-bit words it occupies in memory.
std::vector<std::uint16_t> Words32(std::initializer_list<std::int32_t> values);

}  // namespace vurev::test

#endif  // VUREV_TESTS_WORDS_H

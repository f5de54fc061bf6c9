// Where each Modbus address of each unit leads: a line (by its unit id), one
// of its map entries, and the register or bit within that entry.  Built once
// from the configuration; looking up allocates nothing.
#ifndef VUREV_GATEWAY_ADDRESS_MAP_H
#define VUREV_GATEWAY_ADDRESS_MAP_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gateway/config.h"

namespace vurev::gateway {

// A run of addresses inside one entry: `offset` is the first address's
// place within the entry (registers for word tables, bits for bit tables).
struct Chunk {
  std::size_t entry;
  std::uint32_t offset;
  std::uint32_t count;
};

class AddressMap {
 public:
  explicit AddressMap(const Config& config);

  // The line that serves a unit id.
  std::optional<std::size_t> LineOfUnit(std::uint8_t unit) const;

  // Splits [address, address + count) of a line's table into the entries
  // that cover it, in address order, into chunks (at most chunks.size()).
  // Returns the number of chunks, or nothing when any address is not mapped.
  template <std::size_t N>
  std::optional<std::size_t> Cover(std::size_t line, Table table, std::uint32_t address,
                                   std::uint32_t count, std::array<Chunk, N>& chunks) const {
    return Cover(line, table, address, count, chunks.data(), N);
  }

 private:
  struct Span {
    std::uint32_t start;
    std::uint32_t end;  // one past the last address
    std::size_t entry;
  };
  std::optional<std::size_t> Cover(std::size_t line, Table table, std::uint32_t address,
                                   std::uint32_t count, Chunk* chunks, std::size_t room) const;

  std::array<std::int16_t, 256> lineOfUnit_;
  // Per line, per table: spans sorted by start.
  std::vector<std::array<std::vector<Span>, TableCount>> spans_;
};

}  // namespace vurev::gateway

#endif  // VUREV_GATEWAY_ADDRESS_MAP_H

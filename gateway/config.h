// The gateway's configuration: the serial lines, the Modbus TCP listener and
// the map that places each line's PLC operands in the four Modbus tables.
//
// A configuration is a TOML file.  Everything that can be judged without the
// driver is checked here (tables, ranges, overlaps, the classes a table can
// hold, writable read-only classes, block sizes); the driver's own address
// parser judges the gates when the gateway starts.  A refusal names the line
// of the file and the problem.
#ifndef VUREV_GATEWAY_CONFIG_H
#define VUREV_GATEWAY_CONFIG_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vurev::gateway {

// The four Modbus tables.
enum class Table : std::uint8_t { Coils, DiscreteInputs, HoldingRegisters, InputRegisters };
inline constexpr int TableCount = 4;

// How wide each of a gate's values is, and so how it is laid out in a table:
// one register, two registers, or one bit.
enum class Width : std::uint8_t { Word16, Word32, Bit };

// Where the high 16 bits of a 32-bit value go: the first register of the
// pair (the usual Modbus order) or the second.
enum class WordOrder : std::uint8_t { HighFirst, LowFirst };

// One map entry: a block of PLC operands served at a range of one table.
struct MapEntry {
  Table table = Table::HoldingRegisters;
  std::uint16_t start = 0;  // first Modbus address
  std::string gate;         // the gate address as the driver parses it ("WMW00000")
  std::int32_t count = 1;   // values; the block gate's element count
  bool block = true;        // defined as a block (W and B classes) or a single gate
  Width width = Width::Word16;
  WordOrder order = WordOrder::HighFirst;
  std::chrono::milliseconds interval{1000};  // from the start of one poll to the next
  bool writable = false;
  int sourceLine = 0;  // line of the file, for messages

  // Modbus addresses (registers or bits) the entry covers.
  std::uint32_t Size() const { return width == Width::Word32 ? 2u * count : std::uint32_t(count); }
};

// One serial line with its driver instance, its unit id and its part of the map.
struct LineConfig {
  std::string name;
  std::string port;  // empty: a simulated PLC inside the gateway
  std::uint16_t baud = 9600;
  std::uint16_t dataBits = 8;
  std::uint16_t stopBitsCode = 0;  // 0 one, 1 one and a half, 2 two
  std::uint16_t parityCode = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::int32_t readTimeout = 100;  // 10 ms units
  std::uint32_t instance = 1;
  std::uint8_t unit = 1;
  std::vector<MapEntry> map;
  int sourceLine = 0;
};

struct Config {
  std::string address = "127.0.0.1";
  std::uint16_t port = 1502;
  int maxConnections = 32;
  std::chrono::milliseconds idleTimeout{60000};  // 0: clients may stay silent forever
  std::vector<LineConfig> lines;
};

struct ConfigError {
  int line = 0;  // 0 when the problem has no line of its own
  std::string message;
};

// Parses and checks a configuration text.  On a problem returns nothing and
// fills *error.
std::optional<Config> ParseConfig(std::string_view text, ConfigError* error);

// Reads and parses the file.
std::optional<Config> LoadConfig(const std::string& path, ConfigError* error);

// "holding registers", "coils", ...
const char* TableName(Table table);

}  // namespace vurev::gateway

#endif  // VUREV_GATEWAY_CONFIG_H

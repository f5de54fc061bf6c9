// Reading the gateway's TOML configuration with toml++, and the checks that
// refuse a map the gateway could not serve.
#include "gateway/config.h"

#include <arpa/inet.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vurev::gateway {

namespace {

// Thrown inside the parser to carry a refusal out to ParseConfig.
struct Refusal {
  // The line and message of the refusal, copied unchanged into the caller's ConfigError by
  // ParseConfig.
  ConfigError error;
};

// Takes the line where the node begins in the source, so a message points at the offending value
// rather than at the table that holds it.
[[noreturn]] void Refuse(const toml::node& node, std::string message) {
  throw Refusal{{static_cast<int>(node.source().begin.line), std::move(message)}};
}

// For problems with no node to point at, such as a missing key, where the caller passes the line
// of the enclosing table instead.
[[noreturn]] void Refuse(int line, std::string message) {
  throw Refusal{{line, std::move(message)}};
}

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Refuses keys that the table does not know: a misspelt key would otherwise
// be ignored silently, with its default in force.
void OnlyKeys(const toml::table& table, std::initializer_list<std::string_view> known,
              const char* where) {
  for (const auto& [key, value] : table) {
    // The first unknown key met in the table's iteration order is the one refused; the known lists
    // are short enough for a linear search.
    if (std::find(known.begin(), known.end(), key.str()) == known.end()) {
      Refuse(value, "unknown key '" + std::string(key.str()) + "' in " + where);
    }
  }
}

// An absent key gives nothing, so each caller supplies its own default with value_or. A present
// key must be an exact TOML integer within low to high inclusive: value_exact refuses a float such
// as 2.0 and a string such as "2".
std::optional<std::int64_t> Integer(const toml::table& table, std::string_view key,
                                    std::int64_t low, std::int64_t high) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto value = node->value_exact<std::int64_t>();
  if (!value || *value < low || *value > high) {
    Refuse(*node, std::string(key) + " must be a whole number from " + std::to_string(low) +
                      " to " + std::to_string(high));
  }
  return value;
}

std::optional<double> Number(const toml::table& table, std::string_view key, double low,
                             double high, const char* unit) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto value = node->value<double>();  // integers too
  // Written as a negated conjunction so that NaN, for which every comparison is false, fails and
  // is refused like any value out of range.
  if (!value || !(*value >= low && *value <= high)) {
    std::ostringstream text;
    text << key << " must be a number from " << low << " to " << high << " " << unit;
    Refuse(*node, text.str());
  }
  return value;
}

std::optional<std::string> Text(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  // Only a TOML string is accepted; a number or a boolean is refused, not converted to text.
  const auto value = node->value_exact<std::string>();
  if (!value) Refuse(*node, std::string(key) + " must be a string");
  return value;
}

std::optional<bool> Flag(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto value = node->value_exact<bool>();
  if (!value) Refuse(*node, std::string(key) + " must be true or false");
  return value;
}

// The fallback applies only when the key is absent; a present string outside the choices is
// refused with every name listed in std::map key order, for example "table must be one of coils,
// discrete_inputs, holding_registers, input_registers".
template <typename T>
T Choice(const toml::table& table, std::string_view key, const std::map<std::string, T>& choices,
         T fallback) {
  const auto text = Text(table, key);
  if (!text) return fallback;
  const auto found = choices.find(*text);
  if (found == choices.end()) {
    std::string names;
    for (const auto& [name, value] : choices) names += (names.empty() ? "" : ", ") + name;
    Refuse(*table.get(key), std::string(key) + " must be one of " + names);
  }
  return found->second;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    // ASCII letters only; any other byte passes through unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// What the map needs to know of an operand class: how its values are held,
// whether it forms blocks, and whether a client may write it.  Whether the
// rest of the address is valid is for the driver's parser to say.
struct ClassTraits {
  Width width;
  bool block;
  bool writable;
};

// An exact match on the upper-cased class prefix; any class not listed gives nothing, and
// ReadEntry refuses the gate.
std::optional<ClassTraits> TraitsOf(const std::string& className) {
  static const std::map<std::string, ClassTraits> classes{
      {"WKW", {Width::Word16, true, true}},   {"WEW", {Width::Word16, true, true}},
      {"WAW", {Width::Word16, true, true}},   {"WMW", {Width::Word16, true, true}},
      {"WKD", {Width::Word32, true, true}},   {"WMD", {Width::Word32, true, true}},
      {"KKW", {Width::Word16, false, true}},  {"KKD", {Width::Word32, false, true}},
      {"PSR", {Width::Word16, false, false}}, {"BE", {Width::Bit, true, false}},
      {"BA", {Width::Bit, true, true}},       {"BM", {Width::Bit, true, true}},
      {"BS", {Width::Bit, true, false}},
  };
  const auto found = classes.find(className);
  if (found == classes.end()) return std::nullopt;
  return found->second;
}

bool IsBitTable(Table table) { return table == Table::Coils || table == Table::DiscreteInputs; }

bool IsWritableTable(Table table) {
  return table == Table::Coils || table == Table::HoldingRegisters;
}

MapEntry ReadEntry(const toml::table& table, const LineConfig& line) {
  OnlyKeys(table, {"table", "start", "gate", "interval", "word_order", "writable"}, "a map entry");
  MapEntry entry;
  entry.sourceLine = LineOf(table);
  // Checked before Choice, because Choice would otherwise quietly give the holding-registers
  // fallback for a missing table.
  if (table.get("table") == nullptr) Refuse(entry.sourceLine, "a map entry needs a table");
  entry.table = Choice<Table>(table, "table",
                              {{"coils", Table::Coils},
                               {"discrete_inputs", Table::DiscreteInputs},
                               {"holding_registers", Table::HoldingRegisters},
                               {"input_registers", Table::InputRegisters}},
                              Table::HoldingRegisters);
  const auto start = Integer(table, "start", 0, 65535);
  if (!start) Refuse(entry.sourceLine, "a map entry needs a start address");
  // Integer has already limited the value to 0 to 65535, so the cast loses nothing.
  entry.start = static_cast<std::uint16_t>(*start);

  const auto gate = Text(table, "gate");
  if (!gate) Refuse(entry.sourceLine, "a map entry needs a gate");
  const toml::node& gateNode = *table.get("gate");
  const std::string_view text = *gate;
  const std::size_t colon = text.find(':');
  entry.gate = std::string(text.substr(0, colon));
  // A gate without ':' keeps the default count of 1; "WMW00000:10" gives the gate "WMW00000" and a
  // count of 10.
  const bool counted = colon != std::string_view::npos;
  if (counted) {
    const std::string countText(text.substr(colon + 1));
    // Only digits, and at most four of them, reach stoi, so it can neither throw nor overflow; ""
    // and "+5" are refused here, while "0" and "500" pass on to the range check below.
    if (countText.empty() || countText.find_first_not_of("0123456789") != std::string::npos ||
        countText.size() > 4) {
      Refuse(gateNode, "the count after ':' in '" + *gate + "' must be a number of 1 to 120");
    }
    entry.count = std::stoi(countText);
    if (entry.count < 1 || entry.count > 120) {
      Refuse(gateNode, "'" + *gate + "' has " + countText +
                           " values; a block holds 1 to 120 (the driver reads at most 120 "
                           "per transfer)");
    }
  }
  const std::string upper = Upper(entry.gate);
  // A class starting with 'B' has two letters and every other class has three: "bm00012" gives
  // "BM" and "wkd00003" gives "WKD". A gate shorter than that yields the whole text.
  const std::string className = upper.substr(0, upper.rfind('B', 0) == 0 ? 2 : 3);
  const auto traits = TraitsOf(className);
  if (!traits) {
    // These names are recognised only to choose a clearer message; they are refused all the same.
    const bool command = className == "C0A" || className == "C0G" || className == "C0L" ||
                         className == "C0W" || className == "SPW";
    Refuse(gateNode, command ? "'" + entry.gate + "' is a command gate; it has no value to serve"
                             : "'" + entry.gate + "' names no operand class the gateway serves");
  }
  entry.width = traits->width;
  entry.block = traits->block;
  // A single gate takes no count, but an explicit ":1" still passes, since only a count other than
  // 1 is refused.
  if (!entry.block && entry.count != 1) {
    Refuse(gateNode, "'" + entry.gate + "' is read one value at a time; give no count");
  }

  // Bits may go only to coils or discrete inputs, and words only to the register tables; a BM gate
  // in holding_registers is refused with "holding registers hold words; ... is a bit class".
  if (IsBitTable(entry.table) != (entry.width == Width::Bit)) {
    Refuse(gateNode, std::string(TableName(entry.table)) +
                         (IsBitTable(entry.table) ? " hold bits; " : " hold words; ") + "'" +
                         entry.gate + "' is a " + (entry.width == Width::Bit ? "bit" : "word") +
                         " class");
  }
  const auto interval = Number(table, "interval", 0.0, 86400.0, "seconds");
  // Converted to milliseconds with lround, which rounds halves away from zero: 0.0015 s becomes 2
  // ms. An interval of 0 is accepted.
  if (interval) entry.interval = std::chrono::milliseconds(std::lround(*interval * 1000.0));
  // Checked before the choice is read, so even a valid word_order on a 16-bit or bit class is
  // refused.
  if (table.get("word_order") != nullptr && entry.width != Width::Word32) {
    Refuse(*table.get("word_order"), "word_order is for 32-bit classes (WKD, WMD, KKD) only");
  }
  entry.order =
      Choice<WordOrder>(table, "word_order",
                        {{"high_first", WordOrder::HighFirst}, {"low_first", WordOrder::LowFirst}},
                        WordOrder::HighFirst);
  // Writing must be allowed on the Modbus side by the table and on the PLC side by the class; the
  // table is judged first.
  entry.writable = Flag(table, "writable").value_or(false);
  if (entry.writable && !IsWritableTable(entry.table)) {
    Refuse(*table.get("writable"),
           std::string(TableName(entry.table)) + " are read-only to Modbus clients");
  }
  if (entry.writable && !traits->writable) {
    Refuse(*table.get("writable"), className + " is read-only on the PLC");
  }
  // Summed in 32 bits so the end cannot wrap. A WKD entry at 65500 with a count of 20 covers 40
  // registers and ends at 65540, so it is refused; one register at 65535 ends exactly at 65536 and
  // passes.
  if (std::uint32_t(entry.start) + entry.Size() > 65536u) {
    Refuse(entry.sourceLine, "the entry runs past Modbus address 65535");
  }
  (void)line;
  return entry;
}

LineConfig ReadLine(const toml::table& table) {
  OnlyKeys(table,
           {"name", "port", "baud", "parity", "data_bits", "stop_bits", "timeout", "instance",
            "unit", "map"},
           "a line");
  LineConfig line;
  line.sourceLine = LineOf(table);
  line.name = Text(table, "name").value_or("");
  line.port = Text(table, "port").value_or("");
  // An absent port stays empty, which the header documents as a simulated PLC; only a present port
  // that is empty or longer than 11 characters is refused.
  if (line.port.size() > 11 || (table.get("port") != nullptr && line.port.empty())) {
    Refuse(*table.get("port"),
           "a port name has 1 to 11 characters (use a short symlink for a longer path)");
  }
  line.baud = static_cast<std::uint16_t>(Integer(table, "baud", 1, 65535).value_or(9600));
  // Parity names map to codes 0 to 4, with none as the default.
  line.parityCode = Choice<std::uint16_t>(
      table, "parity", {{"none", 0}, {"odd", 1}, {"even", 2}, {"mark", 3}, {"space", 4}}, 0);
  line.dataBits = static_cast<std::uint16_t>(Integer(table, "data_bits", 5, 8).value_or(8));
  if (const toml::node* stop = table.get("stop_bits")) {
    // value<double> accepts both 1 and 1.0. The equality tests are exact because 1, 1.5 and 2 are
    // all exact in binary; any other number, or a string, is refused.
    const auto bits = stop->value<double>();
    if (bits && *bits == 1.0) {
      line.stopBitsCode = 0;
    } else if (bits && *bits == 1.5) {
      line.stopBitsCode = 1;
    } else if (bits && *bits == 2.0) {
      line.stopBitsCode = 2;
    } else {
      Refuse(*stop, "stop_bits must be 1, 1.5 or 2");
    }
  }
  // Seconds are converted to 10 ms units: 0.25 s becomes 25, and the default of 1 s becomes 100,
  // the struct's default. The range 0.01 to 600 s gives 1 to 60000 units.
  line.readTimeout = static_cast<std::int32_t>(
      std::lround(Number(table, "timeout", 0.01, 600.0, "seconds").value_or(1.0) * 100.0));
  line.instance =
      static_cast<std::uint32_t>(Integer(table, "instance", 0, 4294967295LL).value_or(1));
  line.unit = static_cast<std::uint8_t>(Integer(table, "unit", 1, 255).value_or(1));

  const toml::node* map = table.get("map");
  // A single [line.map] table, which is not an array of tables, is refused just as if the key were
  // absent.
  if (map == nullptr || !map->is_array_of_tables() || map->as_array()->empty()) {
    Refuse(map != nullptr ? LineOf(*map) : line.sourceLine,
           "a line needs at least one [[line.map]] entry");
  }
  for (const toml::node& node : *map->as_array()) {
    // is_array_of_tables has already established that every element is a table, so as_table is not
    // null here.
    line.map.push_back(ReadEntry(*node.as_table(), line));
  }
  return line;
}

// Two entries of one unit may not share an address of a table.
void CheckOverlaps(const Config& config) {
  // Overlaps are judged within one line only, because each line has a unit id of its own; the same
  // address on two lines is allowed.
  for (const LineConfig& line : config.lines) {
    std::vector<const MapEntry*> entries;
    for (const MapEntry& entry : line.map) entries.push_back(&entry);
    // After sorting by table and then by start, any overlap implies that some adjacent pair
    // overlaps, so comparing neighbours is enough to find one.
    std::sort(entries.begin(), entries.end(), [](const MapEntry* a, const MapEntry* b) {
      return std::tie(a->table, a->start) < std::tie(b->table, b->start);
    });
    for (std::size_t i = 1; i < entries.size(); ++i) {
      const MapEntry& before = *entries[i - 1];
      const MapEntry& after = *entries[i];
      if (before.table == after.table &&
          std::uint32_t(before.start) + before.Size() > after.start) {
        // Blame falls on whichever entry appears later in the file, and the message names the
        // earlier one. The range shown runs from the second start to the smaller end: entries at 0
        // with a size of 10 and at 4 with a size of 2 give "4 to 5".
        const MapEntry& later = before.sourceLine > after.sourceLine ? before : after;
        const MapEntry& earlier = &later == &before ? after : before;
        Refuse(later.sourceLine, std::string(TableName(later.table)) + " " +
                                     std::to_string(after.start) + " to " +
                                     std::to_string(std::min<std::uint32_t>(
                                         std::uint32_t(before.start) + before.Size() - 1,
                                         std::uint32_t(after.start) + after.Size() - 1)) +
                                     " are already mapped by the entry on line " +
                                     std::to_string(earlier.sourceLine));
      }
    }
  }
}

Config Read(const toml::table& root) {
  OnlyKeys(root, {"listen", "line"}, "the file");
  Config config;
  // [listen] is optional; without it every listener default in Config stays.
  if (const toml::node* node = root.get("listen")) {
    const toml::table* listen = node->as_table();
    if (listen == nullptr) Refuse(*node, "listen must be a table");
    OnlyKeys(*listen, {"address", "port", "max_connections", "idle_timeout"}, "[listen]");
    config.address = Text(*listen, "address").value_or(config.address);
    in_addr parsed{};
    // The address is checked even when it comes from the default; only the dotted IPv4 form that
    // inet_pton accepts is allowed.
    if (inet_pton(AF_INET, config.address.c_str(), &parsed) != 1) {
      Refuse(*listen->get("address"), "address must be an IPv4 address such as 127.0.0.1");
    }
    config.port = static_cast<std::uint16_t>(Integer(*listen, "port", 0, 65535).value_or(1502));
    config.maxConnections =
        static_cast<int>(Integer(*listen, "max_connections", 1, 500).value_or(32));
    // An idle_timeout of 0 is accepted; the header gives 0 as no limit on silent clients.
    if (const auto idle = Number(*listen, "idle_timeout", 0.0, 86400.0, "seconds")) {
      config.idleTimeout = std::chrono::milliseconds(std::lround(*idle * 1000.0));
    }
  }
  const toml::node* lines = root.get("line");
  if (lines == nullptr || !lines->is_array_of_tables()) {
    Refuse(lines != nullptr ? LineOf(*lines) : 0, "the file needs at least one [[line]]");
  }
  std::map<int, int> units;  // unit id -> line of the file
  for (const toml::node& node : *lines->as_array()) {
    LineConfig line = ReadLine(*node.as_table());
    // A unit id may belong to only one line; the later line is refused, with the line of the first
    // one named.
    const auto [known, added] = units.emplace(line.unit, line.sourceLine);
    if (!added) {
      Refuse(line.sourceLine, "unit " + std::to_string(line.unit) +
                                  " is already the unit of the line on line " +
                                  std::to_string(known->second));
    }
    config.lines.push_back(std::move(line));
  }
  // Runs only after every line has been read, so a fault within an entry is reported before any
  // overlap.
  CheckOverlaps(config);
  return config;
}

}  // namespace

const char* TableName(Table table) {
  switch (table) {
    case Table::Coils:
      return "coils";
    case Table::DiscreteInputs:
      return "discrete inputs";
    case Table::HoldingRegisters:
      return "holding registers";
    case Table::InputRegisters:
      return "input registers";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

// error must not be null. On success it is left untouched. toml::parse signals syntax errors by
// throwing toml::parse_error, which the first handler relies on, while the checks in Read signal
// theirs by throwing Refusal.
std::optional<Config> ParseConfig(std::string_view text, ConfigError* error) {
  try {
    const toml::table root = toml::parse(text);
    return Read(root);
  } catch (const toml::parse_error& parseError) {
    *error = {static_cast<int>(parseError.source().begin.line),
              std::string(parseError.description())};
  } catch (const Refusal& refusal) {
    *error = refusal.error;
  }
  return std::nullopt;
}

std::optional<Config> LoadConfig(const std::string& path, ConfigError* error) {
  // Opened in binary mode so the text reaches the parser byte for byte; rdbuf copies the whole
  // file into the stream.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = {0, "cannot read " + path};
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParseConfig(text.str(), error);
}

}  // namespace vurev::gateway

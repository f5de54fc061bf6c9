// The simulator's command line, shared by the vurev-sim program and the
// vurev command's "sim": one set of options, declared on a CLI11 app, and
// one convention for exit statuses.
#ifndef VUREV_SIM_COMMAND_LINE_H
#define VUREV_SIM_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulator.h"

namespace CLI {
class App;
}

namespace vurev::sim {

// Exit statuses of the programs that serve a simulator (the vurev command
// uses the same): a bad command line, and a simulator that cannot start.
inline constexpr int kExitUsage = 64;
inline constexpr int kExitUnavailable = 69;

// What a command line asks of a simulator.
struct Arguments {
  std::uint32_t baud = 0;    // pacing; 0 sends at full speed
  std::uint16_t maxyy = 16;  // operand numbers per group, as the driver counts them
  std::uint16_t maxGroup = 999;
  std::string runState = kRunsWord;
  bool trace = false;                // every byte each way to stderr
  std::string linkPath;              // also reachable through this symlink
  std::vector<std::string> presets;  // "KW1,5=100", checked when parsed

  // The simulator's options: the presets parsed, the trace on stderr.
  Options ToOptions() const;
};

// An operand preset: an area name (KW EW AW MW KD MD E A M S, or a class
// name such as WKW), group "," number "=" value; for example "KW1,5=100" or
// "E0,3=1".  Nothing when the text is not one.
std::optional<Preset> ParsePreset(std::string_view text);

// Declares the simulator's options on `app` (the vurev-sim program, or the
// vurev command's "sim"), bound to *arguments.
void AddSimulatorOptions(CLI::App* app, Arguments* arguments);

}  // namespace vurev::sim

#endif  // VUREV_SIM_COMMAND_LINE_H

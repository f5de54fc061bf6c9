/*
 * Reads the simulator's command line: AddSimulatorOptions binds CLI11 options to an Arguments, and
 * ToOptions then builds the simulator's Options from it. Each preset goes through ParsePreset
 * twice: the --set validator refuses a bad one while parsing, and ToOptions turns each one into a
 * Preset.
 */
#include "sim/command_line.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <limits>

namespace vurev::sim {

namespace {

// An unsigned decimal number of 1 to 10 digits at the front of text.
bool TakeUnsigned(std::string_view& text, std::uint64_t* value) {
  std::size_t digits = 0;
  std::uint64_t result = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    // An eleventh digit fails the whole number rather than ending it, so "12345678901" is refused.
    // The result stays below 10^10 and cannot overflow; the caller checks the narrower ranges.
    if (digits == 10) return false;
    result = result * 10 + static_cast<unsigned>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  text.remove_prefix(digits);
  *value = result;
  return true;
}

bool Take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<Preset> ParsePreset(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters]))) {
    ++letters;
  }
  // The leading letters name the area, class names included. For "KW1,5=-100" they are "KW",
  // followed by group 1, number 5 and value -100.
  const auto area = AreaFromName(text.substr(0, letters));
  if (!area) return std::nullopt;
  text.remove_prefix(letters);
  std::uint64_t group = 0;
  std::uint64_t number = 0;
  std::uint64_t magnitude = 0;
  if (!TakeUnsigned(text, &group) || !Take(text, ',') || !TakeUnsigned(text, &number) ||
      !Take(text, '=')) {
    return std::nullopt;
  }
  const bool negative = Take(text, '-');
  // The sign is optional and single: "-+5" fails, because TakeUnsigned then meets the '+'.
  if (!negative) Take(text, '+');
  if (!TakeUnsigned(text, &magnitude) || !text.empty()) return std::nullopt;
  // Negating a magnitude below 10^10 cannot overflow 64 bits, so the check below admits the full
  // int32 range, -2147483648 included.
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  constexpr auto kUnsignedMax = std::numeric_limits<unsigned>::max();
  if (group > kUnsignedMax || number > kUnsignedMax ||
      value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return Preset{*area, static_cast<unsigned>(group), static_cast<unsigned>(number),
                static_cast<std::int32_t>(value)};
}

Options Arguments::ToOptions() const {
  Options options;
  options.baud = baud;
  options.maxyy = maxyy;
  options.maxGroup = maxGroup;
  options.runState = runState;
  options.linkPath = linkPath;
  options.traceFile = trace ? stderr : nullptr;
  for (const std::string& text : presets) {
    // A preset that does not parse is dropped silently; from the command line, the --set validator
    // has already refused it.
    if (const auto preset = ParsePreset(text)) options.presets.push_back(*preset);
  }
  return options;
}

void AddSimulatorOptions(CLI::App* app, Arguments* arguments) {
  // Ranges are checked while parsing, and the empty descriptions keep the validators' own text out
  // of the help, here and below.
  app->add_option("-b,--baud", arguments->baud,
                  "Pace the PLC's replies as on a line of this speed (default: full speed)")
      ->check(CLI::Range(0, 4000000).description(""));
  app->add_flag("--trace", arguments->trace, "Show every byte on the line, with times, on stderr");
  app->add_option("--link", arguments->linkPath,
                  "Also make this symlink to the device (driver port names hold at most 11 "
                  "characters)")
      ->type_name("PATH");
  app->add_option("--maxyy", arguments->maxyy, "Operand numbers per group (default 16)")
      ->check(CLI::Range(1, 65535).description(""));
  app->add_option("--maxgroup", arguments->maxGroup, "Highest operand group (default 999)")
      ->check(CLI::Range(0, 65535).description(""));
  app->add_option("--run", arguments->runState,
                  "Run-state word of the \"PS\" reply (default RUNS; STOPPED, ABORTED, ...)")
      ->type_name("WORD");
  app->add_option("--set", arguments->presets,
                  "Preset an operand, e.g. KW1,5=100 or E0,3=1 (areas KW EW AW MW KD MD E A M S)")
      ->type_name("OPERAND=VALUE")
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty string tells CLI11 the text is valid; any other string becomes the error
            // message.
            return ParsePreset(text) ? std::string()
                                     : "'" + text + "' is not an operand preset such as KW1,5=100";
          },
          ""));
}

}  // namespace vurev::sim

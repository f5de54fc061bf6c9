// The simulator's command line, as vurev-sim and "vurev sim" both parse it.
#include "sim/command_line.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "line_client.h"

namespace vurev::test {
namespace {

using namespace std::chrono_literals;
using sim::Area;

// Parses the arguments (after the program name) into *arguments; false
// when CLI11 refuses them.
bool Parse(std::vector<std::string> argv, sim::Arguments* arguments) {
  CLI::App app;
  sim::AddSimulatorOptions(&app, arguments);
  std::reverse(argv.begin(), argv.end());  // CLI11 takes them last first
  try {
    app.parse(argv);
  } catch (const CLI::ParseError&) {
    return false;
  }
  return true;
}

struct PresetCase {
  const char* text;
  std::optional<sim::Preset> expect;
};

TEST(SimCommandLine, ParsesOperandPresets) {
  const PresetCase cases[] = {
      {"KW1,5=100", sim::Preset{Area::KW, 1, 5, 100}},
      {"wmd12,3=-70000", sim::Preset{Area::MD, 12, 3, -70000}},
      {"E0,3=+1", sim::Preset{Area::E, 0, 3, 1}},
      {"KD0,0=-2147483648", sim::Preset{Area::KD, 0, 0, INT32_MIN}},
      {"KD0,0=2147483648", std::nullopt},  // beyond 32 bits, not wrapped
      {"KW1,5", std::nullopt},
      {"KW1=5", std::nullopt},
      {"KW1,5=", std::nullopt},
      {"KW1,5=1x", std::nullopt},
      {"XY1,5=1", std::nullopt},
      {"KW-1,5=1", std::nullopt},
      {"=1", std::nullopt},
  };
  for (const PresetCase& c : cases) {
    const auto got = sim::ParsePreset(c.text);
    ASSERT_EQ(got.has_value(), c.expect.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->area, c.expect->area) << c.text;
    EXPECT_EQ(got->group, c.expect->group) << c.text;
    EXPECT_EQ(got->number, c.expect->number) << c.text;
    EXPECT_EQ(got->value, c.expect->value) << c.text;
  }
}

TEST(SimCommandLine, RefusesBadOptionsAsABadCommandLine) {
  const std::vector<std::vector<std::string>> refused = {
      {"--maxyy", "0"},     {"--maxyy", "65536"}, {"--baud", "fast"}, {"--set", "KW1,5"},
      {"--maxgroup", "-1"}, {"--link"},           {"--unknown"},      {"stray"},
  };
  for (const auto& argv : refused) {
    sim::Arguments arguments;
    EXPECT_FALSE(Parse(argv, &arguments)) << argv.front();
  }
}

// Every option reaches the PLC that the options start: the memory, the
// operand range and the run state are seen on the line.
TEST(SimCommandLine, OptionsShapeThePlcOnTheLine) {
  sim::Arguments arguments;
  ASSERT_TRUE(Parse({"--maxyy", "10", "--maxgroup", "3", "--run", "STOPPED", "--set", "KW1,9=-5",
                     "--set", "E3,0=1", "-b", "115200", "--link", "/tmp/x"},
                    &arguments));
  sim::Options options = arguments.ToOptions();
  EXPECT_EQ(options.baud, 115200u);
  EXPECT_EQ(options.linkPath, "/tmp/x");
  EXPECT_EQ(options.traceFile, nullptr);
  options.linkPath.clear();  // no link needed to look at the line
  options.baud = 0;

  sim::Simulator plc(options);
  ASSERT_TRUE(plc.Start()) << plc.LastError();
  LineClient line(plc.DevicePath());
  ASSERT_TRUE(line.Ok());
  const std::pair<std::string, std::string> steps[] = {
      {"ZZKW1,9L2\r", "ZZKW1,9L2\r\n-00005\r+00000\r\r\n>"},  // 9 is the last number, then 2,0
      {"ZZE3,0L1\r", "ZZE3,0L1\r\n 1\r\r\n>"},
      {"ZZE4,0L1\r", "ZZE4,0L1\r\n<ERROR 02 OPERAND>\r\n>"},  // above the highest group
      {"PS\r", "PS\r\r\nCS31 #1 PROGRAM STOPPED\r\n>"},
  };
  for (const auto& [send, expect] : steps) {
    line.Send(send);
    EXPECT_EQ(sim::Simulator::Escape(line.Read(expect.size(), 2000ms)),
              sim::Simulator::Escape(expect));
  }
}

TEST(SimCommandLine, TraceGoesToStandardError) {
  sim::Arguments arguments;
  ASSERT_TRUE(Parse({"--trace"}, &arguments));
  EXPECT_EQ(arguments.ToOptions().traceFile, stderr);
}

}  // namespace
}  // namespace vurev::test

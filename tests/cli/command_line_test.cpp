// Options before or after the command, and the one line a mistake gets, on
// a small application shaped like the tool's: a command with a port and
// line options, one with an option of its own that takes a value, one with
// flags only.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vurev::cli {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() : app_("tool", "tool") {
    app_.set_version_flag("--version", "tool 1.0");
    app_.require_subcommand(1);
    for (const char* name : {"read", "poll"}) {
      CLI::App* command = app_.add_subcommand(name, "");
      command->add_option("-p,--port", port_, "");
      command->add_option("-b,--baud", baud_, "");
      command->add_flag("-v,--verbose", verbose_, "");
      command->add_option("gates", gates_, "Gates to read")->required();
    }
    app_.get_subcommand("poll")->add_option("-l,--interval", interval_, "");
    CLI::App* sim = app_.add_subcommand("sim", "");
    sim->add_flag("--trace", trace_, "");
  }

  // Parses as the tool does: arranged first, then by CLI11.  Returns the
  // error line, or "" when the line parsed.
  std::string Parse(const std::vector<std::string>& arguments) {
    const ArrangedArguments arranged = ArrangeArguments(app_, arguments);
    if (!arranged.error.empty()) return ErrorLine(app_, arranged.command, arranged.error);
    std::vector<const char*> argv{"tool"};
    for (const std::string& argument : arranged.arguments) argv.push_back(argument.c_str());
    try {
      app_.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
      return ErrorLine(app_, arranged.command, ParseErrorMessage(app_, arranged.command, error));
    }
    return "";
  }

  CLI::App app_;
  std::string port_;
  int baud_ = 0;
  bool verbose_ = false;
  double interval_ = 0;
  bool trace_ = false;
  std::vector<std::string> gates_;
};

TEST_F(CommandLineTest, OptionsBeforeTheCommandMoveBehindItWithTheirValues) {
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> arranged;
  } cases[] = {
      {{"read", "G1", "-p", "X"}, {"read", "G1", "-p", "X"}},
      {{"-p", "X", "read", "G1"}, {"read", "-p", "X", "G1"}},
      {{"-pX", "--baud=9600", "read", "G1"}, {"read", "-pX", "--baud=9600", "G1"}},
      {{"-v", "-b", "19200", "read", "G1", "-p", "X"},
       {"read", "-v", "-b", "19200", "G1", "-p", "X"}},
      // A value that is also a command's name is still the value.
      {{"-p", "sim", "read", "G1"}, {"read", "-p", "sim", "G1"}},
      // -l takes a value in poll, so its value is not taken for the command.
      {{"-l", "2", "poll", "G1"}, {"poll", "-l", "2", "G1"}},
      // The tool's own option stays before the command; help is the command's.
      {{"--version", "read", "G1"}, {"--version", "read", "G1"}},
      {{"--help", "read"}, {"read", "--help"}},
      // After "--" nothing is an option.
      {{"-p", "X", "read", "--", "-G1"}, {"read", "-p", "X", "--", "-G1"}},
      // No command: left as it is for the parser to report.
      {{"-p", "X"}, {"-p", "X"}},
      {{"-p", "X", "--", "read"}, {"-p", "X", "--", "read"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArrangeArguments(app_, c.given).arguments, c.arranged) << c.given.front();
  }
}

TEST_F(CommandLineTest, OptionsParseTheSameBeforeAndAfterTheCommand) {
  ASSERT_EQ(Parse({"-p", "/dev/ttyS0", "-v", "read", "G1", "G2", "-b", "4800"}), "");
  EXPECT_EQ(port_, "/dev/ttyS0");
  EXPECT_TRUE(verbose_);
  EXPECT_EQ(baud_, 4800);
  EXPECT_EQ(gates_, (std::vector<std::string>{"G1", "G2"}));
}

TEST_F(CommandLineTest, AnOptionTheCommandDoesNotTakeIsNamedWithTheCommand) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{"read", "-l", "1", "G1"},
       "tool read: '-l' is not an option of 'tool read' (see 'tool read --help')"},
      {{"-l", "1", "read", "G1"},
       "tool read: '-l' is not an option of 'tool read' (see 'tool read --help')"},
      {{"read", "--interval=1", "G1"},
       "tool read: '--interval' is not an option of 'tool read' (see 'tool read --help')"},
      {{"-p", "X", "sim"}, "tool sim: '-p' is not an option of 'tool sim' (see 'tool sim --help')"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.arguments), c.line);
}

TEST_F(CommandLineTest, AMistakeIsOneLineWithTheCommandAndItsHelp) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{}, "tool: no command given (read, poll, sim) (see 'tool --help')"},
      {{"frobnicate"}, "tool: unknown command 'frobnicate' (read, poll, sim) (see 'tool --help')"},
      {{"read"}, "tool read: Gates to read: none given (see 'tool read --help')"},
      {{"read", "-b", "fast", "G1"}, "tool read: "},
      {{"sim", "extra"}, "tool sim: unexpected argument 'extra' (see 'tool sim --help')"},
  };
  for (const auto& c : cases) {
    const std::string line = Parse(c.arguments);
    EXPECT_TRUE(line.starts_with(c.line)) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("--help')")) << line;
  }
}

}  // namespace
}  // namespace vurev::cli

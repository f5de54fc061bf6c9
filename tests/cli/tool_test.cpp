// The vurev program run as a user runs it: against the built-in simulated
// PLC, a port that does not exist, the simulator served by `vurev sim`, and
// bad command lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/temp_dir.h"
#include "tool_process.h"

namespace vurev::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ToolTest : public ::testing::Test {
 protected:
  // Runs the tool on the built-in PLC, whose memory lives in this test's
  // directory.
  ToolResult Plc(std::vector<std::string> arguments) const {
    // The option is appended after the command's own arguments, because the tool also takes
    // options after the gates; arguments is taken by value so it can be extended.
    arguments.push_back("--sim-state");
    arguments.push_back(dir_.Path() + "/plc.state");
    return RunTool(arguments);
  }

  // True when python3's json module accepts each document (one per line
  // when lines is set).
  bool ParsesAsJson(const std::string& text, bool lines) const {
    const std::string file = dir_.Path() + "/out.json";
    // The text goes to a file for python3 to read. The script is passed in single quotes and
    // contains none itself.
    std::ofstream(file) << text;
    const std::string check = lines ? "import json,sys\nfor l in open(sys.argv[1]): json.loads(l)"
                                    : "import json,sys\njson.load(open(sys.argv[1]))";
    // system returns 0 only when python3 ran and exited 0, which means json raised nothing.
    return std::system(("python3 -c '" + check + "' " + file).c_str()) == 0;
  }

  static bool HavePython() { return std::system("python3 -c pass >/dev/null 2>&1") == 0; }

  ScopedTempDir dir_;
};

TEST_F(ToolTest, InfoShowsTheDriversDescriptionWithTheBannerInUtf8) {
  // Info needs no port and no state file. The banner must arrive as UTF-8 box drawing with no
  // backspace left over, and the driver's message that its routine exited reaches stderr only with
  // -v.
  const ToolResult run = RunTool({"info"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "device name    ABB Procontic CS 31\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "instance size  1828 bytes\n"));
  EXPECT_TRUE(Contains(run.out, "9600 baud, 8 data bits, parity none, 1 stop bit\n"));
  EXPECT_TRUE(
      Contains(run.out, "║  VUREV :  ABB Procontic communication module (32 bit)           ║\n"));
  EXPECT_TRUE(Contains(run.out, "╚═════"));
  EXPECT_FALSE(Contains(run.out, "\b"));
  // The driver's routine "exited" waits for -v.
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Contains(RunTool({"info", "-v"}).err, "[8] VUREV> GetQenInfo() exited"));
}

TEST_F(ToolTest, ValuesWrittenToTheBuiltInPlcAreReadBackInTheirClassesOwnTerms) {
  // Each run is its own process, so the later read sees these writes only through the state file
  // in dir_.
  const ToolResult write = Plc(
      {"write", "WKW00105=42", "WKW00106=-5", "BA00003=1", "KKD00002=-70000", "WKD00203=123456"});
  ASSERT_EQ(write.status, 0) << write.err << write.out;
  EXPECT_TRUE(Contains(write.err, "no real port is used")) << write.err;

  // BA00003=1 shows up as the fourth of the eight bits read from BA00000. The lower-case block
  // wkw00105:2 reads 105 and 106 and keeps its text as typed.
  const ToolResult read = Plc({"read", "--format", "csv", "WKW00105", "WKW00106", "BA00000:8",
                               "KKD00002", "WKD00203", "wkw00105:2"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out,
            "gate,values,state,result,status,message\n"
            "WKW00105,42,,0,ok,\n"
            "WKW00106,-5,,0,ok,\n"
            "BA00000:8,0 0 0 1 0 0 0 0,,0,ok,\n"
            "KKD00002,-70000,,0,ok,\n"
            "WKD00203,123456,,0,ok,\n"
            "wkw00105:2,42 -5,,0,ok,\n");
}

TEST_F(ToolTest, StatusNamesTheRunStateThatCommandGatesChange) {
  const ToolResult running = Plc({"status"});
  EXPECT_EQ(running.status, 0) << running.err;
  // The value column is as wide as its widest entry plus two, so RUNS is followed by three spaces
  // here and STOPPED below by two.
  EXPECT_TRUE(Contains(running.out, "PSR   RUNS   ok\n")) << running.out;

  // SPW stops the simulated PLC and C0A starts it again; the state file carries this to the next
  // status run.
  ASSERT_EQ(Plc({"write", "SPW"}).status, 0);
  EXPECT_TRUE(Contains(Plc({"status"}).out, "PSR   STOPPED  ok\n"));
  ASSERT_EQ(Plc({"write", "C0A"}).status, 0);
  EXPECT_TRUE(Contains(Plc({"status"}).out, "RUNS"));
}

// How many times part occurs in text.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search resumes one past each match, so overlapping matches count too.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Refused gives 1, a PLC error gives 3, and a mix of both gives 3: the highest outcome decides. A
// failing gate does not stop the later ones, as the last case's WKW00105 row shows.
TEST_F(ToolTest, TheExitStatusIsTheWorstOutcomeAndAFailedGateIsToldOnceInItsRow) {
  const struct {
    std::vector<std::string> gates;
    int status;
    std::string out;      // a line of the CSV output
    std::string message;  // the failure's text, which is in that line and nowhere else
  } cases[] = {
      {{"WKW00016"},
       1,
       "WKW00016,,,1,refused,VUREV> Parse() Illegal value 16 in address string WKW00016\n",
       "Illegal value 16"},
      {{"PSR:2"}, 1, "PSR:2,,,1,refused,", "No blocks allowed for PSR"},
      // The simulated PLC has no group 1000: the block runs into it.
      {{"WKW00105", "WAW99915:2"},
       3,
       "WAW99915:2,,,3,PLC error,<ERROR 02 OPERAND>\n",
       "<ERROR 02 OPERAND>"},
      {{"WKW00016", "WAW99915:2", "WKW00105"}, 3, "WKW00105,0,,0,ok,\n", "Illegal value 16"},
  };
  // Both formats must give the same status and name each failure once; only the CSV lines are
  // compared exactly.
  for (const std::string format : {"csv", "table"}) {
    for (const auto& c : cases) {
      std::vector<std::string> arguments{"read", "--format", format};
      arguments.insert(arguments.end(), c.gates.begin(), c.gates.end());
      const ToolResult run = Plc(arguments);
      EXPECT_EQ(run.status, c.status) << c.gates[0] << "\n" << run.err;
      if (format == "csv") {
        EXPECT_TRUE(Contains(run.out, c.out)) << run.out;
      }
      // The count covers stdout and stderr together, so a failure repeated on stderr besides its
      // row would count 2.
      EXPECT_EQ(Occurrences(run.out + run.err, c.message), 1u) << format << "\n"
                                                               << run.out << run.err;
    }
  }
}

TEST_F(ToolTest, WithoutAUsablePortNoGateIsTransferred) {
  // A port that cannot be opened ends the run with status 2 before any row is printed.
  const ToolResult missing = RunTool({"read", "-p", "ttyNOPE", "WKW00105"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Contains(missing.err, "[32] VUREV> ColdStart() error opening COM port"))
      << missing.err;
  EXPECT_TRUE(Contains(missing.err, "vurev: cannot open port 'ttyNOPE'"));
  EXPECT_EQ(missing.out, "");

  const ToolResult none = RunTool({"read", "--port", "NULLDEV", "WKW00105"});
  // With NULLDEV the run gets as far as the read, the driver refuses it, and the refusal shows in
  // the gate's row with status 1.
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Contains(none.out, "refused (1): VUREV> DoRead() COM port not available"))
      << none.out;
}

TEST_F(ToolTest, OnlyVerboseShowsTheDriversDetailMessages) {
  const ToolResult quiet = Plc({"read", "WKW00105"});
  EXPECT_TRUE(Contains(quiet.err, "[8] VUREV> ColdStart() Warning, no initfile found"))
      << quiet.err;
  // Messages tagged [8] show without -v; none tagged [64] may.
  EXPECT_FALSE(Contains(quiet.err, "[64]")) << quiet.err;

  const ToolResult verbose = Plc({"read", "-v", "WKW00105"});
  EXPECT_TRUE(Contains(verbose.err, "[64] VUREV> ColdStart() installation OK!")) << verbose.err;
  EXPECT_TRUE(Contains(verbose.err, "[64] VUREV> EndQen() exited, 0"));
}

TEST_F(ToolTest, TheInitialisationFileOfTheInstanceSetsTheGroupSize) {
  dir_.Write("VUREV07.INT", "MAXYY = 10\n");
  // MAXYY = 10 allows numbers 0 to 9 in a group, so WKW00015 is refused.
  const ToolResult wide = Plc({"read", "-i", "7", "WKW00015"});
  EXPECT_EQ(wide.status, 1) << wide.err;
  EXPECT_TRUE(Contains(wide.out, "Illegal value 15 in address string WKW00015"));
  // Numbers 0 to 9: a block from number 9 continues in the next group.
  ASSERT_EQ(Plc({"write", "-i", "7", "WKW00200=17"}).status, 0);
  // WKW00109:2 reads group 1 number 9, still 0, then group 2 number 0, which holds the 17 just
  // written: 0 17.
  const ToolResult block = Plc({"read", "-i", "7", "WKW00109:2"});
  EXPECT_EQ(block.status, 0) << block.err;
  EXPECT_TRUE(Contains(block.out, "0 17")) << block.out;
}

TEST_F(ToolTest, JsonOutputParses) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  const ToolResult read =
      Plc({"read", "--format", "json", "WKW00105", "BE00000:16", "PSR", "WKW00016", "WAW99915:2"});
  // Status 3 comes from the PLC error of WAW99915:2; the refused WKW00016 alone would give 1.
  EXPECT_EQ(read.status, 3);
  EXPECT_TRUE(ParsesAsJson(read.out, false)) << read.out;
  const ToolResult poll =
      Plc({"poll", "--format", "json", "-c", "2", "-l", "0", "WKW00105", "PSR"});
  EXPECT_EQ(poll.status, 0) << poll.err;
  // Poll writes one JSON document per round, so the check parses line by line.
  EXPECT_TRUE(ParsesAsJson(poll.out, true)) << poll.out;
  const ToolResult info = RunTool({"info", "--format", "json"});
  EXPECT_TRUE(ParsesAsJson(info.out, false)) << info.out;
}

TEST_F(ToolTest, ABadCommandLineIsOneLineThatNamesTheMistakeAndTheHelp) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
    std::string help;  // the command whose help the line points to
  } cases[] = {
      {{}, "vurev: no command given (info, read, write, poll, status, sim", "vurev"},
      {{"frobnicate"}, "vurev: unknown command 'frobnicate'", "vurev"},
      {{"read"}, "vurev read: Gates to read: none given", "vurev read"},
      {{"read", "WKW00105:0"},
       "COUNT in 'WKW00105:0' must be a whole number of 1 or more",
       "vurev read"},
      {{"write", "WKW00105"}, "'WKW00105' needs a value: WKW00105=VALUE", "vurev write"},
      {{"write", "WKW00105=abc"},
       "vurev write: value 'abc' for WKW00105 must be a whole number",
       "vurev write"},
      {{"write", "WKW00105=40000"}, "must be a whole number from -32768 to 32767", "vurev write"},
      {{"write", "C0A=1"}, "'C0A' is a command and takes no value", "vurev write"},
      {{"read", "--format", "xml", "WKW00105"},
       "--format: 'xml' is not one of csv, json, table",
       "vurev read"},
      {{"read", "-b", "115200", "WKW00105"}, "line speeds of 1 to 65535", "vurev read"},
      {{"read", "-P", "sometimes", "WKW00105"},
       "--parity: 'sometimes' is not one of",
       "vurev read"},
      {{"read", "-o", "0", "WKW00105"}, "the time-out is 0.01 to 600 seconds", "vurev read"},
      {{"read", "-p", "/dev/serial/by-id/x", "WKW00105"},
       "a port name has 1 to 11 characters",
       "vurev read"},
      {{"read", "-p", "COM1", "--trace", "WKW00105"}, "excludes", "vurev read"},
      {{"-p", "COM1", "read", "--trace", "WKW00105"}, "excludes", "vurev read"},
      {{"poll", "-c", "2", "-1", "WKW00105"}, "excludes", "vurev poll"},
      // An option of another command, after or before the command's name.
      {{"write", "-l", "1", "WKW00105=1"},
       "vurev write: '-l' is not an option of 'vurev write'",
       "vurev write"},
      {{"-l", "1", "write", "WKW00105=1"}, "'-l' is not an option of 'vurev write'", "vurev write"},
      {{"status", "WKW00105"}, "vurev status: unexpected argument 'WKW00105'", "vurev status"},
      {{"info", "-p", "COM1"}, "'-p' is not an option of 'vurev info'", "vurev info"},
  };
  for (const auto& c : cases) {
    const ToolResult run = RunTool(c.arguments);
    // This labels the case in a failure message, because the empty argument list has no first
    // element.
    const std::string shown = c.arguments.empty() ? "(nothing)" : c.arguments[0];
    // Every bad command line ends with the same status, one stderr line that ends in the help
    // pointer, and nothing on stdout.
    EXPECT_EQ(run.status, 64) << shown << "\n" << run.err;
    EXPECT_TRUE(run.err.starts_with("vurev")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_TRUE(run.err.ends_with("(see '" + c.help + " --help')\n")) << run.err;
    EXPECT_EQ(Occurrences(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ToolTest, OptionsWorkBeforeAndAfterTheCommand) {
  const std::string state = dir_.Path() + "/plc.state";
  // The value is written once, with --sim-state before the command; each case then reads it with
  // the options placed elsewhere.
  ASSERT_EQ(RunTool({"--sim-state", state, "write", "WKW00105=77"}).status, 0);
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"read", "WKW00105", "--format", "csv", "--sim-state", state}, "WKW00105,77,,0,ok,\n"},
      {{"--format", "csv", "--sim-state", state, "read", "WKW00105"}, "WKW00105,77,,0,ok,\n"},
      {{"--format=json", "-v", "read", "--sim-state", state, "WKW00105"}, R"("values":[77])"},
      {{"--sim-state", state, "--format", "csv", "-1", "poll", "WKW00105"}, ",WKW00105,77,,0,ok,"},
      {{"--driver", std::string(VUREV_BUILD_DIR) + "/libvurev.so", "--format", "csv", "info"},
       "device name,ABB Procontic CS 31"},
  };
  for (const auto& c : cases) {
    const ToolResult run = RunTool(c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments[0] << "\n" << run.err;
    // A poll row starts with its time, so that case looks only for the text from the comma on.
    EXPECT_TRUE(Contains(run.out, c.out)) << run.out;
  }
}

TEST_F(ToolTest, ASuccessfulReadShowsOnlyItsTableTheNoPortNoticeAndWarningsOnce) {
  // With an initialisation file there is no warning: only the notice.
  dir_.Write("VUREV01.INT", "MAXYY = 16\n");
  const ToolResult run = Plc({"read", "WKW00105", "BE00000:4"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The value column takes the width of 0 0 0 0, seven characters, plus two.
  EXPECT_EQ(run.out,
            "GATE       VALUE    RESULT\n"
            "WKW00105   0        ok\n"
            "BE00000:4  0 0 0 0  ok\n");
  EXPECT_EQ(Occurrences(run.err, "\n"), 1u) << run.err;
  EXPECT_TRUE(run.err.starts_with("vurev: no port given, so no real port is used")) << run.err;

  // Without one the warning that MAXYY is 16 shows, once, also when polling.
  dir_.Remove("VUREV01.INT");
  // Three rounds run in one process: the ColdStart warning appears once, and stderr holds only it
  // and the notice.
  const ToolResult poll = Plc({"poll", "-c", "3", "-l", "0", "WKW00105"});
  EXPECT_EQ(poll.status, 0) << poll.err;
  EXPECT_EQ(Occurrences(poll.err, "\n"), 2u) << poll.err;
  EXPECT_EQ(Occurrences(poll.err, "[8] VUREV> ColdStart() Warning, no initfile found\n"), 1u)
      << poll.err;
}

TEST_F(ToolTest, VersionAndHelpGoToStdout) {
  const ToolResult version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(vurev \d+\.\d+(\.\d+)*\n)")))
      << version.out;
  // Help for write needs no gates. It still goes to stdout with status 0 when an option comes
  // before the command.
  const ToolResult help = RunTool({"-p", "COM1", "write", "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(Contains(help.out, "Usage: vurev write")) << help.out;
}

TEST_F(ToolTest, AStateFileThatIsNotOursIsKeptAsideAndTheSimulatorStartsEmpty) {
  const std::string state = dir_.Path() + "/plc.state";
  const struct {
    std::string name;
    std::string content;
  } cases[] = {
      {"foreign", "[settings]\nport = COM1\n"},
      {"binary", std::string("\x00\x01\xFF\n", 4)},
      {"damaged line",
       "# Memory of the vurev command's built-in PLC simulator: area group number value\n"
       "run RUNS\nKW 1 5 12x\n"},
      {"value out of range",
       "# Memory of the vurev command's built-in PLC simulator: area group number value\n"
       "KW 1 5 99999999999\n"},
  };
  for (const auto& c : cases) {
    // Each case starts from a good file and proves that it is read, so the warning that follows
    // comes from the bad content alone.
    dir_.Write("plc.state",
               "# Memory of the vurev command's built-in PLC simulator: area group "
               "number value\nrun STOPPED\nKW 1 5 4321\n");
    ASSERT_TRUE(Contains(Plc({"read", "WKW00105"}).out, "4321")) << "a good file is read";
    // The previous case left its file aside under this name; removing it lets this case's file
    // take the plain .unreadable name.
    std::filesystem::remove(state + ".unreadable");
    dir_.Write("plc.state", c.content);

    const ToolResult run = Plc({"read", "WKW00105", "PSR"});
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, "vurev: warning: the simulator's state file " + state))
        << c.name << "\n"
        << run.err;
    EXPECT_TRUE(Contains(run.err, "kept as " + state + ".unreadable,")) << run.err;
    // Empty memory and the run state a new PLC has.
    EXPECT_TRUE(Contains(run.out, "WKW00105  0      ok\n")) << c.name << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, "RUNS")) << run.out;
    std::ifstream aside(state + ".unreadable", std::ios::binary);
    // The file kept aside must hold the bad content byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), c.content) << c.name;
    // The run wrote a good file of its own in its place.
    EXPECT_EQ(Plc({"read", "WKW00105"}).err.find("warning"), std::string::npos) << c.name;
  }
  // A second unreadable file does not replace the first one kept aside.
  dir_.Write("plc.state", "second\n");
  const ToolResult again = Plc({"read", "WKW00105"});
  // The last case's file still holds .unreadable, so this one gets .unreadable.1.
  EXPECT_TRUE(Contains(again.err, "kept as " + state + ".unreadable.1,")) << again.err;
  EXPECT_TRUE(std::filesystem::exists(state + ".unreadable"));
}

TEST_F(ToolTest, PollRowsCarryATimeAndCtrlCEndsThePollCleanly) {
  // Two rounds 0.05 seconds apart, after which the run ends by itself.
  const ToolResult counted = Plc({"poll", "-c", "2", "-l", "0.05", "WKW00105"});
  EXPECT_EQ(counted.status, 0) << counted.err;
  // The header and two rows such as "2024-03-05T14:07:09.250  WKW00105  0      ok".
  const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}  WKW00105  0      ok\n)");
  std::istringstream lines(counted.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_TRUE(line.starts_with("TIME                     GATE      VALUE  RESULT")) << line;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << counted.out;
    EXPECT_TRUE(std::regex_match(line + "\n", row)) << line;
  }
  // Nothing follows the two rows, because the count ends the poll.
  EXPECT_FALSE(std::getline(lines, line)) << counted.out;

  ToolProcess poll({"poll", "-v", "-l", "0.05", "WKW00105", "--sim-state", ""});
  // Waiting for the header ensures the poll has started before SIGINT is sent.
  ASSERT_TRUE(poll.FirstLine().starts_with("TIME"));
  poll.Signal(SIGINT);
  const ToolResult interrupted = poll.Finish();
  // An interrupted poll exits 0 and, with -v, shows the driver's EndQen message, so the driver was
  // shut down rather than the process being killed.
  EXPECT_EQ(interrupted.status, 0) << interrupted.err;
  EXPECT_TRUE(Contains(interrupted.err, "[64] VUREV> EndQen() exited, 0")) << interrupted.err;
}

TEST_F(ToolTest, TheSimCommandServesAPlcForOtherCommands) {
  // The process id keeps concurrent runs apart. Taking it modulo 10000 leaves at most four digits,
  // which with the seven characters of /tmp/vc makes 11, the longest port name the tool accepts.
  const std::string link = "/tmp/vc" + std::to_string(getpid() % 10000);
  ToolProcess sim({"sim", "--link", link});
  // The sim command prints the port it serves as its first line.
  const std::string port = sim.FirstLine();
  ASSERT_EQ(port, link);

  ASSERT_EQ(RunTool({"write", "-p", port, "WMD12307=-70000"}).status, 0);
  const ToolResult read = RunTool({"read", "-p", port, "--format", "csv", "WMD12307"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(Contains(read.out, "WMD12307,-70000,,0,ok,\n")) << read.out;
  // A port was given, so the notice about no real port is absent.
  EXPECT_FALSE(Contains(read.err, "no real port is used"));
  // The port and the format given before the command, as git and mbpoll users type them.
  const ToolResult first = RunTool({"-p", port, "--format", "csv", "read", "WMD12307"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(Contains(first.out, "WMD12307,-70000,,0,ok,\n")) << first.out;

  sim.Signal(SIGTERM);
  // SIGTERM ends the simulator with status 0, and it removes its link on the way out.
  EXPECT_EQ(sim.Finish().status, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST_F(ToolTest, ADriverThatCannotBeLoadedIsReported) {
  const ToolResult run = RunTool({"info", "--driver", dir_.Path() + "/libnothing.so"});
  // A library that is not there ends the run with status 69 and a message.
  EXPECT_EQ(run.status, 69);
  EXPECT_TRUE(Contains(run.err, "vurev: cannot load the driver")) << run.err;

  const ToolResult other =
      RunTool({"info", "--driver", std::string(VUREV_BUILD_DIR) + "/libvurev.so"});
  // The tool's own library, named with --driver, loads.
  EXPECT_EQ(other.status, 0) << other.err;
}

}  // namespace
}  // namespace vurev::test

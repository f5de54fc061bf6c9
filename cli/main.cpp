// vurev: a command-line host for the VUREV driver.  It loads the driver
// library as a plug-in host does and reads, writes and polls PLC operands,
// on a serial port or on a simulated PLC inside the process.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#ifdef VUREV_GATEWAY
#include "gateway/command.h"
#endif

namespace {

using namespace vurev::cli;

// The usage text shown after the help. Its exit codes are the ones the Run* functions and the
// usage error paths below return.
constexpr const char* Footer =
    R"(Options go before or after the command: vurev -p /dev/ttyUSB0 read WKW00105.
Gates are PLC operands by address: WKW00105 is the word class WKW, group 1,
number 5; BE00000:16 is a block of 16 input bits.  Exit status: 0 when every
gate succeeded, else the highest result: 1 refused, 2 communication or port
failure, 3 the PLC answered with an error text; 64 a bad command line, 69 the
driver or the simulator could not be started.)";

// A check that runs a gate parser on each argument.
template <typename Parser>
CLI::Validator GateCheck(Parser parser, const std::string& name) {
  // In CLI11 an empty string from a validator means the text passed; any other string becomes the
  // error shown. The parser's GateRequest is discarded here, and ToGates parses the text again
  // after the command line has been accepted.
  return CLI::Validator(
      [parser](std::string& text) {
        std::string error;
        return parser(text, &error) ? std::string() : error;
      },
      "", name);
}

void AddCommonOptions(CLI::App* command, CommonOptions& options) {
  // Format names are matched without regard to case and stored as the OutputFormat they map to;
  // any other name is a parse error.
  const std::map<std::string, OutputFormat> formats{
      {"table", OutputFormat::Table}, {"csv", OutputFormat::Csv}, {"json", OutputFormat::Json}};
  command->add_option("--format", options.format, "Output: table, csv or json")
      ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case).description(""))
      ->type_name("FORMAT");
  command->add_flag("-v,--verbose", options.verbose,
                    "Show every driver message with its level (otherwise only its start-up "
                    "errors and warnings; a failed gate's message is in its row)");
  command
      ->add_option("--driver", options.driverPath,
                   "The driver library to load (default: libvurev.so beside this program, or "
                   "in the library directory of an installed one)")
      ->type_name("PATH");
}

// Line settings as the host hands them to the driver's ColdStart.
struct LineArguments {
  // The raw values as typed, kept apart from PlcOptions until ApplyLineArguments converts them
  // after parsing.
  std::uint32_t baud = 9600;
  double timeout = 1.0;
};

void AddLineOptions(CLI::App* command, PlcOptions& options, LineArguments& line) {
  AddCommonOptions(command, options.common);
  auto* port =
      command
          ->add_option("-p,--port", options.line.port,
                       "Serial port: a path (/dev/ttyUSB0), COMn (/dev/ttyS(n-1)), a name under "
                       "/dev (ttyUSB0), or NULLDEV/NUL for none; at most 11 characters.  Without "
                       "it the built-in PLC simulator is used")
          ->type_name("PORT")
          ->check(CLI::Validator(
              [](std::string& name) {
                // The limit is one below QEN_PORT_NAME_SIZE, which is 11 characters according to
                // the help text. An empty name is refused too.
                return name.empty() || name.size() > QEN_PORT_NAME_SIZE - 1
                           ? std::string(
                                 "a port name has 1 to 11 characters (use a short "
                                 "symlink for a longer path)")
                           : std::string();
              },
              ""));
  command->add_option("-b,--baud", line.baud, "Line speed in bits per second (default 9600)")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Text that is not a number gives 0 and is therefore refused. The upper bound keeps
            // the later cast to uint16_t in ApplyLineArguments from wrapping.
            const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
            return value >= 1 && value <= 65535
                       ? std::string()
                       : std::string("the driver takes line speeds of 1 to 65535 bits per second");
          },
          ""));
  // Parity and stop-bit names are turned into the numeric codes the driver takes; for example,
  // "1.5" stop bits becomes code 1.
  const std::map<std::string, std::uint16_t> parities{
      {"none", 0}, {"odd", 1}, {"even", 2}, {"mark", 3}, {"space", 4}};
  command->add_option("-P,--parity", options.line.parityCode, "none, odd, even, mark or space")
      ->transform(CLI::CheckedTransformer(parities, CLI::ignore_case).description(""))
      ->type_name("PARITY");
  command->add_option("-d,--data-bits", options.line.dataBits, "Data bits, 5 to 8 (default 8)")
      ->check(CLI::Range(5, 8).description(""));
  const std::map<std::string, std::uint16_t> stopBits{{"1", 0}, {"1.5", 1}, {"2", 2}};
  command->add_option("-s,--stop-bits", options.line.stopBitsCode, "Stop bits: 1, 1.5 or 2")
      ->transform(CLI::CheckedTransformer(stopBits).description(""))
      ->type_name("BITS");
  command
      ->add_option("-o,--timeout", line.timeout,
                   "Reply time-out in seconds, to 10 ms (default 1); each byte of a reply must "
                   "come within it")
      ->check(CLI::Validator(
          [](std::string& text) {
            // 0.01 seconds is the smallest step, because the value is stored in hundredths of a
            // second; 600 seconds becomes 60000 hundredths.
            const double seconds = std::strtod(text.c_str(), nullptr);
            return seconds >= 0.01 && seconds <= 600.0
                       ? std::string()
                       : std::string("the time-out is 0.01 to 600 seconds");
          },
          ""))
      ->type_name("SECONDS");
  command->add_option("-i,--instance", options.line.instance,
                      "Driver instance number: names the initialisation file VUREVnn.INT "
                      "(default 1)");
  // The simulator options exclude --port, since without a port the built-in simulator is used and
  // with one they would have no effect.
  command
      ->add_flag("--trace", options.trace,
                 "Built-in simulator: show every byte on the line, with times, on stderr")
      ->excludes(port);
  command
      ->add_option("--sim-state", options.statePath,
                   "Built-in simulator: the file that keeps its memory between runs")
      ->type_name("FILE")
      ->excludes(port);
}

// Runs after parsing, because the parser fills the wider LineArguments fields. A time-out of 1.0 s
// becomes 100, and 0.015 s becomes lround(1.5) = 2.
void ApplyLineArguments(PlcOptions& options, const LineArguments& line) {
  options.line.baud = static_cast<std::uint16_t>(line.baud);
  options.line.readTimeout = static_cast<std::int32_t>(std::lround(line.timeout * 100.0));
}

template <typename Parser>
std::vector<GateRequest> ToGates(const std::vector<std::string>& arguments, Parser parser) {
  std::vector<GateRequest> gates;
  std::string error;
  // Each argument has already passed the same parser as a validator during app.parse, so the
  // optional is dereferenced without a check and error is ignored.
  for (const std::string& argument : arguments) gates.push_back(*parser(argument, &error));
  return gates;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vurev: read, write and poll an ABB Procontic CS 31 PLC through the VUREV driver.",
               "vurev"};
  app.footer(Footer);
  // Exactly one subcommand must be given. This is why the shared plc, line and gateArguments are
  // filled by only one subcommand's options per run.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("vurev ") + VUREV_VERSION);

  CommonOptions infoOptions;
  auto* info = app.add_subcommand("info", "Show what the driver reports about itself");
  AddCommonOptions(info, infoOptions);

  PlcOptions plc;
  // Set before parsing, so an explicit --sim-state overrides it.
  plc.statePath = DefaultStatePath();
  LineArguments line;
  std::vector<std::string> gateArguments;
  // The read check serves both read and poll, which take the same GATE[:COUNT] form.
  const auto readCheck = GateCheck(ParseReadGate, "GATE[:COUNT]");
  const auto writeCheck = GateCheck(ParseWriteGate, "GATE=VALUE");

  auto* read = app.add_subcommand("read", "Read gates: GATE for one value, GATE:COUNT for a block");
  AddLineOptions(read, plc, line);
  read->add_option("gates", gateArguments, "Gates to read")
      ->required()
      ->check(readCheck)
      ->type_name("GATE[:COUNT]");

  auto* write = app.add_subcommand(
      "write", "Write gates: GATE=VALUE, or a command gate alone (C0A, C0G, C0L, C0W, SPW)");
  AddLineOptions(write, plc, line);
  write->add_option("gates", gateArguments, "Gates to write")
      ->required()
      ->check(writeCheck)
      ->type_name("GATE=VALUE");

  PollOptions poll;
  auto* pollCommand =
      app.add_subcommand("poll", "Read gates again and again, with a time per row, until Ctrl-C");
  AddLineOptions(pollCommand, plc, line);
  pollCommand
      ->add_option("-l,--interval", poll.interval,
                   "Seconds from the start of one poll to the next (default 1)")
      ->check(CLI::Range(0.0, 86400.0).description(""))
      ->type_name("SECONDS");
  auto* count = pollCommand
                    ->add_option("-c,--count", poll.count,
                                 "Stop after this many polls (default: until Ctrl-C)")
                    ->check(CLI::NonNegativeNumber.description(""));
  bool once = false;
  // --once cannot be combined with --count; after parsing it sets the count to 1.
  pollCommand->add_flag("-1,--once", once, "Poll once (the same as -c 1)")->excludes(count);
  pollCommand->add_option("gates", gateArguments, "Gates to read")
      ->required()
      ->check(readCheck)
      ->type_name("GATE[:COUNT]");

  auto* status = app.add_subcommand("status", "Show the PLC's run state (a read of PSR)");
  AddLineOptions(status, plc, line);

  SimulatorSetup setup;
  auto* simulate = app.add_subcommand(
      "sim", "Serve a simulated PLC on a new pseudo-terminal and print its path; Ctrl-C ends it");
  vurev::sim::AddSimulatorOptions(simulate, &setup);

#ifdef VUREV_GATEWAY
  vurev::gateway::CommandOptions gatewayOptions;
  auto* gatewayCommand = vurev::gateway::AddGatewayCommand(app, gatewayOptions);
#endif

  // Options before the command are moved behind it; a mistake is one line.
  const ArrangedArguments arranged =
      ArrangeArguments(app, std::vector<std::string>(argv + 1, argv + argc));
  if (!arranged.error.empty()) {
    std::fprintf(stderr, "%s\n", ErrorLine(app, arranged.command, arranged.error).c_str());
    return ExitUsage;
  }
  // The pointers refer to the strings held in arranged, which lives until main returns, so they
  // remain valid while app.parse runs.
  std::vector<const char*> arguments{argv[0]};
  for (const std::string& argument : arranged.arguments) arguments.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(arguments.size()), arguments.data());
  } catch (const CLI::ParseError& error) {
    // --help and --version reach here as a ParseError with exit code 0; app.exit prints their
    // text. Every other parse error becomes one line on stderr and exit code ExitUsage.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    const std::string message = ParseErrorMessage(app, arranged.command, error);
    std::fprintf(stderr, "%s\n", ErrorLine(app, arranged.command, message).c_str());
    return ExitUsage;
  }

  // The time-out and baud are converted once, whichever subcommand was chosen; info and sim do not
  // use them.
  ApplyLineArguments(plc, line);
  if (*info) return RunInfo(infoOptions);
  if (*read) return RunRead(plc, ToGates(gateArguments, ParseReadGate));
  if (*write) return RunWrite(plc, ToGates(gateArguments, ParseWriteGate));
  if (*pollCommand) {
    if (once) poll.count = 1;
    return RunPoll(plc, poll, ToGates(gateArguments, ParseReadGate));
  }
  if (*status) return RunStatus(plc);
#ifdef VUREV_GATEWAY
  if (*gatewayCommand) return vurev::gateway::RunGateway(gatewayOptions);
#endif
  // The last remaining subcommand, since exactly one must have been given.
  return RunSimulator(setup);
}

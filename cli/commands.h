// The tool's commands: each runs a whole session and returns the exit status.
#ifndef VUREV_CLI_COMMANDS_H
#define VUREV_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "cli/builtin_plc.h"
#include "cli/gates.h"
#include "cli/output.h"
#include "cli/plc_session.h"

namespace vurev::cli {

// Exit statuses besides the gates' outcomes (0 to 3).
constexpr int ExitUsage = sim::kExitUsage;              // a bad command line
constexpr int ExitUnavailable = sim::kExitUnavailable;  // the driver or the simulator cannot start

struct CommonOptions {
  std::string driverPath;  // empty: the driver next to the executable
  bool verbose = false;
  OutputFormat format = OutputFormat::Table;
};

struct PlcOptions {
  CommonOptions common;
  LineOptions line;       // line.port empty: the built-in simulator
  bool trace = false;     // built-in simulator: every byte on the line to stderr
  std::string statePath;  // built-in simulator: where its memory is kept
};

struct PollOptions {
  double interval = 1.0;  // seconds from the start of one poll to the next
  int count = 0;          // polls to make; 0 until interrupted
};

int RunInfo(const CommonOptions& options);
int RunRead(const PlcOptions& options, const std::vector<GateRequest>& gates);
int RunWrite(const PlcOptions& options, const std::vector<GateRequest>& gates);
int RunStatus(const PlcOptions& options);
int RunPoll(const PlcOptions& options, const PollOptions& poll,
            const std::vector<GateRequest>& gates);
int RunSimulator(const SimulatorSetup& setup);

}  // namespace vurev::cli

#endif  // VUREV_CLI_COMMANDS_H

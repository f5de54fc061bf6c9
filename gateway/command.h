// `vurev gateway --config FILE`: the subcommand of the vurev program that
// runs the gateway until SIGINT or SIGTERM.
#ifndef VUREV_GATEWAY_COMMAND_H
#define VUREV_GATEWAY_COMMAND_H

#include <string>

namespace CLI {
class App;
}

namespace vurev::gateway {

struct CommandOptions {
  std::string configPath;
  std::string driverPath;  // empty: libvurev.so beside the program
  double statusEvery = 0;  // seconds between status reports on stdout; 0 none
  bool verbose = false;    // every driver message
};

// Adds the subcommand to the program's parser.
CLI::App* AddGatewayCommand(CLI::App& app, CommandOptions& options);

// Runs the gateway; the exit status: 0 after a clean stop, 64 a bad
// configuration (the file's line and the problem on stderr), 69 the driver,
// a port, the simulator or the listener could not be started.
int RunGateway(const CommandOptions& options);

}  // namespace vurev::gateway

#endif  // VUREV_GATEWAY_COMMAND_H

// vurev-sim: a simulated PLC on a pseudo-terminal, for trying the driver
// without the hardware.  Prints the device path to open, then serves until
// SIGINT or SIGTERM.  Its options are those of the vurev command's "sim".
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/command_line.h"

int main(int argc, char** argv) {
  using namespace vurev::sim;
  CLI::App app{
      "vurev-sim: a simulated ABB Procontic CS 31 on a new pseudo-terminal.  Prints the device "
      "to open and serves it until Ctrl-C.",
      "vurev-sim"};
  app.footer(
      "Exit status: 0 after Ctrl-C or SIGTERM, 64 a bad command line, 69 the simulator "
      "could not be started.");
  Arguments arguments;
  AddSimulatorOptions(&app, &arguments);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::fprintf(stderr, "vurev-sim: %s\n\n%s", error.what(), app.help().c_str());
    return kExitUsage;
  }
  const Options options = arguments.ToOptions();
  if (options.linkPath.size() > 11) {
    std::fprintf(stderr, "vurev-sim: warning: '%s' is longer than a driver port name (11)\n",
                 options.linkPath.c_str());
  }

  // The signals are taken by sigwait below, not by a handler; block them
  // before the serving thread starts so that it inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Simulator sim(options);
  if (!sim.Start()) {
    std::fprintf(stderr, "vurev-sim: %s\n", sim.LastError().c_str());
    return kExitUnavailable;
  }
  std::printf("%s\n", sim.DevicePath().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "vurev-sim: PLC on %s (MAXYY %u, groups 0-%u, %s), Ctrl-C ends\n",
               sim.PtyPath().c_str(), options.maxyy, options.maxGroup,
               options.baud != 0 ? (std::to_string(options.baud) + " baud").c_str() : "unpaced");

  int signal = 0;
  sigwait(&signals, &signal);
  sim.Stop();
  const Statistics stats = sim.Stats();
  std::fprintf(stderr, "vurev-sim: %s, %llu requests, %llu replies, %llu error texts\n",
               strsignal(signal), static_cast<unsigned long long>(stats.requests),
               static_cast<unsigned long long>(stats.replies),
               static_cast<unsigned long long>(stats.errors));
  return 0;
}

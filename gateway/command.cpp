// The gateway's program: configuration, driver, simulated PLCs for lines
// without a port, the serving loop, and the orderly stop.
#include "gateway/command.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "cli/builtin_plc.h"
#include "gateway/driver_line.h"
#include "gateway/gateway.h"
#include "host/driver_library.h"
#include "host/log_router.h"

namespace vurev::gateway {

namespace {

// 64 is returned when the configuration is unloadable or Start rejects it. 69 is returned when the
// driver, a simulated PLC or a line cannot be made available.
constexpr int ExitConfig = 64;
constexpr int ExitUnavailable = 69;

void Complain(const std::string& text) {
  std::fprintf(stderr, "vurev gateway: %s\n", text.c_str());
}

void ComplainAbout(const std::string& path, const ConfigError& error) {
  Complain(path + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) + ": " +
           error.message);
}

// Only a textual "127." prefix counts as this machine; any other address text, including host
// names, triggers the warning below.
bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

}  // namespace

CLI::App* AddGatewayCommand(CLI::App& app, CommandOptions& options) {
  auto* command = app.add_subcommand(
      "gateway", "Serve the PLC's operands to Modbus TCP clients until SIGINT or SIGTERM");
  command->add_option("-c,--config", options.configPath, "The gateway's TOML configuration")
      ->required()
      ->type_name("FILE");
  command
      ->add_option("--status", options.statusEvery,
                   "Print each line's poll cycle, failures, queued writes and each entry's age "
                   "every SECONDS")
      ->check(CLI::Range(0.0, 86400.0).description(""))
      ->type_name("SECONDS");
  command->add_flag("-v,--verbose", options.verbose, "Show every driver message with its level");
  command
      ->add_option("--driver", options.driverPath,
                   "The driver library to load (default: libvurev.so beside this program)")
      ->type_name("PATH");
  return command;
}

int RunGateway(const CommandOptions& options) {
  ConfigError configError;
  // On failure LoadConfig leaves the reason and line in configError for ComplainAbout.
  const auto config = LoadConfig(options.configPath, &configError);
  if (!config) {
    ComplainAbout(options.configPath, configError);
    return ExitConfig;
  }
  std::string error;
  const auto driver = host::DriverLibrary::Load(
      options.driverPath.empty() ? host::DefaultDriverPath() : options.driverPath, &error);
  if (!driver) {
    Complain(error);
    return ExitUnavailable;
  }
  const host::LogRouter router;

  // SIGINT and SIGTERM come to the serving loop as a readable descriptor;
  // blocked before any thread starts, so that every thread inherits it.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // The descriptor becomes readable when SIGINT or SIGTERM arrives; because both are blocked,
  // neither ends the process by default. Serve waits on it.
  const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

  // The instance that ends the driver's work once every line is closed.
  host::Instance ending(driver->Entry(), 0);
  // The value from ProbeMaxyy is handed to every simulated PLC so that each uses the same maxyy.
  const std::uint16_t maxyy = ProbeMaxyy(ending);

  // A simulated PLC for each line without a port, paced at the line's speed.
  std::map<std::size_t, std::unique_ptr<cli::BuiltinPlc>> plcs;
  for (std::size_t i = 0; i < config->lines.size(); ++i) {
    const LineConfig& line = config->lines[i];
    if (!line.port.empty()) continue;
    cli::SimulatorSetup setup;
    setup.baud = line.baud;
    setup.maxyy = maxyy;
    auto plc = cli::BuiltinPlc::Start(setup, &error);
    if (!plc) {
      Complain(error);
      return ExitUnavailable;
    }
    Complain("line " + (line.name.empty() ? "unit " + std::to_string(line.unit) : line.name) +
             " has no port: serving a simulated PLC on " + plc->PortName());
    plcs[i] = std::move(plc);
  }

  int status = 0;
  {
    Gateway gateway(*config);
    std::size_t index = 0;
    // The opener counts its own calls in index, so it matches plcs' keys only if Start calls it
    // once per line in configuration order. Lines with their own port get an empty simulator port
    // name.
    const auto result = gateway.Start(
        [&](const LineConfig& line, std::string* reason) -> std::unique_ptr<Line> {
          const auto plc = plcs.find(index++);
          return DriverLine::Open(driver->Entry(), line,
                                  plc == plcs.end() ? std::string() : plc->second->PortName(),
                                  options.verbose, reason);
        },
        &configError);
    // BadConfig maps to 64 and every other non-Started result to 69; both report configError.
    switch (result) {
      case Gateway::StartResult::Started:
        break;
      case Gateway::StartResult::BadConfig:
        ComplainAbout(options.configPath, configError);
        status = ExitConfig;
        break;
      default:
        ComplainAbout(options.configPath, configError);
        status = ExitUnavailable;
        break;
    }
    if (status == 0) {
      if (!IsLoopback(config->address)) {
        Complain("listening beyond this machine on " + config->address +
                 ": Modbus TCP has no authentication; anyone who reaches the port can read, and "
                 "write what the map allows");
      }
      std::printf("vurev gateway: serving %zu line%s on %s:%u\n", config->lines.size(),
                  config->lines.size() == 1 ? "" : "s", config->address.c_str(),
                  static_cast<unsigned>(gateway.Port()));
      std::fflush(stdout);
      // The interval is turned into whole milliseconds, for example 2.5 s becomes 2500 ms.
      gateway.Serve(stopFd, std::chrono::milliseconds(std::lround(options.statusEvery * 1000.0)),
                    stdout);
      Complain("stopping: the transfers in flight end, then every port closes");
    }
    // Pollers first (the transfer in flight ends, CloseCom), with the
    // server still there for the writes they answer.
    gateway.Stop();
  }
  // EndQen runs only after the gateway block has ended, so every line is already stopped and
  // closed. Its messages are then discarded, and the simulators are torn down after the driver no
  // longer uses their ports.
  ending.EndQen();
  ending.TakeMessages();
  plcs.clear();
  close(stopFd);
  return status;
}

}  // namespace vurev::gateway

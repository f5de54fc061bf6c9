// vurev-sim: a simulated PLC on a pseudo-terminal, for trying the driver
// without the hardware.  Prints the device path to open, then serves until
// SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace {

void Usage(std::FILE* out) {
  std::fputs(
      "usage: vurev-sim [--baud N] [--trace] [--link PATH] [--maxyy N] [--maxgroup N]\n"
      "                 [--run WORD] [--set OPERAND=VALUE]...\n"
      "  --baud N       space the bytes sent as on a line of N bits per second\n"
      "  --trace        show every byte each way on stderr, with timestamps\n"
      "  --link PATH    also make a symlink PATH to the device (driver port names\n"
      "                 hold at most 11 characters)\n"
      "  --maxyy N      operand numbers per group (default 16)\n"
      "  --maxgroup N   highest operand group (default 999)\n"
      "  --run WORD     run-state word of the \"PS\" reply (default RUNS)\n"
      "  --set KW1,5=100  preset an operand (areas KW EW AW MW KD MD E A M S)\n",
      out);
}

bool ParseUnsigned(const char* text, unsigned long max, unsigned long* value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v > max) return false;
  *value = v;
  return true;
}

// "KW1,5=100" or "E0,3=1".
bool ParsePreset(const std::string& text, vurev::sim::Simulator& sim) {
  std::size_t i = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  auto area = vurev::sim::AreaFromName(text.substr(0, i));
  unsigned group = 0;
  unsigned number = 0;
  long value = 0;
  int used = 0;
  if (!area || std::sscanf(text.c_str() + i, "%u,%u=%ld%n", &group, &number, &value, &used) != 3 ||
      text.c_str()[i + static_cast<std::size_t>(used)] != '\0') {
    return false;
  }
  sim.Set(*area, group, number, static_cast<std::int32_t>(value));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vurev::sim::Options options;
  std::vector<std::string> presets;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    unsigned long value = 0;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--trace") {
      options.traceFile = stderr;
    } else if (arg == "--baud" && hasValue && ParseUnsigned(argv[i + 1], 4000000, &value)) {
      options.baud = static_cast<std::uint32_t>(value);
      ++i;
    } else if (arg == "--maxyy" && hasValue && ParseUnsigned(argv[i + 1], 65535, &value) &&
               value > 0) {
      options.maxyy = static_cast<std::uint16_t>(value);
      ++i;
    } else if (arg == "--maxgroup" && hasValue && ParseUnsigned(argv[i + 1], 65535, &value)) {
      options.maxGroup = static_cast<std::uint16_t>(value);
      ++i;
    } else if (arg == "--link" && hasValue) {
      options.linkPath = argv[++i];
    } else if (arg == "--run" && hasValue) {
      options.runState = argv[++i];
    } else if (arg == "--set" && hasValue) {
      presets.push_back(argv[++i]);
    } else {
      std::fprintf(stderr, "vurev-sim: bad argument '%s'\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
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

  vurev::sim::Simulator sim(options);
  for (const std::string& preset : presets) {
    if (!ParsePreset(preset, sim)) {
      std::fprintf(stderr, "vurev-sim: bad preset '%s'\n", preset.c_str());
      return 2;
    }
  }
  if (!sim.Start()) {
    std::fprintf(stderr, "vurev-sim: %s\n", sim.LastError().c_str());
    return 1;
  }
  std::printf("%s\n", sim.DevicePath().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "vurev-sim: PLC on %s (MAXYY %u, groups 0-%u, %s), Ctrl-C ends\n",
               sim.PtyPath().c_str(), options.maxyy, options.maxGroup,
               options.baud != 0 ? (std::to_string(options.baud) + " baud").c_str() : "unpaced");

  int signal = 0;
  sigwait(&signals, &signal);
  sim.Stop();
  const vurev::sim::Statistics stats = sim.Stats();
  std::fprintf(stderr, "vurev-sim: %s, %llu requests, %llu replies, %llu error texts\n",
               strsignal(signal), static_cast<unsigned long long>(stats.requests),
               static_cast<unsigned long long>(stats.replies),
               static_cast<unsigned long long>(stats.errors));
  return 0;
}

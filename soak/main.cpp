// vurev-soak: the driver under changing faults for a long while.  Eight
// driver instances (by default), each on its own pseudo-terminal with its
// own simulated PLC and driven from a thread of its own, make random reads
// and writes while their PLCs misbehave at random from a printed seed.
// Every value read is compared with the PLC's memory; the process's
// descriptors and resident memory are sampled as it runs.  The exit status
// is 0 when no value was wrong, no buffer overrun, no line lost, no call
// over its bound and the descriptors did not grow; 1 otherwise; 64 a bad
// command line; 69 when the driver or a simulator cannot start.
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/driver_library.h"
#include "host/log_router.h"
#include "sim/command_line.h"
#include "soak/process_sample.h"
#include "soak/soak_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vurev;

// Exit status of a run that completed but found a driver fault or a growth in descriptors; the
// usage and unavailable statuses come from the sim command-line constants.
constexpr int kExitDriverFault = 1;

// The faults by kind, as "silence 12, corrupt echo 9, ...".
std::string FaultsByKind(const soak::Tally& tally) {
  std::string text;
  // Index 0 is FaultKind::None, which is never tallied as a fault, so counting starts at 1; kinds
  // with a zero count are left out, and the text is empty when no fault was injected.
  for (std::size_t kind = 1; kind < tally.faultsByKind.size(); ++kind) {
    const std::uint64_t count = tally.faultsByKind[kind];
    if (count == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(soak::FaultName(static_cast<int>(kind))) + " " + std::to_string(count);
  }
  return text;
}

// Fractional seconds of any clock duration, for the printed times and rates.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// `at` is printed without decimals, so a sample taken 4.96 s in shows as 5 s.
void PrintSample(double at, const soak::ProcessSample& sample, std::uint64_t transfers) {
  std::printf("vurev-soak: %7.0f s  %9llu transfers  %4d descriptors  %7llu KiB resident\n", at,
              static_cast<unsigned long long>(transfers), sample.descriptors,
              static_cast<unsigned long long>(sample.rssKiB));
  std::fflush(stdout);
}

// The initialisation files are looked for in the current directory: an
// empty one of its own keeps a stray VUREVnn.INT from changing MAXYY.
class ScratchDirectory {
 public:
  // mkdtemp fills in the XXXXXX of `pattern` in place; path_ is set only when the directory was
  // made and entered, so otherwise the destructor does nothing and the run uses the current
  // directory.
  ScratchDirectory() {
    char pattern[] = "/tmp/vurev-soak-XXXXXX";
    if (mkdtemp(pattern) != nullptr && chdir(pattern) == 0) path_ = pattern;
  }
  // Leaves the directory before removing it, so the tree being deleted is not the working
  // directory; errors land in `error` and are ignored, so the destructor never throws.
  ~ScratchDirectory() {
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::current_path("/", error);
    std::filesystem::remove_all(path_, error);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "vurev-soak: driver instances on simulated PLCs that misbehave at random, each driven "
      "from a thread of its own; every value read is checked against the PLC's memory.",
      "vurev-soak"};
  double seconds = 60;
  int lines = 8;
  // A fresh seed each run unless --seed is given; it is printed on the first line so a run can be
  // repeated.
  std::uint64_t seed = std::random_device{}();
  soak::LineSettings settings;
  double sampleEvery = 5;
  std::string driverPath = host::DefaultDriverPath();
  app.add_option("-t,--seconds", seconds, "How long to run (default 60)")
      ->check(CLI::Range(1.0, 1e7).description(""));
  app.add_option("-n,--lines", lines, "Driver instances, each on its own line (default 8)")
      ->check(CLI::Range(1, 32).description(""));
  app.add_option("--seed", seed, "Seed of the faults and values (default: a new one, printed)");
  app.add_option("--fault-rate", settings.faultRate,
                 "Share of transfers that meet a fault (default 0.25)")
      ->check(CLI::Range(0.0, 1.0).description(""));
  // In 10 ms units: the default 30 is printed as a 300 ms reply time-out.
  app.add_option("-o,--timeout", settings.readTimeout,
                 "The driver's reply time-out in 10 ms units (default 30)")
      ->check(CLI::Range(1, 6000).description(""));
  app.add_option("--sample", sampleEvery,
                 "Seconds between samples of descriptors and memory (default 5)")
      ->check(CLI::Range(0.1, 3600.0).description(""));
  app.add_option("--driver", driverPath, "The driver library (default: the one built beside)")
      ->type_name("PATH");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // An exit code of 0 is a help request, which app.exit prints; any other parse error shows the
    // message and the help and ends with the usage status.
    if (error.get_exit_code() == 0) return app.exit(error);
    std::fprintf(stderr, "vurev-soak: %s\n\n%s", error.what(), app.help().c_str());
    return sim::kExitUsage;
  }

  std::printf(
      "vurev-soak: seed %llu (again with --seed %llu), %d lines, %.0f s, fault rate %.2f, "
      "reply time-out %d ms\n",
      static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), lines, seconds,
      settings.faultRate, 10 * settings.readTimeout);
  std::fflush(stdout);

  std::string error;
  // The library is loaded before any line exists; a failure ends the run with the unavailable
  // status.
  const auto library = host::DriverLibrary::Load(driverPath, &error);
  if (!library) {
    std::fprintf(stderr, "vurev-soak: %s\n", error.c_str());
    return sim::kExitUnavailable;
  }
  // The router and the scratch directory live until main returns; the scratch directory is entered
  // before any line starts, so each ColdStart looks for its initialisation file in the empty
  // directory.
  const host::LogRouter router;
  const ScratchDirectory scratch;

  // Taken before any line exists; the final check compares it with the sample taken after the
  // lines are destroyed.
  const soak::ProcessSample before = soak::SampleProcess();
  int status = 0;
  soak::Tally total;
  soak::ProcessSample start;
  soak::ProcessSample end;
  Clock::duration ran{};
  {
    std::vector<std::unique_ptr<soak::SoakLine>> soakLines;
    for (int k = 1; k <= lines; ++k) {
      soak::LineSettings own = settings;
      // Line k gets seed + k, so seed 100 with three lines gives 101, 102 and 103, and the same
      // --seed repeats every line's stream.
      own.seed = seed + static_cast<std::uint64_t>(k);  // a stream of its own per line
      soakLines.push_back(std::make_unique<soak::SoakLine>(library->Entry(), k, own));
      // An early return destroys the lines already made, and each SoakLine's destructor stops its
      // port and simulator.
      if (!soakLines.back()->Start(&error)) {
        std::fprintf(stderr, "vurev-soak: %s\n", error.c_str());
        return sim::kExitUnavailable;
      }
    }

    // The baseline is taken with every line started, so their ptys and open ports count as the
    // normal state.
    start = soak::SampleProcess();
    PrintSample(0, start, 0);
    const auto begun = Clock::now();
    const auto deadline =
        begun + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Counts the threads still running; a line's Run returns at the deadline or as soon as its
    // port is no longer open.
    std::atomic<int> running{lines};
    std::vector<std::thread> threads;
    for (auto& line : soakLines) {
      // Captures a reference to the vector's unique_ptr; the vector is not changed while the
      // threads run, so the reference stays valid.
      threads.emplace_back([&line, &running, deadline] {
        line->Run(deadline);
        --running;
      });
    }
    const auto every =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sampleEvery));
    auto next = begun + every;
    // Polls every 50 ms; with --sample 5 samples fall at about 5, 10 and 15 s, and none is printed
    // after the deadline, since the closing sample follows the join.
    while (running.load() > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (Clock::now() < next || Clock::now() >= deadline) continue;
      next += every;
      std::uint64_t transfers = 0;
      // Progress is read while the line's thread is still making transfers.
      for (const auto& line : soakLines) transfers += line->Progress();
      PrintSample(Seconds(Clock::now() - begun), soak::SampleProcess(), transfers);
    }
    for (std::thread& thread : threads) thread.join();
    ran = Clock::now() - begun;

    // Each line as it was at the start, its port open, before the last sample.
    for (auto& line : soakLines) line->Settle();
    for (const auto& line : soakLines) total.Add(line->Counts());
    // Sampled after Settle and before Stop, with every port open as at `start`, so the two
    // descriptor counts compare like with like.
    end = soak::SampleProcess();
    PrintSample(Seconds(ran), end, total.transfers);
    // Closes each driver port and stops each simulator before the block ends.
    for (auto& line : soakLines) line->Stop();
  }
  const soak::ProcessSample after = soak::SampleProcess();

  // Either rise counts: for example 40 descriptors at start and 41 at end fails the run even if
  // everything was released afterwards.
  const bool descriptorsGrew =
      end.descriptors > start.descriptors || after.descriptors > before.descriptors;
  std::printf(
      "vurev-soak: seed %llu, %d lines, %.1f s\n"
      "  transfers          %llu (%.1f a second), %llu values checked\n"
      "  faults injected    %llu (%s);\n"
      "                     %llu hang-ups, %llu recoveries by CloseCom and ReOpenCom\n"
      "  wrong values       %llu\n"
      "  buffers overrun    %llu\n"
      "  strange results    %llu\n"
      "  lines lost         %llu\n"
      "  descriptors        %d at start, %d at end (%d before the lines, %d after)\n"
      "  resident memory    %llu KiB at start, %llu KiB at end\n"
      "  longest call       %.3f s (%s), its bound %.3f s; %llu calls over their bound\n"
      "  failures without a fault %llu, failed transfers without a message %llu\n",
      static_cast<unsigned long long>(seed), lines, Seconds(ran),
      static_cast<unsigned long long>(total.transfers),
      static_cast<double>(total.transfers) / Seconds(ran),
      static_cast<unsigned long long>(total.valuesChecked),
      static_cast<unsigned long long>(total.faults), FaultsByKind(total).c_str(),
      static_cast<unsigned long long>(total.hangUps),
      static_cast<unsigned long long>(total.recoveries),
      static_cast<unsigned long long>(total.wrongValues),
      static_cast<unsigned long long>(total.overrunBuffers),
      static_cast<unsigned long long>(total.strangeResults),
      static_cast<unsigned long long>(total.lostLines), start.descriptors, end.descriptors,
      before.descriptors, after.descriptors, static_cast<unsigned long long>(start.rssKiB),
      static_cast<unsigned long long>(end.rssKiB), Seconds(total.longest),
      total.longestCall.c_str(), Seconds(total.longestBound),
      static_cast<unsigned long long>(total.callsOverBound),
      static_cast<unsigned long long>(total.failuresWithoutFault),
      static_cast<unsigned long long>(total.silentFailures));
  // Any driver fault tallied across the lines, or grown descriptors, makes the run fail with
  // status 1.
  if (total.DriverFaults() != 0 || descriptorsGrew) {
    std::printf("vurev-soak: FAILED%s\n", descriptorsGrew ? " (the descriptors grew)" : "");
    status = kExitDriverFault;
  } else {
    std::printf("vurev-soak: passed\n");
  }
  return status;
}

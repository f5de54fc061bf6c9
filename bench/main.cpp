// vurev_bench: how close each transfer comes to the line's limit, what it
// costs in CPU and heap, how it scales over instances, and how fast the pure
// routines are.  Prints tables and writes the same figures as JSON.
//
//   vurev_bench [--json=PATH] [--sections=micro,transfers,scaling,growth[,coalesce]]
//               [--reps=N] [--growth-reps=N] [--scaling-transfers=N]
//               [--rows=TEXT (only the transfer rows whose name holds TEXT)]
//               [--benchmark_* flags for the micro-benchmarks]
//
// Transfers run through QenMain on a pseudo-terminal, each instance against
// its own simulated PLC, whose serving thread lives in this process.  The
// CPU and heap figures of a transfer are those of the calling thread alone
// (RUSAGE_THREAD and a per-thread allocation count), so the simulator's work
// is not charged to the driver.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/alloc_hook.h"
#include "bench/coalesce.h"
#include "bench/micro.h"
#include "bench/report.h"
#include "bench/station.h"
#include "zuntak.h"

namespace vurev::bench {

namespace {

constexpr double RatioGoal = 1.02;
constexpr double ScalingGoal = 7.5;
constexpr std::uint32_t PacedBaud = 9600;

// ---------------------------------------------------------------------------
// Settings from the command line.

struct Settings {
  std::string jsonPath = "results.json";
  bool micro = true;
  bool transfers = true;
  bool scaling = true;
  bool growth = true;
  bool coalesce = false;  // the experiment with the coalescing OS table
  int coalesceDivisor = 100;
  int coalesceCapMs = 10;
  int reps = 20;
  int growthReps = 15;
  int scalingTransfers = 20;
  std::string rowFilter;  // only transfer rows whose name holds this text
  std::vector<char*> benchmarkArgs;
};

bool Flag(const char* arg, const char* name, std::string* value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
  *value = arg + length + 1;
  return true;
}

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  settings.benchmarkArgs.push_back(argv[0]);
  // The experiment is off unless asked for by name.
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (Flag(argv[i], "--json", &value)) {
      settings.jsonPath = value;
    } else if (Flag(argv[i], "--sections", &value)) {
      const auto has = [&](const char* name) { return value.find(name) != std::string::npos; };
      settings.micro = has("micro");
      settings.transfers = has("transfers");
      settings.scaling = has("scaling");
      settings.growth = has("growth");
      settings.coalesce = has("coalesce");
    } else if (Flag(argv[i], "--coalesce-divisor", &value)) {
      settings.coalesceDivisor = std::atoi(value.c_str());
    } else if (Flag(argv[i], "--coalesce-cap-ms", &value)) {
      settings.coalesceCapMs = std::atoi(value.c_str());
    } else if (Flag(argv[i], "--rows", &value)) {
      settings.rowFilter = value;
    } else if (Flag(argv[i], "--reps", &value)) {
      settings.reps = std::max(1, std::atoi(value.c_str()));
    } else if (Flag(argv[i], "--growth-reps", &value)) {
      settings.growthReps = std::max(1, std::atoi(value.c_str()));
    } else if (Flag(argv[i], "--scaling-transfers", &value)) {
      settings.scalingTransfers = std::max(1, std::atoi(value.c_str()));
    } else {
      settings.benchmarkArgs.push_back(argv[i]);
    }
  }
  return settings;
}

// ---------------------------------------------------------------------------
// The driver's log: every message during a measured transfer is a failure.

struct LogWatch {
  std::mutex lock;
  std::atomic<std::uint64_t> messages{0};
  std::string first;
};

LogWatch logWatch;

void OnLog(int level, const char* text, void*) {
  if (logWatch.messages.fetch_add(1) == 0) {
    std::lock_guard<std::mutex> guard(logWatch.lock);
    logWatch.first = std::to_string(level);
    logWatch.first.append(": ").append(text);
  }
}

void ResetLog() {
  std::lock_guard<std::mutex> guard(logWatch.lock);
  logWatch.messages = 0;
  logWatch.first.clear();
}

std::string FirstLog() {
  std::lock_guard<std::mutex> guard(logWatch.lock);
  return logWatch.first;
}

// ---------------------------------------------------------------------------
// Statistics.

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Max(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double RusageMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// ---------------------------------------------------------------------------
// A row: one gate, transferred `reps` times on one station.

struct RowSpec {
  const char* name;
  GateSpec gate;
  double cpuGoalMs;
};

struct RowResult {
  std::string name;
  std::uint32_t baud = 0;
  int transfers = 0;
  int failures = 0;  // result not 0, no answer, or wrong values
  std::uint64_t logMessages = 0;
  std::string firstLog;
  double wallMs = 0;   // median
  double floorMs = 0;  // median
  double ratio = 0;    // median of wall / floor per transfer
  double ratioMax = 0;
  double replyEndMs = 0;    // median
  double cpuMs = 0;         // mean RUSAGE_THREAD user + system around each call
  double cpuMedianMs = 0;   // median of the same
  double cpuClockMs = 0;    // median of the thread's CPU clock around each call
  double wakeups = 0;       // mean voluntary context switches of the thread per call
  double processCpuMs = 0;  // RUSAGE_SELF per transfer: driver, simulator and harness
  double allocations = 0;   // per transfer
  double cpuGoalMs = 0;
  std::size_t wireChars = 0;  // characters the PLC sends per transfer (echo, reply)
};

RowResult RunRow(Station& station, const RowSpec& plan, std::uint32_t baud, int reps) {
  RowResult row;
  row.name = plan.name;
  row.baud = baud;
  row.cpuGoalMs = plan.cpuGoalMs;
  if (!station.Define(plan.gate)) {
    row.failures = reps;
    row.firstLog = station.Error();
    return row;
  }
  const sim::Statistics before = station.Plc().Stats();
  station.Transfer();  // warm-up: first touch of the code and the pages
  const sim::Statistics warmed = station.Plc().Stats();
  row.wireChars = static_cast<std::size_t>(warmed.bytesOut - before.bytesOut);

  ResetLog();
  std::vector<double> wall, floors, ratios, replyEnds, cpu, cpuClock;
  double wakeups = 0;
  std::uint64_t allocations = 0;
  const double processBefore = RusageMs(RUSAGE_SELF);
  for (int i = 0; i < reps; ++i) {
    const TransferSample sample = station.Transfer();
    const bool good = sample.result == QenDone && sample.answered && station.ValuesMatch();
    if (!good) ++row.failures;
    wall.push_back(sample.wallMs);
    floors.push_back(sample.floorMs);
    ratios.push_back(sample.wallMs / sample.floorMs);
    replyEnds.push_back(sample.replyEndMs);
    cpu.push_back(sample.cpuMs);
    cpuClock.push_back(sample.cpuClockMs);
    wakeups += static_cast<double>(sample.wakeups);
    allocations += sample.allocations;
  }
  const double processCpu = RusageMs(RUSAGE_SELF) - processBefore;

  row.transfers = reps;
  row.logMessages = logWatch.messages.load();
  row.firstLog = FirstLog();
  row.wallMs = Median(wall);
  row.floorMs = Median(floors);
  row.ratio = Median(ratios);
  row.ratioMax = Max(ratios);
  row.replyEndMs = Median(replyEnds);
  double cpuTotal = 0;
  for (const double c : cpu) cpuTotal += c;
  row.cpuMs = cpuTotal / reps;
  row.cpuMedianMs = Median(cpu);
  row.cpuClockMs = Median(cpuClock);
  row.wakeups = wakeups / reps;
  row.processCpuMs = processCpu / reps;
  row.allocations = static_cast<double>(allocations) / reps;
  return row;
}

const std::vector<RowSpec>& TransferRows() {
  static const std::vector<RowSpec> rows = {
      {"WKW single read", {"WKW00105", 1, 1, false, false, 1}, 1.0},
      {"KKD single read", {"KKD00002", 4, 1, false, false, 2}, 1.0},
      {"WKW block read 120", {"WKW00105", 1, 120, true, false, 1}, 3.0},
      {"WMD block read 120", {"WMD00105", 4, 120, true, false, 1}, 3.0},
      {"BE block read 120", {"BE00203", 6, 120, true, false, 1}, 3.0},
      {"WKW single write", {"WKW00105", 1, 1, false, true, 1}, 1.0},
      {"KKW write", {"KKW05001", 1, 1, false, true, 2}, 1.0},
      {"PSR read", {"PSR", 0, 1, false, false, 1}, 1.0},
  };
  return rows;
}

std::string Mark(bool ok) { return ok ? "ok" : "MISS"; }

std::string Pacing(std::uint32_t baud) { return baud == 0 ? "unpaced" : std::to_string(baud); }

// ---------------------------------------------------------------------------
// Sections.

std::vector<RowResult> RunTransfers(const Settings& settings, std::uint32_t instanceBase) {
  std::vector<RowResult> results;
  for (const std::uint32_t baud : {0u, PacedBaud}) {
    Station station(baud);
    if (!station.Start(instanceBase + baud % 97)) {
      std::fprintf(stderr, "transfers: %s\n", station.Error().c_str());
      continue;
    }
    for (const RowSpec& plan : TransferRows()) {
      if (std::string(plan.name).find(settings.rowFilter) == std::string::npos) continue;
      std::fprintf(stderr, "  %-20s %-8s ...\n", plan.name, Pacing(baud).c_str());
      results.push_back(RunRow(station, plan, baud, settings.reps));
    }
  }
  return results;
}

void PrintTransfers(const std::vector<RowResult>& rows) {
  Table table({"transfer", "pacing", "n", "wall ms", "floor ms", "ratio", "max", "goal", "cpu ms",
               "median", "goal", "wakeups", "allocs", "goal", "failed"});
  for (const RowResult& row : rows) {
    table.Add({row.name, Pacing(row.baud), std::to_string(row.transfers), Fixed(row.wallMs, 2),
               Fixed(row.floorMs, 2), Fixed(row.ratio, 4), Fixed(row.ratioMax, 4),
               Mark(row.ratio <= RatioGoal), Fixed(row.cpuMs, 3), Fixed(row.cpuMedianMs, 3),
               Mark(row.cpuMs <= row.cpuGoalMs), Fixed(row.wakeups, 0), Fixed(row.allocations, 1),
               Mark(row.allocations == 0), std::to_string(row.failures)});
  }
  std::printf(
      "\n1-3. Transfers through QenMain on a pty.  wall, floor: medians; floor = the later of\n"
      "     the fixed Send waits (100 ms per line) and the simulator's last reply character;\n"
      "     ratio: median and max of wall/floor per transfer.  cpu: the driver's thread only,\n"
      "     getrusage(RUSAGE_THREAD) user+system around each call, mean and median per\n"
      "     transfer.  wakeups: times the driver's thread blocked and woke, per transfer.\n"
      "     allocs: heap allocations on the driver's thread per transfer.\n\n%s",
      table.Render().c_str());
  for (const RowResult& row : rows) {
    if (row.failures > 0 || row.logMessages > 0) {
      std::printf("  %s (%s): %d failed, %llu log messages, first: %s\n", row.name.c_str(),
                  Pacing(row.baud).c_str(), row.failures,
                  static_cast<unsigned long long>(row.logMessages), row.firstLog.c_str());
    }
  }
}

// The paced rows again, with the coalescing OS table installed: what batching
// the wake-ups of a slowly arriving reply would save, and what it costs.
std::vector<RowResult> RunCoalesce(const Settings& settings) {
  std::vector<RowResult> results;
  platform::Install(&CoalescingOps(settings.coalesceDivisor, settings.coalesceCapMs));
  {
    Station station(PacedBaud);
    if (!station.Start(50)) {
      std::fprintf(stderr, "coalesce: %s\n", station.Error().c_str());
    } else {
      for (const RowSpec& plan : TransferRows()) {
        if (std::string(plan.name).find(settings.rowFilter) == std::string::npos) continue;
        std::fprintf(stderr, "  %-20s coalescing ...\n", plan.name);
        results.push_back(RunRow(station, plan, PacedBaud, settings.reps));
      }
    }
  }
  platform::Install(nullptr);
  return results;
}

void PrintCoalesce(const std::vector<RowResult>& rows, const Settings& settings) {
  Table table({"transfer", "pacing", "n", "wall ms", "floor ms", "ratio", "max", "cpu ms", "median",
               "wakeups", "allocs", "failed"});
  for (const RowResult& row : rows) {
    table.Add({row.name, Pacing(row.baud), std::to_string(row.transfers), Fixed(row.wallMs, 2),
               Fixed(row.floorMs, 2), Fixed(row.ratio, 4), Fixed(row.ratioMax, 4),
               Fixed(row.cpuMs, 3), Fixed(row.cpuMedianMs, 3), Fixed(row.wakeups, 0),
               Fixed(row.allocations, 1), std::to_string(row.failures)});
  }
  std::printf(
      "\nExperiment: the paced rows with an OS table that lets a slow reply gather before a\n"
      "read blocks (sleep 1/%d of the time since the last write, at most %d ms)\n\n%s",
      settings.coalesceDivisor, settings.coalesceCapMs, table.Render().c_str());
}

struct ScalingResult {
  int instances = 0;
  int transfers = 0;
  int failures = 0;
  double seconds = 0;
  double perSecond = 0;
  double ratio = 0;  // to one instance
  double cpuMsPerTransfer = 0;
};

std::vector<ScalingResult> RunScaling(const Settings& settings) {
  std::vector<ScalingResult> results;
  const RowSpec plan = TransferRows()[0];  // single WKW read
  for (const int count : {1, 2, 4, 8}) {
    std::fprintf(stderr, "  scaling %d ...\n", count);
    std::vector<std::unique_ptr<Station>> stations;
    bool ready = true;
    for (int i = 0; i < count; ++i) {
      stations.push_back(std::make_unique<Station>(PacedBaud));
      if (!stations.back()->Start(static_cast<std::uint32_t>(20 + i)) ||
          !stations.back()->Define(plan.gate)) {
        std::fprintf(stderr, "scaling: %s\n", stations.back()->Error().c_str());
        ready = false;
      }
    }
    if (!ready) continue;

    std::latch go(count + 1);
    std::vector<Clock::time_point> finished(static_cast<std::size_t>(count));
    std::vector<int> failures(static_cast<std::size_t>(count), 0);
    std::vector<double> cpu(static_cast<std::size_t>(count), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        Station& station = *stations[static_cast<std::size_t>(i)];
        station.Transfer();  // warm-up, before the clock starts
        go.arrive_and_wait();
        const double cpuBefore = RusageMs(RUSAGE_THREAD);
        for (int t = 0; t < settings.scalingTransfers; ++t) {
          const TransferSample sample = station.Transfer();
          if (sample.result != QenDone || !sample.answered) ++failures[static_cast<std::size_t>(i)];
        }
        cpu[static_cast<std::size_t>(i)] = RusageMs(RUSAGE_THREAD) - cpuBefore;
        finished[static_cast<std::size_t>(i)] = Clock::now();
      });
    }
    go.arrive_and_wait();
    const Clock::time_point start = Clock::now();
    for (auto& thread : threads) thread.join();
    const Clock::time_point end = *std::max_element(finished.begin(), finished.end());

    ScalingResult result;
    result.instances = count;
    result.transfers = count * settings.scalingTransfers;
    for (int f : failures) result.failures += f;
    result.seconds = std::chrono::duration<double>(end - start).count();
    result.perSecond = result.transfers / result.seconds;
    double cpuTotal = 0;
    for (double c : cpu) cpuTotal += c;
    result.cpuMsPerTransfer = cpuTotal / result.transfers;
    results.push_back(result);
  }
  for (ScalingResult& result : results) {
    result.ratio =
        results.front().instances == 1 ? result.perSecond / results.front().perSecond : 0;
  }
  return results;
}

void PrintScaling(const std::vector<ScalingResult>& results) {
  Table table(
      {"instances", "transfers", "seconds", "per second", "x one", "cpu ms/transfer", "failed"});
  for (const ScalingResult& r : results) {
    table.Add({std::to_string(r.instances), std::to_string(r.transfers), Fixed(r.seconds, 3),
               Fixed(r.perSecond, 2), Fixed(r.ratio, 2), Fixed(r.cpuMsPerTransfer, 3),
               std::to_string(r.failures)});
  }
  std::printf(
      "\n4. Scaling: single WKW reads, each instance on its own pty, thread and simulator "
      "(%u baud)\n   goal: 8 instances >= %.1f x one\n\n%s",
      PacedBaud, ScalingGoal, table.Render().c_str());
}

struct GrowthResult {
  int values = 0;
  RowResult paced;
  RowResult unpaced;
};

std::vector<GrowthResult> RunGrowth(const Settings& settings) {
  std::vector<GrowthResult> results;
  Station paced(PacedBaud);
  Station unpaced(0);
  if (!paced.Start(40) || !unpaced.Start(41)) {
    std::fprintf(stderr, "growth: %s%s\n", paced.Error().c_str(), unpaced.Error().c_str());
    return results;
  }
  for (const int values : {1, 8, 30, 60, 120}) {
    std::fprintf(stderr, "  growth %d ...\n", values);
    const RowSpec plan{"WKW block read", {"WKW00105", 1, values, true, false, 1}, 3.0};
    GrowthResult result;
    result.values = values;
    result.paced = RunRow(paced, plan, PacedBaud, settings.growthReps);
    result.unpaced = RunRow(unpaced, plan, 0, settings.growthReps);
    results.push_back(result);
  }
  return results;
}

struct Fit {
  double interceptMs = 0;
  double slopeUs = 0;  // per character
  double r2 = 0;
};

// Least-squares line through (characters, CPU ms) of the growth rows.
Fit FitCpu(const std::vector<GrowthResult>& results, bool paced) {
  Fit fit;
  const double n = static_cast<double>(results.size());
  if (results.size() < 2) return fit;
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (const GrowthResult& r : results) {
    const RowResult& row = paced ? r.paced : r.unpaced;
    const double x = static_cast<double>(row.wireChars);
    const double y = row.cpuMs;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
  }
  const double varX = n * sxx - sx * sx;
  const double varY = n * syy - sy * sy;
  if (varX <= 0) return fit;
  const double slope = (n * sxy - sx * sy) / varX;
  fit.slopeUs = slope * 1000;
  fit.interceptMs = (sy - slope * sx) / n;
  const double covariance = n * sxy - sx * sy;
  fit.r2 = varY > 0 ? covariance * covariance / (varX * varY) : 0;
  return fit;
}

void PrintGrowth(const std::vector<GrowthResult>& results) {
  Table table({"values", "plc chars", "wire ms", "wall ms", "floor ms", "ratio", "cpu ms",
               "us/char", "wakeups", "unpaced wall", "unpaced cpu", "us/char", "wakeups",
               "failed"});
  for (const GrowthResult& r : results) {
    const double chars = static_cast<double>(r.paced.wireChars);
    const double wireMs = chars * 10.0 * 1000.0 / PacedBaud;
    const double unpacedChars = static_cast<double>(r.unpaced.wireChars);
    table.Add({std::to_string(r.values), std::to_string(r.paced.wireChars), Fixed(wireMs, 1),
               Fixed(r.paced.wallMs, 2), Fixed(r.paced.floorMs, 2), Fixed(r.paced.ratio, 4),
               Fixed(r.paced.cpuMs, 3), Fixed(chars > 0 ? r.paced.cpuMs * 1000 / chars : 0, 2),
               Fixed(r.paced.wakeups, 0), Fixed(r.unpaced.wallMs, 2), Fixed(r.unpaced.cpuMs, 3),
               Fixed(unpacedChars > 0 ? r.unpaced.cpuMs * 1000 / unpacedChars : 0, 2),
               Fixed(r.unpaced.wakeups, 0), std::to_string(r.paced.failures + r.unpaced.failures)});
  }
  std::printf(
      "\n6. Growth: WKW block read by element count (plc chars = echo + reply the PLC sends;\n"
      "   wire ms = their time at %u baud; cpu = driver thread, mean per transfer)\n\n%s",
      PacedBaud, table.Render().c_str());
  const Fit paced = FitCpu(results, true);
  const Fit unpaced = FitCpu(results, false);
  std::printf(
      "   least squares, cpu = a + b x chars:  paced a %.3f ms, b %.2f us/char, r2 %.3f;"
      "  unpaced a %.3f ms, b %.2f us/char, r2 %.3f\n",
      paced.interceptMs, paced.slopeUs, paced.r2, unpaced.interceptMs, unpaced.slopeUs, unpaced.r2);
}

void PrintMicro(const std::vector<MicroResult>& results) {
  Table table({"routine", "ns/call", "goal ns", "goal", "result"});
  for (const MicroResult& r : results) {
    table.Add({r.name, Fixed(r.medianNs, 1), Fixed(r.goalNs, 0), Mark(r.medianNs < r.goalNs),
               r.ok ? "ok" : "WRONG"});
  }
  std::printf(
      "\n5. Micro-benchmarks (Google Benchmark; CPU time per call, median of 5 repetitions)\n\n%s",
      table.Render().c_str());
}

// ---------------------------------------------------------------------------
// JSON.

void RowJson(Json& json, const RowResult& row, const char* key = nullptr) {
  json.BeginObject(key)
      .String("transfer", row.name)
      .Integer("baud", row.baud)
      .Integer("transfers", row.transfers)
      .Integer("failures", row.failures)
      .Integer("log_messages", static_cast<long long>(row.logMessages))
      .Number("wall_ms_median", row.wallMs)
      .Number("floor_ms_median", row.floorMs)
      .Number("reply_end_ms_median", row.replyEndMs)
      .Number("ratio_median", row.ratio)
      .Number("ratio_max", row.ratioMax)
      .Bool("ratio_goal_met", row.ratio <= RatioGoal)
      .Number("cpu_ms_per_transfer", row.cpuMs)
      .Number("cpu_ms_median", row.cpuMedianMs)
      .Number("cpu_clock_ms_median", row.cpuClockMs)
      .Number("wakeups_per_transfer", row.wakeups)
      .Number("process_cpu_ms_per_transfer", row.processCpuMs)
      .Number("cpu_goal_ms", row.cpuGoalMs)
      .Bool("cpu_goal_met", row.cpuMs <= row.cpuGoalMs)
      .Number("allocations_per_transfer", row.allocations)
      .Bool("allocation_goal_met", row.allocations == 0)
      .Integer("plc_chars_per_transfer", static_cast<long long>(row.wireChars));
  if (!row.firstLog.empty()) json.String("first_log_message", row.firstLog);
  json.EndObject();
}

std::string Machine() {
  std::string model;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return model;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int Main(int argc, char** argv) {
  Settings settings = ParseSettings(argc, argv);
  zuntak_set_log_handler(OnLog, nullptr);

  const bool hookWorks = AllocationHookWorks();
  const std::string loadBefore = LoadAverage();
  std::printf("vurev_bench: %s, %ld cpus online, load average %s\n", Machine().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), loadBefore.c_str());
  std::printf("allocation hook %s\n", hookWorks ? "verified (counts new and malloc)" : "BROKEN");

  // The JSON path is taken relative to where the program was started.
  if (!settings.jsonPath.empty() && settings.jsonPath[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr)
      settings.jsonPath = std::string(cwd) + "/" + settings.jsonPath;
  }
  // The driver looks for its initialisation file in the current directory;
  // run where there is none, so that every instance has the defaults.
  char scratch[] = "/tmp/vurev-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
    std::fprintf(stderr, "cannot make a scratch directory\n");
    return 1;
  }

  std::vector<MicroResult> micro;
  std::vector<RowResult> transfers;
  std::vector<ScalingResult> scaling;
  std::vector<GrowthResult> growth;
  std::vector<RowResult> coalesce;

  if (settings.micro) {
    std::fprintf(stderr, "micro-benchmarks ...\n");
    micro = RunMicroBenchmarks(static_cast<int>(settings.benchmarkArgs.size()),
                               settings.benchmarkArgs.data());
  }
  if (settings.transfers) {
    std::fprintf(stderr, "transfers ...\n");
    transfers = RunTransfers(settings, 1);
  }
  if (settings.scaling) {
    std::fprintf(stderr, "scaling ...\n");
    scaling = RunScaling(settings);
  }
  if (settings.growth) {
    std::fprintf(stderr, "growth ...\n");
    growth = RunGrowth(settings);
  }
  if (settings.coalesce) {
    std::fprintf(stderr, "coalesce experiment ...\n");
    coalesce = RunCoalesce(settings);
  }
  rmdir(scratch);

  if (!transfers.empty()) PrintTransfers(transfers);
  if (!scaling.empty()) PrintScaling(scaling);
  if (!micro.empty()) PrintMicro(micro);
  if (!growth.empty()) PrintGrowth(growth);
  if (!coalesce.empty()) PrintCoalesce(coalesce, settings);
  const std::string loadAfter = LoadAverage();
  std::printf("\nload average before %s, after %s\n", loadBefore.c_str(), loadAfter.c_str());

  Json json;
  json.BeginObject()
      .String("machine", Machine())
      .Integer("cpus", sysconf(_SC_NPROCESSORS_ONLN))
      .String("load_average_before", loadBefore)
      .String("load_average_after", loadAfter)
      .Bool("allocation_hook_verified", hookWorks)
      .String("cpu_measure", "driver thread only: getrusage(RUSAGE_THREAD) user+system")
      .Number("ratio_goal", RatioGoal);
  json.BeginArray("transfers");
  for (const RowResult& row : transfers) RowJson(json, row);
  json.EndArray();
  json.BeginObject("scaling").Number("goal_ratio_8", ScalingGoal).BeginArray("runs");
  for (const ScalingResult& r : scaling) {
    json.BeginObject()
        .Integer("instances", r.instances)
        .Integer("transfers", r.transfers)
        .Integer("failures", r.failures)
        .Number("seconds", r.seconds)
        .Number("transfers_per_second", r.perSecond)
        .Number("ratio_to_one", r.ratio)
        .Number("cpu_ms_per_transfer", r.cpuMsPerTransfer)
        .EndObject();
  }
  json.EndArray().EndObject();
  json.BeginArray("micro");
  for (const MicroResult& r : micro) {
    json.BeginObject()
        .String("routine", r.name)
        .Number("ns_per_call_median", r.medianNs)
        .Number("goal_ns", r.goalNs)
        .Bool("goal_met", r.medianNs < r.goalNs)
        .Bool("result_correct", r.ok)
        .EndObject();
  }
  json.EndArray();
  json.BeginArray("growth");
  for (const GrowthResult& r : growth) {
    json.BeginObject().Integer("values", r.values);
    RowJson(json, r.paced, "paced");
    RowJson(json, r.unpaced, "unpaced");
    json.EndObject();
  }
  json.EndArray();
  if (!coalesce.empty()) {
    json.BeginArray("coalesce_experiment");
    for (const RowResult& row : coalesce) RowJson(json, row);
    json.EndArray();
  }
  if (growth.size() >= 2) {
    for (const bool paced : {true, false}) {
      const Fit fit = FitCpu(growth, paced);
      json.BeginObject(paced ? "growth_cpu_fit_paced" : "growth_cpu_fit_unpaced")
          .Number("intercept_ms", fit.interceptMs)
          .Number("slope_us_per_char", fit.slopeUs)
          .Number("r2", fit.r2)
          .EndObject();
    }
  }
  json.EndObject();

  std::ofstream out(settings.jsonPath);
  out << json.Text() << "\n";
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", settings.jsonPath.c_str());
    return 1;
  }
  std::printf("figures written to %s\n", settings.jsonPath.c_str());
  return 0;
}

}  // namespace vurev::bench

int main(int argc, char** argv) { return vurev::bench::Main(argc, argv); }

/*
 * Runs one row of repeated transfers on a Station and reduces the samples into a RowResult, which
 * RowJson turns into JSON. A warm-up transfer comes first; it also gives the count of characters
 * the PLC sends per transfer. Driver log messages come in through OnLog once WatchDriverLog has
 * installed it. OnLog counts them and keeps the first, and RunRow resets both before the measured
 * loop, so messages from the warm-up are not counted.
 */
#include "bench/record.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "zuntak.h"

namespace vurev::bench {

namespace {

struct LogWatch {
  std::mutex lock;
  std::atomic<std::uint64_t> messages{0};
  std::string first;
};

LogWatch logWatch;

void OnLog(int level, const char* text, void*) {
  // fetch_add returns the previous count, so only the first message after a reset is kept as text;
  // later ones are only counted.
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

}  // namespace

void WatchDriverLog() { zuntak_set_log_handler(OnLog, nullptr); }

// Sorts a copy. An even count averages the middle pair: {3, 1, 2, 4} gives (2 + 3) / 2 = 2.5.
// Empty input gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// User plus system time in milliseconds; for example, 1 s and 500000 us give 1500 ms.
double RusageMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::string Mark(bool ok) { return ok ? "ok" : "MISS"; }

std::string Pacing(std::uint32_t baud) { return baud == 0 ? "unpaced" : std::to_string(baud); }

RowResult RunRow(Station& station, const RowPlan& plan, int reps) {
  RowResult row;
  row.name = plan.name;
  row.baud = station.Baud();
  row.cpuGoalMs = plan.cpuGoalMs;
  // When the gate cannot be defined, every repetition counts as a failure, the station's error
  // stands in for the first log message, and the timing figures stay zero.
  if (!station.Define(plan.gate)) {
    row.failures = reps;
    row.firstLog = station.Error();
    return row;
  }
  const sim::Statistics before = station.Plc().Stats();
  station.Transfer();  // warm-up: first touch of the code and the pages
  const sim::Statistics warmed = station.Plc().Stats();
  // Characters the PLC sent during the warm-up alone, taken as the size of every transfer.
  row.wireChars = static_cast<std::size_t>(warmed.bytesOut - before.bytesOut);

  ResetLog();
  std::vector<double> wall, floors, ratios, replyEnds, cpu, cpuClock;
  double wakeups = 0;
  std::uint64_t allocations = 0;
  // Process CPU covers all threads, the simulator's included, unlike the driver-thread figure in
  // each sample.
  const double processBefore = RusageMs(RUSAGE_SELF);
  for (int i = 0; i < reps; ++i) {
    const TransferSample sample = station.Transfer();
    // A transfer counts as good only if QenMain returned QenDone, an answer came, and the
    // station's values match.
    const bool good = sample.result == QenDone && sample.answered && station.ValuesMatch();
    if (!good) ++row.failures;
    wall.push_back(sample.wallMs);
    floors.push_back(sample.floorMs);
    // Each ratio is taken per sample, so the median ratio can differ from the median wall time
    // over the median floor.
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
  row.ratioMax = *std::max_element(ratios.begin(), ratios.end());
  row.replyEndMs = Median(replyEnds);
  double cpuTotal = 0;
  for (const double c : cpu) cpuTotal += c;
  // The mean and the median of the thread CPU are both kept; the mean is the figure checked
  // against the goal.
  row.cpuMs = cpuTotal / reps;
  row.cpuMedianMs = Median(cpu);
  row.cpuClockMs = Median(cpuClock);
  row.wakeups = wakeups / reps;
  row.processCpuMs = processCpu / reps;
  row.allocations = static_cast<double>(allocations) / reps;
  return row;
}

// The goal flags are derived here: CPU is met when the mean is at or under the goal, and
// allocations only when the mean per transfer is exactly zero.
nlohmann::json RowJson(const RowResult& row) {
  nlohmann::json json = {
      {"transfer", row.name},
      {"baud", row.baud},
      {"transfers", row.transfers},
      {"failures", row.failures},
      {"log_messages", row.logMessages},
      {"wall_ms_median", row.wallMs},
      {"floor_ms_median", row.floorMs},
      {"reply_end_ms_median", row.replyEndMs},
      {"ratio_median", row.ratio},
      {"ratio_max", row.ratioMax},
      {"ratio_goals_met", row.RatioGoalsMet()},
      {"cpu_ms_per_transfer", row.cpuMs},
      {"cpu_ms_median", row.cpuMedianMs},
      {"cpu_clock_ms_median", row.cpuClockMs},
      {"wakeups_per_transfer", row.wakeups},
      {"process_cpu_ms_per_transfer", row.processCpuMs},
      {"cpu_goal_ms", row.cpuGoalMs},
      {"cpu_goal_met", row.cpuMs <= row.cpuGoalMs},
      {"allocations_per_transfer", row.allocations},
      {"allocation_goal_met", row.allocations == 0},
      {"plc_chars_per_transfer", row.wireChars},
  };
  // The key appears only when a message was seen, or when the gate could not be defined.
  if (!row.firstLog.empty()) json["first_log_message"] = row.firstLog;
  return json;
}

}  // namespace vurev::bench

/*
 * Measures throughput as more driver instances transfer at once. For each count in Counts it
 * builds that many stations, each with its own simulator and thread. It releases all threads
 * together and times the span from the release to the last thread's finish. Run turns each count's
 * throughput into a multiple of the one-instance figure, Print sets it against Goals, and
 * ScalingSection also returns it as JSON.
 */
#include "bench/scaling.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "bench/record.h"
#include "bench/report.h"
#include "bench/transfers.h"

namespace vurev::bench {

namespace {

constexpr std::uint32_t Baud = 9600;
// The largest count is what the POSIX layer's table of open ports holds.
constexpr int Counts[] = {1, 2, 4, 8, 16, 32, 64};

// Goals: instances against one instance's throughput.
struct Goal {
  int instances;
  double times;
};
constexpr Goal Goals[] = {{8, 7.5}, {64, 56.0}};

struct Result {
  int instances = 0;
  int transfers = 0;
  int failures = 0;
  double seconds = 0;
  double perSecond = 0;
  double ratio = 0;  // to one instance
  double cpuMsPerTransfer = 0;
};

bool Measure(const Settings& settings, const RowPlan& plan, int count, Result* result) {
  std::vector<std::unique_ptr<Station>> stations;
  for (int i = 0; i < count; ++i) {
    stations.push_back(std::make_unique<Station>(Baud));
    // Instance numbers start at 100 and differ per station; one station failing to start or define
    // drops this whole count, and the stations built so far are destroyed with the vector.
    if (!stations.back()->Start(static_cast<std::uint32_t>(100 + i)) ||
        !stations.back()->Define(plan.gate)) {
      std::fprintf(stderr, "scaling: %s\n", stations.back()->Error().c_str());
      return false;
    }
  }

  const auto slots = static_cast<std::size_t>(count);
  // The latch counts every worker plus the main thread, so the clock starts only once each station
  // has done its warm-up transfer, and all workers are released together.
  std::latch go(count + 1);
  // Each worker writes only its own slot, so these vectors need no lock; the joins below order
  // those writes before the main thread reads them.
  std::vector<Clock::time_point> finished(slots);
  std::vector<int> failures(slots, 0);
  std::vector<double> cpu(slots, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < slots; ++i) {
    threads.emplace_back([&, i] {
      Station& station = *stations[i];
      station.Transfer();  // warm-up, before the clock starts
      go.arrive_and_wait();
      const double cpuBefore = RusageMs(RUSAGE_THREAD);
      for (int t = 0; t < settings.scalingTransfers; ++t) {
        const TransferSample sample = station.Transfer();
        // A transfer fails when the driver's result is not QenDone or the simulator booked no
        // answer; the values read are not checked here.
        if (sample.result != QenDone || !sample.answered) ++failures[i];
      }
      // The thread's own CPU time across the measured loop only, excluding the warm-up.
      cpu[i] = RusageMs(RUSAGE_THREAD) - cpuBefore;
      finished[i] = Clock::now();
    });
  }
  go.arrive_and_wait();
  const Clock::time_point start = Clock::now();
  for (auto& thread : threads) thread.join();
  // The slowest instance sets the span, since the end is the latest finish time of any worker.
  const Clock::time_point end = *std::max_element(finished.begin(), finished.end());

  result->instances = count;
  result->transfers = count * settings.scalingTransfers;
  for (const int f : failures) result->failures += f;
  result->seconds = std::chrono::duration<double>(end - start).count();
  // All instances' transfers over the one span; for example, 8 instances of 20 transfers in 2.0 s
  // give 80 per second.
  result->perSecond = result->transfers / result->seconds;
  double cpuTotal = 0;
  for (const double c : cpu) cpuTotal += c;
  result->cpuMsPerTransfer = cpuTotal / result->transfers;
  return true;
}

std::vector<Result> Run(const Settings& settings) {
  std::vector<Result> results;
  const RowPlan& plan = TransferRows()[0];  // single WKW read
  for (const int count : Counts) {
    std::fprintf(stderr, "  scaling %d ...\n", count);
    Result result;
    if (Measure(settings, plan, count, &result)) results.push_back(result);
  }
  for (Result& result : results) {
    // Each count is compared with the first result only when that is the one-instance run; if one
    // instance could not be set up, every ratio stays 0. For example, 5 per second at one instance
    // and 38 at eight give 7.6, which meets the 7.5 goal.
    result.ratio =
        results.front().instances == 1 ? result.perSecond / results.front().perSecond : 0;
  }
  return results;
}

std::string GoalMark(const Result& r) {
  for (const Goal& goal : Goals) {
    // A goal is met only with the ratio at or above its multiple and no failed transfer; counts
    // without a goal get an empty mark.
    if (goal.instances == r.instances) return Mark(r.ratio >= goal.times && r.failures == 0);
  }
  return "";
}

void Print(const std::vector<Result>& results) {
  Table table({"instances", "transfers", "seconds", "per second", "x one", "goal",
               "cpu ms/transfer", "failed"});
  for (const Result& r : results) {
    table.Add({std::to_string(r.instances), std::to_string(r.transfers), Fixed(r.seconds, 3),
               Fixed(r.perSecond, 2), Fixed(r.ratio, 2), GoalMark(r), Fixed(r.cpuMsPerTransfer, 3),
               std::to_string(r.failures)});
  }
  std::printf(
      "\n4. Scaling: single WKW reads, each instance on its own pty, thread and simulator "
      "(%u baud)\n   goals: 8 instances >= %.1f x one, 64 >= %.0f x one, no failures\n\n%s",
      Baud, Goals[0].times, Goals[1].times, table.Render().c_str());
}

}  // namespace

nlohmann::json ScalingSection(const Settings& settings) {
  std::fprintf(stderr, "scaling ...\n");
  const std::vector<Result> results = Run(settings);
  Print(results);
  nlohmann::json runs = nlohmann::json::array();
  for (const Result& r : results) {
    runs.push_back({{"instances", r.instances},
                    {"transfers", r.transfers},
                    {"failures", r.failures},
                    {"seconds", r.seconds},
                    {"transfers_per_second", r.perSecond},
                    {"ratio_to_one", r.ratio},
                    {"cpu_ms_per_transfer", r.cpuMsPerTransfer}});
  }
  nlohmann::json goals = nlohmann::json::object();
  // Keys name the instance count, giving ratio_8 and ratio_64.
  for (const Goal& goal : Goals) goals["ratio_" + std::to_string(goal.instances)] = goal.times;
  return {{"goals", goals}, {"runs", runs}};
}

}  // namespace vurev::bench

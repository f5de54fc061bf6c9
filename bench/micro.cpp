// Micro-benchmarks: parsing a gate address, building a request line, and
// checking and decoding the longest reply the driver handles (120 values of a
// 32-bit W class).  The driver is called as the transactions call it, on an
// instance block of our own; no port is involved.
#include "bench/micro.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "bench/report.h"
#include "transaction/check_answer.h"
#include "transaction/request.h"
#include "transaction/store_data.h"
#include "transaction/transfer.h"
#include "vurev/qen.h"

namespace vurev::bench {

namespace {

// Compared with the median CPU nanoseconds per call in MicroSection; a goal is met only when the
// median is strictly below it.
constexpr double ParseGoalNs = 100;
constexpr double BuildGoalNs = 100;
constexpr double CheckDecodeGoalNs = 10000;
// Element count of the WMD block and the number of fields in the reply that FillWmdReply builds.
constexpr int WmdCount = 120;

// The routines' results, kept by the benchmarks for the report: a routine
// that fails is not measured honestly.
std::map<std::string, bool> outcomes;

// One block shared by every benchmark, set up on first use with MAXYY 16; its request and reply
// buffers are rewritten by each benchmark that uses them.
InstanceBlock& Instance() {
  static InstanceBlock instance = [] {
    InstanceBlock block{};
    block.MAXYY = 16;
    return block;
  }();
  return instance;
}

// A gate as the parser leaves it.
GateAddress ParseGate(const char* text, std::int32_t formatCode, std::int32_t count, bool block) {
  GateDefinition definition{};
  definition.addressText = text;
  definition.formatCode = formatCode;
  definition.elementCount = count;
  DriverRequest request{};
  request.instance = &Instance();
  request.functionCode = block ? QenBlockAddressParser : QenSingleAddressParser;
  request.params = &definition;
  if (QenMain(&request) != QenDone) definition.address.classIndex = -1;
  return definition.address;
}

void ParseAddress(benchmark::State& state, const char* text, std::int32_t formatCode,
                  std::int32_t count, bool block, const std::string& name) {
  GateDefinition definition{};
  definition.addressText = text;
  definition.formatCode = formatCode;
  definition.elementCount = count;
  DriverRequest request{};
  request.instance = &Instance();
  request.functionCode = block ? QenBlockAddressParser : QenSingleAddressParser;
  request.params = &definition;
  // The return of every iteration is ORed in, so the outcome reflects all iterations, not only the
  // last.
  std::int32_t result = 0;
  for (auto _ : state) {
    result |= QenMain(&request);
    benchmark::DoNotOptimize(definition.address);
  }
  outcomes[name] = result == QenDone && definition.address.classIndex >= 0;
}

void BuildRequest(benchmark::State& state, const char* text, std::int32_t formatCode,
                  std::int32_t count, bool block, bool write, const char* expected,
                  const std::string& name) {
  GateTransfer transfer{};
  transfer.addressText = text;
  // The address is parsed once, before timing, so only the builder is measured.
  transfer.address = ParseGate(text, formatCode, count, block);
  transfer.elementCount = count;
  std::int32_t values[2] = {0, 0};
  std::int16_t value = 1234;
  // The 16-bit value 1234 is copied to byte offset 2 of the zeroed pair; the write case's expected
  // line carries 1234.
  std::memcpy(reinterpret_cast<char*>(values) + 2, &value, sizeof value);
  transfer.values = values;
  const std::uint16_t maxyy = Instance().MAXYY;
  char* buffer = Instance().requestBuffer;
  std::int32_t length = 0;
  for (auto _ : state) {
    if (write) {
      length = BuildWriteRequest(transfer.address, transfer.values, maxyy, buffer);
    } else {
      length = BuildReadRequest(transfer.address, transfer.elementCount, maxyy, buffer);
    }
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  // Only the buffer left by the last iteration is compared, by length and by bytes, with the
  // expected request line.
  outcomes[name] = length == static_cast<std::int32_t>(std::strlen(expected)) &&
                   std::memcmp(buffer, expected, std::strlen(expected)) == 0;
}

// The PLC's reply to "ZZMD1,5L120": 120 fields of sign, ten digits and CR,
// then CR, LF and the prompt.
std::int32_t FillWmdReply(char* buffer, std::int32_t* expectedValues) {
  std::int32_t length = 0;
  for (int i = 0; i < WmdCount; ++i) {
    // Signs alternate and the magnitudes stay within ten digits: i 0 gives +12345, i 1 gives
    // -17012348, i 119 gives -2023012702.
    const std::int32_t value = (i % 2 == 0 ? 1 : -1) * (i * 17'000'003 + 12345);
    expectedValues[i] = value;
    // Each field is twelve characters: sign, ten zero-padded digits and CR. The size 13 leaves
    // room for snprintf's terminator, which the next field overwrites.
    length += std::snprintf(buffer + length, 13, "%+011d\r", static_cast<int>(value));
  }
  // Four bytes copy the terminator too, but only three are counted; 120 fields give 1440 + 3 =
  // 1443.
  std::memcpy(buffer + length, "\r\n>", 4);
  return length + 3;
}

// Builds one WMD block read against the shared instance and writes the matching reply into its
// reply buffer; Decoded compares the decoded values with those the reply was built from.
struct WmdBlock {
  GateTransfer transfer{};
  DriverRequest request{};
  std::int32_t values[WmdCount] = {};
  std::int32_t expected[WmdCount] = {};
  std::int32_t length = 0;

  WmdBlock() {
    transfer.addressText = "WMD00105";
    transfer.address = ParseGate("WMD00105", 0, WmdCount, true);
    transfer.elementCount = WmdCount;
    transfer.values = values;
    request.instance = &Instance();
    request.functionCode = QenBlockRead;
    request.params = &transfer;
    // Each CheckAndDecode run builds a new block, so the shared reply buffer holds this reply when
    // the loop starts.
    length = FillWmdReply(Instance().replyBuffer, expected);
  }
  bool Decoded() const { return std::memcmp(values, expected, sizeof values) == 0; }
};

// Check and decode both work on the same reply each iteration, so the full run costs about check
// only plus decode only. The decoded values are compared only when decode runs.
void CheckAndDecode(benchmark::State& state, bool check, bool decode, const std::string& name) {
  WmdBlock block;
  bool ok = true;
  for (auto _ : state) {
    if (check) {
      ok &= CheckAnswer(Instance().portHandle, Instance().replyBuffer, block.transfer.address,
                        WmdCount, true, block.length, block.length) == CheckResult::Valid;
    }
    if (decode) {
      ok &= StoreData(block.transfer.address, WmdCount, false, Instance().replyBuffer,
                      block.transfer.values) == HostResult::Done;
    }
    // Keeps the stores into the values array from being dropped as unused.
    benchmark::ClobberMemory();
  }
  outcomes[name] = ok && (!decode || block.Decoded());
}

struct Entry {
  std::string name;
  double goalNs;
};

// Registration order; RunMicroBenchmarks reports in this order and drops names that have no
// median.
std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;
  return entries;
}

template <typename Function>
void Register(const std::string& name, double goalNs, Function function) {
  Entries().push_back({name, goalNs});
  // The name is captured by value because the lambda runs after Register returns. Five repetitions
  // with aggregates only, so the reporter sees a median for each benchmark.
  benchmark::RegisterBenchmark(name.c_str(),
                               [name, function](benchmark::State& state) { function(state, name); })
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->MinTime(0.1)
      ->Unit(benchmark::kNanosecond);
}

void RegisterAll() {
  using S = benchmark::State;
  using N = const std::string&;
  // Each registered name is the key for the median, the outcome and the goal, so the labels must
  // stay unique, including the indented ones.
  Register("parse single WKW00105", ParseGoalNs,
           [](S& s, N n) { ParseAddress(s, "WKW00105", 1, 1, false, n); });
  Register("parse block wmd00105 (120)", ParseGoalNs,
           [](S& s, N n) { ParseAddress(s, "wmd00105", 4, 120, true, n); });
  Register("parse single KKD00002", ParseGoalNs,
           [](S& s, N n) { ParseAddress(s, "KKD00002", 4, 1, false, n); });
  Register("build read WKW00105", BuildGoalNs,
           [](S& s, N n) { BuildRequest(s, "WKW00105", 1, 1, false, false, "ZZKW1,5L1\r", n); });
  Register("build read WMD00105 (120)", BuildGoalNs,
           [](S& s, N n) { BuildRequest(s, "WMD00105", 4, 120, true, false, "ZZMD1,5L120\r", n); });
  Register("build write WKW00105", BuildGoalNs,
           [](S& s, N n) { BuildRequest(s, "WKW00105", 1, 1, false, true, "YKW1,5;1234\r", n); });
  Register("build read KKD00002", BuildGoalNs,
           [](S& s, N n) { BuildRequest(s, "KKD00002", 4, 1, false, false, "KD0,2\r", n); });
  Register("check+decode WMD reply (120)", CheckDecodeGoalNs,
           [](S& s, N n) { CheckAndDecode(s, true, true, n); });
  // The two halves alone, to tell where the time of the whole goes.
  Register("  check only", CheckDecodeGoalNs, [](S& s, N n) { CheckAndDecode(s, true, false, n); });
  Register("  decode only", CheckDecodeGoalNs,
           [](S& s, N n) { CheckAndDecode(s, false, true, n); });
}

// Keeps the medians of the repetitions and prints nothing: the program prints
// its own table.
class MedianCapture : public benchmark::BenchmarkReporter {
 public:
  // Returning true lets the run go ahead.
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Of the aggregates, only the median is kept; mean, standard deviation and the others are
      // skipped.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // Single runs (no repetitions) count too; a later median replaces them.
      // CPU time: on a shared machine it is not inflated by the time the
      // thread waits for a processor.
      medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
  }
  // Keyed by function_name, which is the registered name, so RunMicroBenchmarks can find each
  // entry by its name.
  std::map<std::string, double> medians;
};

}  // namespace

std::vector<MicroResult> RunMicroBenchmarks(int argc, char** argv) {
  // Registered before Initialize so that a --benchmark_filter flag on the command line applies to
  // these names.
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  MedianCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  benchmark::Shutdown();

  std::vector<MicroResult> results;
  for (const Entry& entry : Entries()) {
    const auto median = capture.medians.find(entry.name);
    // Benchmarks that errored in every run are also absent and are dropped here.
    if (median == capture.medians.end()) continue;  // filtered out
    results.push_back({entry.name, median->second, entry.goalNs, outcomes[entry.name]});
  }
  return results;
}

nlohmann::json MicroSection(const Settings& settings) {
  std::fprintf(stderr, "micro-benchmarks ...\n");
  // A copy, because Initialize may remove the flags it consumes and reorder the array.
  std::vector<char*> args = settings.benchmarkArgs;
  const std::vector<MicroResult> results =
      RunMicroBenchmarks(static_cast<int>(args.size()), args.data());

  Table table({"routine", "ns/call", "goal ns", "goal", "result"});
  nlohmann::json json = nlohmann::json::array();
  for (const MicroResult& r : results) {
    const bool met = r.medianNs < r.goalNs;
    table.Add({r.name, Fixed(r.medianNs, 1), Fixed(r.goalNs, 0), met ? "ok" : "MISS",
               r.ok ? "ok" : "WRONG"});
    json.push_back({{"routine", r.name},
                    {"ns_per_call_median", r.medianNs},
                    {"goal_ns", r.goalNs},
                    {"goal_met", met},
                    {"result_correct", r.ok}});
  }
  std::printf(
      "\n5. Micro-benchmarks (Google Benchmark; CPU time per call, median of 5 repetitions)\n\n%s",
      table.Render().c_str());
  return json;
}

}  // namespace vurev::bench

/*
 * Measures how a WKW block read scales with its element count, running each count in Counts three
 * ways: on a paced station, on the same paced station with the per-byte platform table installed,
 * and on an unpaced station. Run gathers one RowResult per way for each count. Print and
 * GrowthSection then read the same results: Print shows a table and a CPU-against-characters line
 * for each way, and GrowthSection returns the rows and fits as JSON.
 */
#include "bench/growth.h"

#include <cstdio>
#include <vector>

#include "bench/record.h"
#include "bench/report.h"
#include "platform/platform.h"

namespace vurev::bench {

namespace {

constexpr std::uint32_t PacedBaud = 9600;
constexpr int Counts[] = {1, 8, 30, 60, 120};

// The three ways a count is read: on a paced line as the driver reads now
// (the reply gathers while the driver sleeps), on a paced line waking for
// every byte (the platform is not told what to expect), and unpaced.
enum Way { Paced, PerByte, Unpaced, Ways };
// Indexed by Way; the names label the printed fits and key each way's figures in the JSON rows and
// cpu_fit.
constexpr const char* WayNames[Ways] = {"paced", "paced_per_byte", "unpaced"};

struct Result {
  int values = 0;
  RowResult rows[Ways];
};

// The native table without the hint: reads wake for every byte.
const platform::Ops& PerByteOps() {
  static const platform::Ops ops = [] {
    platform::Ops table = platform::NativeOps();
    // Only the hint is cleared; every other entry stays the native one.
    table.expectBytes = nullptr;
    return table;
  }();
  return ops;
}

std::vector<Result> Run(const Settings& settings) {
  std::vector<Result> results;
  Station paced(PacedBaud);
  Station unpaced(0);
  // If either station fails to start, both error texts are printed back to back and an empty list
  // is returned. Print then shows no rows, and GrowthSection writes no fits.
  if (!paced.Start(40) || !unpaced.Start(41)) {
    std::fprintf(stderr, "growth: %s%s\n", paced.Error().c_str(), unpaced.Error().c_str());
    return results;
  }
  for (const int values : Counts) {
    std::fprintf(stderr, "  growth %d ...\n", values);
    const RowPlan plan{"WKW block read", {"WKW00105", 1, values, true, false, 1}, 3.0};
    Result result;
    result.values = values;
    result.rows[Paced] = RunRow(paced, plan, settings.growthReps);
    // The per-byte table is installed only around the second row and undone with nullptr before
    // the unpaced row, so the other two rows do not run on it.
    platform::Install(&PerByteOps());
    result.rows[PerByte] = RunRow(paced, plan, settings.growthReps);
    platform::Install(nullptr);
    result.rows[Unpaced] = RunRow(unpaced, plan, settings.growthReps);
    results.push_back(result);
  }
  return results;
}

struct Fit {
  double interceptMs = 0;
  double slopeUs = 0;  // per character
  double r2 = 0;
};

// Least-squares line through (characters, CPU ms) of one way's rows.
Fit FitCpu(const std::vector<Result>& results, Way way) {
  // With fewer than two results, or with every row at the same character count, the zeroed fit is
  // returned.
  Fit fit;
  const double n = static_cast<double>(results.size());
  if (results.size() < 2) return fit;
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (const Result& r : results) {
    const double x = static_cast<double>(r.rows[way].wireChars);
    const double y = r.rows[way].cpuMs;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
  }
  // These are n times the variances and n times the covariance, so the factor n cancels in the
  // slope and in r2. Example: points (100 chars, 1.0 ms) and (300, 2.0) give varX 40000,
  // covariance 200, slope 0.005 ms, which is 5 us per char, intercept (3 - 2) / 2 = 0.5 ms, varY
  // 1, r2 1.
  const double varX = n * sxx - sx * sx;
  const double varY = n * syy - sy * sy;
  if (varX <= 0) return fit;
  const double covariance = n * sxy - sx * sy;
  const double slope = covariance / varX;
  fit.slopeUs = slope * 1000;
  fit.interceptMs = (sy - slope * sx) / n;
  // When the CPU figure is the same on every row, varY is zero and r2 is reported as 0.
  fit.r2 = varY > 0 ? covariance * covariance / (varX * varY) : 0;
  return fit;
}

// Mean CPU per transfer in microseconds per PLC character, to two places; 0 when no characters
// were counted.
std::string PerChar(const RowResult& row) {
  const double chars = static_cast<double>(row.wireChars);
  return Fixed(chars > 0 ? row.cpuMs * 1000 / chars : 0, 2);
}

void Print(const std::vector<Result>& results) {
  Table table({"values", "plc chars", "wire ms", "wall ms", "floor ms", "ratio", "cpu ms",
               "us/char", "wakeups", "per-byte cpu", "us/char", "wakeups", "unpaced wall",
               "unpaced cpu", "us/char", "wakeups", "failed"});
  for (const Result& r : results) {
    const RowResult& paced = r.rows[Paced];
    const RowResult& perByte = r.rows[PerByte];
    const RowResult& unpaced = r.rows[Unpaced];
    // Ten bit times per character at 9600 baud; for example, 96 characters take 96 * 10 * 1000 /
    // 9600 = 100 ms.
    const double wireMs = static_cast<double>(paced.wireChars) * 10.0 * 1000.0 / PacedBaud;
    table.Add({std::to_string(r.values), std::to_string(paced.wireChars), Fixed(wireMs, 1),
               Fixed(paced.wallMs, 2), Fixed(paced.floorMs, 2), Fixed(paced.ratio, 4),
               Fixed(paced.cpuMs, 3), PerChar(paced), Fixed(paced.wakeups, 0),
               Fixed(perByte.cpuMs, 3), PerChar(perByte), Fixed(perByte.wakeups, 0),
               Fixed(unpaced.wallMs, 2), Fixed(unpaced.cpuMs, 3), PerChar(unpaced),
               Fixed(unpaced.wakeups, 0),
               std::to_string(paced.failures + perByte.failures + unpaced.failures)});
  }
  std::printf(
      "\n6. Growth: WKW block read by element count (plc chars = echo + reply the PLC sends;\n"
      "   wire ms = their time at %u baud; cpu = driver thread, mean per transfer; per-byte:\n"
      "   the same paced reads with the platform not told what to expect, so that every\n"
      "   byte wakes the driver)\n\n%s",
      PacedBaud, table.Render().c_str());
  std::printf("   least squares, cpu = a + b x chars:\n");
  for (const Way way : {Paced, PerByte, Unpaced}) {
    const Fit fit = FitCpu(results, way);
    std::printf("     %-15s a %.3f ms, b %.2f us/char, r2 %.3f\n", WayNames[way], fit.interceptMs,
                fit.slopeUs, fit.r2);
  }
}

}  // namespace

nlohmann::json GrowthSection(const Settings& settings) {
  std::fprintf(stderr, "growth ...\n");
  const std::vector<Result> results = Run(settings);
  Print(results);
  nlohmann::json rows = nlohmann::json::array();
  for (const Result& r : results) {
    nlohmann::json row = {{"values", r.values}};
    for (int way = 0; way < Ways; ++way) row[WayNames[way]] = RowJson(r.rows[way]);
    rows.push_back(row);
  }
  nlohmann::json fits = nlohmann::json::object();
  // Fits are left out of the JSON below two counts, while Print still prints the zeroed lines.
  if (results.size() >= 2) {
    for (const Way way : {Paced, PerByte, Unpaced}) {
      const Fit fit = FitCpu(results, way);
      fits[WayNames[way]] = {
          {"intercept_ms", fit.interceptMs}, {"slope_us_per_char", fit.slopeUs}, {"r2", fit.r2}};
    }
  }
  return {{"rows", rows}, {"cpu_fit", fits}};
}

}  // namespace vurev::bench

/*
 * Reads the benchmark's command line into Settings. Each known --name=value flag sets a field, and
 * every other argument is kept in benchmarkArgs after argv[0] for the micro-benchmark library.
 */
#include "bench/settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vurev::bench {

namespace {

bool Flag(const char* arg, const char* name, std::string* value) {
  const std::size_t length = std::strlen(name);
  // The name must be followed directly by '=', so --reps matches neither a bare --reps nor
  // --reps-x=3; the value is everything after the '='.
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
  *value = arg + length + 1;
  return true;
}

// Counts below 1, and text atoi cannot read (which gives 0), become 1.
int Count(const std::string& value) { return std::max(1, std::atoi(value.c_str())); }

}  // namespace

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  settings.benchmarkArgs.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (Flag(argv[i], "--json", &value)) {
      settings.jsonPath = value;
    } else if (Flag(argv[i], "--sections", &value)) {
      // All five switches are set at once by substring match, so any section the list does not
      // name is turned off, the default ones included.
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
      settings.reps = Count(value);
    } else if (Flag(argv[i], "--slow-reps", &value)) {
      settings.slowReps = Count(value);
    } else if (Flag(argv[i], "--growth-reps", &value)) {
      settings.growthReps = Count(value);
    } else if (Flag(argv[i], "--scaling-transfers", &value)) {
      settings.scalingTransfers = Count(value);
    } else {
      settings.benchmarkArgs.push_back(argv[i]);
    }
  }
  return settings;
}

}  // namespace vurev::bench

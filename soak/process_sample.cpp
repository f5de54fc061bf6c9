/*
 * Counts the entries of /proc/self/fd and converts the resident page count from /proc/self/statm
 * into KiB.
 */
#include "soak/process_sample.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vurev::soak {

ProcessSample SampleProcess() {
  ProcessSample sample;
  std::error_code error;
  int count = 0;
  // On any iterator error descriptors stays -1.
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  // The iterator's own descriptor is among the entries.
  if (!error) sample.descriptors = count - 1;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (statm >> size >> resident) {
    // The second statm field is resident pages: 2500 pages of 4096 bytes give 10000 KiB.
    sample.rssKiB = resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
  }
  return sample;
}

}  // namespace vurev::soak

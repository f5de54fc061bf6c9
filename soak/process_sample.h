// The process's resources as the soak watches them: open descriptors and
// resident memory, read from /proc.
#ifndef VUREV_SOAK_PROCESS_SAMPLE_H
#define VUREV_SOAK_PROCESS_SAMPLE_H

#include <cstdint>

namespace vurev::soak {

struct ProcessSample {
  int descriptors = -1;      // entries of /proc/self/fd; -1 when unknown
  std::uint64_t rssKiB = 0;  // resident set size
};

ProcessSample SampleProcess();

}  // namespace vurev::soak

#endif  // VUREV_SOAK_PROCESS_SAMPLE_H

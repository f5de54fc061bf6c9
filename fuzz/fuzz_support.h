// Shared pieces of the fuzz targets: checks of the driver's messages, an
// input reader and a hard stop that libFuzzer reports as a crash.  The
// targets drive the linked-in QenMain through the host library, whose
// instances keep their blocks between guard bytes and collect the messages
// of their calls.
#ifndef VUREV_FUZZ_SUPPORT_H
#define VUREV_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/log_router.h"

namespace vurev::fuzz {

// Ends the run with a message; libFuzzer keeps the input that did it.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s %s\n", what, detail.c_str());
  std::abort();
}

// Checks a condition; the detail is only worked out when the check fails.
#define VUREV_FUZZ_CHECK(condition, what, detail)        \
  do {                                                   \
    if (!(condition)) ::vurev::fuzz::Fail(what, detail); \
  } while (false)

// The driver's messages of one call, as the host library's instance
// collected them.
using Messages = std::vector<host::LogMessage>;

inline bool Contains(const Messages& messages, std::string_view part) {
  for (const auto& m : messages) {
    if (m.text.find(part) != std::string::npos) return true;
  }
  return false;
}

// Every message begins with the driver's prefix and has a known level.
inline void CheckForm(const Messages& messages) {
  for (const auto& m : messages) {
    VUREV_FUZZ_CHECK(m.text.rfind("VUREV> ", 0) == 0, "message without prefix:", m.text);
    VUREV_FUZZ_CHECK(m.level == 8 || m.level == 32 || m.level == 64, "unknown log level:", m.text);
  }
}

inline std::string Describe(const Messages& messages) {
  std::string out;
  for (const auto& m : messages) out += "\n  [" + std::to_string(m.level) + "] " + m.text;
  return out;
}

// Reads fixed-size little-endian fields from the front of an input.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t U16() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
  }
  std::string_view Rest() const {
    return pos_ < size_
               ? std::string_view(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_)
               : std::string_view();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace vurev::fuzz

#endif  // VUREV_FUZZ_SUPPORT_H

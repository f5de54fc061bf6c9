// Shared pieces of the fuzz targets: guarded host memory, a log collector and
// a hard stop that libFuzzer reports as a crash.
#ifndef VUREV_FUZZ_SUPPORT_H
#define VUREV_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zuntak.h"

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

// A piece of host memory with guard bytes on both sides.  The driver may
// write inside [Data(), Data() + Size()) only where a check allows it; the
// guards must never change.  The region sits in a heap block of its own, so
// AddressSanitizer also sees accesses beyond the guards.
class Guarded {
 public:
  static constexpr std::size_t GuardSize = 32;
  static constexpr unsigned char GuardByte = 0xCB;

  Guarded(std::size_t size, unsigned char fill)
      : size_(size), bytes_(size + 2 * GuardSize, GuardByte) {
    std::memset(Data(), fill, size_);
  }

  unsigned char* Data() { return bytes_.data() + GuardSize; }
  const unsigned char* Data() const { return bytes_.data() + GuardSize; }
  std::size_t Size() const { return size_; }
  template <typename T>
  T* As() {
    return reinterpret_cast<T*>(Data());
  }

  bool GuardsIntact() const {
    for (std::size_t i = 0; i < GuardSize; ++i) {
      if (bytes_[i] != GuardByte || bytes_[GuardSize + size_ + i] != GuardByte) return false;
    }
    return true;
  }

  std::vector<unsigned char> Snapshot() const { return {Data(), Data() + size_}; }

 private:
  std::size_t size_;
  std::vector<unsigned char> bytes_;
};

struct Message {
  int level;
  std::string text;
};

// Collects the driver's log messages while it lives.
class LogCollector {
 public:
  LogCollector() { zuntak_set_log_handler(&Handler, this); }
  ~LogCollector() { zuntak_set_log_handler(nullptr, nullptr); }
  LogCollector(const LogCollector&) = delete;
  LogCollector& operator=(const LogCollector&) = delete;

  const std::vector<Message>& Messages() const { return messages_; }
  void Clear() { messages_.clear(); }
  bool Contains(std::string_view part) const {
    for (const auto& m : messages_) {
      if (m.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Every message begins with the driver's prefix and has a known level.
  void CheckForm() const {
    for (const auto& m : messages_) {
      VUREV_FUZZ_CHECK(m.text.rfind("VUREV> ", 0) == 0, "message without prefix:", m.text);
      VUREV_FUZZ_CHECK(m.level == 8 || m.level == 32 || m.level == 64,
                       "unknown log level:", m.text);
    }
  }
  std::string Describe() const {
    std::string out;
    for (const auto& m : messages_) out += "\n  [" + std::to_string(m.level) + "] " + m.text;
    return out;
  }

 private:
  static void Handler(int level, const char* text, void* context) {
    static_cast<LogCollector*>(context)->messages_.push_back({level, text});
  }
  std::vector<Message> messages_;
};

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

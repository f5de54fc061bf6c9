// Collects the driver's log messages for a test: installs a handler on the
// runtime for its lifetime and restores the default afterwards.
#ifndef VUREV_TESTS_LOG_CAPTURE_H
#define VUREV_TESTS_LOG_CAPTURE_H

#include <mutex>
#include <string>
#include <vector>

namespace vurev::test {

struct LogEntry {
  int level;
  std::string text;
  bool operator==(const LogEntry&) const = default;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> Entries() const;
  std::vector<std::string> Texts() const;
  bool Contains(int level, const std::string& text) const;
  std::size_t Count() const;
  void Clear();

 private:
  static void Handler(int level, const char* text, void* context);
  mutable std::mutex lock_;
  std::vector<LogEntry> entries_;
};

// Prints entries one per line, for assertion messages.
std::string Describe(const std::vector<LogEntry>& entries);

}  // namespace vurev::test

#endif  // VUREV_TESTS_LOG_CAPTURE_H

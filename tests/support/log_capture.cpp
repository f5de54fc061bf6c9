/*
 * Collects the messages the zuntak runtime logs into a mutex-guarded list for as long as a
 * LogCapture exists. The constructor installs the static Handler with the object as its context,
 * and the destructor clears the handler again. Handler appends under the lock. Entries copies the
 * list under the same lock, and Texts and Contains work on that copy, so they never hold the lock
 * while they iterate.
 */
#include "support/log_capture.h"

#include "zuntak.h"

namespace vurev::test {

LogCapture::LogCapture() { zuntak_set_log_handler(&LogCapture::Handler, this); }

LogCapture::~LogCapture() { zuntak_set_log_handler(nullptr, nullptr); }

void LogCapture::Handler(int level, const char* text, void* context) {
  auto* self = static_cast<LogCapture*>(context);
  std::lock_guard<std::mutex> guard(self->lock_);
  // Building the std::string copies the text, so the runtime's buffer need not outlive this call.
  self->entries_.push_back({level, text});
}

std::vector<LogEntry> LogCapture::Entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_;
}

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> texts;
  for (const auto& entry : Entries()) texts.push_back(entry.text);
  return texts;
}

bool LogCapture::Contains(int level, const std::string& text) const {
  for (const auto& entry : Entries()) {
    if (entry.level == level && entry.text == text) return true;
  }
  return false;
}

std::size_t LogCapture::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.clear();
}

std::string Describe(const std::vector<LogEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    out += "[" + std::to_string(entry.level) + "] " + entry.text + "\n";
  }
  return out;
}

}  // namespace vurev::test

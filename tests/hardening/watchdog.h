// Turns a hang into a failure: if the guarded scope has not ended within its
// bound, the process is stopped with a message naming what hung.
#ifndef VUREV_TESTS_HARDENING_WATCHDOG_H
#define VUREV_TESTS_HARDENING_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vurev::test {

class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds bound, std::string what)
      : what_(std::move(what)), thread_([this, bound] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, bound, [this] { return finished_; })) {
            std::fprintf(stderr, "WATCHDOG: %s did not return within %lld ms\n", what_.c_str(),
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace vurev::test

#endif  // VUREV_TESTS_HARDENING_WATCHDOG_H

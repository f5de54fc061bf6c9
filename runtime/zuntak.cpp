// The host runtime's log function.  A message is formatted into a bounded
// buffer on the caller's stack and passed to the installed handler; the
// handler and its context are swapped as one pair under a lock so that a
// message never reaches a handler with another handler's context.

#define ZUNTAK_BUILDING
#include "zuntak.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)
// A slim reader/writer lock: needs no set-up and, unlike std::mutex with
// MinGW, ties the runtime to no threading library besides the kernel.
class HandlerLock {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using HandlerLock = std::mutex;
#endif

HandlerLock handlerLock;
ZuntakLogHandler installedHandler = nullptr;
void *installedContext = nullptr;

void WriteToStderr(int level, const char *text) { std::fprintf(stderr, "[%d] %s\n", level, text); }

}  // namespace

extern "C" int err(int level, const char *format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) text[0] = '\0';

  ZuntakLogHandler handler;
  void *context;
  {
    std::lock_guard<HandlerLock> guard(handlerLock);
    handler = installedHandler;
    context = installedContext;
  }
  if (handler != nullptr) {
    handler(level, text, context);
  } else {
    WriteToStderr(level, text);
  }
  return length < 0 ? 0 : length;
}

extern "C" void zuntak_set_log_handler(ZuntakLogHandler handler, void *context) {
  std::lock_guard<HandlerLock> guard(handlerLock);
  installedHandler = handler;
  installedContext = handler != nullptr ? context : nullptr;
}

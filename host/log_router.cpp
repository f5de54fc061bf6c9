// Routing the runtime's log messages by thread.
#include "host/log_router.h"

#include <atomic>
#include <cstdio>

#include "zuntak.h"

namespace vurev::host {

namespace {

// Each thread has its own sink. A null sink sends that thread's messages to stderr.
thread_local std::vector<LogMessage>* threadSink = nullptr;
std::atomic<int> routers{0};  // LogRouters alive

// A null text is logged as an empty string.
void Route(int level, const char* text, void*) {
  const char* shown = text != nullptr ? text : "";
  if (threadSink != nullptr) {
    threadSink->push_back({level, shown});
  } else {
    std::fprintf(stderr, "[%d] %s\n", level, shown);
  }
}

}  // namespace

LogRouter::LogRouter() {
  // Only the first live router installs the handler, and only the last one to end removes it. The
  // counter is atomic.
  if (routers++ == 0) zuntak_set_log_handler(&Route, nullptr);
}

LogRouter::~LogRouter() {
  if (--routers == 0) zuntak_set_log_handler(nullptr, nullptr);
}

// The previous sink is kept so that ending a nested scope gives the messages back to the outer
// one.
MessageScope::MessageScope(std::vector<LogMessage>* sink) : outer_(threadSink) {
  threadSink = sink;
}

MessageScope::~MessageScope() { threadSink = outer_; }

}  // namespace vurev::host

// The runtime's log messages, routed to the thread that logs them.
//
// The driver logs through the runtime's err, and the runtime has one
// handler for the whole process.  A host that runs several driver
// instances, each on a thread of its own (one per serial line), must still
// know which instance said what.  Every driver call runs to its end on the
// calling thread, so a message belongs to whichever call is in progress on
// the thread that logs it: while a MessageScope lives on a thread, that
// thread's messages are appended to the scope's list.
#ifndef VUREV_HOST_LOG_ROUTER_H
#define VUREV_HOST_LOG_ROUTER_H

#include <string>
#include <vector>

namespace vurev::host {

struct LogMessage {
  int level;
  std::string text;
  bool operator==(const LogMessage&) const = default;
};

// Installs the routing handler on the runtime while any LogRouter lives, and
// puts the runtime's default (stderr) back when the last one ends, so that
// routers may nest (a program's and a library's).  Make and end them on one
// thread, at start-up and shut-down.  Messages logged on a thread outside any
// MessageScope go to stderr as "[level] text".  Without a LogRouter the
// messages go wherever the runtime's handler of the moment sends them, and no
// scope receives any.
class LogRouter {
 public:
  LogRouter();
  ~LogRouter();
  LogRouter(const LogRouter&) = delete;
  LogRouter& operator=(const LogRouter&) = delete;
};

// While it lives, the messages logged on the thread that made it are
// appended to *sink.  Scopes nest: the inner one receives until it ends.
class MessageScope {
 public:
  explicit MessageScope(std::vector<LogMessage>* sink);
  ~MessageScope();
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;

 private:
  std::vector<LogMessage>* outer_;
};

}  // namespace vurev::host

#endif  // VUREV_HOST_LOG_ROUTER_H

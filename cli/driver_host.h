// The driver as a host meets it: a library loaded at run time, reached only
// through its export QenMain, talking back through the runtime's log
// function.  Each call's log messages are collected for the caller.
#ifndef VUREV_CLI_DRIVER_HOST_H
#define VUREV_CLI_DRIVER_HOST_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vurev/qen.h"

namespace vurev::cli {

#if defined(_WIN32) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
// MinGW's win32 thread model has no std::mutex: a slim reader/writer lock
// (cli/win32/driver_host.cpp) guards the messages there.
#define VUREV_CLI_SLIM_LOCK 1
class MessageLock {
 public:
  void lock();
  void unlock();

 private:
  void* state_ = nullptr;  // an SRWLOCK, unlocked when 0
};
#else
using MessageLock = std::mutex;
#endif

struct LogMessage {
  int level;
  std::string text;
};

class DriverLibrary {
 public:
  // Loads the library at path and looks up QenMain.  On failure returns
  // nothing and says why in *error.
  static std::unique_ptr<DriverLibrary> Load(const std::string& path, std::string* error);

  // Installs the tool's handler on the runtime's log function for the
  // library's lifetime.
  ~DriverLibrary();
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  // Calls QenMain.  The messages the driver logs during the call are kept
  // until TakeMessages.
  std::int32_t Call(DriverRequest* request);

  // The messages logged since the last TakeMessages, in order.
  std::vector<LogMessage> TakeMessages();

 private:
  using Entry = std::int32_t(QEN_CALL*)(DriverRequest*);
  DriverLibrary(void* handle, Entry entry);
  static void OnMessage(int level, const char* text, void* context);

  void* handle_;
  Entry entry_;
  MessageLock lock_;
  std::vector<LogMessage> messages_;
};

// The driver built with the tool: libvurev.so in the directory that holds the
// running executable, or else libvurev.so as the dynamic loader finds it.
std::string DefaultDriverPath();

}  // namespace vurev::cli

#endif  // VUREV_CLI_DRIVER_HOST_H

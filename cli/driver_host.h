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
  std::mutex lock_;
  std::vector<LogMessage> messages_;
};

// The driver built with the tool: libvurev.so in the directory that holds the
// running executable.
std::string DefaultDriverPath();

}  // namespace vurev::cli

#endif  // VUREV_CLI_DRIVER_HOST_H

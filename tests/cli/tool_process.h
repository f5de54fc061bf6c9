// Runs the built vurev program as a user would: its own process, its output
// and exit status collected, with a generous bound that turns a hang into a
// failure.
#ifndef VUREV_TESTS_CLI_TOOL_PROCESS_H
#define VUREV_TESTS_CLI_TOOL_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vurev::test {

struct ToolResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

class ToolProcess {
 public:
  // Starts build/vurev with the arguments, in the current directory.
  explicit ToolProcess(const std::vector<std::string>& arguments);
  ~ToolProcess();  // kills a process still running
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Waits until stdout holds a complete line and returns the first one
  // ("" when none came in time or the program ended first).
  std::string FirstLine(std::chrono::seconds bound = std::chrono::seconds(30));
  void Signal(int signal) const;
  // Collects the rest of the output and the exit status.
  ToolResult Finish(std::chrono::seconds bound = std::chrono::seconds(60));

 private:
  // Reads whatever the pipes bring within the wait; false once both closed.
  bool Pump(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  ToolResult result_;
};

// Runs the tool to its end.
ToolResult RunTool(const std::vector<std::string>& arguments);

// The tool's path in the build tree.
std::string ToolPath();

}  // namespace vurev::test

#endif  // VUREV_TESTS_CLI_TOOL_PROCESS_H

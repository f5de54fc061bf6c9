/*
 * Runs the built tool as a child process with posix_spawn: stdout and stderr each go to a pipe
 * whose read end the object keeps, and stdin comes from /dev/null. Pump polls both read ends,
 * appends what arrives to result_ and closes a descriptor at end of file; FirstLine and Finish
 * call it in 100 ms steps until their deadline. Finish kills the child if a pipe is still open at
 * the deadline, reaps it and records the exit status. A process never finished is killed and
 * reaped by the destructor, and RunTool starts a process and finishes it at once.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace vurev::test {

std::string ToolPath() { return std::string(VUREV_BUILD_DIR) + "/vurev"; }

ToolProcess::ToolProcess(const std::vector<std::string>& arguments) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  // Standard input reads /dev/null, so a program that waits for input gets end of file instead of
  // hanging the test.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  const std::string path = ToolPath();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int failed = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends, so Pump sees end of file once the child closes its copies or
  // exits. Without this, both pipes would stay open and Finish would run to its deadline.
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  if (failed != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + path);
  }
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

bool ToolProcess::Pump(std::chrono::milliseconds wait) {
  // poll skips entries with a negative descriptor, so a pipe already closed can stay in the array.
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) return false;
  // A time-out or a poll error reads nothing and reports the pipes as still open, which leaves the
  // deadline to the caller.
  if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return true;
  int* descriptors[2] = {&outFd_, &errFd_};
  std::string* targets[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    if (*descriptors[i] < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = read(*descriptors[i], buffer, sizeof buffer);
    if (got > 0) {
      targets[i]->append(buffer, static_cast<std::size_t>(got));
    } else {
      close(*descriptors[i]);
      *descriptors[i] = -1;
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

std::string ToolProcess::FirstLine(std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (result_.out.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    if (!Pump(std::chrono::milliseconds(100))) break;
  }
  const std::size_t end = result_.out.find('\n');
  return end == std::string::npos ? "" : result_.out.substr(0, end);
}

void ToolProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

ToolResult ToolProcess::Finish(std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline && Pump(std::chrono::milliseconds(100))) {
  }
  if (outFd_ >= 0 || errFd_ >= 0) {
    kill(pid_, SIGKILL);  // a hang: the status says it did not exit
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A killed child did not exit normally, so its status becomes -1.
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result_;
}

ToolResult RunTool(const std::vector<std::string>& arguments) {
  return ToolProcess(arguments).Finish();
}

}  // namespace vurev::test

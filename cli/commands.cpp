// The commands: load the driver, start an instance on the line (or on the
// built-in simulated PLC), transfer the gates, print, close down.
#include "cli/commands.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <signal.h>
#endif
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host/driver_library.h"
#include "host/log_router.h"

namespace vurev::cli {

namespace {

void Complain(const std::string& text) { std::fprintf(stderr, "vurev: %s\n", text.c_str()); }

std::unique_ptr<host::DriverLibrary> LoadDriver(const CommonOptions& options) {
  std::string error;
  auto driver = host::DriverLibrary::Load(
      options.driverPath.empty() ? host::DefaultDriverPath() : options.driverPath, &error);
  if (!driver) Complain(error);
  return driver;
}

// A driver instance on its line, closed down in the right order: the port
// (CloseCom, EndQen) before the simulated PLC behind it stops.
class Connection {
 public:
  ~Connection() { Close(); }

  // The exit status when it cannot be opened, 0 when it is.
  int Open(const PlcOptions& options) {
    driver_ = LoadDriver(options.common);
    if (!driver_) return ExitUnavailable;
    session_ = std::make_unique<PlcSession>(driver_->Entry(), options.line.instance,
                                            options.common.verbose);
    LineOptions line = options.line;
    std::string error;
    if (line.port.empty()) {
      SimulatorSetup setup;
      setup.maxyy = session_->ProbeMaxyy();
      setup.trace = options.trace;
      plc_ = BuiltinPlc::Start(setup, &error);
      if (!plc_) {
        Complain(error);
        return ExitUnavailable;
      }
      statePath_ = options.statePath;
      std::string warning;
      if (!statePath_.empty() && !plc_->LoadState(statePath_, &warning)) statePath_.clear();
      if (!warning.empty()) Complain("warning: " + warning);
      line.port = plc_->PortName();
      Complain("no port given, so no real port is used: talking to the built-in PLC simulator on " +
               line.port + (statePath_.empty() ? "" : " (memory kept in " + statePath_ + ")"));
    }
    if (!session_->Start(line, &error)) {
      Complain(error);
      return QenCommFailure;
    }
    return 0;
  }

  PlcSession& Session() { return *session_; }

  GateRow Write(const GateRequest& gate) {
    GateAddress address{};
    GateRow row = session_->Write(gate, &address);
    if (plc_ && row.outcome == Outcome::Ok) plc_->NoteWritten(gate, address, session_->Maxyy());
    return row;
  }

  void Close() {
    if (session_) session_->Stop();
    if (plc_ && !statePath_.empty() && !plc_->SaveState(statePath_)) {
      Complain("cannot keep the simulator's memory in " + statePath_);
    }
    session_.reset();
    plc_.reset();
    driver_.reset();
  }

 private:
  std::unique_ptr<host::DriverLibrary> driver_;
  host::LogRouter router_;
  std::unique_ptr<BuiltinPlc> plc_;
  std::unique_ptr<PlcSession> session_;
  std::string statePath_;
};

// The exit status: the highest outcome.  A failed gate is told in its row
// of the output, and only there.
int Conclude(const std::vector<GateRow>& rows) {
  int status = 0;
  for (const GateRow& row : rows) status = std::max(status, static_cast<int>(row.outcome));
  return status;
}

void Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Local time with milliseconds, e.g. 2024-03-05T14:07:09.250.
std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long milliseconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  tm local{};
#if defined(_WIN32)
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03ld", milliseconds);
  return text;
}

#if defined(_WIN32)
// Ctrl-C, Ctrl-Break and the closing of the console set an event that the
// command watches where it can stop cleanly.
HANDLE StopEvent() {
  static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnConsoleStop(DWORD) {
  SetEvent(StopEvent());
  return TRUE;
}

void HoldStopSignals() {
  StopEvent();
  SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

// Waits up to the given time for a stop request; true when one came.
bool StopRequested(std::chrono::nanoseconds wait) {
  if (wait < std::chrono::nanoseconds::zero()) wait = std::chrono::nanoseconds::zero();
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return WaitForSingleObject(StopEvent(), static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}
#else

// SIGINT and SIGTERM, blocked in this thread and in every thread it starts
// afterwards (the simulator's), and taken with sigtimedwait where the
// command can stop cleanly.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void HoldStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// Waits up to the given time for a stop signal; true when one came.
bool StopRequested(std::chrono::nanoseconds wait) {
  const sigset_t signals = StopSignals();
  if (wait < std::chrono::nanoseconds::zero()) wait = std::chrono::nanoseconds::zero();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  timespec timeout{static_cast<time_t>(seconds.count()),
                   static_cast<long>((wait - seconds).count())};
  for (;;) {
    const int signal = sigtimedwait(&signals, nullptr, &timeout);
    if (signal > 0) return true;
    if (errno != EINTR) return false;
  }
}
#endif

}  // namespace

int RunInfo(const CommonOptions& options) {
  auto driver = LoadDriver(options);
  if (!driver) return ExitUnavailable;
  const host::LogRouter router;
  PlcSession session(driver->Entry(), 1, options.verbose);
  DriverInfo info{};
  const std::int32_t result = session.Describe(&info);
  if (result != QenDone) {
    Complain("GetQenInfo answered " + std::to_string(result));
    return result;
  }
  Print(RenderInfo(info, options.format));
  return 0;
}

int RunRead(const PlcOptions& options, const std::vector<GateRequest>& gates) {
  Connection connection;
  if (const int status = connection.Open(options); status != 0) return status;
  std::vector<GateRow> rows;
  for (const GateRequest& gate : gates) rows.push_back(connection.Session().Read(gate));
  connection.Close();
  Print(RenderRows(rows, options.common.format));
  return Conclude(rows);
}

int RunWrite(const PlcOptions& options, const std::vector<GateRequest>& gates) {
  Connection connection;
  if (const int status = connection.Open(options); status != 0) return status;
  std::vector<GateRow> rows;
  for (const GateRequest& gate : gates) rows.push_back(connection.Write(gate));
  connection.Close();
  Print(RenderRows(rows, options.common.format));
  return Conclude(rows);
}

int RunStatus(const PlcOptions& options) {
  std::string error;
  const auto gate = ParseReadGate("PSR", &error);
  return RunRead(options, {*gate});
}

int RunPoll(const PlcOptions& options, const PollOptions& poll,
            const std::vector<GateRequest>& gates) {
  HoldStopSignals();
  Connection connection;
  if (const int status = connection.Open(options); status != 0) return status;
  const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(poll.interval));
  int status = 0;
  bool stopped = false;
  for (long long done = 0; !stopped; ++done) {
    const auto start = std::chrono::steady_clock::now();
    const std::string time = Timestamp();
    std::vector<GateRow> rows;
    for (const GateRequest& gate : gates) {
      // Ctrl-C ends the poll after the transfer in progress.
      stopped = StopRequested(std::chrono::nanoseconds::zero());
      if (stopped) break;
      rows.push_back(connection.Session().Read(gate));
    }
    if (!rows.empty()) Print(RenderRows(rows, options.common.format, time, done == 0));
    status = std::max(status, Conclude(rows));
    if (poll.count > 0 && done + 1 >= poll.count) break;
    stopped = stopped || StopRequested(start + interval - std::chrono::steady_clock::now());
  }
  connection.Close();
  return status;
}

int RunSimulator(const SimulatorSetup& setup) {
  HoldStopSignals();
  std::string error;
  auto plc = BuiltinPlc::Start(setup, &error);
  if (!plc) {
    Complain(error);
    return ExitUnavailable;
  }
  Print(plc->PortName() + "\n");
  Complain("PLC simulator serving on " + plc->PortName() + "; Ctrl-C ends it");
  while (!StopRequested(std::chrono::hours(1))) {
  }
  return 0;
}

}  // namespace vurev::cli

// Start-up order: lines, gates, listener, pollers; shut-down in reverse.
#include "gateway/gateway.h"

#include <sstream>

#include "gateway/floor.h"

namespace vurev::gateway {

namespace {

// Turns microseconds into fractional milliseconds for the report, so 1500 µs prints as 1.5 at the
// report's one-decimal precision.
double Ms(std::chrono::microseconds time) { return static_cast<double>(time.count()) / 1000.0; }

}  // namespace

Gateway::Gateway(Config config) : config_(std::move(config)) {}

Gateway::~Gateway() { Stop(); }

// Lines are opened in configuration order, and each one's poller is kept in pollers_ before its
// gates are defined. A failure returns at once with *error filled, leaving the pollers made so far
// unstarted in pollers_.
Gateway::StartResult Gateway::Start(const LineFactory& factory, ConfigError* error) {
  for (const LineConfig& line : config_.lines) {
    std::string reason;
    std::unique_ptr<Line> opened = factory(line, &reason);
    if (!opened) {
      *error = {line.sourceLine, reason};
      return StartResult::LineFailed;
    }
    pollers_.push_back(std::make_unique<Poller>(line, std::move(opened)));
    if (!pollers_.back()->Define(error)) return StartResult::BadConfig;
  }
  // The server gets non-owning pointers. server_ is declared after pollers_, so it is destroyed
  // first and its pointers never outlive the pollers they name.
  std::vector<Poller*> pollers;
  for (const auto& poller : pollers_) pollers.push_back(poller.get());
  server_ = std::make_unique<ModbusServer>(config_, std::move(pollers));
  std::string reason;
  if (!server_->Listen(&reason)) {
    *error = {0, reason};
    return StartResult::ListenFailed;
  }
  for (const auto& poller : pollers_) poller->Start();
  started_ = true;
  return StartResult::Started;
}

void Gateway::Serve(int stopFd, std::chrono::milliseconds every, std::FILE* status) {
  // With no stream to write to, the interval is cleared so the server never calls the tick. Each
  // tick flushes, so the report shows at once.
  if (status == nullptr) every = {};
  server_->Serve(stopFd, every, [this, status] {
    const std::string text = StatusText();
    std::fputs(text.c_str(), status);
    std::fflush(status);
  });
}

void Gateway::Stop() {
  // The pollers go first: a write still queued is answered as failed while
  // the server that waits for it still exists.
  for (const auto& poller : pollers_) poller->Stop();
}

std::string Gateway::StatusText() const {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(1);
  const Clock::time_point now = Clock::now();
  for (const auto& poller : pollers_) {
    const LineConfig& line = poller->Config();
    const LineStatus status = poller->Status(now);
    text << "line " << (line.name.empty() ? std::to_string(line.unit) : line.name) << " (unit "
         << int(line.unit) << ", " << (line.port.empty() ? "simulated PLC" : line.port)
         << "): cycle " << Ms(status.cycle) << " ms, floor " << Ms(status.floor) << " ms";
    // The ratio is printed only when both times are known, which also avoids dividing by zero. A
    // 450 ms cycle over a 300 ms floor prints "(1.50x)". Precision goes back to 1 for the rest of
    // the text.
    if (status.floor.count() > 0 && status.cycle.count() > 0) {
      text.precision(2);
      text << " (" << static_cast<double>(status.cycle.count()) / status.floor.count() << "x)";
      text.precision(1);
    }
    text << ", failed reads " << status.failedReads << ", queued writes " << status.queued << "\n";
    // status.entries is read in step with line.map, one status per map entry in the same order.
    for (std::size_t i = 0; i < status.entries.size(); ++i) {
      const EntryStatus& entry = status.entries[i];
      const MapEntry& mapped = line.map[i];
      // The range is inclusive: start 100 with Size() 10 prints "100-109".
      text << "  " << TableName(mapped.table) << " " << mapped.start << "-"
           << mapped.start + mapped.Size() - 1 << " " << mapped.gate;
      if (mapped.block) text << ":" << mapped.count;
      text << ": ";
      // A negative age marks an entry with no read yet.
      if (entry.age.count() < 0) {
        text << "never read";
      } else {
        text << "age " << entry.age.count() << " ms";
      }
      text << (entry.fresh ? "" : " (stale)") << ", reads " << entry.reads << ", failed "
           << entry.failures;
      if (entry.lastFailed && !entry.lastError.empty()) text << ", last: " << entry.lastError;
      text << "\n";
    }
  }
  return text.str();
}

}  // namespace vurev::gateway

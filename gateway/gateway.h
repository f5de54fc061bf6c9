// The gateway put together: a poller per serial line, the Modbus TCP server
// over their caches, and the status report.  The lines come from a factory,
// so that the program binds them to the driver and tests to fakes.
#ifndef VUREV_GATEWAY_GATEWAY_H
#define VUREV_GATEWAY_GATEWAY_H

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/config.h"
#include "gateway/line.h"
#include "gateway/modbus_server.h"
#include "gateway/poller.h"

namespace vurev::gateway {

// Makes the line for one configured serial line; nothing, with the reason in
// *error, when its port cannot be opened.
using LineFactory =
    std::function<std::unique_ptr<Line>(const LineConfig& line, std::string* error)>;

class Gateway {
 public:
  explicit Gateway(Config config);
  ~Gateway();  // Stop()
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  enum class StartResult { Started, BadConfig, LineFailed, ListenFailed };

  // Opens every line, has the driver define every gate, listens, and starts
  // the pollers.  A gate the driver refuses is a BadConfig, with the line of
  // the file in *error.
  StartResult Start(const LineFactory& factory, ConfigError* error);

  std::uint16_t Port() const { return server_->Port(); }

  // Serves until stopFd becomes readable; writes the status to `status`
  // every `every` when both are set.
  void Serve(int stopFd, std::chrono::milliseconds every = {}, std::FILE* status = nullptr);

  // Stops the pollers after their transfers in flight, and closes each
  // line.  Idempotent.
  void Stop();

  // The status report: per line its cycle against its floor, failed reads,
  // queued writes, and each entry's age.
  std::string StatusText() const;

  const Config& Settings() const { return config_; }
  const ModbusServer& Server() const { return *server_; }
  Poller& LinePoller(std::size_t line) { return *pollers_[line]; }

 private:
  Config config_;
  std::vector<std::unique_ptr<Poller>> pollers_;
  std::unique_ptr<ModbusServer> server_;
  bool started_ = false;
};

}  // namespace vurev::gateway

#endif  // VUREV_GATEWAY_GATEWAY_H

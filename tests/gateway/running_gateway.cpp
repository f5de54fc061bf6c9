/*
 * Runs a gateway on a background thread for tests and talks to it through libmodbus. The
 * constructor parses the configuration, starts the gateway and then serves on a thread until
 * Shutdown writes to an eventfd that Serve watches. Shutdown then joins the thread and stops the
 * gateway.
 */
#include "gateway/running_gateway.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vurev::test {

RunningGateway::RunningGateway(const std::string& configText, const gateway::LineFactory& factory) {
  gateway::ConfigError error;
  auto config = gateway::ParseConfig(configText, &error);
  if (!config) {
    throw std::runtime_error("bad test configuration, line " + std::to_string(error.line) + ": " +
                             error.message);
  }
  gateway_ = std::make_unique<gateway::Gateway>(*config);
  if (gateway_->Start(factory, &error) != gateway::Gateway::StartResult::Started) {
    throw std::runtime_error("the gateway did not start: " + error.message);
  }
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  serving_ = std::thread([this] { gateway_->Serve(stopFd_); });
}

RunningGateway::~RunningGateway() {
  Shutdown();
  close(stopFd_);
}

void RunningGateway::Shutdown() {
  if (serving_.joinable()) {
    const std::uint64_t one = 1;
    // Writing 1 to the eventfd wakes Serve, and join waits for it to return; a second call skips
    // the write and the join.
    [[maybe_unused]] const ssize_t put = write(stopFd_, &one, sizeof one);
    serving_.join();
  }
  gateway_->Stop();
}

ModbusClient::ModbusClient(std::uint16_t port, int unit) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
  modbus_set_slave(ctx_, unit);
  // Generous: a write of several values takes several transfers.
  modbus_set_response_timeout(ctx_, 10, 0);
  connected_ = modbus_connect(ctx_) == 0;
}

ModbusClient::~ModbusClient() {
  modbus_close(ctx_);
  modbus_free(ctx_);
}

int ExceptionCode() {
  // libmodbus reports a Modbus exception as errno MODBUS_ENOBASE plus the code, so MODBUS_ENOBASE
  // + 0x0B gives 0x0B.
  return errno > MODBUS_ENOBASE && errno < EMBXGTAR + 1 ? errno - MODBUS_ENOBASE : 0;
}

bool Eventually(const std::function<bool()>& attempt, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (attempt()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last attempt is made after the deadline.
  return attempt();
}

}  // namespace vurev::test

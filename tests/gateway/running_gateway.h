// A gateway serving on loopback inside the test process, on a port the
// system picks, with its lines from fake PLCs; and a libmodbus client for
// it.  Every wait is bounded.
#ifndef VUREV_TESTS_GATEWAY_RUNNING_GATEWAY_H
#define VUREV_TESTS_GATEWAY_RUNNING_GATEWAY_H

#include <modbus/modbus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway/gateway.h"

namespace vurev::test {

class RunningGateway {
 public:
  // Parses the configuration (which should listen on port 0), starts the
  // gateway with lines from the factory and serves on a thread.
  RunningGateway(const std::string& configText, const gateway::LineFactory& factory);
  ~RunningGateway();  // Shutdown()
  RunningGateway(const RunningGateway&) = delete;
  RunningGateway& operator=(const RunningGateway&) = delete;

  std::uint16_t Port() const { return gateway_->Port(); }
  gateway::Gateway& Get() { return *gateway_; }
  // Stops serving, then the pollers.  Idempotent.
  void Shutdown();

 private:
  std::unique_ptr<gateway::Gateway> gateway_;
  int stopFd_ = -1;
  std::thread serving_;
};

// A Modbus TCP client of the gateway, connected on construction.
class ModbusClient {
 public:
  explicit ModbusClient(std::uint16_t port, int unit = 1);
  ~ModbusClient();
  ModbusClient(const ModbusClient&) = delete;
  ModbusClient& operator=(const ModbusClient&) = delete;
  modbus_t* operator*() const { return ctx_; }
  bool Connected() const { return connected_; }

 private:
  modbus_t* ctx_;
  bool connected_ = false;
};

// The exception code of the last failed libmodbus call (errno), or 0 for
// another failure.
int ExceptionCode();

// Calls attempt until it returns true or the bound passes.
bool Eventually(const std::function<bool()>& attempt,
                std::chrono::milliseconds bound = std::chrono::seconds(10));

}  // namespace vurev::test

#endif  // VUREV_TESTS_GATEWAY_RUNNING_GATEWAY_H

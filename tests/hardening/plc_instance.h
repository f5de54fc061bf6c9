// One driver instance talking to its own simulated PLC over a real
// pseudo-terminal: the simulator makes a short symlink to its pty, ColdStart
// opens it by that name, and every call goes through QenMain under a
// watchdog, with its duration kept.
#ifndef VUREV_TESTS_HARDENING_PLC_INSTANCE_H
#define VUREV_TESTS_HARDENING_PLC_INSTANCE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/shutdown.h"
#include "hardening/guarded.h"
#include "hardening/watchdog.h"
#include "sim/simulator.h"
#include "vurev/qen.h"

namespace vurev::test {

class PlcInstance {
 public:
  // A call that has not returned after this long is taken for a hang.
  static constexpr std::chrono::milliseconds HangBound{30000};

  PlcInstance(std::uint32_t number, std::int32_t readTimeout, sim::Options options = {})
      : number_(number), readTimeout_(readTimeout), sim_(WithLink(std::move(options))) {}
  ~PlcInstance() {
    // Lets go of the port, so that the next test's instance finds the
    // process's port table as it was.
    if (block_->portHandle != 0 && !ShutdownFlag()) Call(QenCloseCom, nullptr);
  }
  PlcInstance(const PlcInstance&) = delete;
  PlcInstance& operator=(const PlcInstance&) = delete;

  // Starts the simulator and cold-starts the instance on its port.
  ::testing::AssertionResult Start() {
    if (!sim_.Start()) return ::testing::AssertionFailure() << "simulator: " << sim_.LastError();
    const std::string path = sim_.DevicePath();
    ColdStartParams params{};
    if (path.size() >= sizeof params.portName) {
      return ::testing::AssertionFailure() << "port name too long: " << path;
    }
    std::memcpy(params.portName, path.c_str(), path.size() + 1);
    params.openPort = 1;
    params.readTimeout = readTimeout_;
    params.portSettings = PortSettings{9600, 8, 0, 0};
    if (Call(QenColdStart, &params) != QenDone || block_->portHandle == 0) {
      return ::testing::AssertionFailure() << "ColdStart did not open " << path;
    }
    return ::testing::AssertionSuccess();
  }

  std::int32_t Call(std::int32_t code, void* params) {
    DriverRequest request{block_.get(), code, number_, 0, params};
    const auto started = std::chrono::steady_clock::now();
    std::int32_t result;
    {
      Watchdog watchdog(HangBound, "QenMain code " + std::to_string(code) + " of instance " +
                                       std::to_string(number_));
      result = QenMain(&request);
    }
    lastDuration_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    return result;
  }

  // Defines a gate through the address parser (code 3 or 4).
  GateAddress Define(const char* text, std::int32_t code, std::int32_t formatCode,
                     std::int32_t elementCount) {
    GateDefinition definition{};
    definition.addressText = text;
    definition.formatCode = formatCode;
    definition.elementCount = elementCount;
    EXPECT_EQ(Call(code, &definition), QenDone) << "gate " << text;
    return definition.address;
  }

  InstanceBlock& Block() { return *block_; }
  bool BlockGuardsIntact() const { return block_.GuardsIntact(); }
  sim::Simulator& Sim() { return sim_; }
  std::chrono::milliseconds LastDuration() const { return lastDuration_; }
  std::chrono::milliseconds ReadTimeout() const {
    return std::chrono::milliseconds(readTimeout_ * 10);
  }

 private:
  static sim::Options WithLink(sim::Options options) {
    options.autoLink = true;
    return options;
  }

  std::uint32_t number_;
  std::int32_t readTimeout_;
  sim::Simulator sim_;
  Guarded<InstanceBlock> block_{0};
  std::chrono::milliseconds lastDuration_{0};
};

}  // namespace vurev::test

#endif  // VUREV_TESTS_HARDENING_PLC_INSTANCE_H

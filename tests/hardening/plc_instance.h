// One driver instance talking to its own simulated PLC over a real
// pseudo-terminal: the simulator makes a short symlink to its pty, ColdStart
// opens it by that name, and every call goes through the host library's
// instance (the linked QenMain) under a watchdog.
#ifndef VUREV_TESTS_HARDENING_PLC_INSTANCE_H
#define VUREV_TESTS_HARDENING_PLC_INSTANCE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/shutdown.h"
#include "hardening/watchdog.h"
#include "host/instance.h"
#include "sim/simulator.h"
#include "vurev/qen.h"

namespace vurev::test {

class PlcInstance {
 public:
  // A call that has not returned after this long is taken for a hang.
  static constexpr std::chrono::milliseconds HangBound{30000};

  PlcInstance(std::uint32_t number, std::int32_t readTimeout, sim::Options options = {})
      : instance_(&QenMain, number),
        readTimeout_(readTimeout),
        sim_(WithLink(std::move(options))) {}
  ~PlcInstance() {
    // Lets go of the port, so that the next test's instance finds the
    // process's port table as it was.
    if (instance_.PortOpen() && !ShutdownFlag()) Call(QenCloseCom, nullptr);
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
    if (Call(QenColdStart, &params) != QenDone || !instance_.PortOpen()) {
      return ::testing::AssertionFailure() << "ColdStart did not open " << path;
    }
    return ::testing::AssertionSuccess();
  }

  std::int32_t Call(std::int32_t code, void* params) {
    const Watchdog watchdog(HangBound, "QenMain code " + std::to_string(code) + " of instance " +
                                           std::to_string(instance_.Number()));
    return instance_.Call(code, params);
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

  InstanceBlock& Block() { return instance_.Block(); }
  bool BlockGuardsIntact() const { return instance_.BlockGuardsIntact(); }
  host::Instance& Host() { return instance_; }
  sim::Simulator& Sim() { return sim_; }
  std::chrono::milliseconds LastDuration() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(instance_.LastCallDuration());
  }
  std::chrono::milliseconds ReadTimeout() const {
    return std::chrono::milliseconds(readTimeout_ * 10);
  }

 private:
  static sim::Options WithLink(sim::Options options) {
    options.autoLink = true;
    return options;
  }

  host::Instance instance_;
  std::int32_t readTimeout_;
  sim::Simulator sim_;
};

}  // namespace vurev::test

#endif  // VUREV_TESTS_HARDENING_PLC_INSTANCE_H

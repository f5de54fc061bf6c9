// A simulated PLC on a real pseudo-terminal, the driver linked into the test
// and driven through QenMain by a host instance, and the fault wrapper in
// front of the POSIX layer: every platform call of the driver can be counted
// and failed.
#ifndef VUREV_TESTS_PLATFORM_FAULTY_LINE_H
#define VUREV_TESTS_PLATFORM_FAULTY_LINE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/instance.h"
#include "platform/fault_ops.h"
#include "sim/simulator.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vurev/qen.h"

namespace vurev::test {

class FaultyLineTest : public ::testing::Test {
 protected:
  // The reply time-out of the instance, in 10 ms units: short, since the
  // simulator answers at once, yet long enough for a loaded machine.
  static constexpr std::int32_t ReadTimeoutUnits = 20;

  void SetUp() override;
  void TearDown() override;

  // Cold-starts an instance on a port name; its result.
  static std::int32_t ColdStart(host::Instance& instance, const std::string& port);

  ScopedTempDir dir_;
  platform::FaultOps faults_{platform::NativeOps()};
  LogCapture log_;
  sim::Simulator plc_{WithLink()};
  host::Instance host_{&QenMain};

 private:
  static sim::Options WithLink();
};

// The longest a transfer may take when every byte that comes at all comes
// at once: three attempts of up to two exchanges, each with Send's waits, a
// discard of what is left on the line and a few read time-outs, and ample
// room for a loaded machine.  Only a hang goes beyond it.
std::chrono::milliseconds TransferBound(std::int32_t readTimeoutUnits);

}  // namespace vurev::test

#endif  // VUREV_TESTS_PLATFORM_FAULTY_LINE_H

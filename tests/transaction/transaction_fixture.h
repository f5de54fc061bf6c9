// Shared pieces of the transaction tests: one gate with its instance block
// and host value buffer, and a PLC played on the scripted serial port.
#ifndef VUREV_TESTS_TRANSACTION_FIXTURE_H
#define VUREV_TESTS_TRANSACTION_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_serial.h"
#include "support/log_capture.h"
#include "support/words.h"
#include "transaction/check_answer.h"
#include "vurev/qen.h"

namespace vurev::test {

// Row of the operand class table with this name.
std::int32_t ClassIndexOf(std::string_view name);

// A gate as the host holds it: the parser's GateAddress for class, group and
// number (with the instance's MAXYY), a transfer record pointing at a value
// buffer, and the instance block of the call.
class Gate {
 public:
  static constexpr std::size_t ValueWords = 256;
  static constexpr std::uint16_t Untouched = 0xAAAA;

  Gate(std::string_view className, std::uint32_t group = 0, std::uint32_t number = 0,
       std::int32_t elementCount = 1, std::uint16_t maxyy = 16);
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  InstanceBlock& Instance() { return *instance_; }
  GateTransfer& Transfer() { return transfer_; }
  DriverRequest& Request() { return request_; }
  const std::string& Address() const { return address_; }

  // Runs SingleRead, BlockRead, SingleWrite or BlockWrite by function code.
  std::int32_t Run(std::int32_t functionCode);

  // The host's value buffer, viewed as 16-bit words.
  std::uint16_t Word(std::size_t i) const { return words_[i]; }
  std::int32_t Slot32(std::size_t i = 0) const;
  void SetWord(std::size_t i, std::uint16_t value) { words_[i] = value; }
  void SetSlot32(std::int32_t value, std::size_t i = 0);
  // True when no word from first on has changed since construction.
  bool UntouchedFrom(std::size_t first) const;

  // Puts text (with its NUL) at the start of the reply buffer.
  void SetReply(std::string_view text);

  // The routines below the transfers, called with this gate's values as the
  // transfer of the last function code set hands them over.
  std::int32_t BuildRead(char* buffer) const;
  std::int32_t BuildWrite(char* buffer) const;
  std::int32_t BuildValue(char* buffer) const;
  CheckResult Check(std::int32_t expectedLength, std::int32_t receivedLength);
  std::int32_t Store();

 private:
  std::unique_ptr<InstanceBlock> instance_;
  GateTransfer transfer_{};
  DriverRequest request_{};
  std::string address_;
  alignas(4) std::uint16_t words_[ValueWords];
};

// What the played PLC does with one line the driver writes.
struct PlcStep {
  bool accept;         // false: the line is not taken (the send fails)
  std::string answer;  // bytes queued for the driver after the line
};
inline PlcStep Answer(std::string bytes) { return {true, std::move(bytes)}; }
inline PlcStep Refuse() { return {false, {}}; }
// The echo of a request line: its bytes and LF.
inline std::string Echo(std::string_view line) { return std::string(line) + "\n"; }

// Plays the PLC on the fake port: every line written takes the next step.
// Lines beyond the script are taken and left unanswered.
class ScriptedPlc {
 public:
  ScriptedPlc(platform::FakeSerial& fake, std::vector<PlcStep> steps);
  std::size_t Remaining() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The texts of the captured messages; a transfer's messages are all at
// level 64, and any other level fails the test.
std::vector<std::string> DetailTexts(const LogCapture& log);

// A transfer that is refused before anything is sent: the gate, how the
// test spoils it, and the refusal's message.
struct RefusalCase {
  const char* what;
  const char* className;
  std::uint32_t group;
  std::uint32_t number;
  std::function<void(Gate&)> change;
  const char* message;
};
std::string RefusalCaseName(const ::testing::TestParamInfo<RefusalCase>& param);

// A transfer on the scripted port, with its messages captured.
class TransferTest : public ::testing::Test {
 protected:
  // Gives the gate's instance an open port of the fake.
  void Connect(Gate& gate);

  platform::FakeSerial fake_;
  LogCapture log_;
};

}  // namespace vurev::test

#endif  // VUREV_TESTS_TRANSACTION_FIXTURE_H

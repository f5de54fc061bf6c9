/*
 * Sets up the host side of one driver call for the transaction tests, and a PLC played on the fake
 * serial port. A Gate derives the gate address from class, group and number. It fills an instance
 * block, a transfer record and a value buffer preset to Untouched, then passes them to the four
 * transfer routines or to the building, checking and storing routines beneath them. Run must come
 * first, because Check and Store read the function code it stores. ScriptedPlc shares one step
 * queue with the port's responder and sets the write limit before each line.
 */
#include "transaction_fixture.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "address/operand_class.h"
#include "boundary/log.h"
#include "transaction/request.h"
#include "transaction/store_data.h"
#include "transaction/transfer.h"

namespace vurev::test {

// Searches the table by exact name; an unknown name throws, so a misspelt class stops the test
// when the gate is built.
std::int32_t ClassIndexOf(std::string_view name) {
  for (std::int32_t i = 0; i < OperandClassCount; ++i) {
    if (name == OperandClassTable[i].name) return i;
  }
  throw std::invalid_argument("no operand class " + std::string(name));
}

Gate::Gate(std::string_view className, std::uint32_t group, std::uint32_t number,
           std::int32_t elementCount, std::uint16_t maxyy)
    : instance_(std::make_unique<InstanceBlock>()) {
  // Zeroing the whole block leaves every field not set below at zero, the reply buffer included.
  std::memset(instance_.get(), 0, sizeof *instance_);
  instance_->MAXYY = maxyy;
  instance_->portHandle = 0;

  const std::int32_t classIndex = ClassIndexOf(className);
  const OperandClass& operandClass = OperandClassTable[classIndex];
  const char family = operandClass.name[0];
  // Only the K, W and B families carry group and number; any other class keeps its bare name and
  // linear address 0.
  const bool numbered = family == 'K' || family == 'W' || family == 'B';
  address_ = std::string(className);
  if (numbered) {
    char digits[16];
    // Group takes three digits and number two: WKW with group 1 and number 5 reads "WKW00105".
    std::snprintf(digits, sizeof digits, "%03u%02u", group, number);
    address_ += digits;
  }

  transfer_.addressText = address_.c_str();
  transfer_.address.reserved = 0;
  transfer_.address.classIndex = classIndex;
  // Group 1, number 5 with MAXYY 16 gives 1 * 16 + 5 = 21; the product is unsigned until the cast.
  transfer_.address.linearAddress =
      numbered ? static_cast<std::int32_t>(group * maxyy + number) : 0;
  transfer_.address.specialDigital = -1;
  transfer_.address.bitWidth = operandClass.bitWidth;
  transfer_.elementCount = elementCount;
  transfer_.values = words_;
  // With every word preset, UntouchedFrom and Slot32 show which words the routine under test
  // wrote.
  for (auto& word : words_) word = Untouched;

  request_.instance = instance_.get();
  request_.instanceNumber = 1;
  request_.params = &transfer_;
}

// Stored before dispatch because Check and Store later read it to tell reads from writes.
std::int32_t Gate::Run(std::int32_t functionCode) {
  request_.functionCode = functionCode;
  switch (functionCode) {
    case QenSingleRead:
      return ToQen(SingleRead(&request_));
    case QenBlockRead:
      return ToQen(BlockRead(&request_));
    case QenSingleWrite:
      return ToQen(SingleWrite(&request_));
    case QenBlockWrite:
      return ToQen(BlockWrite(&request_));
    default:
      throw std::invalid_argument("not a transfer code");
  }
}

std::int32_t Gate::BuildRead(char* buffer) const {
  return BuildReadRequest(transfer_.address, transfer_.elementCount, instance_->MAXYY, buffer);
}

std::int32_t Gate::BuildWrite(char* buffer) const {
  return BuildWriteRequest(transfer_.address, transfer_.values, instance_->MAXYY, buffer);
}

std::int32_t Gate::BuildValue(char* buffer) const {
  return BuildValueLine(transfer_.address, transfer_.values, buffer);
}

CheckResult Gate::Check(std::int32_t expectedLength, std::int32_t receivedLength) {
  const bool read = request_.functionCode == QenSingleRead || request_.functionCode == QenBlockRead;
  return CheckAnswer(instance_->portHandle, instance_->replyBuffer, transfer_.address,
                     transfer_.elementCount, read, expectedLength, receivedLength);
}

// Only SingleRead counts as a single read; after BlockRead the flag is false.
std::int32_t Gate::Store() {
  return ToQen(StoreData(transfer_.address, transfer_.elementCount,
                         request_.functionCode == QenSingleRead, instance_->replyBuffer,
                         transfer_.values));
}

// Slot i spans words 2i and 2i+1; memcpy reads the pair without aliasing the word array.
std::int32_t Gate::Slot32(std::size_t i) const {
  std::int32_t value;
  std::memcpy(&value, &words_[2 * i], sizeof value);
  return value;
}

void Gate::SetSlot32(std::int32_t value, std::size_t i) {
  std::memcpy(&words_[2 * i], &value, sizeof value);
}

bool Gate::UntouchedFrom(std::size_t first) const {
  for (std::size_t i = first; i < ValueWords; ++i) {
    if (words_[i] != Untouched) return false;
  }
  return true;
}

// A byte must be left for the NUL, so the text must be shorter than the buffer.
void Gate::SetReply(std::string_view text) {
  if (text.size() >= sizeof instance_->replyBuffer) throw std::length_error("reply too long");
  std::memcpy(instance_->replyBuffer, text.data(), text.size());
  instance_->replyBuffer[text.size()] = '\0';
}

// Held through shared_ptr, so the responder lambda keeps the queue alive for as long as the fake
// keeps the lambda.
struct ScriptedPlc::State {
  std::deque<PlcStep> steps;

  // The next line is taken in full or not at all.
  void Prepare(platform::FakeSerial& fake) const {
    // A refusing front step sets the limit to 0, so the whole next line is refused; an empty
    // script leaves writes unlimited.
    fake.SetWriteLimit(!steps.empty() && !steps.front().accept ? 0 : UINT32_MAX);
  }
};

ScriptedPlc::ScriptedPlc(platform::FakeSerial& fake, std::vector<PlcStep> steps)
    : state_(std::make_shared<State>()) {
  state_->steps.assign(steps.begin(), steps.end());
  state_->Prepare(fake);
  auto state = state_;
  fake.SetResponder([state](platform::FakeSerial& f, std::string_view) {
    if (!state->steps.empty()) {
      const PlcStep step = state->steps.front();
      state->steps.pop_front();
      if (step.accept) f.QueueInput(step.answer);
    }
    // Sets the limit for the line after this one.
    state->Prepare(f);
  });
}

std::size_t ScriptedPlc::Remaining() const { return state_->steps.size(); }

// EXPECT_EQ does not stop the loop, so a text at another level still lands in the result.
std::vector<std::string> DetailTexts(const LogCapture& log) {
  std::vector<std::string> texts;
  for (const auto& entry : log.Entries()) {
    EXPECT_EQ(entry.level, LogDetail) << entry.text;
    texts.push_back(entry.text);
  }
  return texts;
}

std::string RefusalCaseName(const ::testing::TestParamInfo<RefusalCase>& param) {
  return param.param.what;
}

// Reuses the handle the fake handed out last; only when there is none does it open COM1 through
// the fake's table.
void TransferTest::Connect(Gate& gate) {
  platform::Handle handle = fake_.LastHandle();
  if (handle == 0) {
    EXPECT_TRUE(fake_.Table().open("COM1", &handle));
  }
  gate.Instance().portHandle = handle;
}

}  // namespace vurev::test

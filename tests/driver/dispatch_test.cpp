// QenMain's dispatch: function codes, the shutdown flag, null pointers.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/shutdown.h"
#include "support/log_capture.h"
#include "vurev/qen.h"

namespace vurev {
namespace {

// Each test gets a block filled with the byte 0xA5 and a request pointing at it, so any byte the
// driver writes into the block shows up in BlockUntouched. The shutdown flag is cleared before and
// after each test because, once set, it makes later calls answer QenDone, as the last test shows.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetShutdownFlag(false);
    std::memset(&block_, 0xA5, sizeof block_);
    request_.instance = &block_;
  }
  void TearDown() override { SetShutdownFlag(false); }

  // Rebuilds the same fill in a fresh block and compares every byte; a write that happens to store
  // 0xA5 would go unseen.
  bool BlockUntouched() const {
    InstanceBlock expected;
    std::memset(&expected, 0xA5, sizeof expected);
    return std::memcmp(&expected, &block_, sizeof block_) == 0;
  }

  InstanceBlock block_;
  // Value-initialised, so params stays null and the code is 0 until a test sets them.
  DriverRequest request_{};
  test::LogCapture log_;
};

TEST_F(DispatchTest, CodesOutsideTheTableOrInEmptySlotsAnswerTwoAndDoNothing) {
  // Covers zero, negative values, the int32_t minimum, values past the end and 8, 9 and 16 among
  // the table's codes; each must answer QenCommFailure.
  for (std::int32_t code : {0, 17, -1, 8, 9, 16, 1000, INT32_MIN}) {
    request_.functionCode = code;
    EXPECT_EQ(QenMain(&request_), QenCommFailure) << "code " << code;
  }
  EXPECT_EQ(log_.Count(), 0u);
  EXPECT_TRUE(BlockUntouched());
}

TEST_F(DispatchTest, ANullRequestIsRefused) { EXPECT_EQ(QenMain(nullptr), QenRefused); }

TEST_F(DispatchTest, OperationsThatNeedARecordRefuseANullOne) {
  // Every code here reads a parameter record. Codes that take none, such as QenWarmStart and
  // QenEndQen, are left out. QenGetQenInfo is included, although the next test shows it needs no
  // instance.
  for (std::int32_t code :
       {QenColdStart, QenSingleAddressParser, QenBlockAddressParser, QenSingleRead, QenBlockRead,
        QenSingleWrite, QenBlockWrite, QenGetQenInfo, QenChangeQenParams}) {
    request_.functionCode = code;
    request_.params = nullptr;
    EXPECT_EQ(QenMain(&request_), QenRefused) << "code " << code;
  }
  EXPECT_TRUE(BlockUntouched());
}

TEST_F(DispatchTest, OperationsThatNeedAnInstanceRefuseANullOne) {
  ColdStartParams coldStart{};
  PortChangeParams change{};
  GateDefinition definition{};
  definition.addressText = "WKW00105";
  GateTransfer transfer{};
  std::int32_t values[4] = {};
  transfer.values = values;
  transfer.addressText = "WKW00105";
  const struct {
    std::int32_t code;
    void* params;
  } cases[] = {{QenColdStart, &coldStart},
               {QenWarmStart, nullptr},
               {QenSingleAddressParser, &definition},
               {QenBlockAddressParser, &definition},
               {QenSingleRead, &transfer},
               {QenBlockRead, &transfer},
               {QenSingleWrite, &transfer},
               {QenBlockWrite, &transfer},
               {QenEndQen, nullptr},
               {QenCloseCom, nullptr},
               {QenReOpenCom, nullptr},
               {QenChangeQenParams, &change}};
  for (const auto& c : cases) {
    // The instance is null while the code and record are valid, so only the missing instance can
    // cause the refusal.
    DriverRequest request{nullptr, c.code, 1, 0, c.params};
    EXPECT_EQ(QenMain(&request), QenRefused) << "code " << c.code;
  }
  EXPECT_FALSE(ShutdownFlag());
}

TEST_F(DispatchTest, AfterEndQenEveryCallAnswersZeroAndLogsNothing) {
  // With a zero handle there is no port to close, so EndQen answers QenDone and sets the shutdown
  // flag.
  block_.portHandle = 0;
  request_.functionCode = QenEndQen;
  ASSERT_EQ(QenMain(&request_), QenDone);
  EXPECT_TRUE(log_.Contains(64, "VUREV> EndQen() exited, 0"));
  log_.Clear();

  DriverInfo info{};
  ColdStartParams coldStart{};
  std::memcpy(coldStart.portName, "NULLDEV", 8);
  coldStart.openPort = 1;
  const struct {
    std::int32_t code;
    void* params;
  } cases[] = {{QenEndQen, nullptr},       {QenCloseCom, nullptr}, {QenGetQenInfo, &info},
               {QenColdStart, &coldStart}, {17, nullptr},          {QenColdStart, nullptr}};
  for (const auto& c : cases) {
    DriverRequest request{&block_, c.code, 1, 0x7777, c.params};
    // Once the driver has been ended, even an unknown code, a null record or a fresh ColdStart
    // answers QenDone.
    EXPECT_EQ(QenMain(&request), QenDone) << "code " << c.code;
  }
  // The shutdown answer comes before the null-request refusal.
  EXPECT_EQ(QenMain(nullptr), QenDone);
  EXPECT_EQ(log_.Count(), 0u) << test::Describe(log_.Entries());
  EXPECT_EQ(info.instanceSize, 0u) << "GetQenInfo must not run after EndQen";
}

}  // namespace
}  // namespace vurev

// The host library against the driver: what it reads from the instance
// block, how it sizes the block, loading the built library, and messages
// that reach the instance whose call logged them, with instances on
// threads of their own.
#include "host/instance.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/shutdown.h"
#include "host/driver_library.h"
#include "host/log_router.h"
#include "support/temp_dir.h"

namespace vurev::host {
namespace {

class HostInstance : public ::testing::Test {
 protected:
  void SetUp() override { SetShutdownFlag(false); }
  void TearDown() override { SetShutdownFlag(false); }

  test::ScopedTempDir dir_;
};

TEST_F(HostInstance, MaxyyComesFromTheBlockAsTheInitialisationFileSetIt) {
  const struct {
    const char* file;  // nullptr: no initialisation file
    std::uint16_t maxyy;
  } cases[] = {
      {nullptr, 16},
      {"MAXYY = 10\n", 10},
      {"MAXYY = 70000\n", 4464},  // the low 16 bits
      {"MAXYY = 0\n", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "no file");
    if (c.file != nullptr) {
      dir_.Write("VUREV01.INT", c.file);
    } else {
      dir_.Remove("VUREV01.INT");
    }
    Instance instance(&QenMain, 1, 0xEE);
    EXPECT_EQ(instance.ColdStartWithoutPort(), QenDone);
    EXPECT_EQ(instance.Maxyy(), c.maxyy);
    EXPECT_FALSE(instance.PortOpen());
  }
}

TEST_F(HostInstance, APortThatDidNotOpenShowsInTheBlockThoughColdStartAnswersZero) {
  Instance instance(&QenMain, 1, 0xEE);
  Line line;
  line.port = "/dev/nonesuch";
  EXPECT_EQ(instance.ColdStart(line), QenDone);
  EXPECT_FALSE(instance.PortOpen());
  EXPECT_EQ(instance.Block().portHandle, 0u);
}

// A driver that reports a larger block than this build's and writes its
// last byte on every other call.  Within a guard of a block of this build's
// size, so that a block too small shows.
constexpr std::uint32_t LargeBlock = sizeof(InstanceBlock) + 32;
std::int32_t QEN_CALL LargeBlockDriver(DriverRequest* request) {
  if (request->functionCode == QenGetQenInfo) {
    static_cast<DriverInfo*>(request->params)->instanceSize = LargeBlock;
    return QenDone;
  }
  reinterpret_cast<unsigned char*>(request->instance)[LargeBlock - 1] = 0x42;
  return QenDone;
}

TEST_F(HostInstance, TheBlockHasTheSizeTheDriverReports) {
  Instance instance(&LargeBlockDriver);
  DriverInfo info{};
  ASSERT_EQ(instance.GetQenInfo(&info), QenDone);
  ASSERT_EQ(instance.WarmStart(), QenDone);
  EXPECT_TRUE(instance.BlockGuardsIntact());
}

TEST_F(HostInstance, LoadsTheBuiltDriverAndNamesWhatFailsToLoad) {
  std::string error;
  const auto driver = DriverLibrary::Load(std::string(VUREV_BUILD_DIR) + "/libvurev.so", &error);
  ASSERT_NE(driver, nullptr) << error;
  Instance instance(driver->Entry());
  DriverInfo info{};
  ASSERT_EQ(instance.GetQenInfo(&info), QenDone);
  EXPECT_EQ(info.instanceSize, sizeof(InstanceBlock));
  EXPECT_STREQ(info.deviceName, "ABB Procontic CS 31");

  const struct {
    std::string path;
    std::string error;
  } failures[] = {
      {"/nonexistent/libvurev.so", "cannot load the driver /nonexistent/libvurev.so: "},
      {std::string(VUREV_BUILD_DIR) + "/libzuntak.so",
       "the library " + std::string(VUREV_BUILD_DIR) + "/libzuntak.so does not export QenMain"},
  };
  for (const auto& f : failures) {
    std::string why;
    EXPECT_EQ(DriverLibrary::Load(f.path, &why), nullptr) << f.path;
    EXPECT_EQ(why.substr(0, f.error.size()), f.error);
  }
}

// Instances on threads of their own, logging at the same time: each one
// receives exactly the messages of its own calls.
TEST_F(HostInstance, EachInstanceReceivesTheMessagesOfItsOwnCallsOnly) {
  constexpr int Threads = 4;
  constexpr int Calls = 500;
  const LogRouter router;
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < Threads; ++i) {
    instances.push_back(std::make_unique<Instance>(&QenMain, static_cast<std::uint32_t>(i + 1)));
  }
  // The threads call in step, so that their calls overlap.
  std::barrier step(Threads);
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i) {
    threads.emplace_back([&instance = *instances[static_cast<std::size_t>(i)], &step, i] {
      // An unknown class: refused with a message that names the address.
      Gate gate;
      gate.text = "QQQ0000" + std::to_string(i);
      for (int call = 0; call < Calls; ++call) {
        step.arrive_and_wait();
        instance.Define(gate);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int i = 0; i < Threads; ++i) {
    SCOPED_TRACE("instance " + std::to_string(i + 1));
    const std::vector<LogMessage> messages = instances[static_cast<std::size_t>(i)]->TakeMessages();
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(Calls));
    const std::string own = "QQQ0000" + std::to_string(i);
    for (const LogMessage& message : messages) {
      ASSERT_NE(message.text.find(own), std::string::npos) << message.text;
    }
  }
}

TEST_F(HostInstance, RoutersNestAndTheLastOneHandsBackToTheRuntime) {
  Instance instance(&QenMain);
  Gate gate;
  gate.text = "QQQ00001";  // refused with one message
  {
    const LogRouter outer;
    {
      const LogRouter inner;
      instance.Define(gate);
    }
    instance.Define(gate);  // still routed after the inner router ended
    EXPECT_EQ(instance.TakeMessages().size(), 2u);
  }
  // Without a router the runtime's own handler has the message.
  ::testing::internal::CaptureStderr();
  instance.Define(gate);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(instance.TakeMessages().empty());
  EXPECT_NE(shown.find("QQQ00001"), std::string::npos) << shown;
}

}  // namespace
}  // namespace vurev::host

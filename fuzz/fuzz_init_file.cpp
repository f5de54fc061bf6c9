// The initialisation file: the input becomes VUREV01.INT in a private
// temporary directory, and ColdStart for instance 1 reads it (no port).
//
// Checked on every call: result 0; MAXYY is never 0 and agrees with the last
// value that the log reports (or 16 after the default message); the port
// fields and buffers of the block stay as they were (no port is handled),
// portHandle and the terminator byte are 0; the guard bytes around the block
// stay intact; every message has the driver's form; the file is closed again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/instance.h"
#include "vurev/qen.h"

namespace {

std::string directory;
std::string fileName;

void RemoveDirectory() {
  if (directory.empty()) return;
  std::remove(fileName.c_str());
  rmdir(directory.c_str());
}

// The driver looks for the file in the current directory: each run moves
// there and back, so that libFuzzer's own paths stay as given.
class InDirectory {
 public:
  InDirectory() : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (previous_ < 0 || chdir(directory.c_str()) != 0)
      vurev::fuzz::Fail("cannot enter", directory);
  }
  ~InDirectory() {
    if (fchdir(previous_) != 0) vurev::fuzz::Fail("cannot return from", directory);
    close(previous_);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  int previous_;
};

// The lowest free descriptor: it grows when a run leaves a file open.
int LowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0) close(fd);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The file is rewritten for every input: in memory (/dev/shm) when the
  // system has it, since freeing disk blocks that often is slow.
  const char* base = std::getenv("TMPDIR");
  std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
  if (access("/dev/shm", W_OK) == 0) folder = "/dev/shm";
  std::string pattern = folder + "/vurev-fuzz-init-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz_init_file: temporary directory");
    std::abort();
  }
  directory = pattern;
  fileName = directory + "/VUREV01.INT";
  std::atexit(RemoveDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vurev::host::LogRouter router;

  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    vurev::fuzz::Fail("cannot write VUREV01.INT");
  }

  vurev::host::Instance host(&QenMain, 1, 0x5A);
  const InstanceBlock* instance = &host.Block();
  const InstanceBlock before = *instance;
  ColdStartParams params{};
  std::memcpy(params.portName, "COM1", 5);
  params.openPort = 0;
  params.readTimeout = 10;
  params.portSettings = {9600, 8, 0, 0};

  const int freeDescriptor = LowestFreeDescriptor();
  std::int32_t result;
  {
    InDirectory here;
    result = host.ColdStart(params);
  }
  const vurev::fuzz::Messages& messages = host.Messages();
  const auto context = [&] { return vurev::fuzz::Describe(messages); };

  VUREV_FUZZ_CHECK(result == QenDone, "ColdStart did not answer 0", context());
  VUREV_FUZZ_CHECK(host.BlockGuardsIntact(), "guard bytes around the block damaged", context());
  VUREV_FUZZ_CHECK(instance->MAXYY != 0, "MAXYY left at 0", context());
  VUREV_FUZZ_CHECK(
      instance->portHandle == 0 && instance->replyTerminator == 0 && instance->readTimeout == 10,
      "time-out, handle or terminator not set", context());
  VUREV_FUZZ_CHECK(std::memcmp(instance->portName, before.portName, sizeof before.portName) == 0 &&
                       std::memcmp(&instance->portSettings, &before.portSettings,
                                   sizeof before.portSettings) == 0 &&
                       instance->lineControl == before.lineControl,
                   "port fields changed without a port", context());
  VUREV_FUZZ_CHECK(
      std::memcmp(instance->requestBuffer, before.requestBuffer, sizeof before.requestBuffer) ==
              0 &&
          std::memcmp(instance->replyBuffer, before.replyBuffer, sizeof before.replyBuffer) == 0,
      "buffers changed by ColdStart", context());
  vurev::fuzz::CheckForm(messages);
  VUREV_FUZZ_CHECK(
      !messages.empty() && messages.back().text == "VUREV> ColdStart() installation OK!",
      "ColdStart does not end with its installation message", context());

  // MAXYY is what the log says it is: the low 16 bits of the last value read,
  // or 16 after the default message.
  unsigned expected = 0;
  for (const auto& m : messages) {
    unsigned value = 0;
    if (std::sscanf(m.text.c_str(), "VUREV> ReadInitFile() MAXYY = %u", &value) == 1) {
      expected = value & 0xFFFFu;
    } else if (m.text == "VUREV> ReadInitFile() default MAXYY = 16 used") {
      VUREV_FUZZ_CHECK(expected == 0, "default used although a value was read", context());
      expected = 16;
    } else if (m.text.rfind("VUREV> ReadIntFile() illegal line ", 0) == 0) {
      VUREV_FUZZ_CHECK(m.level == 32 && m.text.find(" in 'VUREV01.INT'") != std::string::npos,
                       "illegal line message", context());
    }
  }
  VUREV_FUZZ_CHECK(instance->MAXYY == expected, "MAXYY differs from what the log reports",
                   context() + "\n  MAXYY " + std::to_string(instance->MAXYY));
  VUREV_FUZZ_CHECK(LowestFreeDescriptor() == freeDescriptor, "the initialisation file stayed open",
                   context());
  return 0;
}

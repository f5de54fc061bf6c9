// A driver instance on a simulated PLC, driven through QenMain.
#include "bench/station.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bench/alloc_hook.h"

namespace vurev::bench {

namespace {

constexpr double FixedWaitMsPerLine = 100.0;     // 20 + 15 + 15 + 30 + 20 ms in every Send
constexpr double RtsLeadMs = 20.0;               // of those, the wait before the write
constexpr std::int32_t ReplyTimeoutUnits = 100;  // 1 s per byte, in 10 ms units
constexpr std::uint16_t Maxyy = 16;

// What getrusage reports for the calling thread: user + system time, and
// the times it blocked (voluntary context switches: one per wake-up).
struct ThreadUsage {
  double cpuMs;
  long wakeups;
};

ThreadUsage ThreadRusage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return {ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_nvcsw};
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Where a gate address points in the PLC: area, group, number.
struct Operand {
  sim::Area area = sim::Area::KW;
  unsigned group = 0;
  unsigned number = 0;
  bool valid = false;
};

Operand OperandOf(const char* address) {
  Operand operand;
  const bool bit = address[0] == 'B' || address[0] == 'b';
  const std::size_t nameLength = bit ? 2 : 3;
  const auto area = sim::AreaFromName(std::string_view(address, nameLength));
  unsigned group = 0;
  unsigned number = 0;
  if (!area || std::sscanf(address + nameLength, "%3u%2u", &group, &number) != 2) return operand;
  operand.area = *area;
  operand.group = group;
  operand.number = number;
  operand.valid = true;
  return operand;
}

// The operand `offset` elements after `first`, blocks running on into the
// next group after the last number.
Operand Step(Operand first, unsigned offset) {
  const unsigned linear = first.group * Maxyy + first.number + offset;
  first.group = linear / Maxyy;
  first.number = linear % Maxyy;
  return first;
}

}  // namespace

Station::Station(std::uint32_t baud) : baud_(baud) {
  sim::Options options;
  options.baud = baud;
  options.maxyy = Maxyy;
  options.autoLink = true;
  sim_ = std::make_unique<sim::Simulator>(options);
}

Station::~Station() {
  if (instance_ != nullptr && instance_->PortOpen()) instance_->CloseCom();
  sim_->Stop();
}

bool Station::Start(std::uint32_t instanceNumber) {
  if (!sim_->Start()) {
    error_ = "simulator: " + sim_->LastError();
    return false;
  }
  host::Line line;
  line.port = sim_->DevicePath();
  if (line.port.size() >= QEN_PORT_NAME_SIZE) {
    error_ = "device path too long for a port name: " + line.port;
    return false;
  }
  line.settings = PortSettings{static_cast<std::uint16_t>(baud_ != 0 ? baud_ : 9600), 8, 0, 0};
  line.readTimeout = ReplyTimeoutUnits;
  instance_ = std::make_unique<host::Instance>(&QenMain, instanceNumber);
  if (instance_->ColdStart(line) != QenDone || !instance_->PortOpen()) {
    error_ = "ColdStart did not open " + line.port;
    return false;
  }

  // Operand memory that the rows read: distinct values, so that a value in
  // the wrong place shows.
  for (unsigned group = 0; group < 10; ++group) {
    for (unsigned number = 0; number < Maxyy; ++number) {
      const int i = static_cast<int>(group * Maxyy + number);
      sim_->Set(sim::Area::KW, group, number, (i % 2 ? -1 : 1) * (i * 131 + 7));
      sim_->Set(sim::Area::MD, group, number, (i % 2 ? -1 : 1) * (i * 17'000'003 + 12345));
      sim_->Set(sim::Area::KD, group, number, (i % 2 ? -1 : 1) * (i * 9'000'001 + 3));
      sim_->Set(sim::Area::E, group, number, (i * 7 / 3) % 2);
    }
  }
  return true;
}

bool Station::Define(const GateSetup& gate) {
  gate_ = gate;
  hostGate_ = host::Gate{};
  hostGate_.text = gate.address;
  hostGate_.formatCode = gate.formatCode;
  hostGate_.elementCount = gate.count;
  hostGate_.block = gate.block;
  if (instance_->Define(hostGate_) != QenDone) {
    error_ = std::string("gate refused: ") + gate.address;
    return false;
  }
  std::memset(values_, 0, sizeof values_);
  if (gate.write) {
    // The value a write sends: the whole slot for 32-bit gates, the second
    // 16-bit word otherwise.
    if (hostGate_.address.bitWidth == 32) {
      const std::int32_t value = -700'001;
      std::memcpy(values_, &value, sizeof value);
    } else {
      const std::int16_t value = -1234;
      std::memcpy(values_ + 2, &value, sizeof value);
    }
  }
  return true;
}

TransferSample Station::Transfer() {
  const std::uint64_t repliesBefore = sim_->Stats().replies;
  TransferSample sample;
  const ThreadUsage usageBefore = ThreadRusage();
  const double clockBefore = ThreadCpuMs();
  const Clock::time_point start = Clock::now();
  StartCountingAllocations();
  sample.result =
      gate_.write ? instance_->Write(hostGate_, values_) : instance_->Read(hostGate_, values_);
  sample.allocations = StopCountingAllocations();
  const Clock::time_point end = Clock::now();
  sample.cpuClockMs = ThreadCpuMs() - clockBefore;
  const ThreadUsage usageAfter = ThreadRusage();
  sample.cpuMs = usageAfter.cpuMs - usageBefore.cpuMs;
  sample.wakeups = usageAfter.wakeups - usageBefore.wakeups;

  // The simulator books an answer just after it put the last character on
  // the line, so the driver may have read that character before the booking
  // is visible: give it a moment.
  sim::Statistics stats = sim_->Stats();
  for (int wait = 0; wait < 200 && stats.replies == repliesBefore; ++wait) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    stats = sim_->Stats();
  }
  sample.wallMs = MsBetween(start, end);
  sample.answered = stats.replies == repliesBefore + 1;
  sample.floorMs = FixedWaitMsPerLine * gate_.lines;
  if (sample.answered) {
    sample.replyEndMs = MsBetween(start, stats.lastReplyEnd);
    if (gate_.lines == 1) {
      sample.floorMs = std::max(sample.floorMs, sample.replyEndMs);
    } else {
      // A K transfer is two lines in a row: the second can only be sent once
      // the first part of the answer is in, and each line costs its fixed
      // waits or, if longer, the lead before its write and its answer's time
      // on the wire.
      const double first = std::max(FixedWaitMsPerLine, MsBetween(start, stats.lastPartEnd));
      const double second =
          std::max(FixedWaitMsPerLine, RtsLeadMs + MsBetween(stats.lastLineIn, stats.lastReplyEnd));
      sample.floorMs = first + second;
    }
  }
  return sample;
}

bool Station::ValuesMatch() const {
  const Operand first = OperandOf(gate_.address);
  const std::int32_t width = hostGate_.address.bitWidth;
  if (std::strncmp(gate_.address, "PSR", 3) == 0) {
    std::uint16_t code = 0;
    std::memcpy(&code, values_ + 2, sizeof code);
    return code == 1;  // the simulator runs
  }
  if (!first.valid) return false;

  if (gate_.write) {
    std::int32_t sent = 0;
    if (width == 32) {
      std::memcpy(&sent, values_, sizeof sent);
    } else {
      std::int16_t word = 0;
      std::memcpy(&word, values_ + 2, sizeof word);
      sent = word;
    }
    return sim_->Get(first.area, first.group, first.number) == sent;
  }

  for (std::int32_t i = 0; i < gate_.count; ++i) {
    const Operand at = Step(first, static_cast<unsigned>(i));
    const std::int32_t expected = sim_->Get(at.area, at.group, at.number);
    std::int32_t got = 0;
    if (!gate_.block) {
      if (width == 32) {
        std::memcpy(&got, values_, sizeof got);
      } else {
        std::int16_t word = 0;
        std::memcpy(&word, values_ + 2, sizeof word);
        got = width == 1 ? static_cast<std::uint16_t>(word) : word;
      }
    } else if (width == 32) {
      std::memcpy(&got, values_ + 4 * i, sizeof got);
    } else if (width == 16) {
      std::int16_t word = 0;
      std::memcpy(&word, values_ + 2 * i, sizeof word);
      got = word;
    } else {
      std::uint16_t word = 0;
      std::memcpy(&word, values_ + 2 * (i / 8), sizeof word);
      got = (word >> (i % 8)) & 1;
    }
    if (got != expected) return false;
  }
  return true;
}

}  // namespace vurev::bench

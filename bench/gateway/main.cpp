// vurev_gateway_bench: the gateway's figures, each against its goal.
//
//   - Modbus read latency from the cache, p50 and p99, with 1, 16 and 32
//     clients at once, and the requests per second they get through
//     (goal: p99 under 1 ms at 32 clients);
//   - a line's poll cycle against the sum of its entries' floors, with the
//     simulated PLC paced at 9600 baud (goal: at most 1.05 times the floor);
//   - heap allocations on the server thread per cached read (goal: none).
//
// The gateway runs in this process as vurev gateway runs it: the driver
// library loaded through the host library, a poller thread per line, the
// server on a thread of its own; the PLC is the simulator on a pty.
#include <modbus/modbus.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/alloc_hook.h"
#include "gateway/driver_line.h"
#include "gateway/floor.h"
#include "gateway/gateway.h"
#include "host/driver_library.h"
#include "host/log_router.h"
#include "sim/simulator.h"

namespace {

using namespace vurev;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "vurev_gateway_bench: %s\n", text.c_str());
  std::exit(1);
}

// The gateway serving one simulated PLC, on a thread that the allocation
// counter watches.
class Station {
 public:
  Station(host::QenEntry entry, std::uint32_t baud, const std::string& map) {
    sim::Options options;
    options.autoLink = true;
    options.baud = baud;
    plc_ = std::make_unique<sim::Simulator>(options);
    if (!plc_->Start()) Fail("cannot start the simulator: " + plc_->LastError());
    for (unsigned number = 0; number < 16; ++number) {
      plc_->Set(sim::Area::MW, 0, number, static_cast<std::int32_t>(number * 100));
    }
    const std::string config = "[listen]\nport = 0\n[[line]]\nport = \"" + plc_->DevicePath() +
                               "\"\nbaud = " + std::to_string(baud == 0 ? 9600 : baud) + "\n" + map;
    gateway::ConfigError error;
    auto parsed = gateway::ParseConfig(config, &error);
    if (!parsed) Fail("bad configuration: " + error.message);
    line_ = parsed->lines[0];
    gateway_ = std::make_unique<gateway::Gateway>(*parsed);
    const auto started = gateway_->Start(
        [&](const gateway::LineConfig& line, std::string* reason) {
          return gateway::DriverLine::Open(entry, line, "", false, reason);
        },
        &error);
    if (started != gateway::Gateway::StartResult::Started) Fail(error.message);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    serving_ = std::thread([this] {
      bench::WatchThisThread();
      gateway_->Serve(stopFd_);
    });
  }

  ~Station() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = write(stopFd_, &one, sizeof one);
    serving_.join();
    gateway_->Stop();
    close(stopFd_);
    plc_->Stop();
  }

  std::uint16_t Port() const { return gateway_->Port(); }
  gateway::Gateway& Get() { return *gateway_; }
  const gateway::LineConfig& Line() const { return line_; }

 private:
  std::unique_ptr<sim::Simulator> plc_;
  gateway::LineConfig line_;
  std::unique_ptr<gateway::Gateway> gateway_;
  int stopFd_ = -1;
  std::thread serving_;
};

modbus_t* Connect(std::uint16_t port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_set_slave(ctx, 1);
  modbus_set_response_timeout(ctx, 5, 0);
  if (modbus_connect(ctx) != 0) Fail("cannot connect to the gateway");
  return ctx;
}

void WaitFresh(std::uint16_t port, gateway::Gateway& gateway) {
  modbus_t* ctx = Connect(port);
  std::uint16_t words[8];
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (modbus_read_registers(ctx, 0, 8, words) != 8) {
    if (Clock::now() > deadline) {
      Fail(std::string("the gateway never had fresh values (") + modbus_strerror(errno) + "):\n" +
           gateway.StatusText());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  modbus_close(ctx);
  modbus_free(ctx);
}

struct LatencyRow {
  int clients;
  double perSecond;
  double p50us;
  double p99us;
  std::uint64_t failures;
};

// `clients` clients read 8 holding registers again and again for the time.
LatencyRow MeasureLatency(std::uint16_t port, int clients, std::chrono::milliseconds time) {
  std::vector<std::vector<std::int64_t>> latencies(static_cast<std::size_t>(clients));
  std::atomic<std::uint64_t> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      modbus_t* ctx = Connect(port);
      auto& mine = latencies[static_cast<std::size_t>(c)];
      mine.reserve(200000);
      std::uint16_t words[8];
      while (!go.load()) std::this_thread::yield();
      const auto end = Clock::now() + time;
      for (auto now = Clock::now(); now < end;) {
        const int got = modbus_read_registers(ctx, 0, 8, words);
        const auto after = Clock::now();
        if (got != 8) {
          if (failures.fetch_add(1) == 0) {
            std::fprintf(stderr, "first failure: %s\n", modbus_strerror(errno));
          }
        }
        mine.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(after - now).count());
        now = after;
      }
      modbus_close(ctx);
      modbus_free(ctx);
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();
  std::vector<std::int64_t> all;
  for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  LatencyRow row{clients, 0, 0, 0, failures.load()};
  if (all.empty()) return row;
  row.perSecond = static_cast<double>(all.size()) * 1000.0 / static_cast<double>(time.count());
  row.p50us = static_cast<double>(all[all.size() / 2]) / 1000.0;
  row.p99us = static_cast<double>(all[all.size() * 99 / 100]) / 1000.0;
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  const auto seconds = std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) * 1000 : 2000);
  std::string error;
  const auto driver = host::DriverLibrary::Load(host::DefaultDriverPath(), &error);
  if (!driver) Fail(error);
  const host::LogRouter router;

  {
    // Reads from the cache: an unpaced PLC keeps the values fresh.
    Station station(driver->Entry(), 0,
                    "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\n"
                    "gate = \"WMW00000:16\"\ninterval = 0.2\n");
    WaitFresh(station.Port(), station.Get());
    std::printf("Modbus reads from the cache: 8 holding registers a request, %.0f s per row\n",
                static_cast<double>(seconds.count()) / 1000.0);
    std::printf("%8s %14s %10s %10s %9s  %s\n", "clients", "requests/s", "p50 us", "p99 us",
                "failed", "goal");
    for (const int clients : {1, 16, 32}) {
      const LatencyRow row = MeasureLatency(station.Port(), clients, seconds);
      std::printf("%8d %14.0f %10.1f %10.1f %9llu  %s\n", row.clients, row.perSecond, row.p50us,
                  row.p99us, static_cast<unsigned long long>(row.failures),
                  clients == 32
                      ? (row.p99us < 1000.0 ? "p99 < 1000 us: met" : "p99 < 1000 us: MISSED")
                      : "");
    }

    // Heap allocations on the server thread while it answers cached reads.
    modbus_t* ctx = Connect(station.Port());
    std::uint16_t words[8];
    constexpr int Reads = 5000;
    modbus_read_registers(ctx, 0, 8, words);
    bench::StartCountingWatched();
    int answered = 0;
    for (int i = 0; i < Reads; ++i) answered += modbus_read_registers(ctx, 0, 8, words) == 8;
    const std::uint64_t allocations = bench::StopCountingWatched();
    modbus_close(ctx);
    modbus_free(ctx);
    std::printf(
        "\nHeap allocations on the server thread: %llu in %d cached reads (%d answered), "
        "%.3f per read  (goal 0: %s)\n",
        static_cast<unsigned long long>(allocations), Reads, answered,
        static_cast<double>(allocations) / Reads, allocations == 0 ? "met" : "MISSED");
  }

  {
    // A line that polls as fast as it can: three entries, every interval 0,
    // the PLC paced at 9600 baud.
    Station station(driver->Entry(), 9600,
                    "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\n"
                    "gate = \"WMW00000:32\"\ninterval = 0\n"
                    "[[line.map]]\ntable = \"discrete_inputs\"\nstart = 0\n"
                    "gate = \"BE00000:16\"\ninterval = 0\n"
                    "[[line.map]]\ntable = \"holding_registers\"\nstart = 100\n"
                    "gate = \"WMD00010:8\"\ninterval = 0\n");
    gateway::Poller& poller = station.Get().LinePoller(0);
    auto readsOfFirst = [&] { return poller.Status(Clock::now()).entries[0].reads; };
    // One cycle to settle, then a whole number of cycles measured.
    while (readsOfFirst() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::uint64_t firstReads = readsOfFirst();
    const auto start = Clock::now();
    constexpr std::uint64_t Cycles = 6;
    while (readsOfFirst() < firstReads + Cycles) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double cycleMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / Cycles;
    const double floorMs =
        std::chrono::duration<double, std::milli>(gateway::CycleFloor(station.Line())).count();
    const double ratio = cycleMs / floorMs;
    std::printf(
        "\nPoll cycle of WMW00000:32, BE00000:16 and WMD00010:8 at 9600 baud, over %llu "
        "cycles:\n  cycle %.1f ms, sum of floors %.1f ms, ratio %.3f  (goal <= 1.05: %s)\n",
        static_cast<unsigned long long>(Cycles), cycleMs, floorMs, ratio,
        ratio <= 1.05 ? "met" : "MISSED");
  }
  return 0;
}

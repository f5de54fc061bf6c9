// Clients that break the rules, on raw sockets: each is answered or dropped
// alone, and the gateway goes on serving a well-behaved client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gateway/fake_line.h"
#include "gateway/running_gateway.h"

namespace vurev::test {
namespace {

constexpr const char* Map = R"(
[listen]
port = 0
max_connections = 4
idle_timeout = 2

[[line]]
[[line.map]]
table = "holding_registers"
start = 0
gate = "WMW00000:4"
interval = 0.05
)";

// A TCP connection to the gateway on loopback.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  void Send(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // What arrives within the bound; stops at the peer's close.  `closed`
  // tells whether the gateway closed the connection.
  std::vector<std::uint8_t> Receive(std::size_t want, bool* closed,
                                    std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    std::vector<std::uint8_t> bytes;
    *closed = false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (bytes.size() < want && std::chrono::steady_clock::now() < deadline) {
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 50) != 1) continue;
      std::array<std::uint8_t, 512> chunk{};
      const ssize_t got = recv(fd_, chunk.data(), chunk.size(), 0);
      if (got <= 0) {
        *closed = true;
        break;
      }
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return bytes;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A read of holding registers 0 and 1 of unit 1, transaction 7.
const std::vector<std::uint8_t> GoodRead{0, 7, 0, 0, 0, 6, 1, 3, 0, 0, 0, 2};

class GatewayRawSocket : public testing::Test {
 protected:
  void SetUp() override {
    plc_.Set("WMW00000", {10, 20, 30, 40});
    gateway_ = std::make_unique<RunningGateway>(
        Map, [this](const gateway::LineConfig&, std::string*) { return plc_.MakeLine(); });
    ASSERT_TRUE(Served());
  }

  // A well-behaved client gets its answer.
  bool Served() {
    ModbusClient client(gateway_->Port());
    std::array<std::uint16_t, 2> words{};
    return Eventually([&] { return modbus_read_registers(*client, 0, 2, words.data()) == 2; },
                      std::chrono::seconds(5)) &&
           words == std::array<std::uint16_t, 2>{10, 20};
  }

  FakePlc plc_;
  std::unique_ptr<RunningGateway> gateway_;
};

struct BrokenFrame {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool answered;  // with an exception; otherwise the connection is dropped
  std::uint8_t code;
};

class GatewayBrokenFrames : public GatewayRawSocket,
                            public testing::WithParamInterface<BrokenFrame> {};

TEST_P(GatewayBrokenFrames, AreAnsweredOrDroppedAloneAndTheOthersServed) {
  const BrokenFrame& frame = GetParam();
  RawClient client(gateway_->Port());
  ASSERT_TRUE(client.Connected());
  client.Send(frame.bytes);
  bool closed = false;
  const std::vector<std::uint8_t> reply = client.Receive(9, &closed);
  if (frame.answered) {
    // The MBAP header of the request, the function with its high bit, the code.
    ASSERT_EQ(reply.size(), 9u);
    EXPECT_EQ(reply[7], frame.bytes[7] | 0x80);
    EXPECT_EQ(reply[8], frame.code);
    // The connection stays usable.
    client.Send(GoodRead);
    const std::vector<std::uint8_t> good = client.Receive(13, &closed);
    EXPECT_EQ(good, (std::vector<std::uint8_t>{0, 7, 0, 0, 0, 7, 1, 3, 4, 0, 10, 0, 20}));
  } else {
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(closed);
  }
  EXPECT_TRUE(Served());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayBrokenFrames,
    testing::Values(
        BrokenFrame{"TruncatedHeader", {0, 1, 0, 0, 0}, false, 0},
        BrokenFrame{"WrongProtocolId", {0, 1, 0, 1, 0, 6, 1, 3, 0, 0, 0, 2}, false, 0},
        BrokenFrame{"LengthOver260", {0, 1, 0, 0, 0x01, 0x2C, 1, 3, 0, 0, 0, 2}, false, 0},
        BrokenFrame{"LengthShorterThanTheRequest", {0, 1, 0, 0, 0, 3, 1, 3, 0, 0, 0, 2}, false, 0},
        BrokenFrame{"UnknownFunctionCode", {0, 1, 0, 0, 0, 4, 1, 0x41, 0xAA, 0xBB}, true, 0x01},
        BrokenFrame{"ExceptionFunctionCode", {0, 1, 0, 0, 0, 2, 1, 0x83}, false, 0},
        BrokenFrame{"ZeroRegisters", {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 0}, true, 0x03},
        BrokenFrame{"MoreThan125Registers", {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 126}, true, 0x03},
        BrokenFrame{
            "ByteCountThatDisagrees", {0, 1, 0, 0, 0, 9, 1, 16, 0, 0, 0, 2, 2, 0, 1}, true, 0x03},
        BrokenFrame{"ByteCountPastTheLength",
                    {0, 1, 0, 0, 0, 11, 1, 16, 0, 0, 0, 2, 3, 0, 1, 0, 2},
                    false,
                    0}),
    [](const testing::TestParamInfo<BrokenFrame>& param) { return std::string(param.param.name); });

TEST_F(GatewayRawSocket, AClientThatSaysNothingHoldsUpNoOneAndIsDroppedWhenIdle) {
  RawClient silent(gateway_->Port());
  ASSERT_TRUE(silent.Connected());
  EXPECT_TRUE(Served());
  // The configured idle time-out is 2 s.
  bool closed = false;
  EXPECT_TRUE(silent.Receive(1, &closed, std::chrono::seconds(10)).empty());
  EXPECT_TRUE(closed);
}

TEST_F(GatewayRawSocket, AClientThatLeavesMidRequestIsDroppedAlone) {
  {
    RawClient leaving(gateway_->Port());
    ASSERT_TRUE(leaving.Connected());
    leaving.Send({0, 1, 0, 0, 0, 6, 1, 3});
  }
  EXPECT_TRUE(Served());
  // And one that stops inside a request, still connected.
  RawClient stuck(gateway_->Port());
  stuck.Send({0, 1, 0, 0, 0, 6, 1, 3, 0});
  bool closed = false;
  EXPECT_TRUE(stuck.Receive(1, &closed).empty());
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Served());
}

TEST_F(GatewayRawSocket, ConnectionsOverTheLimitAreRefused) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<RawClient>(gateway_->Port()));
    ASSERT_TRUE(clients.back()->Connected());
    // Each one is served, so the gateway has taken it in.
    clients.back()->Send(GoodRead);
    bool closed = false;
    EXPECT_EQ(clients.back()->Receive(13, &closed).size(), 13u);
  }
  // The fifth connects (the system accepts for the gateway) and is closed
  // at once, without an answer.
  RawClient fifth(gateway_->Port());
  fifth.Send(GoodRead);
  bool closed = false;
  EXPECT_TRUE(fifth.Receive(13, &closed).empty());
  EXPECT_TRUE(closed);
  // When one leaves, there is room again.
  clients.pop_back();
  EXPECT_TRUE(Served());
  EXPECT_GE(gateway_->Get().Server().Counters().refused, 1u);
}

}  // namespace
}  // namespace vurev::test

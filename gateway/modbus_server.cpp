// Serving Modbus TCP clients from the caches, with libmodbus.
#include "gateway/modbus_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vurev::gateway {

namespace {

// The function code follows the header at query[7], and the unit id is its last byte, query[6].
constexpr int HeaderLength = 7;  // the MBAP header: transaction, protocol, length, unit
constexpr int MaxAduLength = MODBUS_TCP_MAX_ADU_LENGTH;

// How long the rest of a request may take once its first byte is in.  A
// client that stops inside a request holds up the others this long at most.
constexpr std::uint32_t ByteTimeoutUs = 250000;

// Reads a big-endian 16-bit field, the Modbus byte order: bytes 0x01 0x02 give 258.
std::uint32_t Word(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 8 | bytes[1];
}

bool IsWordTable(Table table) {
  return table == Table::HoldingRegisters || table == Table::InputRegisters;
}

// Reads and throws away `count` bytes that the client has sent or sends
// within the byte time-out.  False when they do not come.
bool Discard(int fd, int count) {
  // The sink holds one ADU, so each recv takes at most that much. Each wait is ByteTimeoutUs/1000
  // = 250 ms. A peer that closes (recv 0) or errs fails the discard.
  std::uint8_t sink[MaxAduLength];
  while (count > 0) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(ByteTimeoutUs / 1000)) != 1) return false;
    const ssize_t got = recv(fd, sink, static_cast<std::size_t>(std::min(count, MaxAduLength)), 0);
    if (got <= 0) return false;
    count -= static_cast<int>(got);
  }
  return true;
}

}  // namespace

ModbusServer::ModbusServer(const Config& config, std::vector<Poller*> pollers)
    : config_(config), pollers_(std::move(pollers)), map_(config) {
  // Reserving to the connection limit keeps Accept's push_back from reallocating in normal use.
  // Completions are reserved so pushes under the lock seldom allocate.
  clients_.reserve(static_cast<std::size_t>(config.maxConnections));
  completions_.reserve(64);
  finishing_.reserve(64);
}

ModbusServer::~ModbusServer() {
  for (Client& client : clients_) {
    if (client.fd >= 0) close(client.fd);
  }
  if (listenFd_ >= 0) close(listenFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  if (ctx_ != nullptr) {
    // The shared context is detached from whatever client socket it last served before it is
    // freed, since those sockets were closed above.
    modbus_set_socket(ctx_, -1);
    modbus_free(ctx_);
  }
  if (mapping_ != nullptr) modbus_mapping_free(mapping_);
}

bool ModbusServer::Listen(std::string* error) {
  ctx_ = modbus_new_tcp(config_.address.c_str(), config_.port);
  // Each of the four tables has 0x10000 slots, so AnswerRead can stage values at any address from
  // 0 to 65535. The eventfd is non-blocking, so a poller thread's wake-up write never blocks it.
  mapping_ = modbus_mapping_new(0x10000, 0x10000, 0x10000, 0x10000);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ctx_ == nullptr || mapping_ == nullptr || wakeFd_ < 0) {
    *error = std::string("cannot set up the Modbus server: ") + std::strerror(errno);
    return false;
  }
  // The first byte of a request and every byte after it are each waited for at most 250 ms. A
  // stalled client therefore cannot hold the single serving thread for longer than that.
  modbus_set_byte_timeout(ctx_, 0, ByteTimeoutUs);
  modbus_set_indication_timeout(ctx_, 0, ByteTimeoutUs);
  listenFd_ = modbus_tcp_listen(ctx_, 64);
  if (listenFd_ < 0) {
    *error = "cannot listen on " + config_.address + ":" + std::to_string(config_.port) + ": " +
             modbus_strerror(errno);
    return false;
  }
  fcntl(listenFd_, F_SETFD, FD_CLOEXEC);
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  // Asks the socket for its bound port, so a configured port of 0 reports the port the system
  // chose.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.sin_port);
  return true;
}

ServerCounters ModbusServer::Counters() const {
  // The counters are copied under the lock that their updates take.
  std::lock_guard guard(completionLock_);
  return counters_;
}

void ModbusServer::Serve(int stopFd, std::chrono::milliseconds every,
                         const std::function<void()>& tick) {
  // The poll set is rebuilt on every pass. Slots 0 to 2 are stop, wake and listen, and clients
  // follow. A client waiting on a write is left out, so its next request stays in the socket until
  // the write is answered. owners keeps client ids rather than indices because erase_if moves
  // clients.
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> owners;  // the client of each pollfd after the first three
  fds.reserve(clients_.capacity() + 3);
  owners.reserve(clients_.capacity());
  Clock::time_point nextTick = Clock::now() + every;
  for (;;) {
    fds.clear();
    owners.clear();
    fds.push_back({stopFd, POLLIN, 0});
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (const Client& client : clients_) {
      if (client.waiting) continue;
      fds.push_back({client.fd, POLLIN, 0});
      owners.push_back(client.id);
    }
    const Clock::time_point now = Clock::now();
    // The wait is at most one second. With a tick it is rounded up to the next tick, so 0.4 ms
    // left waits 1 ms rather than spinning at 0.
    auto wait = std::chrono::milliseconds(1000);
    if (every.count() > 0) {
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                std::max(nextTick - now, Clock::duration::zero())));
    }
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    // An interrupted poll just loops again. Any other poll error, or any event on stopFd, ends
    // serving.
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      std::uint64_t count = 0;
      // One read resets the eventfd counter however many completions were signalled. The list is
      // swapped out under the lock and finished outside it, because Finish reaches Exception,
      // which takes the same lock.
      [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
      {
        std::lock_guard guard(completionLock_);
        finishing_.swap(completions_);
      }
      for (const Completion& completion : finishing_) Finish(completion);
      finishing_.clear();
    }
    for (std::size_t i = 3; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      for (Client& client : clients_) {
        // Clients are found by id. The fd check skips one already dropped earlier in this pass.
        if (client.id == owners[i - 3] && client.fd >= 0) Receive(client);
      }
    }
    // Departures before arrivals: a client that just left makes room.
    std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
    if (fds[2].revents != 0) Accept();
    const Clock::time_point after = Clock::now();
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      // Idle clients are dropped only when idleTimeout is positive. A client waiting on the PLC is
      // exempt, because its silence is expected.
      if (clients_[i].fd >= 0 && !clients_[i].waiting && config_.idleTimeout.count() > 0 &&
          after - clients_[i].lastHeard > config_.idleTimeout) {
        Drop(i);
      }
    }
    std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
    if (every.count() > 0 && after >= nextTick) {
      // The next tick counts from the end of this pass, so a late pass does not make ticks bunch
      // up.
      nextTick = after + every;
      if (tick) tick();
    }
  }
  // Stop listening first, then let the clients go.
  close(listenFd_);
  listenFd_ = -1;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    if (clients_[i].fd >= 0) Drop(i);
  }
  clients_.clear();
}

void ModbusServer::Accept() {
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::lock_guard guard(completionLock_);
  // A connection over the limit is accepted and closed at once, and counted as refused. The client
  // sees the close instead of waiting in the backlog.
  if (clients_.size() >= static_cast<std::size_t>(config_.maxConnections)) {
    ++counters_.refused;
    close(fd);
    return;
  }
  ++counters_.accepted;
  const int on = 1;
  // Disables Nagle so that short Modbus answers are sent at once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Client client;
  client.fd = fd;
  // Ids only increase and are never reused, so a completion for a dropped client cannot match a
  // newer one.
  client.id = nextId_++;
  client.lastHeard = Clock::now();
  clients_.push_back(client);
}

void ModbusServer::Drop(std::size_t index) {
  close(clients_[index].fd);
  clients_[index].fd = -1;
}

void ModbusServer::Receive(Client& client) {
  // One libmodbus context serves every client, so it is pointed at this client's socket before
  // each receive or reply.
  modbus_set_socket(ctx_, client.fd);
  const int length = modbus_receive(ctx_, client.query.data());
  client.lastHeard = Clock::now();
  // client must be an element of clients_ for this subtraction to give its index.
  const auto index = static_cast<std::size_t>(&client - clients_.data());
  if (length <= 0 || !Answer(client, length)) {
    // Closed, cut short, or a frame that breaks the header.
    if (length != 0) {
      std::lock_guard guard(completionLock_);
      ++counters_.dropped;
    }
    Drop(index);
  }
}

void ModbusServer::Exception(const std::uint8_t* query, int code) {
  {
    std::lock_guard guard(completionLock_);
    ++counters_.exceptions;
  }
  // The reply goes to whichever socket the context was last set to; Receive and Finish set it
  // first.
  modbus_reply_exception(ctx_, query, static_cast<unsigned>(code));
}

bool ModbusServer::Answer(Client& client, int length) {
  const std::uint8_t* query = client.query.data();
  // The frame needs the whole header plus a function byte, and protocol id 0.
  if (length < HeaderLength + 1 || Word(query + 2) != 0) return false;
  {
    std::lock_guard guard(completionLock_);
    ++counters_.requests;
  }
  // The MBAP length field counts the unit id and the PDU. A 12-byte read request therefore
  // declares 12 - 7 + 1 = 6.
  const int declared = static_cast<int>(Word(query + 4));  // unit id onwards
  const std::uint8_t function = query[HeaderLength];
  Table table = Table::HoldingRegisters;
  bool write = false;
  switch (function) {
    case MODBUS_FC_READ_COILS:
      table = Table::Coils;
      break;
    case MODBUS_FC_READ_DISCRETE_INPUTS:
      table = Table::DiscreteInputs;
      break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
      break;
    case MODBUS_FC_READ_INPUT_REGISTERS:
      table = Table::InputRegisters;
      break;
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
      table = Table::Coils;
      write = true;
      break;
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
      write = true;
      break;
    default: {
      // A function with the exception bit is an answer, not a request.
      if (function >= 0x80) return false;
      // libmodbus reads no further than the function code of a request it
      // cannot size; the header's length says how much is left.
      const int left = declared - (length - HeaderLength + 1);
      if (declared < 2 || declared > MaxAduLength - HeaderLength + 1 || left < 0) return false;
      Exception(query, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
      return Discard(client.fd, left);
    }
  }
  // For a known function libmodbus read the whole frame, so the declared length must match it
  // exactly.
  if (declared != length - HeaderLength + 1) return false;
  const auto line = map_.LineOfUnit(query[HeaderLength - 1]);
  if (!line) {
    Exception(query, MODBUS_EXCEPTION_GATEWAY_PATH);
    return true;
  }
  const std::uint32_t address = Word(query + HeaderLength + 1);
  std::uint32_t count = 1;
  if (!write) {
    // Reads are limited to libmodbus's register and bit maxima. The 32-bit sum cannot overflow:
    // address 65530 with count 10 gives 65540, which is over 0x10000 and is rejected.
    count = Word(query + HeaderLength + 3);
    const std::uint32_t limit =
        IsWordTable(table) ? MODBUS_MAX_READ_REGISTERS : MODBUS_MAX_READ_BITS;
    if (count < 1 || count > limit) {
      Exception(query, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      return true;
    }
    if (address + count > 0x10000) {
      Exception(query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
      return true;
    }
    return AnswerRead(*line, table, query, length);
  }
  if (function == MODBUS_FC_WRITE_SINGLE_COIL) {
    const std::uint32_t value = Word(query + HeaderLength + 3);
    if (value != 0xFF00 && value != 0) {
      Exception(query, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      return true;
    }
  } else if (function == MODBUS_FC_WRITE_MULTIPLE_COILS ||
             function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
    count = Word(query + HeaderLength + 3);
    // The byte count must match the quantity: 10 coils need (10 + 7) / 8 = 2 bytes, and 10
    // registers need 20 bytes.
    const std::uint32_t bytes = query[HeaderLength + 5];
    const bool coils = function == MODBUS_FC_WRITE_MULTIPLE_COILS;
    const std::uint32_t limit = coils ? MODBUS_MAX_WRITE_BITS : MODBUS_MAX_WRITE_REGISTERS;
    if (count < 1 || count > limit || bytes != (coils ? (count + 7) / 8 : 2 * count)) {
      Exception(query, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      return true;
    }
    if (address + count > 0x10000) {
      Exception(query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
      return true;
    }
  }
  // The length is kept so that Finish can answer this query later. The query buffer stays intact
  // because a waiting client is not polled.
  client.length = length;
  if (QueueWrite(client, *line, table, address, count, query)) client.waiting = true;
  return true;
}

bool ModbusServer::AnswerRead(std::size_t line, Table table, const std::uint8_t* query,
                              int length) {
  const std::uint32_t address = Word(query + HeaderLength + 1);
  const std::uint32_t count = Word(query + HeaderLength + 3);
  // Cover splits the range into per-entry chunks in chunks_, or gives nothing when some address is
  // unmapped.
  const auto chunks = map_.Cover(line, table, address, count, chunks_);
  if (!chunks) {
    Exception(query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    return true;
  }
  const Poller& poller = *pollers_[line];
  const Clock::time_point now = Clock::now();
  std::uint32_t to = address;
  for (std::size_t c = 0; c < *chunks; ++c) {
    const Chunk& chunk = chunks_[c];
    const MapEntry& entry = poller.Config().map[chunk.entry];
    const bool pairs = entry.width == Width::Word32;
    // A 32-bit entry spends two registers per value, so register offsets are halved into value
    // indices: offset 3 with count 4 covers values 1 to 3.
    const std::uint32_t first = pairs ? chunk.offset / 2 : chunk.offset;
    const std::uint32_t last =
        pairs ? (chunk.offset + chunk.count - 1) / 2 : chunk.offset + chunk.count - 1;
    // A failed or stale cache read turns the whole request into exception 0x0B.
    if (!poller.ReadCached(chunk.entry, first, last - first + 1, values_.data(), now)) {
      Exception(query, MODBUS_EXCEPTION_GATEWAY_TARGET);
      return true;
    }
    for (std::uint32_t k = 0; k < chunk.count; ++k, ++to) {
      const std::uint32_t place = chunk.offset + k;
      if (!IsWordTable(table)) {
        std::uint8_t* bits = table == Table::Coils ? mapping_->tab_bits : mapping_->tab_input_bits;
        bits[to] = values_[place - first] != 0 ? 1 : 0;
        continue;
      }
      std::uint16_t word;
      if (pairs) {
        const auto value = static_cast<std::uint32_t>(values_[place / 2 - first]);
        // The even register of a pair takes the high half under HighFirst and the low half
        // otherwise. For 0x12345678 under HighFirst, the even register gets 0x1234 and the odd one
        // 0x5678.
        const bool high = (place % 2 == 0) == (entry.order == WordOrder::HighFirst);
        word = static_cast<std::uint16_t>(high ? value >> 16 : value & 0xFFFF);
      } else {
        word = static_cast<std::uint16_t>(values_[place - first]);
      }
      std::uint16_t* registers = table == Table::HoldingRegisters ? mapping_->tab_registers
                                                                  : mapping_->tab_input_registers;
      registers[to] = word;
    }
  }
  // Values are staged in mapping_ at the requested addresses, and modbus_reply builds the answer
  // from them.
  modbus_reply(ctx_, query, length, mapping_);
  return true;
}

bool ModbusServer::QueueWrite(Client& client, std::size_t line, Table table, std::uint32_t address,
                              std::uint32_t count, const std::uint8_t* query) {
  const std::uint8_t function = query[HeaderLength];
  // Every chunk is checked before the job is queued. A chunk rejected after others were filled
  // discards the job, so none of the write reaches the PLC.
  const auto chunks = map_.Cover(line, table, address, count, chunks_);
  if (!chunks) {
    Exception(query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    return false;
  }
  const Poller& poller = *pollers_[line];
  // The value of the k-th address of the request.
  auto valueAt = [&](std::uint32_t k) -> std::uint32_t {
    switch (function) {
      case MODBUS_FC_WRITE_SINGLE_COIL:
        return Word(query + HeaderLength + 3) == 0xFF00 ? 1 : 0;
      case MODBUS_FC_WRITE_SINGLE_REGISTER:
        return Word(query + HeaderLength + 3);
      case MODBUS_FC_WRITE_MULTIPLE_COILS:
        // Coils are packed from the low bit of the first data byte, at query[13]: k = 10 is bit 2
        // of the second byte.
        return query[HeaderLength + 6 + k / 8] >> (k % 8) & 1;
      default:
        return Word(query + HeaderLength + 6 + 2 * k);
    }
  };
  WriteJob job;
  std::uint32_t k = 0;
  for (std::size_t c = 0; c < *chunks; ++c) {
    const Chunk& chunk = chunks_[c];
    const MapEntry& entry = poller.Config().map[chunk.entry];
    const bool pairs = entry.width == Width::Word32;
    if (!entry.writable || (pairs && (chunk.offset % 2 != 0 || chunk.count % 2 != 0))) {
      Exception(query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
      return false;
    }
    for (std::uint32_t i = 0; i < chunk.count; ++i, ++k) {
      if (!pairs) {
        const std::uint32_t value = valueAt(k);
        // A register is sign-extended through int16: 0xFFFF is written as -1. A coil is written as
        // 0 or 1.
        job.elements.push_back({chunk.entry, static_cast<std::int32_t>(chunk.offset + i),
                                entry.width == Width::Bit ? static_cast<std::int32_t>(value)
                                                          : static_cast<std::int16_t>(value)});
        continue;
      }
      const std::uint32_t first = valueAt(k);
      const std::uint32_t second = valueAt(k + 1);
      // Two registers form one value, so 0x1234 then 0x5678 give 0x12345678 under HighFirst. The
      // element index is the halved offset.
      const std::uint32_t value =
          entry.order == WordOrder::HighFirst ? first << 16 | second : second << 16 | first;
      job.elements.push_back({chunk.entry, static_cast<std::int32_t>((chunk.offset + i) / 2),
                              static_cast<std::int32_t>(value)});
      // A pair consumes two registers and two request values.
      ++i;
      ++k;
    }
  }
  const std::uint64_t id = client.id;
  // The callback runs on the poller's thread. It captures the client's id, not the client, because
  // the client may move or be gone. It records the result and signals the eventfd to wake poll.
  job.done = [this, id](bool confirmed) {
    {
      std::lock_guard guard(completionLock_);
      completions_.push_back({id, confirmed});
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = write(wakeFd_, &one, sizeof one);
  };
  pollers_[line]->Enqueue(std::move(job));
  return true;
}

void ModbusServer::Finish(const Completion& completion) {
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    Client& client = clients_[i];
    // A completion whose client was dropped matches nobody and is ignored.
    if (client.id != completion.client || client.fd < 0) continue;
    client.waiting = false;
    // Restarts the idle clock, so the wait on the PLC does not count as silence.
    client.lastHeard = Clock::now();
    modbus_set_socket(ctx_, client.fd);
    if (completion.confirmed) {
      modbus_reply(ctx_, client.query.data(), client.length, mapping_);
    } else {
      // A write the PLC refused or that failed on the line is answered with exception 0x04.
      Exception(client.query.data(), MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    }
  }
}

}  // namespace vurev::gateway

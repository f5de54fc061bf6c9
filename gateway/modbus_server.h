// The Modbus TCP side: libmodbus for the protocol, one thread serving every
// client with poll(2).  Reads are answered from the pollers' caches; writes
// are queued to the line of their unit, and the client's answer waits for
// the PLC's confirmation while the other clients go on being served.
//
// Exception codes: 0x01 an unknown function code; 0x02 an address outside
// the map, a write to an entry that clients may not write, or a write of
// half a 32-bit value; 0x03 a bad quantity, byte count or coil value; 0x04 a write the PLC refused
// or that failed on the line; 0x0A a unit id no line has; 0x0B values whose last read failed or
// that are too old.  A frame that breaks the MBAP header (protocol id, length) drops that client
// alone.
#ifndef VUREV_GATEWAY_MODBUS_SERVER_H
#define VUREV_GATEWAY_MODBUS_SERVER_H

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/address_map.h"
#include "gateway/config.h"
#include "gateway/poller.h"

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace vurev::gateway {

struct ServerCounters {
  std::uint64_t requests = 0;
  std::uint64_t exceptions = 0;
  std::uint64_t accepted = 0;
  std::uint64_t refused = 0;  // connections over the limit
  std::uint64_t dropped = 0;  // clients dropped for a broken frame or silence
};

class ModbusServer {
 public:
  ModbusServer(const Config& config, std::vector<Poller*> pollers);
  ~ModbusServer();
  ModbusServer(const ModbusServer&) = delete;
  ModbusServer& operator=(const ModbusServer&) = delete;

  // Binds and listens on the configured address and port.  False, with the
  // reason in *error, when it cannot.
  bool Listen(std::string* error);
  // The port listened on (the one the system chose when configured as 0).
  std::uint16_t Port() const { return port_; }

  // Serves until stopFd becomes readable, then stops listening, drops the
  // clients and returns.  `tick` runs every `every` (when set).
  void Serve(int stopFd, std::chrono::milliseconds every = {},
             const std::function<void()>& tick = {});

  ServerCounters Counters() const;

 private:
  struct Client {
    int fd = -1;
    std::uint64_t id = 0;
    Clock::time_point lastHeard{};
    bool waiting = false;  // a write is with the PLC
    std::array<std::uint8_t, 260> query{};
    int length = 0;
  };
  struct Completion {
    std::uint64_t client;
    bool confirmed;
  };

  void Accept();
  void Receive(Client& client);
  // Answers one complete request; false when the client must be dropped.
  bool Answer(Client& client, int length);
  void Exception(const std::uint8_t* query, int code);
  bool AnswerRead(std::size_t line, Table table, const std::uint8_t* query, int length);
  // Queues the write; false when it was answered at once (an exception).
  bool QueueWrite(Client& client, std::size_t line, Table table, std::uint32_t address,
                  std::uint32_t count, const std::uint8_t* query);
  void Finish(const Completion& completion);
  void Drop(std::size_t index);

  const Config& config_;
  std::vector<Poller*> pollers_;
  AddressMap map_;
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // the pollers' completions
  std::uint16_t port_ = 0;
  std::vector<Client> clients_;
  std::uint64_t nextId_ = 1;
  std::array<Chunk, 2000> chunks_{};
  std::array<std::int32_t, MaxValues> values_{};
  mutable std::mutex completionLock_;
  std::vector<Completion> completions_;
  std::vector<Completion> finishing_;
  ServerCounters counters_;
};

}  // namespace vurev::gateway

#endif  // VUREV_GATEWAY_MODBUS_SERVER_H

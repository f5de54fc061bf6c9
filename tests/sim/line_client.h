// The driver's end of the simulator's pseudo-terminal, with plain reads and
// writes: what the simulator puts on the line is checked byte for byte.
#ifndef VUREV_TESTS_SIM_LINE_CLIENT_H
#define VUREV_TESTS_SIM_LINE_CLIENT_H

#include <chrono>
#include <string>
#include <string_view>

namespace vurev::test {

class LineClient {
 public:
  // Opens the device in raw mode; Ok() tells whether that worked.
  explicit LineClient(const std::string& path);
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool Ok() const { return fd_ >= 0; }
  void Send(std::string_view bytes);
  // Reads until `count` bytes have come or `timeout` has passed.
  std::string Read(std::size_t count,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  // Reads until nothing has come for `quiet`.
  std::string ReadQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
  // True when the other side has gone (end of file or I/O error on read).
  bool HungUp(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

 private:
  int fd_ = -1;
};

}  // namespace vurev::test

#endif  // VUREV_TESTS_SIM_LINE_CLIENT_H

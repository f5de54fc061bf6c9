/*
 * Runs the test host's side of a driver instance. LoadedDriver opens the built library with dlopen
 * and looks up its QenMain entry. Host wraps each operation in a DriverRequest that points at its
 * own InstanceBlock and instance number, and passes it to whichever entry point it was given.
 * Define copies the parsed address into the caller's Gate, and Transfer later sends that address
 * back with the caller's value buffer. WireRecorder is a trace sink that joins chunks into
 * alternating driver and PLC pieces under a mutex, and Words16 and Words32 build expected buffer
 * images.
 */
#include "host.h"

#include <dlfcn.h>

#include <cctype>
#include <cstring>

namespace vurev::test {

LoadedDriver::LoadedDriver() {
  const std::string path = std::string(VUREV_BUILD_DIR) + "/libvurev.so";
  // RTLD_NOW resolves every symbol at load time, so an unresolved reference fails here rather than
  // during a test; RTLD_LOCAL keeps the library's symbols out of the global namespace.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // On either failure error_ holds the dlerror text and entry_ stays null, so callers must check
    // Entry() before use.
    error_ = dlerror();
    return;
  }
  void* symbol = dlsym(handle_, "QenMain");
  if (symbol == nullptr) {
    error_ = dlerror();
    return;
  }
  entry_ = reinterpret_cast<QenMainFn>(symbol);
}

LoadedDriver::~LoadedDriver() {
  // Only a successful dlopen leaves a handle to close.
  if (handle_ != nullptr) dlclose(handle_);
}

Host::Host(QenMainFn entry, std::uint32_t instanceNumber)
    : entry_(entry), instanceNumber_(instanceNumber) {}

std::int32_t Host::ColdStart(const std::string& port, std::int32_t readTimeout,
                             std::int32_t openPort) {
  ColdStartParams params{};
  // Copying at most size - 1 bytes keeps the last byte of the zeroed params as the terminator, so
  // an over-long name is cut short but stays terminated.
  std::strncpy(params.portName, port.c_str(), sizeof params.portName - 1);
  params.openPort = openPort;
  params.readTimeout = readTimeout;
  params.portSettings = PortSettings{9600, 8, 0, 0};
  DriverRequest request{&block, QenColdStart, instanceNumber_, 0, &params};
  return entry_(&request);
}

std::int32_t Host::Call(std::int32_t code) {
  DriverRequest request{&block, code, instanceNumber_, 0, nullptr};
  return entry_(&request);
}

namespace {

// The host data format that suits a class name: digital for B, 32-bit for a
// 'D' third letter, 16-bit for the other K and W classes, and the unsigned
// 16-bit code for the command classes C, P and S.
std::int32_t FormatFor(const std::string& text) {
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (first == 'B') return 6;
  if (first == 'C' || first == 'P' || first == 'S') return 0;
  return text.size() > 2 && std::toupper(static_cast<unsigned char>(text[2])) == 'D' ? 4 : 1;
}

}  // namespace

std::int32_t Host::Define(Gate& gate, std::int32_t count) {
  GateDefinition definition{};
  definition.addressText = gate.text.c_str();
  definition.formatCode = FormatFor(gate.text);
  definition.elementCount = count;
  // A count of 0 selects the single-address parser; any other count selects the block parser and
  // is passed through as the element count.
  DriverRequest request{&block, count == 0 ? QenSingleAddressParser : QenBlockAddressParser,
                        instanceNumber_, 0, &definition};
  const std::int32_t result = entry_(&request);
  // The parsed address is copied back whatever the result, so after a failed parse the Gate holds
  // whatever the driver left in the definition.
  gate.address = definition.address;
  return result;
}

std::int32_t Host::Transfer(std::int32_t code, const Gate& gate, std::int32_t count, void* values) {
  GateTransfer transfer{};
  transfer.addressText = gate.text.c_str();
  transfer.address = gate.address;
  transfer.elementCount = count;
  transfer.values = values;
  DriverRequest request{&block, code, instanceNumber_, 0, &transfer};
  return entry_(&request);
}

sim::TraceSink WireRecorder::Sink() {
  // The lambda captures this, so the recorder must outlive every trace call the simulator makes
  // through the sink.
  return [this](sim::Direction direction, std::string_view bytes, sim::Clock::time_point) {
    std::lock_guard<std::mutex> guard(lock_);
    // Empty pieces_ is how a fresh start or a Clear is detected; after that, a new piece begins
    // only when the direction changes.
    if (pieces_.empty()) {
      // The list starts with the driver's piece, empty if the PLC spoke first.
      if (direction == sim::Direction::FromPlc) pieces_.emplace_back();
      pieces_.emplace_back();
    } else if (direction != last_) {
      pieces_.emplace_back();
    }
    // Bytes in the same direction as the previous chunk are appended, so a reply that arrives in
    // several reads stays one piece.
    pieces_.back() += bytes;
    last_ = direction;
  };
}

std::vector<std::string> WireRecorder::Pieces() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pieces_;
}

void WireRecorder::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  pieces_.clear();
  last_ = sim::Direction::FromPlc;
}

std::vector<std::uint16_t> Words16(std::initializer_list<std::int32_t> values) {
  std::vector<std::uint16_t> words;
  // The cast keeps the low 16 bits: -1 becomes 0xFFFF and -32768 becomes 0x8000.
  for (std::int32_t v : values) words.push_back(static_cast<std::uint16_t>(v));
  return words;
}

std::vector<std::uint16_t> Words32(std::initializer_list<std::int32_t> values) {
  std::vector<std::uint16_t> words;
  for (std::int32_t v : values) {
    std::uint16_t halves[2];
    // The two halves come out in host byte order; on a little-endian host -70000 (0xFFFEEE90)
    // gives 0xEE90 then 0xFFFE.
    std::memcpy(halves, &v, sizeof v);
    words.push_back(halves[0]);
    words.push_back(halves[1]);
  }
  return words;
}

}  // namespace vurev::test

// The in-process simulated PLC and its state file.
#include "cli/builtin_plc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/simulator.h"

namespace vurev::cli {

namespace {

// The driver keeps at most 11 characters of a port name.
constexpr std::size_t PortNameLimit = QEN_PORT_NAME_SIZE - 1;

// The simulator's area for a gate's class: the class letters without the
// family letter of the word classes ("WKW" -> KW), or the B class letters.
std::string ClassName(const std::string& address) {
  std::string name;
  const std::size_t length = KindOfAddress(address) == ValueKind::Digital ? 2 : 3;
  for (std::size_t i = 0; i < address.size() && i < length; ++i) {
    const char c = address[i];
    name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return name;
}

}  // namespace

std::unique_ptr<BuiltinPlc> BuiltinPlc::Start(const SimulatorSetup& setup, std::string* error) {
  sim::Options options = setup.ToOptions();
  auto simulator = std::make_unique<sim::Simulator>(options);
  if (!simulator->Start()) {
    *error = "cannot start the PLC simulator: " + simulator->LastError();
    return nullptr;
  }
  if (simulator->DevicePath().size() > PortNameLimit) {
    // /dev/pts/100 and above no longer fit the driver's port name.
    simulator->Stop();
    options.autoLink = true;
    simulator = std::make_unique<sim::Simulator>(options);
    if (!simulator->Start()) {
      *error = "cannot start the PLC simulator: " + simulator->LastError();
      return nullptr;
    }
  }
  return std::unique_ptr<BuiltinPlc>(new BuiltinPlc(std::move(simulator)));
}

BuiltinPlc::BuiltinPlc(std::unique_ptr<sim::Simulator> simulator)
    : simulator_(std::move(simulator)) {}

BuiltinPlc::~BuiltinPlc() { simulator_->Stop(); }

std::string BuiltinPlc::PortName() const { return simulator_->DevicePath(); }

void BuiltinPlc::Know(const Operand& operand) {
  for (const Operand& known : known_) {
    if (known == operand) return;
  }
  known_.push_back(operand);
}

void BuiltinPlc::LoadState(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string key;
    if (!(fields >> key) || key.front() == '#') continue;
    if (key == "run") {
      std::string word;
      if (fields >> word) simulator_->SetRunState(word);
      continue;
    }
    Operand operand{key, 0, 0};
    std::int32_t value = 0;
    const auto area = sim::AreaFromName(key);
    if (!area || !(fields >> operand.group >> operand.number >> value)) continue;
    simulator_->Set(*area, operand.group, operand.number, value);
    Know(operand);
  }
}

void BuiltinPlc::NoteWritten(const GateRequest& gate, const GateAddress& address,
                             std::uint16_t maxyy) {
  const auto area = sim::AreaFromName(ClassName(gate.address));
  if (!area || maxyy == 0 || address.linearAddress < 0) return;
  const auto linear = static_cast<unsigned>(address.linearAddress);
  Know({sim::AreaName(*area), linear / maxyy, linear % maxyy});
}

bool BuiltinPlc::SaveState(const std::string& path) const {
  std::ostringstream text;
  text << "# Memory of the vurev command's built-in PLC simulator: area group number value\n";
  text << "run " << simulator_->RunState() << "\n";
  for (const Operand& operand : known_) {
    const auto area = sim::AreaFromName(operand.area);
    if (!area) continue;
    text << operand.area << " " << operand.group << " " << operand.number << " "
         << simulator_->Get(*area, operand.group, operand.number) << "\n";
  }
  // A fresh file of our own beside the old one, then renamed over it: a
  // reader never sees half a file, and a name planted in a shared directory
  // such as /tmp is replaced, not followed.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  const std::string content = text.str();
  const bool written =
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  const bool closed = close(fd) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

std::string DefaultStatePath() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr && runtimeDir[0] == '/') {
    return std::string(runtimeDir) + "/vurev-sim.state";
  }
  return "/tmp/vurev-sim-" + std::to_string(getuid()) + ".state";
}

}  // namespace vurev::cli

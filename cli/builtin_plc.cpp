// The in-process simulated PLC and its state file.
#include "cli/builtin_plc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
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

namespace {

constexpr const char* StateHeader =
    "# Memory of the vurev command's built-in PLC simulator: area group number value";

// A whole decimal number in the type's range, and nothing else.
template <typename Number>
bool ParseNumber(const std::string& text, Number* number) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *number);
  return error == std::errc() && stop == end;
}

struct StateLine {
  std::optional<sim::Area> area;  // none: the run state
  unsigned group = 0;
  unsigned number = 0;
  std::int32_t value = 0;
  std::string runState;
};

// One line of the state file: "run WORD" or "AREA GROUP NUMBER VALUE".
std::optional<StateLine> ParseStateLine(const std::string& line) {
  std::istringstream fields(line);
  std::vector<std::string> words;
  for (std::string word; fields >> word;) words.push_back(word);
  StateLine parsed;
  if (words.size() == 2 && words[0] == "run") {
    for (const char c : words[1]) {
      if (c < 'A' || c > 'Z') return std::nullopt;
    }
    parsed.runState = words[1];
    return parsed;
  }
  if (words.size() != 4) return std::nullopt;
  parsed.area = sim::AreaFromName(words[0]);
  if (!parsed.area || !ParseNumber(words[1], &parsed.group) ||
      !ParseNumber(words[2], &parsed.number) || !ParseNumber(words[3], &parsed.value)) {
    return std::nullopt;
  }
  return parsed;
}

// Renames the file to the first free name PATH.unreadable, PATH.unreadable.1,
// ...; the new name, or "" when it could not be moved.
std::string MoveAside(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string aside =
        path + ".unreadable" + (attempt == 0 ? "" : "." + std::to_string(attempt));
    struct stat existing {};
    if (lstat(aside.c_str(), &existing) == 0) continue;
    return std::rename(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
  }
  return std::string();
}

}  // namespace

bool BuiltinPlc::LoadState(const std::string& path, std::string* warning) {
  warning->clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return true;  // nothing kept yet
  std::vector<StateLine> lines;
  std::string line;
  std::size_t lineNumber = 0;
  std::string fault;
  while (fault.empty() && std::getline(file, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNumber == 1) {
      if (line != StateHeader) fault = "it does not begin as the simulator's state files do";
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    const auto parsed = ParseStateLine(line);
    if (!parsed) fault = "line " + std::to_string(lineNumber) + " is not one it writes";
    if (parsed) lines.push_back(*parsed);
  }
  if (fault.empty() && file.bad()) fault = "it cannot be read";
  if (!fault.empty()) {
    const std::string aside = MoveAside(path);
    *warning = "the simulator's state file " + path + " is not used: " + fault + "; " +
               (aside.empty() ? "it cannot be moved aside, so this run's memory is not kept"
                              : "it is kept as " + aside) +
               ", and the simulator starts empty";
    return !aside.empty();
  }
  for (const StateLine& state : lines) {
    if (!state.area) {
      simulator_->SetRunState(state.runState);
      continue;
    }
    simulator_->Set(*state.area, state.group, state.number, state.value);
    Know({sim::AreaName(*state.area), state.group, state.number});
  }
  return true;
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
  text << StateHeader << "\n";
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

// The Windows build has no built-in PLC: the simulator serves a POSIX
// pseudo-terminal.  Every command that needs a line takes --port COMn there,
// and asking for the built-in PLC says so.
#include "cli/builtin_plc.h"

#include "sim/simulator.h"

namespace vurev::sim {
// No simulator is ever made in this build; its destructor exists only so that
// BuiltinPlc's members link.
struct Simulator::Impl {};
Simulator::~Simulator() = default;
}  // namespace vurev::sim

namespace vurev::cli {

std::unique_ptr<BuiltinPlc> BuiltinPlc::Start(const SimulatorSetup&, std::string* error) {
  *error = "the Windows build has no built-in PLC simulator: give the port with --port COMn";
  return nullptr;
}

BuiltinPlc::~BuiltinPlc() = default;

std::string BuiltinPlc::PortName() const { return std::string(); }

bool BuiltinPlc::LoadState(const std::string&, std::string*) { return false; }

void BuiltinPlc::NoteWritten(const GateRequest&, const GateAddress&, std::uint16_t) {}

bool BuiltinPlc::SaveState(const std::string&) const { return false; }

std::string DefaultStatePath() { return std::string(); }

}  // namespace vurev::cli

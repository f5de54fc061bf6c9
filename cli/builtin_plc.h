// The simulated PLC that the tool talks to when no port is given: the
// simulator library serving a pseudo-terminal inside this process.  Its
// operand memory and run state are kept in a small state file between runs,
// so that a value written by one command is there for the next, as on a real
// PLC.
#ifndef VUREV_CLI_BUILTIN_PLC_H
#define VUREV_CLI_BUILTIN_PLC_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/gates.h"
#include "sim/command_line.h"
#include "vurev/qen.h"

namespace vurev::cli {

// The simulator's own command line: "vurev sim" takes the options of vurev-sim.
using SimulatorSetup = sim::Arguments;

class BuiltinPlc {
 public:
  // Starts serving on a new pseudo-terminal whose path fits the driver's port
  // names (a short symlink is made when the device path is too long).  On
  // failure returns nothing and says why in *error.
  static std::unique_ptr<BuiltinPlc> Start(const SimulatorSetup& setup, std::string* error);
  ~BuiltinPlc();
  BuiltinPlc(const BuiltinPlc&) = delete;
  BuiltinPlc& operator=(const BuiltinPlc&) = delete;

  // The port name to hand the driver.
  std::string PortName() const;

  // Restores the memory and run state kept in the state file, if there is
  // one.  A file that cannot be read as one of ours (damaged, or another
  // file under that name) is not used and not overwritten: it is renamed
  // aside to PATH.unreadable (PATH.unreadable.N when that name is taken),
  // the PLC starts empty, and *warning says so.  Returns false when such a
  // file could not be moved aside either: SaveState must then leave it be.
  bool LoadState(const std::string& path, std::string* warning);
  // Notes an operand that a write changed, from the address the driver's
  // parser produced, so that SaveState keeps it.
  void NoteWritten(const GateRequest& gate, const GateAddress& address, std::uint16_t maxyy);
  // Writes the run state and every known operand to the state file.  False
  // when the file cannot be written.
  bool SaveState(const std::string& path) const;

 private:
  struct Operand {
    std::string area;  // the simulator's area name ("KW", "E", ...)
    unsigned group;
    unsigned number;
    bool operator==(const Operand&) const = default;
  };
  explicit BuiltinPlc(std::unique_ptr<sim::Simulator> simulator);
  void Know(const Operand& operand);

  std::unique_ptr<sim::Simulator> simulator_;
  std::vector<Operand> known_;
};

// Where the built-in PLC keeps its memory unless told otherwise:
// $XDG_RUNTIME_DIR/vurev-sim.state, or /tmp/vurev-sim-UID.state.
std::string DefaultStatePath();

}  // namespace vurev::cli

#endif  // VUREV_CLI_BUILTIN_PLC_H

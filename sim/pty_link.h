// The simulated PLC's end of the line: a pseudo-terminal pair whose slave
// side the driver opens as its COM port, and the symlinks that give it a
// short, stable name across hang-ups.
#ifndef VUREV_SIM_PTY_LINK_H
#define VUREV_SIM_PTY_LINK_H

#include <string>

namespace vurev::sim {

// Opens a new pty pair with its slave side in raw mode and returns the
// master descriptor (non-blocking, close-on-exec); the slave's device path
// goes to *slaveName.  -1 with *error when it cannot be made.
int OpenRawPty(std::string* slaveName, std::string* error);

// Points the symlink `path` at `target`, replacing what was there in one
// step (rename), so that a reader finds the old target or the new one.
bool PointLink(const std::string& path, const std::string& target, std::string* error);

// Makes a new symlink "/tmp/vXXXXX" (11 characters, as the driver's port
// names allow) to `target`, at a name no one uses; the name goes to *path.
bool MakeShortLink(const std::string& target, std::string* path, std::string* error);

}  // namespace vurev::sim

#endif  // VUREV_SIM_PTY_LINK_H

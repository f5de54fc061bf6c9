/*
 * Creates the pseudo-terminal the simulated PLC talks through and the symlink that names its slave
 * side, and wires both into the simulator's open, close and reopen steps. OpenRawPty makes the
 * pair, OpenPty keeps the master and drops any partial input, and Publish and ClosePty set and
 * clear ptyPath under the lock. MakeLink either repoints a configured link or makes a short random
 * one, recording it in linkPath and linkMade. Reopen uses that record to repoint the link at the
 * new slave after a hang-up, and RemoveLink uses it to delete the link.
 */
#include "sim/pty_link.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "sim/simulator_impl.h"

namespace vurev::sim {

int OpenRawPty(std::string* slaveName, std::string* error) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("posix_openpt: ") + std::strerror(errno);
    return -1;
  }
  char name[128];
  // grantpt and unlockpt must succeed before the slave can be opened, and ptsname_r writes its
  // path into name; on any failure the master is closed so no descriptor is left behind.
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
    *error = std::string("pty set-up: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // Raw mode on the slave side, so that nothing the PLC sends is echoed
  // back or translated before the driver sets its own line settings.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    *error = std::string("open slave: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    // The settings belong to the terminal, not to this descriptor, so they are still there when
    // the driver opens the slave after this close.
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &tio);
  }
  ::close(slave);
  // Non-blocking, so a read after poll never stalls the serving thread.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  *slaveName = name;
  return fd;
}

bool PointLink(const std::string& path, const std::string& target, std::string* error) {
  // The pid keeps the temporary name apart from other processes; the unlink clears a leftover,
  // since symlink fails on an existing name.
  const std::string temp = path + ".new" + std::to_string(getpid());
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "symlink " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool MakeShortLink(const std::string& target, std::string* path, std::string* error) {
  // "/tmp/v" and five characters: short enough for the driver's 11.
  static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::mt19937 random(static_cast<unsigned>(getpid()) ^
                      static_cast<unsigned>(Clock::now().time_since_epoch().count()));
  // Each try picks five of 36 characters, e.g. "/tmp/v" + "a3k9z"; only EEXIST leads to another
  // try, up to 200, and any other error stops at once.
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::string candidate = "/tmp/v";
    for (int i = 0; i < 5; ++i) candidate += kChars[random() % 36];
    if (::symlink(target.c_str(), candidate.c_str()) == 0) {
      *path = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  *error = std::string("no free short link in /tmp: ") + std::strerror(errno);
  return false;
}

bool Simulator::Impl::OpenPty(std::string* name, std::string* error) {
  const int fd = OpenRawPty(name, error);
  if (fd < 0) return false;
  master = fd;
  input.clear();
  return true;
}

void Simulator::Impl::Publish(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock);
  ptyPath = name;
}

// The name is withdrawn before the pty closes, so that whoever sees the
// hang-up no longer finds the old name.
void Simulator::Impl::ClosePty() {
  {
    std::lock_guard<std::mutex> guard(lock);
    // A pending "K" exchange must not survive into the next connection, where a bare CR would
    // otherwise be taken as its confirmation.
    plc.Abandon();
    ptyPath.clear();
  }
  if (master >= 0) ::close(master);
  master = -1;
  input.clear();
}

bool Simulator::Impl::MakeLink(const std::string& target, std::string* error) {
  std::string path;
  {
    std::lock_guard<std::mutex> guard(lock);
    // options is copied under the lock because SetTrace changes it under the same lock.
    path = options.linkPath;
  }
  if (!path.empty()) {
    if (!PointLink(path, target, error)) return false;
  } else if (options.autoLink) {
    if (!MakeShortLink(target, &path, error)) return false;
  } else {
    // With neither a link path nor autoLink, no link is made and DevicePath falls back to ptyPath.
    return true;
  }
  std::lock_guard<std::mutex> guard(lock);
  linkPath = path;
  linkMade = true;
  return true;
}

void Simulator::Impl::RemoveLink() {
  std::lock_guard<std::mutex> guard(lock);
  if (linkMade) ::unlink(linkPath.c_str());
  linkMade = false;
}

bool Simulator::Impl::Reopen() {
  std::string error;
  std::string target;
  if (master >= 0) ClosePty();
  if (!OpenPty(&target, &error)) {
    std::lock_guard<std::mutex> guard(lock);
    lastError = error;
    return false;
  }
  std::string path;
  bool link = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    link = linkMade;
    path = linkPath;
  }
  // Only a link made earlier is repointed; the new slave is published even when that fails, and
  // the failure goes to lastError.
  const bool linked = !link || PointLink(path, target, &error);
  Publish(target);
  if (!linked) {
    std::lock_guard<std::mutex> guard(lock);
    lastError = error;
  }
  return linked;
}

void Simulator::Impl::HangUpNow() {
  ClosePty();
  std::lock_guard<std::mutex> guard(lock);
  ++stats.hangUps;
}

}  // namespace vurev::sim

// The driver as a host meets it: a library loaded at run time (dlopen, or
// LoadLibrary on Windows) and reached only through its export QenMain.
#ifndef VUREV_HOST_DRIVER_LIBRARY_H
#define VUREV_HOST_DRIVER_LIBRARY_H

#include <cstdint>
#include <memory>
#include <string>

#include "vurev/qen.h"

namespace vurev::host {

// QenMain, loaded from a library or linked in (&QenMain, for in-process
// tests and fuzzing).
using QenEntry = std::int32_t(QEN_CALL*)(DriverRequest*);

class DriverLibrary {
 public:
  // Loads the library at path and looks up QenMain.  On failure returns
  // nothing and says why in *error.  The driver finds the runtime's err
  // through its own dependency on the runtime library.
  static std::unique_ptr<DriverLibrary> Load(const std::string& path, std::string* error);

  ~DriverLibrary();  // unloads the library
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  QenEntry Entry() const { return entry_; }

 private:
  DriverLibrary(void* handle, QenEntry entry) : handle_(handle), entry_(entry) {}

  void* handle_;
  QenEntry entry_;
};

// The driver built with the program: libvurev.so (VUREV.DLL on Windows) in
// the directory that holds the running executable, or else libvurev.so as
// the dynamic loader finds it.
std::string DefaultDriverPath();

}  // namespace vurev::host

#endif  // VUREV_HOST_DRIVER_LIBRARY_H

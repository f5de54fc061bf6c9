// Loading the driver with LoadLibrary, as a Windows host does: VUREV.DLL
// finds the runtime's err in ZUNTAK.dll, the runtime this program is linked
// to.
#include "host/driver_library.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vurev::host {

namespace {

std::string SystemMessage(DWORD code) {
  char text[256];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  // FormatMessageA returns 0 when it has no text for the code. The empty message then falls back
  // to "error " and the number.
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *error = "cannot load the driver " + path + ": " + SystemMessage(GetLastError());
    return nullptr;
  }
  FARPROC symbol = GetProcAddress(module, "QenMain");
  if (symbol == nullptr) {
    *error = "the library " + path + " does not export QenMain";
    // The module is freed before returning, so a library without QenMain does not stay loaded.
    FreeLibrary(module);
    return nullptr;
  }
  auto entry = reinterpret_cast<QenEntry>(reinterpret_cast<void (*)()>(symbol));
  return std::unique_ptr<DriverLibrary>(new DriverLibrary(module, entry));
}

DriverLibrary::~DriverLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

std::string DefaultDriverPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A length equal to the buffer size means the path was truncated, so the bare name is used
  // instead.
  if (length == 0 || length == sizeof path) return "VUREV.DLL";
  std::string executable(path, length);
  const std::size_t separator = executable.find_last_of("\\/");
  // Without a separator, find_last_of gives npos, npos + 1 wraps to 0, and the result is the bare
  // "VUREV.DLL".
  return executable.substr(0, separator + 1) + "VUREV.DLL";
}

}  // namespace vurev::host

// Loading the driver DLL and calling QenMain, on Windows: the tool loads
// VUREV.DLL with LoadLibrary as a host does, and the DLL finds the runtime's
// err in ZUNTAK.dll, the runtime this tool is linked to.
#include "cli/driver_host.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "zuntak.h"

namespace vurev::cli {

#if defined(VUREV_CLI_SLIM_LOCK)
// The SRW lock is kept in state_ and used in place through a cast, so the build requires an
// SRWLOCK to be exactly the size of a pointer.
static_assert(sizeof(SRWLOCK) == sizeof(void*));
// Both TakeMessages and OnMessage take this exclusive lock, so handing over the message list never
// overlaps with adding to it.
void MessageLock::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_)); }
void MessageLock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_)); }
#endif

namespace {

// Turns a Windows error code into its system text for the load error. FormatMessageA returns 0
// when it has no text, and the code then appears as a number, e.g. "error 126".
std::string SystemMessage(DWORD code) {
  char text[256];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

// On failure this returns null with the reason in *error. When QenMain is missing, the module is
// freed first, so a failed load leaves nothing loaded.
std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *error = "cannot load the driver " + path + ": " + SystemMessage(GetLastError());
    return nullptr;
  }
  FARPROC symbol = GetProcAddress(module, "QenMain");
  if (symbol == nullptr) {
    *error = "the library " + path + " does not export QenMain";
    FreeLibrary(module);
    return nullptr;
  }
  // GetProcAddress gives a generic FARPROC. It reaches Entry by way of the plain function pointer
  // type void (*)().
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(symbol));
  return std::unique_ptr<DriverLibrary>(new DriverLibrary(module, entry));
}

DriverLibrary::DriverLibrary(void* handle, Entry entry) : handle_(handle), entry_(entry) {
  // From here on, messages the driver logs through the runtime land in this object's list.
  zuntak_set_log_handler(&DriverLibrary::OnMessage, this);
}

DriverLibrary::~DriverLibrary() {
  // The handler is cleared before the DLL is unloaded, so no message can arrive for a destroyed
  // object.
  zuntak_set_log_handler(nullptr, nullptr);
  FreeLibrary(static_cast<HMODULE>(handle_));
}

std::int32_t DriverLibrary::Call(DriverRequest* request) { return entry_(request); }

std::vector<LogMessage> DriverLibrary::TakeMessages() {
  std::lock_guard<MessageLock> guard(lock_);
  std::vector<LogMessage> taken;
  // The swap hands over every message gathered since the last take and leaves the list empty, so
  // each message is taken once.
  taken.swap(messages_);
  return taken;
}

void DriverLibrary::OnMessage(int level, const char* text, void* context) {
  auto* library = static_cast<DriverLibrary*>(context);
  std::lock_guard<MessageLock> guard(library->lock_);
  // A null text is stored as an empty string.
  library->messages_.push_back({level, text != nullptr ? text : ""});
}

std::string DefaultDriverPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A result of 0 means failure, and MAX_PATH means the path was cut. Both fall back to the bare
  // name, which LoadLibraryA then searches for. If there is no separator, npos + 1 wraps to 0 and
  // the result is also the bare name.
  if (length == 0 || length == sizeof path) return "VUREV.DLL";
  std::string executable(path, length);
  const std::size_t separator = executable.find_last_of("\\/");
  return executable.substr(0, separator + 1) + "VUREV.DLL";
}

}  // namespace vurev::cli

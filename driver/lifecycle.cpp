// Start-up, shutdown and port management of an instance.
#include "driver/lifecycle.h"

#include <cstring>

#include "boundary/log.h"
#include "driver/driver_info.h"
#include "driver/init_file.h"
#include "driver/port_name.h"
#include "driver/shutdown.h"
#include "serial/serial_port.h"

namespace vurev {

namespace {

// DTR on and RTS on.
constexpr std::uint16_t DefaultLineControl = 0x0303;

// Opens the block's port with its stored parameters; the handle, or 0.
platform::Handle OpenInstancePort(InstanceBlock* instance) {
  char name[QEN_PORT_NAME_SIZE];
  // The copy stops after 11 characters and is zero-filled, so SerialOpen always gets a terminated
  // name.
  CopyPortName(name, instance->portName);
  platform::Handle handle = 0;
  // Any status other than Ok comes back as handle 0. Across the block, 0 means both no port and a
  // failed open.
  if (SerialOpen(name, &instance->portSettings, instance->lineControl, &handle) !=
      SerialStatus::Ok) {
    return 0;
  }
  return handle;
}

// The close shared by CloseCom, EndQen and ChangeQenParams.
HostResult ClosePort(InstanceBlock* instance) {
  // With no port open this answers Done. CloseCom after a NULLDEV start, or a second close,
  // therefore succeeds.
  if (instance->portHandle == 0) return HostResult::Done;
  if (SerialClose(instance->portHandle) == SerialStatus::Ok) {
    instance->portHandle = 0;
    return HostResult::Done;
  }
  // On failure the handle stays in the block, so a later close can try again. The message names
  // CloseCom even when EndQen or ChangeQenParams called this.
  err(LogDetail, "VUREV> CloseCom() exited 2");
  return HostResult::CommFailure;
}

}  // namespace

HostResult ColdStart(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  const auto* params = static_cast<const ColdStartParams*>(request->params);
  if (instance == nullptr || params == nullptr) return HostResult::Refused;

  // This clears the process-wide flag that EndQen sets. Without it, QenMain would answer QenDone
  // to every later call without acting on it.
  SetShutdownFlag(false);
  err(LogDetail, "VUREV> version compiled on %s at time %s", __DATE__, __TIME__);

  instance->readTimeout = params->readTimeout;
  // The handle starts at 0, so a skipped or failed open leaves the block without a port.
  instance->portHandle = 0;
  instance->replyTerminator = 0;
  // MAXYY is read again on every cold start; it is 16 when the file is missing or gives 0.
  instance->MAXYY = ReadInitFile(request->instanceNumber);

  if (params->openPort != 0) {
    CopyPortName(instance->portName, params->portName);
    instance->portSettings = params->portSettings;
    instance->lineControl = DefaultLineControl;
    if (IsNoCommunicationName(instance->portName)) {
      err(LogDetail, "VUREV> ColdStart() NULLDEV => no communication");
    } else if (platform::Handle handle = OpenInstancePort(instance); handle != 0) {
      err(LogDetail, "VUREV> ColdStart(), file handle %u", static_cast<unsigned>(handle));
      instance->portHandle = handle;
      SerialSetReadTimeout(handle, params->readTimeout);
    } else {
      // A failed open is only logged, and the result is still Done. The caller has to look at the
      // handle, as PlcSession::Start does through PortOpen.
      err(LogStartup, "VUREV> ColdStart() error opening COM port");
    }
  }

  err(LogDetail, "VUREV> ColdStart() installation OK!");
  return HostResult::Done;
}

HostResult WarmStart(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  if (instance == nullptr) return HostResult::Refused;
  // Only pending input is discarded; an instance without a port does nothing here.
  if (instance->portHandle != 0) SerialFlushInput(instance->portHandle);
  err(LogDetail, "VUREV> WarmStart()");
  return HostResult::Done;
}

HostResult GetQenInfo(DriverRequest* request) {
  auto* info = static_cast<DriverInfo*>(request->params);
  // This needs no instance block, so a host can call it before allocating one of instanceSize
  // bytes.
  if (info == nullptr) return HostResult::Refused;
  DescribeDriver(info);
  err(LogInfo, "VUREV> GetQenInfo() exited");
  return HostResult::Done;
}

HostResult CloseCom(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  if (instance == nullptr) return HostResult::Refused;
  return ClosePort(instance);
}

HostResult EndQen(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  if (instance == nullptr) return HostResult::Refused;
  // The flag goes up before the close. From then on QenMain answers every call, for every
  // instance, with QenDone until some ColdStart clears it.
  SetShutdownFlag(true);
  const HostResult result = ClosePort(instance);
  err(LogDetail, "VUREV> EndQen() exited, %d", static_cast<int>(ToQen(result)));
  return result;
}

HostResult ReOpenCom(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  if (instance == nullptr) return HostResult::Refused;
  if (IsNoCommunicationName(instance->portName)) {
    err(LogDetail, "VUREV> ReOpenCom() NULLDEV => no communications");
  } else {
    const platform::Handle handle = OpenInstancePort(instance);
    if (handle == 0) {
      err(LogStartup, "VUREV> ReOpenCom() failed");
      return HostResult::CommFailure;
    }
    err(LogDetail, "VUREV> ReOpenCom(), file handle %u", static_cast<unsigned>(handle));
    instance->portHandle = handle;
    // This uses the timeout stored by ColdStart or ChangeQenParams.
    SerialSetReadTimeout(handle, instance->readTimeout);
  }
  err(LogDetail, "VUREV> ReOpenCom() exited 0");
  return HostResult::Done;
}

HostResult ChangeQenParams(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  const auto* params = static_cast<const PortChangeParams*>(request->params);
  if (instance == nullptr || params == nullptr) return HostResult::Refused;

  // Both 0 and -1 keep the current timeout; for example, -1 leaves a stored 100 as it is.
  if (params->readTimeout != 0 && params->readTimeout != -1) {
    instance->readTimeout = params->readTimeout;
  }
  char newName[QEN_PORT_NAME_SIZE];
  CopyPortName(newName, params->portName);
  char oldName[QEN_PORT_NAME_SIZE];
  CopyPortName(oldName, instance->portName);
  // The open port is closed only when the name changes.
  if (std::strcmp(newName, oldName) != 0 && instance->portHandle != 0) {
    ClosePort(instance);
  }
  std::memcpy(instance->portName, newName, sizeof newName);
  // A baud of 0 keeps all four stored settings; otherwise all four are replaced together.
  if (params->portSettings.baud != 0) instance->portSettings = params->portSettings;

  if (IsNoCommunicationName(instance->portName)) {
    err(LogDetail, "VUREV> ChangeQenParams() NULLDEV => no communications");
    // A NULLDEV name ends here with Done and opens nothing.
    return HostResult::Done;
  }
  const platform::Handle handle = OpenInstancePort(instance);
  if (handle == 0) {
    err(LogDetail, "VUREV> ChangeQenParams() open new COM port failed");
    // The failure is only logged at detail level, and the result CommFailure tells the host.
    return HostResult::CommFailure;
  }
  err(LogDetail, "VUREV> ChangeQenParams(), file handle %u", static_cast<unsigned>(handle));
  instance->portHandle = handle;
  SerialSetReadTimeout(handle, instance->readTimeout);
  return HostResult::Done;
}

}  // namespace vurev

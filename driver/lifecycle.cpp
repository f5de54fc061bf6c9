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
  CopyPortName(name, instance->portName);
  platform::Handle handle = 0;
  if (SerialOpen(name, &instance->portSettings, instance->lineControl, &handle) != SerialOk) {
    return 0;
  }
  return handle;
}

// The close shared by CloseCom, EndQen and ChangeQenParams.
std::int32_t ClosePort(InstanceBlock* instance) {
  if (instance->portHandle == 0) return QenDone;
  if (SerialClose(instance->portHandle) == SerialOk) {
    instance->portHandle = 0;
    return QenDone;
  }
  err(LogDetail, "VUREV> CloseCom() exited 2");
  return QenCommFailure;
}

}  // namespace

std::int32_t ColdStart(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  const auto* params = static_cast<const ColdStartParams*>(request->params);
  if (instance == nullptr || params == nullptr) return QenRefused;

  SetShutdownFlag(false);
  err(LogDetail, "VUREV> version compiled on %s at time %s", __DATE__, __TIME__);

  instance->readTimeout = params->readTimeout;
  instance->portHandle = 0;
  instance->replyTerminator = 0;
  ReadInitFile(request);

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
      err(LogStartup, "VUREV> ColdStart() error opening COM port");
    }
  }

  err(LogDetail, "VUREV> ColdStart() installation OK!");
  return QenDone;
}

std::int32_t WarmStart(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  if (instance == nullptr) return QenRefused;
  if (instance->portHandle != 0) SerialFlushInput(instance->portHandle);
  err(LogDetail, "VUREV> WarmStart()");
  return QenDone;
}

std::int32_t GetQenInfo(DriverRequest* request) {
  auto* info = static_cast<DriverInfo*>(request->params);
  if (info == nullptr) return QenRefused;
  DescribeDriver(info);
  err(LogInfo, "VUREV> GetQenInfo() exited");
  return QenDone;
}

std::int32_t CloseCom(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  if (instance == nullptr) return QenRefused;
  return ClosePort(instance);
}

std::int32_t EndQen(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  if (instance == nullptr) return QenRefused;
  SetShutdownFlag(true);
  const std::int32_t result = ClosePort(instance);
  err(LogDetail, "VUREV> EndQen() exited, %d", static_cast<int>(result));
  return result;
}

std::int32_t ReOpenCom(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  if (instance == nullptr) return QenRefused;
  if (IsNoCommunicationName(instance->portName)) {
    err(LogDetail, "VUREV> ReOpenCom() NULLDEV => no communications");
  } else {
    const platform::Handle handle = OpenInstancePort(instance);
    if (handle == 0) {
      err(LogStartup, "VUREV> ReOpenCom() failed");
      return QenCommFailure;
    }
    err(LogDetail, "VUREV> ReOpenCom(), file handle %u", static_cast<unsigned>(handle));
    instance->portHandle = handle;
    SerialSetReadTimeout(handle, instance->readTimeout);
  }
  err(LogDetail, "VUREV> ReOpenCom() exited 0");
  return QenDone;
}

std::int32_t ChangeQenParams(DriverRequest* request) {
  InstanceBlock* instance = request->instance;
  const auto* params = static_cast<const PortChangeParams*>(request->params);
  if (instance == nullptr || params == nullptr) return QenRefused;

  if (params->readTimeout != 0 && params->readTimeout != -1) {
    instance->readTimeout = params->readTimeout;
  }
  char newName[QEN_PORT_NAME_SIZE];
  CopyPortName(newName, params->portName);
  char oldName[QEN_PORT_NAME_SIZE];
  CopyPortName(oldName, instance->portName);
  if (std::strcmp(newName, oldName) != 0 && instance->portHandle != 0) {
    ClosePort(instance);
  }
  std::memcpy(instance->portName, newName, sizeof newName);
  if (params->portSettings.baud != 0) instance->portSettings = params->portSettings;

  if (IsNoCommunicationName(instance->portName)) {
    err(LogDetail, "VUREV> ChangeQenParams() NULLDEV => no communications");
    return QenDone;
  }
  const platform::Handle handle = OpenInstancePort(instance);
  if (handle == 0) {
    err(LogDetail, "VUREV> ChangeQenParams() open new COM port failed");
    return QenCommFailure;
  }
  err(LogDetail, "VUREV> ChangeQenParams(), file handle %u", static_cast<unsigned>(handle));
  instance->portHandle = handle;
  SerialSetReadTimeout(handle, instance->readTimeout);
  return QenDone;
}

}  // namespace vurev

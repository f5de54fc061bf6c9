"""A Python host loading the runtime and the driver with ctypes.

The driver's log message must arrive at the handler installed on the runtime,
never at the C library's err(3), which would end the process.
"""
import ctypes
import sys

runtime = ctypes.CDLL(sys.argv[1])
driver = ctypes.CDLL(sys.argv[2])

HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)
messages = []


@HANDLER
def on_message(level, text, _context):
    messages.append((level, text.decode("latin-1")))


runtime.zuntak_set_log_handler(on_message, None)


class PortSettings(ctypes.Structure):
    _fields_ = [("baud", ctypes.c_uint16), ("dataBits", ctypes.c_uint16),
                ("stopBitsCode", ctypes.c_uint16), ("parityCode", ctypes.c_uint16)]


class DriverInfo(ctypes.Structure):
    _fields_ = [("leadingValue", ctypes.c_uint32), ("deviceName", ctypes.c_char_p),
                ("banner", ctypes.c_char_p), ("instanceSize", ctypes.c_uint32),
                ("middleValue", ctypes.c_uint32), ("portSettings", PortSettings),
                ("trailingValue", ctypes.c_uint32)]


class DriverRequest(ctypes.Structure):
    _fields_ = [("instance", ctypes.c_void_p), ("functionCode", ctypes.c_int32),
                ("instanceNumber", ctypes.c_uint32), ("reservedWord", ctypes.c_int32),
                ("params", ctypes.c_void_p)]


info = DriverInfo()
request = DriverRequest(None, 14, 0, 0, ctypes.cast(ctypes.pointer(info), ctypes.c_void_p))
driver.QenMain.restype = ctypes.c_int32
result = driver.QenMain(ctypes.byref(request))
print("result", result, "device", info.deviceName.decode(), "messages", messages)
ok = (result == 0 and info.instanceSize == 1828 and info.deviceName == b"ABB Procontic CS 31"
      and messages == [(8, "VUREV> GetQenInfo() exited")])
sys.exit(0 if ok else 1)

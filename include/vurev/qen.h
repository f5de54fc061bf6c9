/*
 * VUREV host interface: the records a host application exchanges with the
 * driver through its single export, QenMain.
 *
 * The layout follows the host's 32-bit convention: every integer field keeps
 * its width on 64-bit builds, pointers are native, and each field sits at its
 * natural C alignment.  The port handle is a 32-bit value on every build, so
 * the instance block is 1828 bytes everywhere.
 *
 * This header is the whole contract between a host and the driver: the
 * records, the function, result, format and run-state codes, the layout of
 * the value buffer of each class family, and the limits.  It is plain C (C99
 * or later) and C++.
 */
#ifndef VUREV_QEN_H
#define VUREV_QEN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define QEN_CALL __stdcall
#if defined(VUREV_BUILDING_DRIVER)
#define QEN_EXPORT __declspec(dllexport)
#else
#define QEN_EXPORT
#endif
#else
#define QEN_CALL
#define QEN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Function codes of DriverRequest.functionCode.  8, 9 and 16 are empty. */
enum QenFunctionCode {
  QenColdStart = 1,
  QenWarmStart = 2,
  QenSingleAddressParser = 3,
  QenBlockAddressParser = 4,
  QenSingleRead = 5,
  QenBlockRead = 6,
  QenSingleWrite = 7,
  QenBlockWrite = 10,
  QenEndQen = 11,
  QenCloseCom = 12,
  QenReOpenCom = 13,
  QenGetQenInfo = 14,
  QenChangeQenParams = 15
};

/* Result codes: the only values that reach the host. */
enum QenResult {
  QenDone = 0,       /* done; also every call after EndQen, and a PLC error text */
  QenRefused = 1,    /* request refused, or the PLC's answer unusable */
  QenCommFailure = 2 /* communication or port failure, or unknown function code */
};

/* Host data format codes (GateDefinition.formatCode) that SingleAddressParser
 * accepts, by class family: C, P and S take 0; the 16-bit K and W classes 0
 * or 1; the 32-bit ones 4 or 5; the B classes 6.  BlockAddressParser does
 * not look at the format code. */
enum QenFormatCode {
  QenFormatAnalogUnsigned16 = 0,
  QenFormatAnalog16 = 1,
  QenFormatAnalog32 = 4,
  QenFormatAnalog32Alt = 5,
  QenFormatDigital = 6
};

/* Run-state codes that a read of PSR stores: the PLC's state after the word
 * "PROGRAM" in its reply, in either of the PLC's languages. */
enum QenRunState {
  QenRunStateRuns = 1,       /* "LAEUFT", "RUNS" */
  QenRunStateAborted = 2,    /* "ABGEBROCHEN", "ABORTED" */
  QenRunStateStopped = 4,    /* "GESTOPPT", "STOPPED" */
  QenRunStateBreakpoint = 8, /* "BREAKPOINT" */
  QenRunStateUnknown = 16    /* none of these words */
};

/* Limits. */
#define QEN_ADDRESS_MAX_LENGTH 8 /* characters of a gate address string */
#define QEN_MAX_ELEMENTS 120     /* elements of a block gate and of one read */
#define QEN_MAX_K_ELEMENTS 1     /* elements of one read of KKW or KKD */

/* The value buffer (GateTransfer.values), in host byte order.  A slot is 32
 * bits; its "second word" is the second of its two 16-bit halves in memory.
 *
 *   family (bitWidth)        SingleRead            BlockRead
 *   KKD, WKD, WMD (32)       one int32_t slot      int32_t values from the start
 *   KKW, WKW, WEW, WAW,      int16_t in the        int16_t values from the start
 *     WMW (16)               second word; the
 *                            first is not touched
 *   BE, BA, BM, BS (1)       the second word:      eight elements a 16-bit word
 *                            the bit in bit 0,     from the start: element i in
 *                            bits 1 to 15 zero     bit i % 8 of word i / 8; bits
 *                                                  8 to 15 zero
 *   PSR                      the run-state code (QenRunState) as a 16-bit
 *                            value in the second word, by either read
 *
 * A write sends one value, for BlockWrite as for SingleWrite: the int32_t at
 * the start of the buffer for a 32-bit class, otherwise the int16_t in the
 * second word.  The C classes and SPW carry no value and need no buffer. */

/* Line settings; the codes are those of the platform's serial settings. */
typedef struct PortSettings {
  uint16_t baud;         /* bits per second */
  uint16_t dataBits;     /* low byte: character size */
  uint16_t stopBitsCode; /* low byte: 0 one, 1 one and a half, 2 two */
  uint16_t parityCode;   /* low byte: 0 none, 1 odd, 2 even, 3 mark, 4 space */
} PortSettings;

#define QEN_PORT_NAME_SIZE 12
#define QEN_REQUEST_BUFFER_SIZE 256
#define QEN_REPLY_BUFFER_SIZE 1536

/* Per-instance block: allocated by the host, owned by the driver. */
typedef struct InstanceBlock {
  int32_t readTimeout; /* reply time-out in 10 ms units (see ColdStartParams) */
  uint32_t portHandle; /* 0 when no port is open */
  char portName[QEN_PORT_NAME_SIZE];
  PortSettings portSettings;
  uint16_t lineControl; /* modem-line word used when the port opens */
  uint16_t MAXYY;       /* operand numbers per address group */
  char requestBuffer[QEN_REQUEST_BUFFER_SIZE];
  char replyBuffer[QEN_REPLY_BUFFER_SIZE];
  uint8_t replyTerminator; /* zero byte directly after replyBuffer */
} InstanceBlock;

/* The record QenMain takes. */
typedef struct DriverRequest {
  InstanceBlock *instance;
  int32_t functionCode;
  uint32_t instanceNumber; /* names the initialisation file */
  int32_t reservedWord;    /* never read */
  void *params;            /* the operation's own record */
} DriverRequest;

/* params of ColdStart (read only).
 *
 * readTimeout bounds each single read from the port, in 10 ms units: a reply
 * byte that does not come within it ends the exchange.  0 means no limit.
 * The value is taken as unsigned and turned into milliseconds in 32-bit
 * unsigned arithmetic, so a negative value is a very long time-out: -1 is
 * 4294967286 ms, about 49.7 days.  A portName of "NULLDEV" or "NUL" starts an
 * instance that opens no port. */
typedef struct ColdStartParams {
  char portName[QEN_PORT_NAME_SIZE];
  int32_t openPort; /* 0: store nothing about the port, open none */
  int32_t readTimeout;
  PortSettings portSettings;
} ColdStartParams;

/* params of ChangeQenParams (read only). */
typedef struct PortChangeParams {
  char portName[QEN_PORT_NAME_SIZE];
  int32_t readTimeout;       /* 0 and -1 keep the current value */
  PortSettings portSettings; /* ignored when baud is 0 */
} PortChangeParams;

/* params of GetQenInfo (written by the driver). */
typedef struct DriverInfo {
  uint32_t leadingValue;
  const char *deviceName;
  const char *banner;
  uint32_t instanceSize;
  uint32_t middleValue;
  PortSettings portSettings;
  uint32_t trailingValue;
} DriverInfo;

/* A parsed gate address, kept by the host and handed back unchanged. */
typedef struct GateAddress {
  int32_t reserved;
  int32_t classIndex;
  int32_t linearAddress;
  int32_t specialDigital;
  int32_t bitWidth;
} GateAddress;

/* params of SingleAddressParser and BlockAddressParser. */
typedef struct GateDefinition {
  const char *addressText;
  int32_t hostField;
  int32_t formatCode;
  int32_t elementCount;
  GateAddress address;
} GateDefinition;

/* params of SingleRead, BlockRead, SingleWrite and BlockWrite. */
typedef struct GateTransfer {
  const char *addressText;
  int32_t hostField1;
  GateAddress address;
  int32_t hostField2;
  int32_t elementCount;
  int32_t hostField3;
  void *values;
} GateTransfer;

QEN_EXPORT int32_t QEN_CALL QenMain(DriverRequest *request);

/* Layout checks.  The 32-bit figures are the host's; 64-bit builds differ
 * only where a pointer is involved. */
#if defined(__cplusplus)
#define QEN_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define QEN_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

QEN_STATIC_ASSERT(sizeof(PortSettings) == 8, "PortSettings size");
QEN_STATIC_ASSERT(sizeof(InstanceBlock) == 1828, "InstanceBlock size");
QEN_STATIC_ASSERT(offsetof(InstanceBlock, portHandle) == 4, "portHandle");
QEN_STATIC_ASSERT(offsetof(InstanceBlock, portName) == 8, "portName");
QEN_STATIC_ASSERT(offsetof(InstanceBlock, portSettings) == 20, "portSettings");
QEN_STATIC_ASSERT(offsetof(InstanceBlock, lineControl) == 28, "lineControl");
QEN_STATIC_ASSERT(offsetof(InstanceBlock, MAXYY) == 30, "MAXYY");
QEN_STATIC_ASSERT(offsetof(InstanceBlock, requestBuffer) == 32, "requestBuffer");
QEN_STATIC_ASSERT(offsetof(InstanceBlock, replyBuffer) == 288, "replyBuffer");
QEN_STATIC_ASSERT(offsetof(InstanceBlock, replyTerminator) == 1824, "replyTerminator");
QEN_STATIC_ASSERT(sizeof(ColdStartParams) == 28, "ColdStartParams size");
QEN_STATIC_ASSERT(offsetof(ColdStartParams, openPort) == 12, "openPort");
QEN_STATIC_ASSERT(offsetof(ColdStartParams, readTimeout) == 16, "readTimeout");
QEN_STATIC_ASSERT(offsetof(ColdStartParams, portSettings) == 20, "portSettings");
QEN_STATIC_ASSERT(sizeof(PortChangeParams) == 24, "PortChangeParams size");
QEN_STATIC_ASSERT(offsetof(PortChangeParams, readTimeout) == 12, "readTimeout");
QEN_STATIC_ASSERT(offsetof(PortChangeParams, portSettings) == 16, "portSettings");
QEN_STATIC_ASSERT(sizeof(GateAddress) == 20, "GateAddress size");
QEN_STATIC_ASSERT(offsetof(GateAddress, classIndex) == 4, "classIndex");
QEN_STATIC_ASSERT(offsetof(GateAddress, linearAddress) == 8, "linearAddress");
QEN_STATIC_ASSERT(offsetof(GateAddress, specialDigital) == 12, "specialDigital");
QEN_STATIC_ASSERT(offsetof(GateAddress, bitWidth) == 16, "bitWidth");

#if UINTPTR_MAX == 0xFFFFFFFFu
QEN_STATIC_ASSERT(sizeof(DriverRequest) == 20, "DriverRequest size");
QEN_STATIC_ASSERT(offsetof(DriverRequest, functionCode) == 4, "functionCode");
QEN_STATIC_ASSERT(offsetof(DriverRequest, params) == 16, "params");
QEN_STATIC_ASSERT(sizeof(DriverInfo) == 32, "DriverInfo size");
QEN_STATIC_ASSERT(offsetof(DriverInfo, instanceSize) == 12, "instanceSize");
QEN_STATIC_ASSERT(offsetof(DriverInfo, portSettings) == 20, "portSettings");
QEN_STATIC_ASSERT(offsetof(DriverInfo, trailingValue) == 28, "trailingValue");
QEN_STATIC_ASSERT(sizeof(GateDefinition) == 36, "GateDefinition size");
QEN_STATIC_ASSERT(offsetof(GateDefinition, formatCode) == 8, "formatCode");
QEN_STATIC_ASSERT(offsetof(GateDefinition, address) == 16, "address");
QEN_STATIC_ASSERT(sizeof(GateTransfer) == 44, "GateTransfer size");
QEN_STATIC_ASSERT(offsetof(GateTransfer, address) == 8, "address");
QEN_STATIC_ASSERT(offsetof(GateTransfer, elementCount) == 32, "elementCount");
QEN_STATIC_ASSERT(offsetof(GateTransfer, values) == 40, "values");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
QEN_STATIC_ASSERT(sizeof(DriverRequest) == 32, "DriverRequest size");
QEN_STATIC_ASSERT(offsetof(DriverRequest, functionCode) == 8, "functionCode");
QEN_STATIC_ASSERT(offsetof(DriverRequest, params) == 24, "params");
QEN_STATIC_ASSERT(sizeof(DriverInfo) == 48, "DriverInfo size");
QEN_STATIC_ASSERT(offsetof(DriverInfo, instanceSize) == 24, "instanceSize");
QEN_STATIC_ASSERT(offsetof(DriverInfo, portSettings) == 32, "portSettings");
QEN_STATIC_ASSERT(offsetof(DriverInfo, trailingValue) == 40, "trailingValue");
QEN_STATIC_ASSERT(sizeof(GateDefinition) == 40, "GateDefinition size");
QEN_STATIC_ASSERT(offsetof(GateDefinition, formatCode) == 12, "formatCode");
QEN_STATIC_ASSERT(offsetof(GateDefinition, address) == 20, "address");
QEN_STATIC_ASSERT(sizeof(GateTransfer) == 56, "GateTransfer size");
QEN_STATIC_ASSERT(offsetof(GateTransfer, address) == 12, "address");
QEN_STATIC_ASSERT(offsetof(GateTransfer, elementCount) == 36, "elementCount");
QEN_STATIC_ASSERT(offsetof(GateTransfer, values) == 48, "values");
#endif

#ifdef __cplusplus
}
#endif

#endif /* VUREV_QEN_H */

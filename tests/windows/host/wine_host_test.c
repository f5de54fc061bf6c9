/*
 * Host-side tests of VUREV.DLL on Windows (run under Wine in CI).
 *
 * The program does what a host application does: it loads VUREV.DLL with
 * LoadLibrary, looks QenMain up by name and drives the driver through it,
 * with ZUNTAK.dll (the host runtime whose err() the driver imports) loaded
 * beside it.  The driver's messages are captured through the runtime's log
 * handler.  Serial tests talk to the PLC simulator on a pseudo-terminal that
 * the run script maps to a COM port; the silent-line tests use a port where
 * nobody answers.
 *
 *   vurev_wine_tests.exe [--plc-port COM5] [--silent-port COM12] [--filter TEXT]
 *
 * Tests whose port is not given are skipped.  The last line of the output is
 * "N passed, M failed" (", K skipped" when some were skipped); the exit code
 * is 0 only when nothing failed.  Run it in a scratch directory: it writes
 * initialisation files into the current directory.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "vurev/qen.h"

/* ------------------------------------------------------------------------ */
/* Checks                                                                   */

static int currentFailures;

/* Records the line and the condition text and carries on; the test is not stopped, so later checks
   still run. */
#define CHECK(condition)                                \
  do {                                                  \
    if (!(condition)) Fail(__LINE__, "%s", #condition); \
  } while (0)
/* Each side is evaluated once and widened to long long, so signed values and unsigned ones such as
   DWORD fields compare by value. */
#define CHECK_EQ(expected, actual)                                                            \
  do {                                                                                        \
    long long expectedValue_ = (long long)(expected);                                         \
    long long actualValue_ = (long long)(actual);                                             \
    if (expectedValue_ != actualValue_)                                                       \
      Fail(__LINE__, "%s == %s: expected %lld, got %lld", #expected, #actual, expectedValue_, \
           actualValue_);                                                                     \
  } while (0)

/* Each failure increments currentFailures, which the runner resets before every test and reads
   afterwards to decide pass or fail; helpers also raise it directly. */
static void Fail(int line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  printf("  line %d: ", line);
  vprintf(format, args);
  printf("\n");
  va_end(args);
  ++currentFailures;
}

/* ------------------------------------------------------------------------ */
/* The libraries, as a host loads them                                      */

typedef int32_t(__stdcall *QenMainFunction)(DriverRequest *request);
/* The runtime's log callback: the driver's messages arrive here with level and text. */
typedef void (*ZuntakLogHandlerFunction)(int level, const char *text, void *context);
typedef void (*SetLogHandlerFunction)(ZuntakLogHandlerFunction handler, void *context);

/* runtimeLibrary is loaded once by main; driverLibrary and qenMain are replaced when the shutdown
   test reloads the driver. */
static HMODULE runtimeLibrary;
static HMODULE driverLibrary;
static QenMainFunction qenMain;
static int onWine;

/* ------------------------------------------------------------------------ */
/* Captured log                                                             */

enum { LogCapacity = 256, LogTextSize = 200 };
/* Texts longer than 199 characters are cut so the NUL still fits. */
typedef struct LogEntry {
  int level;
  char text[LogTextSize];
} LogEntry;

static LogEntry logEntries[LogCapacity];
static int logCount;
static int logDropped;

/* Once 256 entries are held, further messages are only counted in logDropped, so checks cannot see
   them; DumpLog reports the drop. */
static void CaptureLog(int level, const char *text, void *context) {
  (void)context;
  if (logCount == LogCapacity) {
    ++logDropped;
    return;
  }
  logEntries[logCount].level = level;
  snprintf(logEntries[logCount].text, LogTextSize, "%s", text);
  ++logCount;
}

/* Resets only the counts; old texts stay in the array but are beyond every search. */
static void ClearLog(void) {
  logCount = 0;
  logDropped = 0;
}

/* How many captured messages equal text (or, with prefix set, begin with it)
 * at the given level; level 0 matches any level. */
static int CountLog(int level, const char *text, int prefix) {
  /* Prefix mode compares the first strlen(text) bytes, so CHECK_NO_LOG with a short text rejects
     every message that begins with it. */
  int found = 0;
  for (int i = 0; i < logCount; ++i) {
    if (level != 0 && logEntries[i].level != level) continue;
    int same = prefix ? strncmp(logEntries[i].text, text, strlen(text)) == 0
                      : strcmp(logEntries[i].text, text) == 0;
    if (same) ++found;
  }
  return found;
}

/* Returns the first stored message with this prefix, at any level, or NULL. */
static const char *FindLog(const char *prefix) {
  for (int i = 0; i < logCount; ++i)
    if (strncmp(logEntries[i].text, prefix, strlen(prefix)) == 0) return logEntries[i].text;
  return NULL;
}

static void DumpLog(void) {
  printf("  captured log (%d messages%s):\n", logCount, logDropped ? ", some dropped" : "");
  for (int i = 0; i < logCount; ++i)
    printf("    [%d] %s\n", logEntries[i].level, logEntries[i].text);
}

/* Exactly one exact match at that level, so a message logged twice fails CHECK_LOG. */
#define CHECK_LOG(level, text) CHECK_EQ(1, CountLog(level, text, 0))
#define CHECK_NO_LOG(text) CHECK_EQ(0, CountLog(0, text, 1))

/* ------------------------------------------------------------------------ */
/* Requests                                                                 */

static const char *plcPort;
/* NULL unless given on the command line; the runner skips tests that need a port left NULL. */
static const char *silentPort;

/* Builds a fresh request on the stack for each call; qenMain must be set. */
static int32_t Call(InstanceBlock *instance, int32_t code, uint32_t number, void *params) {
  DriverRequest request;
  request.instance = instance;
  request.functionCode = code;
  request.instanceNumber = number;
  request.reservedWord = 0x5A5A5A5A;
  request.params = params;
  return qenMain(&request);
}

/* Zeroed first so every field not set here is 0; the name is cut to the field's size, and openPort
   is 1. */
static ColdStartParams PortParams(const char *name, int32_t readTimeout, uint16_t baud,
                                  uint16_t dataBits, uint16_t stopBits, uint16_t parity) {
  ColdStartParams params;
  memset(&params, 0, sizeof params);
  snprintf(params.portName, sizeof params.portName, "%s", name);
  params.openPort = 1;
  params.readTimeout = readTimeout;
  params.portSettings.baud = baud;
  params.portSettings.dataBits = dataBits;
  params.portSettings.stopBitsCode = stopBits;
  params.portSettings.parityCode = parity;
  return params;
}

/* Instance numbers name the initialisation files; the tests keep to numbers
 * for which no file exists unless a test writes one. */
enum { PlainInstance = 40, InitFileInstance = 41 };

/* Line settings 9600, 8 data bits, one stop bit, no parity. The read time-out is in tens of
   milliseconds: 10 shows up as a 100 ms constant in CheckPortConfiguration, 30 as 300. */
static int32_t ColdStartOn(InstanceBlock *instance, const char *name, int32_t readTimeout) {
  ColdStartParams params = PortParams(name, readTimeout, 9600, 8, ONESTOPBIT, NOPARITY);
  return Call(instance, QenColdStart, PlainInstance, &params);
}

/* The instance holds the handle as a 32-bit number; the cast through uintptr_t turns it back into
   a HANDLE. */
static HANDLE PortHandle(const InstanceBlock *instance) {
  return (HANDLE)(uintptr_t)instance->portHandle;
}

static char handleMessage[64];
/* Formats into one static buffer, so each call overwrites the last, and the result is used at once
   inside CHECK_LOG. It reads the handle when called, so it must come after the open. */
static const char *HandleMessage(const char *operation, const InstanceBlock *instance) {
  snprintf(handleMessage, sizeof handleMessage, "VUREV> %s(), file handle %u", operation,
           (unsigned)instance->portHandle);
  return handleMessage;
}

/* A gate parsed by the driver itself, as the host defines gates. */
typedef struct Gate {
  /* Transfer points the request's addressText at this text, so the Gate must outlive the call. */
  char text[12];
  GateAddress address;
} Gate;

/* block selects the block parser over the single one. The parsed address is copied back whatever
   the result, and the result is returned for the caller to check. */
static int DefineGate(InstanceBlock *instance, Gate *gate, const char *text, int block,
                      int32_t formatCode, int32_t count) {
  GateDefinition definition;
  memset(&definition, 0, sizeof definition);
  snprintf(gate->text, sizeof gate->text, "%s", text);
  definition.addressText = gate->text;
  definition.formatCode = formatCode;
  definition.elementCount = count;
  int32_t result = Call(instance, block ? QenBlockAddressParser : QenSingleAddressParser,
                        PlainInstance, &definition);
  gate->address = definition.address;
  return result;
}

/* The count and value buffer come with each call, so a transfer may use a count other than the
   definition's, as TestCommands does with 10. */
static int32_t Transfer(InstanceBlock *instance, int32_t code, Gate *gate, int32_t count,
                        void *values) {
  GateTransfer transfer;
  memset(&transfer, 0, sizeof transfer);
  transfer.addressText = gate->text;
  transfer.address = gate->address;
  transfer.elementCount = count;
  transfer.values = values;
  return Call(instance, code, PlainInstance, &transfer);
}

/* The second 16-bit word of a 32-bit slot, where single 16-bit and 1-bit
 * values live. */
static int16_t SecondWord(const uint32_t *slot) {
  /* Memory order, not numeric order: on x86, SetSecondWord(-5) on a zero slot makes it 0xFFFB0000
     and leaves the first word 0. */
  int16_t words[2];
  memcpy(words, slot, sizeof words);
  return words[1];
}
static void SetSecondWord(uint32_t *slot, int16_t value) {
  int16_t words[2];
  memcpy(words, slot, sizeof words);
  words[1] = value;
  memcpy(slot, words, sizeof words);
}
/* Lets a test show that a 16-bit or 1-bit read left the slot's first word as prefilled. */
static uint16_t FirstWord(const uint32_t *slot) {
  uint16_t words[2];
  memcpy(words, slot, sizeof words);
  return words[0];
}

/* Binary mode writes CR LF exactly as given; a file that cannot be opened counts as a failure of
   the current test. */
static void WriteTextFile(const char *name, const char *bytes) {
  FILE *file = fopen(name, "wb");
  if (file == NULL) {
    printf("  cannot write %s\n", name);
    ++currentFailures;
    return;
  }
  fputs(bytes, file);
  fclose(file);
}

/* Whether RTS can be switched on the instance's port: it cannot on a
 * pseudo-terminal under Wine, and the driver then says so on every Send. */
static int RtsSwitchable(const InstanceBlock *instance) {
  /* As a side effect the test itself raises RTS on the port. */
  return EscapeCommFunction(PortHandle(instance), SETRTS) != FALSE;
}

/* ------------------------------------------------------------------------ */
/* What the driver asks of the system                                       */

/* The serial calls the driver makes are seen on their way to the system by
 * redirecting VUREV.DLL's import table entries for them, as a call monitor
 * does.  So the exact arguments can be checked even where the device (a
 * pseudo-terminal under Wine) cannot hold a setting. */
static FARPROC *ImportSlot(HMODULE module, const char *library, const char *function) {
  /* Walks the loaded image: the DOS header's e_lfanew leads to the NT headers and the import
     directory. For the descriptor whose DLL name matches case-insensitively, the name table
     (OriginalFirstThunk) and the bound address table (FirstThunk) advance together, and the
     address entry of the named function is returned. Ordinal imports are skipped. NULL comes back
     when there is no import directory, the library is not imported, or the function is not
     imported by name. */
  BYTE *base = (BYTE *)module;
  const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
  const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY *directory =
      &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory->VirtualAddress == 0) return NULL;
  const IMAGE_IMPORT_DESCRIPTOR *import =
      (const IMAGE_IMPORT_DESCRIPTOR *)(base + directory->VirtualAddress);
  for (; import->Name != 0; ++import) {
    if (_stricmp((const char *)(base + import->Name), library) != 0) continue;
    const IMAGE_THUNK_DATA *names = (const IMAGE_THUNK_DATA *)(base + import->OriginalFirstThunk);
    IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const IMAGE_IMPORT_BY_NAME *byName =
          (const IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
      if (strcmp((const char *)byName->Name, function) == 0) return (FARPROC *)&slots->u1.Function;
    }
  }
  return NULL;
}

typedef void (*AnyFunction)(void);

/* The slot is made writable just long enough to store the replacement, then its old protection is
   restored. Only the driver's own KERNEL32.dll imports change; this program's calls to the same
   functions still reach the system directly. */
static int Redirect(const char *function, AnyFunction replacement) {
  FARPROC *slot = ImportSlot(driverLibrary, "KERNEL32.dll", function);
  DWORD protection;
  if (slot == NULL || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
    printf("cannot redirect %s in VUREV.DLL's imports\n", function);
    return 0;
  }
  memcpy(slot, &replacement, sizeof *slot);
  VirtualProtect(slot, sizeof *slot, protection, &protection);
  return 1;
}

/* For security and template only whether a pointer was passed is kept. */
typedef struct OpenCall {
  char name[64];
  DWORD access, share, disposition, attributes;
  int security, template;
} OpenCall;
typedef struct StateCall {
  DCB before; /* the port's settings when the call came */
  DCB written;
} StateCall;

/* Each list holds at most 16 calls; later calls still reach the system but are not recorded.
   queueSizes keeps only the last SetupComm's sizes, and queueCount how many came. */
enum { CallCapacity = 16 };
static OpenCall openCalls[CallCapacity];
static int openCount;
static StateCall stateCalls[CallCapacity];
static int stateCount;
static COMMTIMEOUTS timeoutCalls[CallCapacity];
static int timeoutCount;
static DWORD queueSizes[2];
static int queueCount;

/* Zeroes all four counts; the recorded contents stay until overwritten. */
static void ClearCalls(void) { openCount = stateCount = timeoutCount = queueCount = 0; }

/* Records, then forwards to the real CreateFileA; this program's own import is not redirected, so
   the call does not come back here. */
static HANDLE WINAPI SeenCreateFileA(LPCSTR name, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                     DWORD attributes, HANDLE templateFile) {
  if (openCount < CallCapacity) {
    OpenCall *call = &openCalls[openCount++];
    snprintf(call->name, sizeof call->name, "%s", name);
    call->access = access;
    call->share = share;
    call->disposition = disposition;
    call->attributes = attributes;
    call->security = security != NULL;
    call->template = templateFile != NULL;
  }
  return CreateFileA(name, access, share, security, disposition, attributes, templateFile);
}

/* Reads the port's current state before forwarding, so CheckWrittenSettings can tell fields the
   driver set from those it carried over. */
static BOOL WINAPI SeenSetCommState(HANDLE port, LPDCB dcb) {
  if (stateCount < CallCapacity) {
    StateCall *call = &stateCalls[stateCount++];
    memset(&call->before, 0, sizeof call->before);
    call->before.DCBlength = sizeof call->before;
    GetCommState(port, &call->before);
    call->written = *dcb;
  }
  return SetCommState(port, dcb);
}

static BOOL WINAPI SeenSetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
  if (timeoutCount < CallCapacity) timeoutCalls[timeoutCount++] = *timeouts;
  return SetCommTimeouts(port, timeouts);
}

static BOOL WINAPI SeenSetupComm(HANDLE port, DWORD inSize, DWORD outSize) {
  queueSizes[0] = inSize;
  queueSizes[1] = outSize;
  ++queueCount;
  return SetupComm(port, inSize, outSize);
}

/* && stops at the first redirect that fails, leaving later functions unwatched, and the 0 makes
   LoadDriver fail. */
static int WatchSerialCalls(void) {
  return Redirect("CreateFileA", (AnyFunction)SeenCreateFileA) &&
         Redirect("SetCommState", (AnyFunction)SeenSetCommState) &&
         Redirect("SetCommTimeouts", (AnyFunction)SeenSetCommTimeouts) &&
         Redirect("SetupComm", (AnyFunction)SeenSetupComm);
}

/* ------------------------------------------------------------------------ */
/* Entry point and description                                              */

/* Calls QenMain with one pushed argument and reports how far the stack
 * pointer moved: 0 when the callee removed its argument (__stdcall). */
static long StackDriftOfCall(QenMainFunction function, DriverRequest *request, int32_t *result) {
  /* esp is saved in esi before the push and read into edi after the call, then restored from the
     saved value, so the stack balances whichever convention the callee keeps. esi and edi are
     callee-saved, so they survive the call, and the early-clobber marks keep them apart from the
     inputs. A callee that leaves its 4-byte argument on the stack gives a drift of 4; eax carries
     the result, and ecx, edx and the flags may change. */
  uint32_t before, after;
  int32_t value;
  __asm__ volatile(
      "movl %%esp, %0\n\t"
      "pushl %3\n\t"
      "call *%4\n\t"
      "movl %%esp, %1\n\t"
      "movl %0, %%esp\n\t"
      : "=&S"(before), "=&D"(after), "=a"(value)
      : "r"(request), "r"(function)
      : "ecx", "edx", "memory", "cc");
  *result = value;
  return (long)before - (long)after;
}

/* The export must carry the plain name without stdcall decoration, and the runtime's err must not
   be exported by the driver; the info request runs with a NULL instance. */
static void TestExportAndCallingConvention(void) {
  CHECK(GetProcAddress(driverLibrary, "QenMain") != NULL);
  CHECK(GetProcAddress(driverLibrary, "QenMain@4") == NULL);
  CHECK(GetProcAddress(driverLibrary, "_QenMain@4") == NULL);
  CHECK(GetProcAddress(driverLibrary, "err") == NULL);

  DriverInfo info;
  memset(&info, 0, sizeof info);
  DriverRequest request = {NULL, QenGetQenInfo, 0, 0, &info};
  int32_t result = -1;
  CHECK_EQ(0, StackDriftOfCall(qenMain, &request, &result));
  CHECK_EQ(QenDone, result);
  CHECK_EQ(1828, info.instanceSize);
}

/* first is prefilled with 0 and second with 0xEE, so the memcmp below shows the call writes every
   byte of the structure, padding included, the same way both times. */
static void TestDriverInfo(void) {
  DriverInfo first, second;
  memset(&first, 0, sizeof first);
  memset(&second, 0xEE, sizeof second);
  ClearLog();
  CHECK_EQ(QenDone, Call(NULL, QenGetQenInfo, 0, &first));
  CHECK_EQ(QenDone, Call(NULL, QenGetQenInfo, 0, &second));
  /* Two calls give two messages at level 8 and nothing else. */
  CHECK_EQ(2, CountLog(8, "VUREV> GetQenInfo() exited", 0));
  CHECK_EQ(2, logCount);

  CHECK_EQ(70, first.leadingValue);
  CHECK(first.deviceName != NULL && strcmp(first.deviceName, "ABB Procontic CS 31") == 0);
  CHECK_EQ(1828, first.instanceSize);
  CHECK_EQ(4, first.middleValue);
  CHECK_EQ(9600, first.portSettings.baud);
  CHECK_EQ(8, first.portSettings.dataBits);
  CHECK_EQ(0, first.portSettings.stopBitsCode);
  CHECK_EQ(0, first.portSettings.parityCode);
  CHECK_EQ(1, first.trailingValue);
  CHECK(memcmp(&first, &second, sizeof first) == 0);

  /* The banner: three framed lines of 67 code-page-437 characters. */
  const unsigned char *banner = (const unsigned char *)first.banner;
  CHECK(banner != NULL);
  if (banner == NULL) return;
  /* After two leading bytes the three framed lines take offsets 2 to 68, 70 to 136 and 138 to 204,
     67 bytes each with one byte between them: 205 bytes in all. Only frame bytes at the line ends
     and the start of the middle line's text are checked. */
  CHECK_EQ(205, strlen(first.banner));
  CHECK_EQ(0x08, banner[0]);
  CHECK_EQ(0x0A, banner[1]);
  CHECK_EQ(0xC9, banner[2]);
  CHECK_EQ(0xBB, banner[68]);
  CHECK_EQ(0xBA, banner[70]);
  CHECK(memcmp(banner + 71, "  VUREV :  ABB Procontic communication module (32 bit)", 54) == 0);
  CHECK_EQ(0xBA, banner[136]);
  CHECK_EQ(0xC8, banner[138]);
  CHECK_EQ(0xBC, banner[204]);
}

static void TestUnknownFunctionCodes(void) {
  /* Codes outside the served set, including zero, a negative value and the largest int32; 17 also
     appears in the shutdown test. */
  static const int32_t codes[] = {0, 17, -1, 8, 9, 16, 0x7FFFFFFF};
  InstanceBlock block, untouched;
  /* The copy of the 0xA5-filled block lets the memcmp show that no unknown code writes the
     instance. */
  memset(&block, 0xA5, sizeof block);
  untouched = block;
  ClearLog();
  for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    int32_t result = Call(&block, codes[i], PlainInstance, NULL);
    /* Each code must answer QenCommFailure; the loop names any code that answered otherwise and
       goes on. */
    if (result != QenCommFailure)
      Fail(__LINE__, "code %ld answered %ld", (long)codes[i], (long)result);
  }
  CHECK_EQ(0, logCount);
  CHECK(memcmp(&block, &untouched, sizeof block) == 0);
}

/* ------------------------------------------------------------------------ */
/* Start-up without a serial port                                           */

static void TestColdStartWithoutPort(void) {
  /* Prefilled with 0x33 so fields the start writes stand out from those it leaves: the port name's
     first byte must still be 0x33. */
  InstanceBlock block;
  memset(&block, 0x33, sizeof block);
  ColdStartParams params = PortParams("COM5", 7, 9600, 8, 0, 0);
  params.openPort = 0;
  ClearLog();
  CHECK_EQ(QenDone, Call(&block, QenColdStart, PlainInstance, &params));
  CHECK_EQ(0, block.portHandle);
  /* The read time-out is stored as given, not scaled. */
  CHECK_EQ(7, block.readTimeout);
  CHECK_EQ(16, block.MAXYY);
  CHECK_EQ(0, block.replyTerminator);
  CHECK_EQ(0x33, (unsigned char)block.portName[0]); /* port fields left alone */
  /* Only the stamp's presence and length are checked, against the format noted below. */
  CHECK_EQ(1, CountLog(64, "VUREV> version compiled on ", 1));
  CHECK_LOG(8, "VUREV> ColdStart() Warning, no initfile found");
  CHECK_LOG(64, "VUREV> ReadInitFile() default MAXYY = 16 used");
  CHECK_LOG(64, "VUREV> ColdStart() installation OK!");
  const char *stamp = FindLog("VUREV> version compiled on ");
  /* "Mmm dd yyyy at time hh:mm:ss" */
  CHECK(stamp != NULL &&
        strlen(stamp) == strlen("VUREV> version compiled on Feb 17 1999 at time 18:28:22"));
}

/* Initialisation files are text files: on Windows a line ends with CR LF,
 * which reads as a plain line end. */
static void TestInitFileWithWindowsLineEnds(void) {
  InstanceBlock block;
  memset(&block, 0, sizeof block);
  WriteTextFile("VUREV41.INT", "MAXYY = 12\r\n\r\nNOT A KEY\r\nmaxyy=10\r\n");
  ColdStartParams params = PortParams("NULLDEV", 10, 9600, 8, 0, 0);
  ClearLog();
  CHECK_EQ(QenDone, Call(&block, QenColdStart, InitFileInstance, &params));
  CHECK_EQ(10, block.MAXYY);
  CHECK_LOG(64, "VUREV> ReadInitFile() MAXYY = 12");
  CHECK_LOG(64, "VUREV> ReadInitFile() MAXYY = 10");
  CHECK_LOG(32, "VUREV> ReadIntFile() illegal line 3 in 'VUREV41.INT'");
  CHECK_EQ(1, CountLog(32, "VUREV> ReadIntFile() illegal line", 1));
  CHECK_NO_LOG("VUREV> ColdStart() Warning, no initfile found");
  /* Deleted so later starts of instance 41 find no file. */
  DeleteFileA("VUREV41.INT");

  /* Without the file the next start falls back to 16. */
  ClearLog();
  CHECK_EQ(QenDone, Call(&block, QenColdStart, InitFileInstance, &params));
  /* MAXYY is not kept from the previous start: without the file it is 16 again. */
  CHECK_EQ(16, block.MAXYY);
  CHECK_LOG(8, "VUREV> ColdStart() Warning, no initfile found");
}

static void TestNoCommunicationNames(void) {
  /* Both names, in this exact case, mean no communication: no handle is opened, and the name is
     still stored. */
  static const char *const names[] = {"NULLDEV", "NUL"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    InstanceBlock block;
    memset(&block, 0, sizeof block);
    ClearLog();
    CHECK_EQ(QenDone, ColdStartOn(&block, names[i], 10));
    CHECK_EQ(0, block.portHandle);
    CHECK(strcmp(block.portName, names[i]) == 0);
    CHECK_EQ(0x0303, block.lineControl);
    CHECK_LOG(64, "VUREV> ColdStart() NULLDEV => no communication");
    CHECK_NO_LOG("VUREV> ColdStart(), file handle");

    uint32_t value = 0x12345678u;
    /* A hand-built address; 21 is 1 * 16 + 5, the linear address of group 1, number 5 with MAXYY
       16. */
    Gate gate = {"WKW00105", {0, 8, 21, -1, 16}};
    ClearLog();
    CHECK_EQ(QenRefused, Transfer(&block, QenSingleRead, &gate, 1, &value));
    CHECK_LOG(64, "VUREV> DoRead() COM port not available");
    /* The refused read leaves the value as it was. */
    CHECK_EQ(0x12345678u, value);
    ClearLog();
    CHECK_EQ(QenRefused, Transfer(&block, QenSingleWrite, &gate, 1, &value));
    CHECK_LOG(64, "VUREV> DoWrite() COM port not available");

    ClearLog();
    /* Reopening under a no-communication name is done without opening anything. */
    CHECK_EQ(QenDone, Call(&block, QenReOpenCom, PlainInstance, NULL));
    CHECK_EQ(0, block.portHandle);
    CHECK_LOG(64, "VUREV> ReOpenCom() NULLDEV => no communications");
    CHECK_LOG(64, "VUREV> ReOpenCom() exited 0");
  }
}

/* Names that are no serial port: missing devices, and the null device under
 * a name the driver does not take as "no communication". */
static void TestPortsThatDoNotOpen(void) {
  /* Lower-case nul is not taken as no communication, unlike NUL above: the open is tried and
     fails. */
  static const char *const names[] = {"COM9", "COM77", "nul", "NoSuchPort"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    InstanceBlock block;
    memset(&block, 0, sizeof block);
    ClearLog();
    /* A failed open does not fail the cold start; only the reopen afterwards answers
       QenCommFailure. */
    CHECK_EQ(QenDone, ColdStartOn(&block, names[i], 10));
    if (block.portHandle != 0) Fail(__LINE__, "%s opened", names[i]);
    CHECK_LOG(32, "VUREV> ColdStart() error opening COM port");
    CHECK_LOG(64, "VUREV> ColdStart() installation OK!");
    ClearLog();
    CHECK_EQ(QenCommFailure, Call(&block, QenReOpenCom, PlainInstance, NULL));
    CHECK_LOG(32, "VUREV> ReOpenCom() failed");
    CHECK_EQ(0, block.portHandle);
  }
}

/* ------------------------------------------------------------------------ */
/* The serial port                                                          */

/* The port's settings as the system reports them.  A pseudo-terminal keeps
 * 8 data bits without parity whatever is set, so character size and parity
 * are checked on the SetCommState call instead (CheckWrittenSettings). */
static void CheckPortConfiguration(const InstanceBlock *instance, DWORD baud, BYTE stopBits,
                                   DWORD readTimeoutMs) {
  /* DCBlength must be set for GetCommState, and the 0xFF fill of the time-outs makes any field
     left unset show as a mismatch. */
  DCB dcb;
  memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  CHECK(GetCommState(PortHandle(instance), &dcb));
  CHECK_EQ(baud, dcb.BaudRate);
  CHECK_EQ(stopBits, dcb.StopBits);
  CHECK_EQ(DTR_CONTROL_ENABLE, dcb.fDtrControl);
  CHECK_EQ(RTS_CONTROL_ENABLE, dcb.fRtsControl);
  CHECK_EQ(0, dcb.fOutxCtsFlow);
  CHECK_EQ(0, dcb.fOutxDsrFlow);
  CHECK_EQ(0, dcb.fOutX);
  CHECK_EQ(0, dcb.fInX);

  COMMTIMEOUTS timeouts;
  memset(&timeouts, 0xFF, sizeof timeouts);
  CHECK(GetCommTimeouts(PortHandle(instance), &timeouts));
  CHECK_EQ(0, timeouts.ReadIntervalTimeout);
  CHECK_EQ(0, timeouts.ReadTotalTimeoutMultiplier);
  /* Only the total read constant is nonzero, and it is in milliseconds. */
  CHECK_EQ(readTimeoutMs, timeouts.ReadTotalTimeoutConstant);
  CHECK_EQ(0, timeouts.WriteTotalTimeoutMultiplier);
  CHECK_EQ(0, timeouts.WriteTotalTimeoutConstant);
}

/* The one SetCommState of an open: the line settings asked for, every
 * control field as the driver needs it, the rest as the port had it. */
static void CheckWrittenSettings(const PortSettings *settings) {
  /* Exactly one SetCommState per open; with none recorded the field checks are skipped. */
  CHECK_EQ(1, stateCount);
  if (stateCount < 1) return;
  const DCB *before = &stateCalls[0].before;
  const DCB *dcb = &stateCalls[0].written;
  CHECK_EQ(sizeof(DCB), dcb->DCBlength);
  CHECK_EQ(settings->baud, dcb->BaudRate);
  /* Only the low byte of each setting counts: data bits 0x0108 give ByteSize 8. */
  CHECK_EQ(settings->dataBits & 0xFF, dcb->ByteSize);
  CHECK_EQ(settings->parityCode & 0xFF, dcb->Parity);
  CHECK_EQ(settings->stopBitsCode & 0xFF, dcb->StopBits);
  CHECK_EQ(1, dcb->fBinary);
  CHECK_EQ(1, dcb->fParity);
  CHECK_EQ(0, dcb->fOutxCtsFlow);
  CHECK_EQ(0, dcb->fOutxDsrFlow);
  CHECK_EQ(DTR_CONTROL_ENABLE, dcb->fDtrControl);
  CHECK_EQ(0, dcb->fDsrSensitivity);
  CHECK_EQ(0, dcb->fOutX);
  CHECK_EQ(0, dcb->fInX);
  CHECK_EQ(0, dcb->fErrorChar);
  CHECK_EQ(0, dcb->fNull);
  CHECK_EQ(RTS_CONTROL_ENABLE, dcb->fRtsControl);
  CHECK_EQ(0, dcb->fAbortOnError);
  CHECK_EQ(0xFC, (unsigned char)dcb->ErrorChar);
  /* Fields the driver does not own must equal what the port had before the call. */
  CHECK_EQ(before->fTXContinueOnXoff, dcb->fTXContinueOnXoff);
  CHECK_EQ(before->XonLim, dcb->XonLim);
  CHECK_EQ(before->XoffLim, dcb->XoffLim);
  CHECK_EQ(before->XonChar, dcb->XonChar);
  CHECK_EQ(before->XoffChar, dcb->XoffChar);
  CHECK_EQ(before->EofChar, dcb->EofChar);
  CHECK_EQ(before->EvtChar, dcb->EvtChar);
  CHECK_EQ(0, dcb->wReserved);
}

/* Closes only an open port, so it can end a test whatever state the start left. */
static void CloseInstance(InstanceBlock *instance) {
  if (instance->portHandle != 0) Call(instance, QenCloseCom, PlainInstance, NULL);
}

/* The calls of one open: the device for exclusive use, time-outs, line
 * settings, queues, then the instance's own read time-out. */
static void TestPortOpenCalls(void) {
  /* Read time-out 25, 4800 baud, two stop bits. */
  InstanceBlock block;
  memset(&block, 0, sizeof block);
  ColdStartParams params = PortParams(plcPort, 25, 4800, 8, TWOSTOPBITS, NOPARITY);
  /* Cleared before the start so only this open's calls are counted. */
  ClearCalls();
  ClearLog();
  CHECK_EQ(QenDone, Call(&block, QenColdStart, PlainInstance, &params));
  CHECK(block.portHandle != 0);
  CHECK_LOG(64, HandleMessage("ColdStart", &block));
  CHECK_EQ(0x0303, block.lineControl);

  /* One open of the exact name, for reading and writing, share mode 0 for exclusive use, no
     security attributes, no template. */
  CHECK_EQ(1, openCount);
  CHECK(strcmp(openCalls[0].name, plcPort) == 0);
  CHECK_EQ(GENERIC_READ | GENERIC_WRITE, openCalls[0].access);
  CHECK_EQ(0, openCalls[0].share);
  CHECK_EQ(OPEN_EXISTING, openCalls[0].disposition);
  CHECK_EQ(FILE_ATTRIBUTE_NORMAL, openCalls[0].attributes);
  CHECK_EQ(0, openCalls[0].security);
  CHECK_EQ(0, openCalls[0].template);

  CHECK_EQ(2, timeoutCount);
  /* The first time-out call sets a 1000 ms read constant, the second the instance's 25 * 10 = 250
     ms. */
  static const DWORD expected[2][5] = {{0, 0, 1000, 0, 0}, {0, 0, 250, 0, 0}};
  for (int i = 0; i < 2 && i < timeoutCount; ++i) {
    CHECK_EQ(expected[i][0], timeoutCalls[i].ReadIntervalTimeout);
    CHECK_EQ(expected[i][1], timeoutCalls[i].ReadTotalTimeoutMultiplier);
    CHECK_EQ(expected[i][2], timeoutCalls[i].ReadTotalTimeoutConstant);
    CHECK_EQ(expected[i][3], timeoutCalls[i].WriteTotalTimeoutMultiplier);
    CHECK_EQ(expected[i][4], timeoutCalls[i].WriteTotalTimeoutConstant);
  }
  CheckWrittenSettings(&params.portSettings);
  CHECK_EQ(1, queueCount);
  /* Both queues are set to 1200 bytes in a single SetupComm. */
  CHECK_EQ(1200, queueSizes[0]);
  CHECK_EQ(1200, queueSizes[1]);
  CheckPortConfiguration(&block, 4800, TWOSTOPBITS, 250);
  CloseInstance(&block);
}

/* Line settings reach the port as given.  A Linux pseudo-terminal holds
 * only 8 data bits without parity, and under Wine a SetCommState asking it
 * for anything else may be refused (ERROR_INVALID_PARAMETER): the open then
 * fails and the driver logs it.  What the driver asked for is checked on the
 * call in every case. */
static void TestLineSettings(void) {
  /* The last case fills the high bytes; its low bytes are 8 data bits, ONESTOPBIT and NOPARITY, so
     it counts as one a pseudo-terminal can hold. Read time-out 0 must give a 0 ms constant. */
  static const struct {
    PortSettings settings;
    int32_t readTimeout;
  } cases[] = {
      {{9600, 8, ONESTOPBIT, NOPARITY}, 50},
      {{4800, 7, TWOSTOPBITS, EVENPARITY}, 100},
      {{19200, 8, ONESTOPBIT, ODDPARITY}, 0},
      {{38400, 8, TWOSTOPBITS, NOPARITY}, 3},
      {{2400, 8, ONESTOPBIT, MARKPARITY}, 20},
      {{1200, 0x0108, 0x0100, 0x0200}, 7}, /* only the low bytes count */
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const PortSettings *settings = &cases[i].settings;
    /* Only 8 data bits without parity fit a pseudo-terminal; other cases may fail to open under
       Wine. */
    int ptyCanHold = (settings->dataBits & 0xFF) == 8 && (settings->parityCode & 0xFF) == NOPARITY;
    InstanceBlock block;
    memset(&block, 0, sizeof block);
    ColdStartParams params =
        PortParams(plcPort, cases[i].readTimeout, settings->baud, settings->dataBits,
                   settings->stopBitsCode, settings->parityCode);
    ClearCalls();
    ClearLog();
    /* Failures counted before this case, so the case number is printed only when this case added
       some. */
    int before = currentFailures;
    CHECK_EQ(QenDone, Call(&block, QenColdStart, PlainInstance, &params));
    CheckWrittenSettings(settings);
    /* When the port opened, the system's own settings are checked too; the read time-out times 10
       gives the expected milliseconds. */
    if (block.portHandle != 0) {
      CheckPortConfiguration(&block, settings->baud, settings->stopBitsCode & 0xFF,
                             (DWORD)cases[i].readTimeout * 10u);
    } else if (onWine && !ptyCanHold) {
      printf("  note: Wine refused %u data bits, parity %u on a pseudo-terminal\n",
             settings->dataBits & 0xFF, settings->parityCode & 0xFF);
      CHECK_LOG(32, "VUREV> ColdStart() error opening COM port");
    } else {
      /* Outside Wine, or for settings a pseudo-terminal holds, a port that did not open fails the
         test. */
      Fail(__LINE__, "the port did not open");
    }
    if (currentFailures != before) printf("  (case %u)\n", (unsigned)i);
    CloseInstance(&block);
  }
}

/* Ports from COM10 on exist only in the device namespace. */
static void TestHighPortNumber(void) {
  InstanceBlock block;
  memset(&block, 0, sizeof block);
  ClearCalls();
  CHECK_EQ(QenDone, ColdStartOn(&block, silentPort, 10));
  CHECK(block.portHandle != 0);
  CHECK_EQ(1, openCount);
  char expected[32];
  snprintf(expected, sizeof expected, "\\\\.\\%s", silentPort);
  if (strlen(silentPort) >= 5) CHECK(strcmp(openCalls[0].name, expected) == 0);
  CloseInstance(&block);
}

static void TestCloseAndReopen(void) {
  InstanceBlock block;
  memset(&block, 0, sizeof block);
  CHECK_EQ(QenDone, ColdStartOn(&block, plcPort, 30));
  CHECK(block.portHandle != 0);

  ClearLog();
  /* A second close of a closed port is done without a message. */
  CHECK_EQ(QenDone, Call(&block, QenCloseCom, PlainInstance, NULL));
  CHECK_EQ(0, block.portHandle);
  CHECK_EQ(QenDone, Call(&block, QenCloseCom, PlainInstance, NULL));
  CHECK_EQ(0, logCount);

  ClearLog();
  /* ReOpenCom uses the stored name and time-out: 30 from the start gives 300 ms. */
  CHECK_EQ(QenDone, Call(&block, QenReOpenCom, PlainInstance, NULL));
  CHECK(block.portHandle != 0);
  CHECK_LOG(64, HandleMessage("ReOpenCom", &block));
  CHECK_LOG(64, "VUREV> ReOpenCom() exited 0");
  CheckPortConfiguration(&block, 9600, ONESTOPBIT, 300);

  /* The port is held for exclusive use: a second open of it must fail and
   * leave the open port alone.  Wine does not refuse the second open of a
   * serial device, so there the driver gets a second handle. */
  uint32_t held = block.portHandle;
  ClearLog();
  /* held keeps the first handle so it can be told from a second one and closed when Wine grants
     both. */
  int32_t result = Call(&block, QenReOpenCom, PlainInstance, NULL);
  if (onWine && result == QenDone) {
    printf("  note: Wine let a second open of %s succeed\n", plcPort);
    /* The driver now holds the second handle; the first is closed here, and CloseInstance closes
       the second. */
    CloseHandle((HANDLE)(uintptr_t)held);
  } else {
    CHECK_EQ(QenCommFailure, result);
    CHECK_LOG(32, "VUREV> ReOpenCom() failed");
    CHECK_EQ(held, block.portHandle);
  }
  CloseInstance(&block);
}

static void TestChangeQenParams(void) {
  InstanceBlock block;
  memset(&block, 0, sizeof block);
  CHECK_EQ(QenDone, ColdStartOn(&block, plcPort, 30));
  CHECK(block.portHandle != 0);

  /* Open port to "NULLDEV": the port is closed. */
  PortChangeParams change;
  memset(&change, 0, sizeof change);
  snprintf(change.portName, sizeof change.portName, "NULLDEV");
  /* Time-out -1 goes with the no-communication name, and the open port is closed. */
  change.readTimeout = -1;
  ClearLog();
  CHECK_EQ(QenDone, Call(&block, QenChangeQenParams, PlainInstance, &change));
  CHECK_EQ(0, block.portHandle);
  CHECK_LOG(64, "VUREV> ChangeQenParams() NULLDEV => no communications");

  /* Back to the port with new line settings and time-out. */
  snprintf(change.portName, sizeof change.portName, "%s", plcPort);
  change.readTimeout = 45;
  change.portSettings.baud = 4800;
  change.portSettings.dataBits = 8;
  change.portSettings.stopBitsCode = TWOSTOPBITS;
  change.portSettings.parityCode = NOPARITY;
  ClearLog();
  CHECK_EQ(QenDone, Call(&block, QenChangeQenParams, PlainInstance, &change));
  CHECK(block.portHandle != 0);
  CHECK_LOG(64, HandleMessage("ChangeQenParams", &block));
  /* Time-out 45 gives 450 ms. */
  if (block.portHandle != 0) CheckPortConfiguration(&block, 4800, TWOSTOPBITS, 450);

  /* Closed, then the stored name with "keep" values: reopens as stored. */
  CHECK_EQ(QenDone, Call(&block, QenCloseCom, PlainInstance, NULL));
  /* Baud 0 keeps every stored line setting, so data bits 5 have no effect; time-out 0 keeps the
     stored 450 ms, and portName still names plcPort. */
  memset(&change.portSettings, 0, sizeof change.portSettings);
  change.portSettings.dataBits = 5; /* ignored: baud is 0 */
  change.readTimeout = 0;
  CHECK_EQ(QenDone, Call(&block, QenChangeQenParams, PlainInstance, &change));
  CHECK(block.portHandle != 0);
  if (block.portHandle != 0) CheckPortConfiguration(&block, 4800, TWOSTOPBITS, 450);

  /* The same name while the port is open: the open fails, the port stays. */
  uint32_t held = block.portHandle;
  ClearLog();
  /* The same name while the port is open: where a second open is refused the call fails and the
     held handle stays. */
  int32_t result = Call(&block, QenChangeQenParams, PlainInstance, &change);
  if (onWine && result == QenDone) {
    printf("  note: Wine let a second open of %s succeed\n", plcPort);
    CloseHandle((HANDLE)(uintptr_t)held);
  } else {
    CHECK_EQ(QenCommFailure, result);
    CHECK_LOG(64, "VUREV> ChangeQenParams() open new COM port failed");
    CHECK_EQ(held, block.portHandle);
  }
  CloseInstance(&block);
}

static void TestWarmStart(void) {
  InstanceBlock block;
  memset(&block, 0, sizeof block);
  CHECK_EQ(QenDone, ColdStartOn(&block, plcPort, 30));
  ClearLog();
  /* A warm start logs exactly one message. */
  CHECK_EQ(QenDone, Call(&block, QenWarmStart, PlainInstance, NULL));
  CHECK_LOG(64, "VUREV> WarmStart()");
  CHECK_EQ(1, logCount);
  /* The discard borrows a short time-out and gives the port's back. */
  CheckPortConfiguration(&block, 9600, ONESTOPBIT, 300);
  CloseInstance(&block);
}

/* ------------------------------------------------------------------------ */
/* Transactions with the simulated PLC                                      */

static InstanceBlock plc;

/* plc is one instance shared by the PLC tests; each opens it here at its start and closes it at
   its end. */
static int OpenPlc(void) {
  memset(&plc, 0, sizeof plc);
  /* Read time-out 100, that is 1000 ms per read. */
  if (ColdStartOn(&plc, plcPort, 100) != QenDone || plc.portHandle == 0) {
    printf("  %s did not open\n", plcPort);
    ++currentFailures;
    return 0;
  }
  return 1;
}

/* Each Send reports a failed RTS switch twice; nothing else may fail. */
static void CheckCleanExchange(int sends) {
  /* With switchable RTS the log must be empty; the caller passes the number of lines sent. */
  int expected = RtsSwitchable(&plc) ? 0 : 2 * sends;
  CHECK_EQ(expected, CountLog(64, "VUREV> Send() EscapeCommFunction() failed", 0));
  CHECK_EQ(expected, logCount);
}

/* Values the run script presets in the simulated PLC (vurev-sim --set and
 * --run in run_wine_tests.sh), read through every class family. */
static void TestPresetValues(void) {
  static const struct {
    const char *address;
    int32_t formatCode;
    long value;
  } cases[] = {
      {"WKW00105", 1, -1234},  {"KKW00105", 1, -1234},  {"WKD00203", 4, 123456},
      {"KKD00203", 5, 123456}, {"WMD12307", 4, -70000}, {"WAW00000", 0, 0},
      {"BE00203", 6, 1},       {"BS00107", 6, 1},       {"BA00203", 6, 0},
      {"PSR", 0, 4}, /* STOPPED */
  };
  if (!OpenPlc()) return;
  if (!RtsSwitchable(&plc)) printf("  note: RTS cannot be switched on %s here\n", plcPort);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Gate gate;
    const char *name = cases[i].address;
    if (DefineGate(&plc, &gate, name, 0, cases[i].formatCode, 1) != QenDone) {
      Fail(__LINE__, "%s not accepted", name);
      continue;
    }
    /* Prefilled so that a 16-bit or 1-bit read must leave the first word at 0xA5A5, while a 32-bit
       read replaces all of it. */
    uint32_t slot = 0xA5A5A5A5u;
    ClearLog();
    int32_t result = Transfer(&plc, QenSingleRead, &gate, 1, &slot);
    if (result != QenDone) Fail(__LINE__, "%s: read answered %ld", name, (long)result);
    /* 32-bit classes use the whole slot, the others its second word. */
    long got = gate.address.bitWidth == 32 ? (long)(int32_t)slot : (long)SecondWord(&slot);
    if (got != cases[i].value)
      Fail(__LINE__, "%s: read %ld, expected %ld", name, got, cases[i].value);
    if (gate.address.bitWidth != 32 && FirstWord(&slot) != 0xA5A5u)
      Fail(__LINE__, "%s: first word of the slot changed", name);
    int before = currentFailures;
    /* A K class sends two lines for one read, every other class one. */
    CheckCleanExchange(name[0] == 'K' ? 2 : 1);
    /* Names the gate only when this case added failures. */
    if (currentFailures != before) printf("  (%s)\n", name);
  }
  CloseInstance(&plc);
}

/* Write a value, read it back, for the classes that take both. */
static void TestWriteAndReadBack(void) {
  /* KKD00002 and BM00307 appear twice with different values, so the second write must change what
     the first left. */
  static const struct {
    const char *address;
    int32_t formatCode;
    int32_t value;
  } cases[] = {
      {"WKW00106", 1, -1234}, {"WEW00203", 1, 32767},  {"WAW01015", 0, -32768},
      {"WMW50015", 1, 42},    {"WKD00204", 4, 123456}, {"WMD12308", 5, -70000},
      {"KKW05001", 1, 1234},  {"KKD00002", 4, -1},     {"KKD00002", 4, 2147483647},
      {"BA01000", 6, 1},      {"BM00307", 6, 1},       {"BM00307", 6, 0},
  };
  if (!OpenPlc()) return;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Gate gate;
    const char *name = cases[i].address;
    if (DefineGate(&plc, &gate, name, 0, cases[i].formatCode, 1) != QenDone) {
      Fail(__LINE__, "%s not accepted", name);
      DumpLog();
      continue;
    }
    /* The slot starts at zero; for 16-bit and 1-bit classes only the second word carries the
       value. */
    uint32_t slot = 0;
    if (gate.address.bitWidth == 32) {
      memcpy(&slot, &cases[i].value, sizeof slot);
    } else {
      SetSecondWord(&slot, (int16_t)cases[i].value);
    }
    ClearLog();
    int32_t written = Transfer(&plc, QenSingleWrite, &gate, 1, &slot);
    if (written != QenDone) Fail(__LINE__, "%s: write answered %ld", name, (long)written);

    uint32_t back = 0xA5A5A5A5u;
    int32_t read = Transfer(&plc, QenSingleRead, &gate, 1, &back);
    if (read != QenDone) Fail(__LINE__, "%s: read answered %ld", name, (long)read);
    long got = gate.address.bitWidth == 32 ? (long)(int32_t)back : (long)SecondWord(&back);
    if (got != (long)cases[i].value)
      Fail(__LINE__, "%s: read back %ld, wrote %ld", name, got, (long)cases[i].value);
    if (gate.address.bitWidth != 32 && FirstWord(&back) != 0xA5A5u)
      Fail(__LINE__, "%s: first word of the slot changed", name);
    /* A write and a read take one line each, or two each for table rows 6 and 7: four sends
       instead of two. */
    int sends = gate.address.classIndex == 6 || gate.address.classIndex == 7 ? 4 : 2;
    int before = currentFailures;
    CheckCleanExchange(sends);
    if (currentFailures != before) printf("  (%s)\n", name);
  }
  CloseInstance(&plc);
}

/* Blocks: values written one by one come back in one read, packed as the
 * host's buffer layout says. */
static void TestBlockReads(void) {
  if (!OpenPlc()) return;
  Gate one, block;
  int16_t words[6];
  /* Single writes of -2000, -1000, 0, 1000 and 2000 to WMW02000 through WMW02004. */
  for (int i = 0; i < 5; ++i) {
    char name[12];
    snprintf(name, sizeof name, "WMW%03d%02d", 20, i);
    CHECK_EQ(QenDone, DefineGate(&plc, &one, name, 0, 1, 1));
    uint32_t slot = 0;
    SetSecondWord(&slot, (int16_t)(i * 1000 - 2000));
    CHECK_EQ(QenDone, Transfer(&plc, QenSingleWrite, &one, 1, &slot));
  }
  /* One block definition of 5 elements starting at WMW02000. */
  CHECK_EQ(QenDone, DefineGate(&plc, &block, "WMW02000", 1, 1, 5));
  /* Six words filled with 0x77 bytes; a block of five must leave the sixth alone. */
  memset(words, 0x77, sizeof words);
  ClearLog();
  CHECK_EQ(QenDone, Transfer(&plc, QenBlockRead, &block, 5, words));
  CheckCleanExchange(1);
  for (int i = 0; i < 5; ++i) CHECK_EQ(i * 1000 - 2000, words[i]);
  CHECK_EQ(0x7777, (uint16_t)words[5]);

  /* Nine bits: elements 0 to 7 in the first word, element 8 in the second. */
  static const int bits[9] = {1, 0, 1, 1, 0, 0, 0, 1, 1};
  /* The bits are set one gate at a time, BM02100 through BM02108. */
  for (int i = 0; i < 9; ++i) {
    char name[12];
    snprintf(name, sizeof name, "BM%03d%02d", 21, i);
    CHECK_EQ(QenDone, DefineGate(&plc, &one, name, 0, 6, 1));
    uint32_t slot = 0;
    SetSecondWord(&slot, (int16_t)bits[i]);
    CHECK_EQ(QenDone, Transfer(&plc, QenSingleWrite, &one, 1, &slot));
  }
  CHECK_EQ(QenDone, DefineGate(&plc, &block, "BM02100", 1, 6, 9));
  uint16_t packed[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  ClearLog();
  CHECK_EQ(QenDone, Transfer(&plc, QenBlockRead, &block, 9, packed));
  CheckCleanExchange(1);
  /* Element i goes to bit i: elements 0, 2, 3 and 7 set give 1 + 4 + 8 + 128 = 0x8D. Bits above 7
     of the 0xFFFF prefill end up cleared, element 8 gives 0x01 in the second word, and the third
     word stays 0xFFFF. */
  CHECK_EQ(0x8D, packed[0]);
  CHECK_EQ(0x01, packed[1]);
  CHECK_EQ(0xFFFF, packed[2]);
  CloseInstance(&plc);
}

/* A class is read or written only in its own direction; the other is
 * refused before anything is sent. */
static void TestOneWayClasses(void) {
  /* Three read-only classes are tried with a write and two commands with a read; BE and SPW go
     through the block routines, so those refuse too. */
  static const struct {
    const char *address;
    int32_t formatCode;
    int32_t operation;
    const char *refusal;
  } cases[] = {
      {"PSR", 0, QenSingleWrite, "VUREV> DoWrite() Gate is not to be write."},
      {"BE00203", 6, QenBlockWrite, "VUREV> DoWrite() Gate is not to be write."},
      {"BS00107", 6, QenSingleWrite, "VUREV> DoWrite() Gate is not to be write."},
      {"C0A", 0, QenSingleRead, "VUREV> DoRead() Gate is not to be read."},
      {"SPW", 0, QenBlockRead, "VUREV> DoRead() Gate is not to be read."},
  };
  if (!OpenPlc()) return;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Gate gate;
    const char *name = cases[i].address;
    CHECK_EQ(QenDone, DefineGate(&plc, &gate, name, 0, cases[i].formatCode, 1));
    /* Prefilled to show that a refused transfer writes nothing into the slot. */
    uint32_t slot = 0x00FF0000u;
    ClearLog();
    int32_t result = Transfer(&plc, cases[i].operation, &gate, 1, &slot);
    if (result != QenRefused) Fail(__LINE__, "%s: answered %ld", name, (long)result);
    CHECK_EQ(1, CountLog(64, cases[i].refusal, 0));
    /* No message may begin with the Send prefix, which together with the refusal shows nothing
       went out. */
    CHECK_EQ(0, CountLog(64, "VUREV> Send()", 1));
    CHECK_EQ(0x00FF0000u, slot);
  }
  CloseInstance(&plc);
}

static void TestCommands(void) {
  /* Each command goes through BlockWrite with count 10 and must take one line. */
  static const char *const commands[] = {"C0A", "C0G", "C0L", "C0W", "SPW"};
  if (!OpenPlc()) return;
  for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
    Gate gate;
    CHECK_EQ(QenDone, DefineGate(&plc, &gate, commands[i], 0, 0, 1));
    uint32_t slot = 0;
    ClearLog();
    int32_t result = Transfer(&plc, QenBlockWrite, &gate, 10, &slot);
    if (result != QenDone) Fail(__LINE__, "%s: answered %ld", commands[i], (long)result);
    CheckCleanExchange(1);
  }
  CloseInstance(&plc);
}

/* Operands the PLC lacks (groups beyond 500): it answers with an error
 * text, in place of the reply or, for the K command, of the echo.  The text
 * is logged and the transfer is done, with the values untouched. */
static void TestPlcErrorTexts(void) {
  /* The cause is matched as a prefix, the report exactly. Here a read reports the reply error at
     place 2 and a write at place 3, while the K classes report place 1, the echo. */
  static const struct {
    const char *address;
    int32_t formatCode;
    int32_t operation;
    const char *cause;
    const char *report;
  } cases[] = {
      {"WKW99915", 1, QenSingleRead, "VUREV> CheckAnswer() Error message \"<ERROR 02 OPERAND",
       "VUREV> DoRead() (2) PLC Error received for 'WKW99915'"},
      {"BM60000", 6, QenSingleWrite, "VUREV> CheckAnswer() Error message \"<ERROR 02 OPERAND",
       "VUREV> DoWrite() (3) PLC Error received for 'BM60000'"},
      {"KKW99900", 1, QenSingleRead, "VUREV> ReceiveEcho() Error from PLC \"<ERROR 02 OPERAND>\"",
       "VUREV> DoRead() (1) PLC Error received for 'KKW99900'"},
      {"KKD99900", 4, QenSingleWrite, "VUREV> ReceiveEcho() Error from PLC \"<ERROR 02 OPERAND>\"",
       "VUREV> DoWrite() (1) PLC Error received for 'KKD99900'"},
  };
  if (!OpenPlc()) return;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Gate gate;
    const char *name = cases[i].address;
    CHECK_EQ(QenDone, DefineGate(&plc, &gate, name, 0, cases[i].formatCode, 1));
    uint32_t slot = 0x11112222u;
    ClearLog();
    int32_t result = Transfer(&plc, cases[i].operation, &gate, 1, &slot);
    int before = currentFailures;
    if (result != QenDone) Fail(__LINE__, "%s: answered %ld", name, (long)result);
    CHECK_EQ(0x11112222u, slot);
    CHECK_EQ(1, CountLog(64, cases[i].cause, 1));
    CHECK_EQ(1, CountLog(64, cases[i].report, 0));
    /* No SingleRead or SingleWrite summary may be logged, just as for a transfer that is done. */
    CHECK_EQ(0, CountLog(64, "VUREV> Single", 1));
    if (currentFailures != before) printf("  (%s)\n", name);
  }
  CloseInstance(&plc);
}

/* ------------------------------------------------------------------------ */
/* A line where nobody answers                                              */

static void TestSilentLine(void) {
  InstanceBlock block;
  memset(&block, 0, sizeof block);
  CHECK_EQ(QenDone, ColdStartOn(&block, silentPort, 10));
  CHECK(block.portHandle != 0);
  if (block.portHandle == 0) return;
  /* Time-out 10 gives 100 ms. */
  CheckPortConfiguration(&block, 9600, ONESTOPBIT, 100);

  Gate gate;
  CHECK_EQ(QenDone, DefineGate(&block, &gate, "WKW00105", 0, 1, 1));
  uint32_t slot = 0x12345678u;
  ClearLog();
  /* The unsigned subtraction below stays right even if the tick count wraps during the call. */
  DWORD started = GetTickCount();
  CHECK_EQ(QenCommFailure, Transfer(&block, QenSingleRead, &gate, 1, &slot));
  DWORD elapsed = GetTickCount() - started;
  CHECK_EQ(0x12345678u, slot);
  /* Each of the three attempts ends in an echo read failure. */
  CHECK_EQ(3, CountLog(64, "VUREV> ReceiveEcho() Read failure", 0));
  CHECK_LOG(64, "VUREV> SingleRead(), ret val is 2 for 'WKW00105'");
  /* Three attempts, each one read time-out: a hang would take far longer. */
  CHECK(elapsed >= 300);
  CHECK(elapsed < 20000);

  ClearLog();
  /* The slot still holds its value from the failed read, and the write fails the same way. */
  CHECK_EQ(QenCommFailure, Transfer(&block, QenSingleWrite, &gate, 1, &slot));
  CHECK_EQ(3, CountLog(64, "VUREV> ReceiveEcho() Read failure", 0));
  CHECK_LOG(64, "VUREV> SingleWrite() , ret val is 2 block 'WKW00105'");
  CloseInstance(&block);
}

/* ------------------------------------------------------------------------ */
/* Shutdown                                                                 */

static int LoadDriver(void);

/* block runs on the PLC port when one is given, else on NULLDEV, so the test needs no port; other
   runs on NULLDEV. */
static void TestEndQenAndReload(void) {
  InstanceBlock block, other;
  memset(&block, 0, sizeof block);
  memset(&other, 0, sizeof other);
  const char *port = plcPort != NULL ? plcPort : "NULLDEV";
  CHECK_EQ(QenDone, ColdStartOn(&block, port, 10));
  CHECK_EQ(QenDone, ColdStartOn(&other, "NULLDEV", 10));

  ClearLog();
  /* EndQen closes block's port. */
  CHECK_EQ(QenDone, Call(&block, QenEndQen, PlainInstance, NULL));
  CHECK_EQ(0, block.portHandle);
  CHECK_LOG(64, "VUREV> EndQen() exited, 0");

  /* From now on every call is done without effect. */
  ClearLog();
  DriverInfo info;
  memset(&info, 0, sizeof info);
  CHECK_EQ(QenDone, Call(NULL, QenGetQenInfo, 0, &info));
  /* info was zeroed and stays so: GetQenInfo writes nothing after EndQen. */
  CHECK_EQ(0, info.instanceSize);
  /* Code 17 answered QenCommFailure before; after EndQen it is done like every call, and nothing
     is logged. */
  CHECK_EQ(QenDone, Call(&other, 17, PlainInstance, NULL));
  CHECK_EQ(QenDone, ColdStartOn(&other, "NULLDEV", 10));
  CHECK_EQ(QenDone, Call(&block, QenEndQen, PlainInstance, NULL));
  CHECK_EQ(0, logCount);

  /* Unloading and loading the library again starts afresh. */
  CHECK(FreeLibrary(driverLibrary));
  driverLibrary = NULL;
  qenMain = NULL;
  CHECK(LoadDriver());
  if (qenMain == NULL) return;
  CHECK_EQ(QenDone, Call(NULL, QenGetQenInfo, 0, &info));
  CHECK_EQ(1828, info.instanceSize);
  /* The reloaded driver refuses code 17 again. */
  CHECK_EQ(QenCommFailure, Call(&other, 17, PlainInstance, NULL));
}

/* ------------------------------------------------------------------------ */
/* Runner                                                                   */

enum Needs { NeedsNothing, NeedsPlc, NeedsSilentLine };
/* needs tells the runner which port option the test requires. */
typedef struct Test {
  const char *name;
  void (*run)(void);
  enum Needs needs;
} Test;

/* Runs in this order; the shutdown test stays last because after EndQen every call is done without
   effect. */
static const Test tests[] = {
    {"ExportAndCallingConvention", TestExportAndCallingConvention, NeedsNothing},
    {"DriverInfo", TestDriverInfo, NeedsNothing},
    {"UnknownFunctionCodes", TestUnknownFunctionCodes, NeedsNothing},
    {"ColdStartWithoutPort", TestColdStartWithoutPort, NeedsNothing},
    {"InitFileWithWindowsLineEnds", TestInitFileWithWindowsLineEnds, NeedsNothing},
    {"NoCommunicationNames", TestNoCommunicationNames, NeedsNothing},
    {"PortsThatDoNotOpen", TestPortsThatDoNotOpen, NeedsNothing},
    {"PortOpenCalls", TestPortOpenCalls, NeedsPlc},
    {"LineSettings", TestLineSettings, NeedsPlc},
    {"CloseAndReopen", TestCloseAndReopen, NeedsPlc},
    {"ChangeQenParams", TestChangeQenParams, NeedsPlc},
    {"WarmStart", TestWarmStart, NeedsPlc},
    {"PresetValues", TestPresetValues, NeedsPlc},
    {"WriteAndReadBack", TestWriteAndReadBack, NeedsPlc},
    {"BlockReads", TestBlockReads, NeedsPlc},
    {"OneWayClasses", TestOneWayClasses, NeedsPlc},
    {"Commands", TestCommands, NeedsPlc},
    {"PlcErrorTexts", TestPlcErrorTexts, NeedsPlc},
    {"HighPortNumber", TestHighPortNumber, NeedsSilentLine},
    {"SilentLine", TestSilentLine, NeedsSilentLine},
    {"EndQenAndReload", TestEndQenAndReload, NeedsNothing}, /* last: shuts the driver down */
};

static int LoadDriver(void) {
  /* Loaded by name, so the system's search order decides which VUREV.DLL is used. */
  driverLibrary = LoadLibraryA("VUREV.DLL");
  if (driverLibrary == NULL) {
    printf("cannot load VUREV.DLL (error %lu)\n", (unsigned long)GetLastError());
    return 0;
  }
  /* The FARPROC passes through a plain function pointer type on its way to the stdcall type. */
  qenMain = (QenMainFunction)(void (*)(void))GetProcAddress(driverLibrary, "QenMain");
  if (qenMain == NULL) {
    printf("VUREV.DLL has no QenMain\n");
    return 0;
  }
  /* A failed redirect fails the load even though qenMain is already set. */
  return WatchSerialCalls();
}

int main(int argc, char **argv) {
  const char *filter = NULL;
  /* Unbuffered, so each line reaches the output at once, even if the process ends inside the
     driver. */
  setvbuf(stdout, NULL, _IONBF, 0);
  /* Options come in name and value pairs; a last option without a value is ignored, and an unknown
     name exits with 2. */
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--plc-port") == 0) {
      plcPort = argv[i + 1];
    } else if (strcmp(argv[i], "--silent-port") == 0) {
      silentPort = argv[i + 1];
    } else if (strcmp(argv[i], "--filter") == 0) {
      filter = argv[i + 1];
    } else {
      printf("unknown option %s\n", argv[i]);
      return 2;
    }
  }
  /* Wine is recognised by the wine_get_version export of its ntdll. */
  onWine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != NULL;

  /* The host runtime first, held for the whole run, so that the log handler
   * survives an unload of the driver. */
  runtimeLibrary = LoadLibraryA("ZUNTAK.dll");
  /* Without the runtime or its setter, as with a failed driver load, the run reports one failure
     and exits with 1. */
  SetLogHandlerFunction setHandler = runtimeLibrary == NULL
                                         ? NULL
                                         : (SetLogHandlerFunction)(void (*)(void))GetProcAddress(
                                               runtimeLibrary, "zuntak_set_log_handler");
  if (setHandler == NULL || !LoadDriver()) {
    printf("0 passed, 1 failed\n");
    return 1;
  }
  /* Set after the load, so messages logged during the load are not captured. */
  setHandler(CaptureLog, NULL);
  printf("VUREV.DLL loaded%s; PLC port %s, silent port %s\n", onWine ? " under Wine" : "",
         plcPort ? plcPort : "(none)", silentPort ? silentPort : "(none)");

  int passed = 0, failed = 0, skipped = 0;
  for (size_t i = 0; i < sizeof tests / sizeof tests[0]; ++i) {
    const Test *test = &tests[i];
    /* Keeps tests whose name contains the filter; tests left out by it are not counted as skipped. */
    if (filter != NULL && strstr(test->name, filter) == NULL) continue;
    if ((test->needs == NeedsPlc && plcPort == NULL) ||
        (test->needs == NeedsSilentLine && silentPort == NULL)) {
      printf("[ SKIPPED  ] %s\n", test->name);
      ++skipped;
      continue;
    }
    if (qenMain == NULL) {
      printf("[  FAILED  ] %s (driver not loaded)\n", test->name);
      ++failed;
      continue;
    }
    printf("[ RUN      ] %s\n", test->name);
    /* The failure count and the log are reset before each test. */
    currentFailures = 0;
    ClearLog();
    DWORD started = GetTickCount();
    test->run();
    DWORD elapsed = GetTickCount() - started;
    if (currentFailures == 0) {
      printf("[       OK ] %s (%lu ms)\n", test->name, (unsigned long)elapsed);
      ++passed;
    } else {
      /* On failure the captured log is printed before the verdict. */
      DumpLog();
      printf("[  FAILED  ] %s (%lu ms)\n", test->name, (unsigned long)elapsed);
      ++failed;
    }
  }
  /* The handler is removed before the totals are printed. */
  setHandler(NULL, NULL);
  if (skipped != 0) {
    printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  } else {
    printf("%d passed, %d failed\n", passed, failed);
  }
  /* Exit 0 only when no test failed; skipped tests do not count against it. */
  return failed == 0 ? 0 : 1;
}

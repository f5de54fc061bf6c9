// Reading the initialisation file.  The file is looked for in the current
// directory and is open only while it is read.
#include "driver/init_file.h"

#include <cstring>

#include "boundary/log.h"

namespace vurev {

namespace {

// Each read takes at most 255 characters, so a longer line comes in pieces
// and every piece counts as a line.
constexpr int LineReadSize = 256;

// Lines are read as text: a CR LF pair ends a line like a LF alone, on every
// platform.
void FoldLineEnd(char* line) {
  const std::size_t length = std::strlen(line);
  if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
    line[length - 2] = '\n';
    line[length - 1] = '\0';
  }
}

void UpperCaseToLineFeed(char* line) {
  for (char* c = line; *c != '\0' && *c != '\n'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
}

}  // namespace

std::FILE* OpenInitFile(const char* baseName, char* nameBuffer, std::uint32_t instanceNumber) {
  const unsigned number = instanceNumber;
  std::snprintf(nameBuffer, InitFileNameSize, "%s%02u.INT", baseName, number);
  if (std::FILE* file = std::fopen(nameBuffer, "r")) return file;
  std::snprintf(nameBuffer, InitFileNameSize, "%s%01u.INT", baseName, number);
  if (std::FILE* file = std::fopen(nameBuffer, "r")) return file;
  std::snprintf(nameBuffer, InitFileNameSize, "%s.INT", baseName);
  return std::fopen(nameBuffer, "r");
}

std::uint16_t ReadInitFile(std::uint32_t instanceNumber) {
  std::uint16_t maxyy = 0;

  char fileName[InitFileNameSize];
  std::FILE* file = OpenInitFile("VUREV", fileName, instanceNumber);
  if (file == nullptr) {
    err(LogInfo, "VUREV> ColdStart() Warning, no initfile found");
  } else {
    char line[LineReadSize];
    std::uint16_t lineCount = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      ++lineCount;
      FoldLineEnd(line);
      UpperCaseToLineFeed(line);
      unsigned int value = 0;
      if (std::sscanf(line, " MAXYY = %u", &value) == 1) {
        err(LogDetail, "VUREV> ReadInitFile() MAXYY = %u", value);
        maxyy = static_cast<std::uint16_t>(value);
      } else if (line[0] != '\n') {
        err(LogStartup, "VUREV> ReadIntFile() illegal line %u in '%s'",
            static_cast<unsigned>(lineCount), fileName);
      }
    }
    std::fclose(file);
  }

  if (maxyy == 0) {
    err(LogDetail, "VUREV> ReadInitFile() default MAXYY = 16 used");
    maxyy = DefaultMaxyy;
  }
  return maxyy;
}

}  // namespace vurev

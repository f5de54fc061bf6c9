// The per-instance initialisation file (VUREVnn.INT) and its one key, MAXYY.
#ifndef VUREV_DRIVER_INIT_FILE_H
#define VUREV_DRIVER_INIT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vurev {

constexpr std::uint16_t DefaultMaxyy = 16;

// Room for "VUREV", any 32-bit instance number, ".INT" and the terminator.
constexpr std::size_t InitFileNameSize = 24;

// Tries VUREV<nn>.INT, VUREV<n>.INT and VUREV.INT in that order; returns the
// first that opens (or null).  nameBuffer holds the last name tried.
std::FILE* OpenInitFile(const char* baseName, char* nameBuffer, std::uint32_t instanceNumber);

// The MAXYY of the instance with this number: from its file, or the default.
std::uint16_t ReadInitFile(std::uint32_t instanceNumber);

}  // namespace vurev

#endif  // VUREV_DRIVER_INIT_FILE_H

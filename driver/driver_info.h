// What GetQenInfo tells the host: fixed values and two constant texts.
#ifndef VUREV_DRIVER_DRIVER_INFO_H
#define VUREV_DRIVER_DRIVER_INFO_H

#include <array>
#include <cstddef>

#include "vurev/qen.h"

namespace vurev {

extern const char DeviceName[];  // "ABB Procontic CS 31"
constexpr std::size_t BannerLength = 205;
extern const std::array<char, BannerLength + 1> Banner;  // code page 437

// Fills every field of info with the driver's fixed description.
void DescribeDriver(DriverInfo* info);

}  // namespace vurev

#endif  // VUREV_DRIVER_DRIVER_INFO_H

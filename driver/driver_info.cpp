// The driver's description: device name and the box-drawn banner in code
// page 437 (double-line frame, 65 characters wide inside).
#include "driver/driver_info.h"

#include <array>

namespace vurev {

namespace {

constexpr char BannerText[] = "  VUREV :  ABB Procontic communication module (32 bit)           ";
constexpr std::size_t FrameWidth = 65;
// The banner text must fill the frame exactly: 65 characters between the two sides.
static_assert(sizeof BannerText - 1 == FrameWidth);

constexpr char Cp437(unsigned code) { return static_cast<char>(code); }

// The layout is a backspace and a newline (2), the top edge (1 + 65 + 1 = 67), a newline, the text
// row (67), a newline and the bottom edge (67). That adds up to 205 = BannerLength, with the
// terminator at index 205.
constexpr std::array<char, BannerLength + 1> MakeBanner() {
  std::array<char, BannerLength + 1> banner{};
  std::size_t at = 0;
  auto put = [&](char c) { banner[at++] = c; };
  auto edge = [&](unsigned left, unsigned right) {
    put(Cp437(left));
    for (std::size_t i = 0; i < FrameWidth; ++i) put(Cp437(0xCD));
    put(Cp437(right));
  };
  put('\x08');
  put('\n');
  edge(0xC9, 0xBB);
  put('\n');
  put(Cp437(0xBA));
  for (std::size_t i = 0; i < FrameWidth; ++i) put(BannerText[i]);
  put(Cp437(0xBA));
  put('\n');
  edge(0xC8, 0xBC);
  banner[at] = '\0';
  return banner;
}

}  // namespace

const char DeviceName[] = "ABB Procontic CS 31";
constinit const std::array<char, BannerLength + 1> Banner = MakeBanner();
// A shorter layout would leave a zero before the last character, and a longer one fails during
// constant evaluation.
static_assert(MakeBanner()[BannerLength] == '\0' && MakeBanner()[BannerLength - 1] != '\0');

void DescribeDriver(DriverInfo* info) {
  info->leadingValue = 70;
  info->deviceName = DeviceName;
  info->banner = Banner.data();
  info->instanceSize = sizeof(InstanceBlock);
  info->middleValue = 4;
  // These are the same line defaults as LineOptions: 9600 baud, 8 data bits, stop code 0 and
  // parity code 0.
  info->portSettings = PortSettings{9600, 8, 0, 0};
  info->trailingValue = 1;
}

}  // namespace vurev

// The PLC's operand areas by name, as the simulator, its command line and
// the vurev command's built-in PLC name them.
#include <cctype>
#include <string>

#include "sim/simulator.h"

namespace vurev::sim {

namespace {

struct AreaInfo {
  Area area;
  const char* name;
};
constexpr AreaInfo kAreas[] = {
    {Area::KW, "KW"}, {Area::EW, "EW"}, {Area::AW, "AW"}, {Area::MW, "MW"}, {Area::KD, "KD"},
    {Area::MD, "MD"}, {Area::E, "E"},   {Area::A, "A"},   {Area::M, "M"},   {Area::S, "S"},
};

}  // namespace

std::optional<Area> AreaFromName(std::string_view name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The driver's class names: W and K families drop their first letter,
  // the B family its "B".
  if (upper.size() == 3 && (upper[0] == 'W' || upper[0] == 'K')) {
    if (upper[0] == 'K' && upper[1] != 'K') return std::nullopt;
    upper.erase(0, 1);
  } else if (upper.size() == 2 && upper[0] == 'B') {
    upper.erase(0, 1);
  }
  for (const auto& info : kAreas) {
    if (upper == info.name) return info.area;
  }
  return std::nullopt;
}

const char* AreaName(Area area) {
  for (const auto& info : kAreas) {
    if (info.area == area) return info.name;
  }
  return "?";
}

bool IsBitArea(Area area) {
  return area == Area::E || area == Area::A || area == Area::M || area == Area::S;
}

bool Is32BitArea(Area area) { return area == Area::KD || area == Area::MD; }

}  // namespace vurev::sim

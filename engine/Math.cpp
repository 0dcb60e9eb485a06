/*
 * Turns hex colour text into colour components, writing the result only after every digit pair has
 * proved valid.
 */
#include "engine/Math.h"

namespace engine {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool Color::Parse(std::string_view hex, Color& out) {
  if (hex.size() != 7 && hex.size() != 9) return false;
  if (hex[0] != '#') return false;
  int v[4] = {0, 0, 0, 255};
  // For "#FF8000" i takes 0, 2 and 4, giving 255, 128, 0; alpha keeps its 255.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = HexDigit(hex[i + 1]), lo = HexDigit(hex[i + 2]);
    if (hi < 0 || lo < 0) return false;
    v[i / 2] = hi * 16 + lo;
  }
  out = FromRGBA8(v[0], v[1], v[2], v[3]);
  return true;
}

}  // namespace engine

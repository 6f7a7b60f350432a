// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/numbers.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace velmora {

// Reads numbers from the start of a text and turns them into integers without overflow.
// IntegerAtStart takes NumberAtStart's value, rounds it here and then clamps it to 32 bits. The
// bounds of 9.2e18 lie just inside the 64-bit range, because casting a double beyond it is
// undefined; NaN gives 0.
int64_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  double r = std::nearbyint(value);  // default rounding mode: to nearest, ties to even
  if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

double NumberAtStart(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  bool any = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i] - '0');
    any = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // For "2.5" this adds 5 * 0.1 to 2.
      value += (text[i] - '0') * scale;
      scale /= 10;
      any = true;
      ++i;
    }
  }
  // A lone sign or point has no digit and counts as no number.
  if (!any) return 0;
  return negative ? -value : value;
}

int32_t IntegerAtStart(std::string_view text) {
  int64_t v = RoundHalfEven(NumberAtStart(text));
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace velmora

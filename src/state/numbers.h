// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Every conversion from floating point to integer rounds to the nearest
// integer, halves to the even neighbour.
int64_t RoundHalfEven(double value);

// The number at the start of a text, 0 when the text does not begin with one.
// Leading blanks are skipped; a sign and a decimal fraction are taken.
double NumberAtStart(std::string_view text);

// NumberAtStart rounded to an integer (halves to even) and clamped to 32 bits.
int32_t IntegerAtStart(std::string_view text);

}  // namespace velmora

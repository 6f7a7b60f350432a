// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/numbers.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Rounding halves away from zero would give 3 for 2.5 and 1 for 0.5; 2.4999 and -0.6 check that
// values off the tie go to the nearest integer.
TEST(Numbers, RoundsHalvesToEven) {
  struct Case {
    double in;
    int64_t out;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-0.6, -1}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

// The fraction counts: "12.5" gives 12 but "13.5" gives 14, so cutting it off would fail the last
// case.
TEST(Numbers, TakesTheNumberAtTheStartOfATextOrZero) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"1000", 1000}, {"  42abc", 42}, {"-7", -7}, {"at least", 0}, {"", 0}, {"12.5", 12}, {"13.5", 14}};
  for (const auto& c : cases) EXPECT_EQ(IntegerAtStart(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace velmora

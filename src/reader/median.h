// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The median of a few measurements (the upper one of an even count): a few
// misread in a dropout do not move it. 0 for none.

#include <algorithm>
#include <vector>

namespace velmora::reader {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace velmora::reader

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Centring the channels on 0 and scaling them to a chosen amplitude.
#include <cstdint>
#include <vector>

namespace velmora {

struct Session;

// Scales ChannelA, and ChannelB too for 2 channels.
void Normalize(Session& s, int16_t channels, int32_t amplitude);
// PeakMin: the smallest non-zero sample, starting from the running maximum
// (which this raises first, as FindMaximum does).
int32_t FindMinimum(Session& s, const std::vector<int16_t>& buffer);
// buffer(i) = (buffer(i) - centre) * amplitude / maximum, limited to +-30000,
// for every index from 1. A maximum of 0 gives no factor: the buffer is left
// as it is and the result is false.
bool ScaleChannel(int32_t amplitude, int32_t maximum, const int32_t& minimum, std::vector<int16_t>& buffer);

}  // namespace velmora

#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
struct Session;
// Loads the samples of the file that ReadWaveHeader has just described.
void LoadWaveSamples(Session& s, const std::string& path);
// Running maximum over channel A (and B for 2 channels); returns PeakMax.
int32_t ChannelPeak(Session& s, int16_t channels);
int32_t FindMaximum(Session& s, const std::vector<int16_t>& buffer);
}  // namespace velmora

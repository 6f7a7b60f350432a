#pragma once
// What the tape reader reads: a recording's channels at full precision.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::reader {

// One channel's samples at full precision, at the recording's own rate
// (8 to 192 kHz). Files of up to 16 bits are kept as 16-bit numbers, which
// holds them exactly at half the memory of floats; wider ones as floats in
// -1..1, which hold 24 bits exactly.
struct ChannelSamples {
  std::vector<int16_t> narrow;  // 8- and 16-bit recordings; value / 32768
  std::vector<float> wide;      // 24-, 32-bit and float recordings; finite, within
                                // +-1e4 (ReadWavFile holds float files' samples so)

  size_t size() const { return narrow.empty() ? wide.size() : narrow.size(); }
  float at(size_t i) const { return narrow.empty() ? wide[i] : narrow[i] * (1.0f / 32768.0f); }
};

struct Recording {
  double sample_rate = 44100.0;
  std::vector<ChannelSamples> channels;  // 1 (mono) or 2 (A, B)

  size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

}  // namespace velmora::reader

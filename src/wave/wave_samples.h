// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading the samples of a WAV recording into ChannelA and ChannelB, and the
// running maximum over them.
#include <cstdint>
#include <string>
#include <vector>

#include "state/wave_state.h"

namespace velmora {

struct Session;

// How the samples of one channel are stored in the file.
enum class SampleFormat {
  Unsigned8,  // kept as the byte value 0 to 255
  Signed16,
  Signed24,   // these three keep their most significant 16 bits
  Signed32,
  Float32,    // scaled by 32767 and limited to the 16-bit range
  Unsupported,
};

// The sample format of a wave described by `info`. `sub_format` is the format
// code inside an extensible fmt chunk (0 when there is none).
SampleFormat SampleFormatOf(const WaveInfoRecord& info, int32_t sub_format);
int32_t BytesPerSample(SampleFormat format);

// Turns `frames` interleaved frames of one or two channels into 16-bit values
// at a[0..frames) and b[0..frames); b is not touched for one channel.
void DeinterleaveFrames(SampleFormat format, int channels, const uint8_t* bytes, int64_t frames, int16_t* a,
                        int16_t* b);

// Loads the samples of the file that ReadWaveHeader has just described:
// frame k goes to index k of both buffers, index 0 stays 0. False (after a
// message) when the samples could not be read, or not all of them.
bool LoadWaveSamples(Session& s, const std::string& path);
// The peak that LoadWaveSamples and ChannelPeak would find in the file that
// ReadWaveHeader has just described, read piece by piece and kept nowhere:
// a description of a recording costs no memory for its samples. Raises
// PeakMax like ChannelPeak. False (after the loader's message) when the
// samples cannot be read.
bool StreamedPeak(Session& s, const std::string& path);
// Running maximum over channel A (and B for 2 channels); returns PeakMax.
int32_t ChannelPeak(Session& s, int16_t channels);
// Raises PeakMax to the largest non-zero sample from index 1 on; returns it.
int32_t FindMaximum(Session& s, const std::vector<int16_t>& buffer);

}  // namespace velmora

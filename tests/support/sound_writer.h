// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recordings in other containers for tests, written by libsndfile: FLAC,
// Ogg Vorbis, Opus, MP3, AIFF, W64, from the same samples a WAV builder
// takes, so a test can read both and compare.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct SoundLayout {
  int format = 0;      // libsndfile's major | subtype
  int channels = 2;
  int rate = 44100;
  double level = -1;   // libsndfile's compression level (0 best .. 1); < 0: its default
  int kbps = 0;        // a constant bit rate (MP3): set through the level
};

// `samples` interleaved in a WAV file's own range for `bits` (8: 0..255,
// 16, 24: the signed integers). False with `error` set when libsndfile
// refuses.
bool WriteSound(const std::string& path, const SoundLayout& layout, int bits, const std::vector<int64_t>& samples,
                std::string* error = nullptr);
// Floats in -1..1 (for the lossy codings).
bool WriteSoundFloat(const std::string& path, const SoundLayout& layout, const std::vector<float>& samples,
                     std::string* error = nullptr);

// What libsndfile itself decodes from a file, interleaved floats; empty when
// it cannot open it.
std::vector<float> DecodeWithLibsndfile(const std::string& path, int* channels = nullptr);

}  // namespace velmora::test

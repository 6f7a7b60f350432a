// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers of the sound tests: reading back a WAV file's format and
// samples, and turning sample arrays into the raw bytes a device sees.
#include <cstdint>
#include <string>
#include <vector>

#include "state/wave_state.h"
#include "support/test_support.h"
#include "wave/wave_header.h"

namespace velmora::test {

struct WaveContents {
  bool ok = false;
  WaveInfoRecord info;
  std::vector<int16_t> samples;  // interleaved, as in the file
};

inline WaveContents ReadWaveContents(const std::string& path) {
  WaveContents w;
  std::vector<uint8_t> bytes = ReadFile(path);
  WaveHeaderScan scan = ParseWaveHeader(bytes, static_cast<int64_t>(bytes.size()));
  if (scan.result != WaveHeaderScan::Result::Ok || !scan.SawData) return w;
  w.ok = true;
  w.info = scan.WaveInfo;
  const size_t start = static_cast<size_t>(w.info.DataPosition - 1);
  for (size_t i = start; i + 1 < start + static_cast<size_t>(w.info.DataLength); i += 2) {
    w.samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return w;
}

inline std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 2);
  for (int16_t v : samples) PutU16(out, static_cast<uint16_t>(v));
  return out;
}

// Frames first .. first + count - 1 of two channels, interleaved.
inline std::vector<int16_t> Interleave(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t first,
                                       size_t count) {
  std::vector<int16_t> out;
  out.reserve(2 * count);
  for (size_t i = first; i < first + count; ++i) {
    out.push_back(a[i]);
    out.push_back(b[i]);
  }
  return out;
}

// A PCM wave file of the given width (8 or 16 bits) holding `values`
// (interleaved; 8-bit values are the unsigned bytes).
inline std::vector<uint8_t> PcmWave(int channels, int bits, int rate, const std::vector<int>& values) {
  std::vector<uint8_t> data;
  for (int v : values) {
    if (bits == 8) {
      data.push_back(static_cast<uint8_t>(v));
    } else {
      PutU16(data, static_cast<uint16_t>(v));
    }
  }
  std::vector<uint8_t> out;
  PutId(out, "RIFF");
  PutU32(out, static_cast<uint32_t>(36 + data.size()));
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, static_cast<uint32_t>(channels));
  PutU32(out, static_cast<uint32_t>(rate));
  PutU32(out, static_cast<uint32_t>(rate * channels * bits / 8));
  PutU16(out, static_cast<uint32_t>(channels * bits / 8));
  PutU16(out, static_cast<uint32_t>(bits));
  PutId(out, "data");
  PutU32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace velmora::test

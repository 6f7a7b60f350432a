// SPDX-License-Identifier: GPL-3.0-or-later
// The tape reader's signal stages on hostile samples, without a file in
// between. The first bytes choose the recording's shape; the rest are the
// samples, either as they stand or as runs, so that short inputs can also
// make half-waves far longer than any leader and lengths the stages never
// meet on a real tape.
//
//   byte 0-1  sample rate: with byte 1 = 0xFF a usual one (byte 0 picks it),
//             otherwise 8000 .. 192000 Hz in steps of about 2.8 Hz
//   byte 2    bit 0: channels (1/2); bits 1-2: clock hint (0, 1, 2, 4);
//             bits 3-4: sample coding; bits 5-7: run scale
//   byte 3..  samples
//
// Sample codings: 0 16-bit numbers, 1 floats as stored, held as the WAV
// input holds a float file's (NaN as 0, the rest within +-1e4, so values up
// to that bound come in), 2 and 3 runs: a length byte and an amplitude byte,
// the length times 4^scale samples of that amplitude.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "reader/tape_reader.h"

namespace {

using velmora::reader::ChannelSamples;
using velmora::reader::Recording;

// enough for tens of seconds at the lowest rates, a few at the highest
constexpr size_t kMaxFrames = size_t{1} << 21;

void Runs(const uint8_t* p, size_t n, int scale, bool wide, Recording& rec) {
  const size_t nch = rec.channels.size();
  size_t frames = 0;
  // each pair makes a run on one channel after the other
  std::vector<std::vector<float>> out(nch);
  for (size_t i = 0; i + 1 < n; i += 2) {
    const size_t c = (i / 2) % nch;
    const size_t len = (static_cast<size_t>(p[i]) + 1) << (2 * scale);
    const float v = (static_cast<int>(p[i + 1]) - 128) / 128.0f;
    if (out[c].size() + len > kMaxFrames) break;
    out[c].insert(out[c].end(), len, v);
    frames = std::max(frames, out[c].size());
  }
  for (size_t c = 0; c < nch; ++c) {
    out[c].resize(frames, 0.0f);
    if (wide) {
      rec.channels[c].wide = std::move(out[c]);
    } else {
      std::vector<int16_t> v(frames);
      for (size_t k = 0; k < frames; ++k) v[k] = static_cast<int16_t>(std::lround(out[c][k] * 32767.0f));
      rec.channels[c].SetNarrow(std::move(v));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  if (size < 3 || size > (1u << 20)) return 0;
  Recording rec;
  static const double kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 176400, 192000};
  const unsigned rate_bits = data[0] | (data[1] << 8);
  rec.sample_rate = data[1] == 0xFF ? kRates[data[0] % 8] : 8000.0 + rate_bits * 184000.0 / 0xFEFF;
  const uint8_t shape = data[2];
  const size_t nch = (shape & 1) + 1;
  static const int kHints[] = {0, 1, 2, 4};
  reader::ReaderOptions options;
  options.clock_hint_mhz = kHints[(shape >> 1) & 3];
  options.threads = 2;
  const int coding = (shape >> 3) & 3;
  const int scale = shape >> 5;  // 4^0 .. 4^7 samples a length step
  rec.channels.resize(nch);
  const uint8_t* p = data + 3;
  const size_t n = size - 3;
  if (coding == 0) {
    const size_t frames = n / (2 * nch);
    for (size_t c = 0; c < nch; ++c) {
      ChannelSamples& ch = rec.channels[c];
      std::vector<int16_t> v(frames);
      for (size_t k = 0; k < frames; ++k) {
        const uint8_t* s = p + 2 * (k * nch + c);
        v[k] = static_cast<int16_t>(s[0] | (s[1] << 8));
      }
      // 8-bit files are held about a zero of 128; odd inputs try that form
      if (shape & 0x80) {
        for (int16_t& x : v) x = static_cast<int16_t>(x & 0xFF);
        ch.SetNarrow(std::move(v), 128, 1.0f / 128.0f);
      } else {
        ch.SetNarrow(std::move(v));
      }
    }
  } else if (coding == 1) {
    const size_t frames = n / (4 * nch);
    for (size_t c = 0; c < nch; ++c) {
      ChannelSamples& ch = rec.channels[c];
      ch.wide.resize(frames);
      for (size_t k = 0; k < frames; ++k) {
        float v;
        std::memcpy(&v, p + 4 * (k * nch + c), 4);
        ch.wide[k] = std::isnan(v) ? 0.0f : std::clamp(v, -1e4f, 1e4f);
      }
    }
  } else {
    Runs(p, n, scale, coding == 3, rec);
  }
  reader::ReadTape(rec, options);
  return 0;
}

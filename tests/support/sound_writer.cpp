// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/sound_writer.h"

#include <sndfile.h>

namespace velmora::test {

namespace {

SNDFILE* OpenForWriting(const std::string& path, const SoundLayout& layout, std::string* error) {
  SF_INFO info{};
  info.samplerate = layout.rate;
  info.channels = layout.channels;
  info.format = layout.format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    // No handle exists after a failed open, so the message comes from libsndfile's global error
    // state.
    if (error) *error = sf_strerror(nullptr);
    return nullptr;
  }
  // The settings have to reach libsndfile before the first samples are written. A positive kbps
  // wins over level: 128 kbit/s becomes (320 - 128) / 288, about 0.67.
  if (layout.kbps > 0) {
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    // libsndfile spreads its level from 320 kbit/s (0) down to 32 (1)
    double level = (320.0 - layout.kbps) / (320.0 - 32.0);
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  } else if (layout.level >= 0) {
    double level = layout.level;
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  return f;
}

// Takes over the handle. The error text is fetched first because it belongs to the open handle,
// and sf_close stands left of && so that the file is closed after a failed write too.
bool Close(SNDFILE* f, bool written, std::string* error) {
  if (!written && error) *error = sf_strerror(f);
  return sf_close(f) == 0 && written;
}

}  // namespace

bool WriteSound(const std::string& path, const SoundLayout& layout, int bits, const std::vector<int64_t>& samples,
                std::string* error) {
  SNDFILE* f = OpenForWriting(path, layout, error);
  if (!f) return false;
  // integers go in left-aligned in 32 bits, which is exact for every width
  std::vector<int> values;
  values.reserve(samples.size());
  for (int64_t v : samples) {
    // 8-bit WAV samples are unsigned around 128. With 8 bits, 255 becomes 127 * 2^24 and 0 becomes
    // -128 * 2^24, the lowest int; the product is formed in 64 bits and fits 32 for samples in
    // range.
    const int64_t centred = bits == 8 ? v - 128 : v;
    values.push_back(static_cast<int>(centred * (int64_t{1} << (32 - bits))));
  }
  // libsndfile counts frames here, one sample per channel; 5 samples in stereo give 2 frames and
  // the odd one is left out.
  const sf_count_t frames = static_cast<sf_count_t>(values.size()) / layout.channels;
  const bool written = sf_writef_int(f, values.data(), frames) == frames;
  return Close(f, written, error);
}

bool WriteSoundFloat(const std::string& path, const SoundLayout& layout, const std::vector<float>& samples,
                     std::string* error) {
  SNDFILE* f = OpenForWriting(path, layout, error);
  if (!f) return false;
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / layout.channels;
  const bool written = sf_writef_float(f, samples.data(), frames) == frames;
  return Close(f, written, error);
}

std::vector<float> DecodeWithLibsndfile(const std::string& path, int* channels) {
  // libsndfile wants the format field zero before it opens a file for reading, as it fills in the
  // layout itself.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  std::vector<float> out;
  std::vector<float> piece(static_cast<size_t>(4096 * info.channels));
  sf_count_t n;
  // A read may return fewer than 4096 frames, so just the n frames delivered are copied; 0 ends
  // the loop.
  while ((n = sf_readf_float(f, piece.data(), 4096)) > 0)
    out.insert(out.end(), piece.begin(), piece.begin() + n * info.channels);
  sf_close(f);
  if (channels) *channels = info.channels;
  return out;
}

}  // namespace velmora::test

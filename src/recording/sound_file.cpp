// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora::recording {

namespace {

constexpr uint32_t kLowestRate = 8000, kHighestRate = 192000;
constexpr int64_t kPieceFrames = 1 << 14;

// The name a user knows the container by; the Ogg container is named by
// what it carries.
std::string ContainerName(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  const int sub = format & SF_FORMAT_SUBMASK;
  switch (major) {
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_OGG:
      if (sub == SF_FORMAT_VORBIS) return "Ogg Vorbis";
      if (sub == SF_FORMAT_OPUS) return "Opus";
      if (sub == SF_FORMAT_FLAC) return "Ogg FLAC";
      return "Ogg";
    case SF_FORMAT_MPEG:
      if (sub == SF_FORMAT_MPEG_LAYER_I) return "MP1";
      if (sub == SF_FORMAT_MPEG_LAYER_II) return "MP2";
      return "MP3";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_W64: return "W64";
    case SF_FORMAT_CAF: return "CAF";
    case SF_FORMAT_AU: return "AU";
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: return "WAV (libsndfile)";
    default: break;
  }
  SF_FORMAT_INFO info{};
  info.format = major;
  if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.name) {
    std::string name = info.name;
    // "NIST (Sphere)": the first word is the short name
    const size_t space = name.find(' ');
    return space == std::string::npos ? name : name.substr(0, space);
  }
  return "libsndfile format " + std::to_string(major >> 16);
}

// The width a WAV file of the same samples would store them at, and whether
// as floats. Lossy codings decode to floats; they are kept so.
struct Width {
  int bits;
  bool is_float;
};
Width WidthOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_DPCM_8: return {8, false};
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_ALAC_16: return {16, false};
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24: return {24, false};
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32: return {32, false};
    default: return {32, true};
  }
}

void Put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Floats as a WAV file stores them: NaN and the infinities pass, as they
// would through a float WAV; the readers of sample bytes deal with them.
void PutFloat(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(bits >> (8 * k));
}

}  // namespace

struct SoundFile::Handle {
  SNDFILE* file = nullptr;
  std::vector<short> shorts;
  std::vector<int> ints;
  std::vector<float> floats;
  ~Handle() {
    if (file) sf_close(file);
  }
};

SoundFile::SoundFile(std::unique_ptr<Handle> handle, Format format)
    : handle_(std::move(handle)), format_(std::move(format)) {}
SoundFile::~SoundFile() = default;

std::unique_ptr<SoundFile> SoundFile::Open(const std::string& path, std::string& error) {
  SF_INFO info{};
  auto handle = std::make_unique<Handle>();
  handle->file = sf_open(path.c_str(), SFM_READ, &info);
  if (!handle->file) {
    error = sf_strerror(nullptr);
    return nullptr;
  }
  Format f;
  f.container = ContainerName(info.format);
  const Width width = WidthOf(info.format);
  f.is_float = width.is_float;
  f.format_tag = f.sub_format = width.is_float ? 3 : 1;
  f.bits = f.declared_bits = width.bits;
  const std::string what = "the " + f.container + " file ";
  if (info.channels != 1 && info.channels != 2) {
    error = what + "has " + std::to_string(info.channels) + " channels; only 1 or 2 can be read";
    return nullptr;
  }
  f.channels = info.channels;
  if (info.samplerate < static_cast<int>(kLowestRate) || info.samplerate > static_cast<int>(kHighestRate)) {
    error = what + "has a sample rate of " + std::to_string(info.samplerate) + " Hz, outside 8000 to 192000";
    return nullptr;
  }
  f.sample_rate = static_cast<uint32_t>(info.samplerate);
  if (info.frames <= 0) {
    error = what + "holds no samples";
    return nullptr;
  }
  f.frames = info.frames;
  f.block_align = static_cast<uint16_t>(f.frame_bytes());
  f.byte_rate = f.sample_rate * f.block_align;
  f.data_offset = 0;
  // far beyond any claim a real file makes, and never an overflow
  f.data_length = f.frames > (INT64_MAX / 16) ? INT64_MAX : f.frames * f.frame_bytes();
  // the float reads of a lossy stream are what it decodes to, not clipped
  sf_command(handle->file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  return std::unique_ptr<SoundFile>(new SoundFile(std::move(handle), std::move(f)));
}

int64_t SoundFile::Read(uint8_t* out, int64_t frames) {
  const Format& f = format_;
  const int ch = f.channels;
  const int stride = f.frame_bytes();
  int64_t done = 0;
  while (done < frames) {
    const int64_t want = std::min(kPieceFrames, frames - done);
    const size_t values = static_cast<size_t>(want * ch);
    uint8_t* p = out + done * stride;
    sf_count_t got = 0;
    if (f.is_float) {
      handle_->floats.resize(values);
      got = sf_readf_float(handle_->file, handle_->floats.data(), want);
      for (size_t i = 0; i < static_cast<size_t>(got * ch); ++i) PutFloat(p + 4 * i, handle_->floats[i]);
    } else if (f.bits <= 16) {
      handle_->shorts.resize(values);
      got = sf_readf_short(handle_->file, handle_->shorts.data(), want);
      const size_t n = static_cast<size_t>(got * ch);
      if (f.bits == 8) {
        // 8-bit samples read as 16 bits hold them in the high byte, exactly
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((handle_->shorts[i] >> 8) + 128);
      } else {
        for (size_t i = 0; i < n; ++i) Put16(p + 2 * i, handle_->shorts[i]);
      }
    } else {
      handle_->ints.resize(values);
      got = sf_readf_int(handle_->file, handle_->ints.data(), want);
      const size_t n = static_cast<size_t>(got * ch);
      const int bytes = f.bits / 8;
      // integers come left-aligned in 32 bits; a WAV keeps their top bytes
      for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<uint32_t>(handle_->ints[i]);
        for (int k = 0; k < bytes; ++k) p[bytes * i + k] = static_cast<uint8_t>(v >> (8 * (k + 4 - bytes)));
      }
    }
    if (got <= 0) break;
    done += got;
    if (got < want) break;
  }
  return done;
}

std::string SoundFormatText(const Format& f) {
  return f.container + ", " + std::to_string(f.sample_rate) + " Hz, " + std::to_string(f.channels) +
         (f.channels == 1 ? " channel, " : " channels, ") + std::to_string(f.bits) + (f.is_float ? "-bit float" : " bits");
}

}  // namespace velmora::recording

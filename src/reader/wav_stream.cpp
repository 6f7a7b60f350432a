// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/wav_stream.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace velmora::reader {

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Marks a data length that is not known. It is tested for before `data_left_` is used in
// arithmetic, so it is never counted down.
constexpr uint64_t kUntilEnd = std::numeric_limits<uint64_t>::max();

// NaN as silence, the rest held far above full scale, as for files
float Finite(double v) {
  // NaN has to be caught before the clamp, which would return it unchanged.
  if (std::isnan(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -1e4, 1e4));
}

}  // namespace

// A pipe may hand over fewer bytes than asked, so this blocks until `n` have come. A short count
// means the end or a read error; the caller cannot tell which.
size_t WavStream::ReadUpTo(uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd_, p + got, n - got);
    // A signal that interrupts the read is not the end of the stream.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Has to succeed before Read is called. It consumes the header strictly in order and leaves the
// descriptor at the first sample byte; on failure `error_` says why, and `format_` may already be
// filled in.
bool WavStream::Open() {
  uint8_t head[12];
  if (!ReadExact(head, 12)) {
    error_ = "not a WAV stream (too short)";
    return false;
  }
  if ((std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) {
    error_ = "not a RIFF/WAVE stream";
    return false;
  }
  std::vector<uint8_t> fmt;
  uint64_t ds64_data = 0;
  for (;;) {
    uint8_t ch[8];
    if (!ReadExact(ch, 8)) {
      error_ = fmt.empty() ? "no fmt chunk" : "no data chunk";
      return false;
    }
    const uint32_t size = U32(ch + 4);
    if (std::memcmp(ch, "data", 4) == 0) {
      // A program writing to a pipe cannot go back to fill in the size, so 0, or 0xFFFFFFFF
      // without a ds64 size, means samples until the stream ends.
      if (size == 0xFFFFFFFFu && ds64_data) data_left_ = ds64_data;
      else if (size == 0 || size == 0xFFFFFFFFu) data_left_ = kUntilEnd;
      else data_left_ = size;
      // Nothing past this header is read here, so fmt and ds64 count only when they come before
      // the data.
      break;
    }
    // every other chunk is read through: a pipe cannot seek
    if (std::memcmp(ch, "fmt ", 4) == 0 && size > 4096) {
      error_ = "fmt chunk too large";
      return false;
    }
    // An odd body is followed by a pad byte, which is read along with it: 5 bytes take 6.
    // Otherwise the next header would be read one byte off.
    std::vector<uint8_t> body(size + (size & 1));
    if (!ReadExact(body.data(), body.size())) {
      error_ = "header cut short";
      return false;
    }
    // The pad byte is left out, so the length checks below see the chunk's own size.
    if (std::memcmp(ch, "fmt ", 4) == 0) fmt.assign(body.begin(), body.begin() + size);
    if (std::memcmp(ch, "ds64", 4) == 0 && size >= 16) ds64_data = U32(&body[8]) | (uint64_t{U32(&body[12])} << 32);
  }
  if (fmt.size() < 16) {
    error_ = "no fmt chunk before the samples";
    return false;
  }
  uint16_t tag = U16(&fmt[0]);
  const int channels = U16(&fmt[2]);
  const uint32_t rate = U32(&fmt[4]);
  const int align = U16(&fmt[12]);
  if (tag == 0xFFFE && fmt.size() >= 26) tag = U16(&fmt[24]);
  format_.tag = tag;
  format_.channels = channels;
  format_.sample_rate = rate;
  format_.bits = U16(&fmt[14]);
  format_.is_float = tag == 3;
  if (tag != 1 && tag != 3) {
    error_ = "not PCM or float samples (format " + std::to_string(tag) + ")";
    return false;
  }
  if (channels < 1) {
    error_ = "no channels";
    return false;
  }
  if (rate < 8000 || rate > 192000) {
    error_ = "sample rate " + std::to_string(rate) + " outside 8-192 kHz";
    return false;
  }
  // Safe to divide only after the channel check above.
  format_.width = align / channels;
  const int w = format_.width;
  // This also keeps the frame size above zero, which Read divides by.
  if (w < 1 || w > 8 || w * channels != align || (format_.is_float && w != 4 && w != 8) ||
      (!format_.is_float && w > 4)) {
    error_ = "unusual block alignment";
    return false;
  }
  return true;
}

// Replaces what `chunk` held with up to `frames` frames and returns how many came. Fewer than
// asked means the samples ran out or the read failed; later calls then normally give 0.
size_t WavStream::Read(Recording& chunk, size_t frames) {
  const size_t align = static_cast<size_t>(format_.width * format_.channels);
  uint64_t want = static_cast<uint64_t>(frames) * align;
  // Rounded down to whole frames: with 10 bytes left and frames of 4, 8 are asked for and the last
  // 2 are never read.
  if (data_left_ != kUntilEnd) want = std::min(want, data_left_ / align * align);
  raw_.resize(static_cast<size_t>(want));
  // ReadUpTo comes back short only at the end or on an error, so a partial frame dropped here does
  // not shift the frames of later calls in a running stream.
  const size_t got = ReadUpTo(raw_.data(), raw_.size()) / align;
  raw_.resize(got * align);
  if (data_left_ != kUntilEnd) data_left_ -= raw_.size();
  frames_read_ += static_cast<int64_t>(got);

  const int kept = std::min(format_.channels, 2);
  const int width = format_.width;
  const bool narrow = !format_.is_float && width <= 2;
  chunk.sample_rate = format_.sample_rate;
  chunk.channels.resize(static_cast<size_t>(kept));
  std::vector<std::vector<int16_t>> values(static_cast<size_t>(kept));
  // The caller may pass the same chunk again, so both forms are reset and only the one in use gets
  // `got` entries.
  for (size_t c = 0; c < chunk.channels.size(); ++c) {
    values[c].assign(narrow ? got : 0, 0);
    chunk.channels[c].wide.assign(narrow ? 0 : got, 0.0f);
    chunk.channels[c].narrow = {};
    chunk.channels[c].narrow_store.reset();
  }
  for (size_t i = 0; i < got; ++i) {
    const uint8_t* frame = raw_.data() + i * align;
    for (int c = 0; c < kept; ++c) {
      const uint8_t* p = frame + c * width;
      ChannelSamples& out = chunk.channels[static_cast<size_t>(c)];
      std::vector<int16_t>& out_narrow = values[static_cast<size_t>(c)];
      if (format_.is_float) {
        if (width == 4) {
          float v;
          std::memcpy(&v, p, 4);
          out.wide[i] = Finite(v);
        } else {
          double v;
          std::memcpy(&v, p, 8);
          out.wide[i] = Finite(v);
        }
      } else if (width == 1) {
        // Centred on 128 and scaled to the 16-bit range: 192 becomes 16384.
        out_narrow[i] = static_cast<int16_t>((static_cast<int>(p[0]) - 128) * 256);
      } else if (width == 2) {
        out_narrow[i] = static_cast<int16_t>(p[0] | (p[1] << 8));
      } else {
        uint32_t v = 0;
        // Aligned to the top of the word so that the cast to int32 brings out the sign: the 3
        // bytes 00 00 C0 give 0xC0000000, which is -0.5.
        for (int k = 0; k < width; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * (k + 4 - width));
        out.wide[i] = static_cast<float>(static_cast<int32_t>(v) * (1.0 / 2147483648.0));
      }
    }
  }
  // The 16-bit values are handed over whole once the loop has filled them; for float output
  // `narrow` stays empty.
  if (narrow)
    for (size_t c = 0; c < chunk.channels.size(); ++c) chunk.channels[c].SetNarrow(std::move(values[c]));
  return got;
}

}  // namespace velmora::reader

/*
 * Turns a WAV file into sample arrays, one per kept channel. A single walk over the chunk headers
 * finds the format and the place of the samples; the format is checked, the arrays are sized, and
 * then stretches of frames are read and converted in parallel. Integers of 8 and 16 bits go to
 * `narrow` as int16, everything else to `wide` as float. The stretches write disjoint index ranges
 * and their own slot of `got`, so they need no lock. Their counts then decide how many frames are
 * kept.
 */
#include "reader/wav_input.h"

#include "reader/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace velmora::reader {

namespace {

// Closes the file on every return path. The descriptor the threads read through belongs to this
// FILE, so it has to outlive them.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // Widened before the shift: a top byte of 0x80 or more would not fit a signed int shifted by 24.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

bool Seek(std::FILE* f, uint64_t pos) { return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0; }

// A float file can hold NaN, infinities and numbers near the type's limits;
// one of them in the filters spreads to every sample after it and to the
// crossing times. NaN is taken as silence, the rest held within a bound far
// above full scale (1.0) that no real recording reaches, so no sum overflows.
float FiniteSample(double v) {
  constexpr double kLimit = 1e4;
  // Tested first because clamp hands NaN through. The clamp is done in double, as a value beyond
  // float's range must not reach the cast.
  if (std::isnan(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -kLimit, kLimit));
}

WavReadResult Fail(std::string why) {
  WavReadResult r;
  r.error = std::move(why);
  return r;
}

}  // namespace

// Format faults give !ok with a reason, while samples that end early still give ok with fewer
// frames.
WavReadResult ReadWavFile(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return Fail("cannot open " + path);
  std::FILE* f = file.get();
  fseeko(f, 0, SEEK_END);
  const uint64_t file_size = static_cast<uint64_t>(ftello(f));
  Seek(f, 0);

  uint8_t head[12];
  if (std::fread(head, 1, 12, f) != 12) return Fail("not a WAV file (too short)");
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
  if ((std::memcmp(head, "RIFF", 4) != 0 && !rf64) || std::memcmp(head + 8, "WAVE", 4) != 0)
    return Fail("not a RIFF/WAVE file");

  std::vector<uint8_t> fmt;
  uint64_t data_pos = 0, data_size = 0, ds64_data = 0;
  bool have_data = false;
  uint64_t pos = 12;
  while (pos + 8 <= file_size) {
    uint8_t ch[8];
    // The seek starts from `pos`, so a branch below may read all, part or none of a chunk's body.
    if (!Seek(f, pos) || std::fread(ch, 1, 8, f) != 8) break;
    uint64_t size = U32(ch + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(ch, "ds64", 4) == 0 && size >= 16) {
      uint8_t d[16];
      // The data size is the second 64-bit field of ds64. It only helps if this chunk comes before
      // the data chunk.
      if (std::fread(d, 1, 16, f) == 16) ds64_data = U64(d + 8);
    } else if (std::memcmp(ch, "fmt ", 4) == 0) {
      // Checked before the resize, so a damaged size cannot ask for gigabytes.
      if (size > 4096) return Fail("fmt chunk too large");
      fmt.resize(size);
      if (std::fread(fmt.data(), 1, size, f) != size) return Fail("fmt chunk cut short");
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (size == 0xFFFFFFFFu) size = ds64_data ? ds64_data : file_size - body;
      // a 64-bit size can reach past the end of the numbers and wrap the
      // walk back to a chunk already seen; no chunk lies beyond the file
      size = std::min<uint64_t>(size, file_size - body);
      data_pos = body;
      data_size = size;
      have_data = true;
      // With data ahead of fmt the walk goes on, since the samples cannot be read without the
      // format.
      if (!fmt.empty()) break;  // chunks after the samples are of no use here
    }
    // Chunks are padded to an even length: a body of 5 bytes puts the next header 6 bytes on.
    pos = body + size + (size & 1);
  }
  if (fmt.size() < 16) return Fail("no fmt chunk");
  if (!have_data) return Fail("no data chunk");

  uint16_t tag = U16(&fmt[0]);
  const int channels = U16(&fmt[2]);
  const uint32_t rate = U32(&fmt[4]);
  const int align = U16(&fmt[12]);
  const int bits = U16(&fmt[14]);
  // The extensible format keeps the real tag in the first two bytes of its subformat, at offset
  // 24. A shorter fmt keeps 0xFFFE and is refused below.
  if (tag == 0xFFFE && fmt.size() >= 26) tag = U16(&fmt[24]);
  const bool is_float = tag == 3;
  if (tag != 1 && tag != 3) return Fail("not PCM or float samples (format " + std::to_string(tag) + ")");
  if (channels < 1) return Fail("no channels");
  if (rate < 8000 || rate > 192000) return Fail("sample rate " + std::to_string(rate) + " outside 8-192 kHz");
  // Taken from the frame size, not from `bits`: a stereo frame of 6 bytes gives 3 bytes a sample,
  // however many of them are used.
  const int width = align / channels;  // bytes per sample as stored (container size)
  // A remainder is refused: 5 bytes over 2 channels gives 2, and 2 * 2 is not 5. An align of 0
  // fails here too, before it is divided by below.
  if (width < 1 || width > 8 || width * channels != align) return Fail("unusual block alignment");
  if (is_float && width != 4 && width != 8) return Fail("float samples of an unusual width");
  if (!is_float && width > 4) return Fail("integer samples wider than 32 bits");

  WavReadResult r;
  r.bits = bits;
  r.is_float = is_float;
  r.file_channels = channels;
  const int kept = std::min(channels, 2);
  const uint64_t frames = data_size / static_cast<uint64_t>(align);
  const bool narrow = !is_float && width <= 2;
  r.recording.sample_rate = rate;
  r.recording.channels.resize(kept);
  // Sized before the threads start, so that none of them moves an array another is writing to.
  for (ChannelSamples& c : r.recording.channels) {
    if (narrow)
      c.narrow.resize(frames);
    else
      c.wide.resize(frames);
  }

  // the samples in stretches on threads, each reading its own part of the file
  const uint64_t per = std::max<uint64_t>(1 << 16, (frames + 15) / 16);
  // At most 16 parts, of no fewer than 65536 frames but for the last: 160000 frames make 3 parts,
  // 16 million make 16 of a million.
  const size_t parts = static_cast<size_t>((frames + per - 1) / per);
  std::vector<uint64_t> got(parts, 0);
  const int fd = fileno(f);
  ParallelFor(parts, 0, [&](size_t part) {
    const uint64_t first = part * per, count = std::min(per, frames - first);
    constexpr uint64_t kFramesPerRead = 1 << 14;
    std::vector<uint8_t> buf(kFramesPerRead * align);
    uint64_t done = 0;
    while (done < count) {
      const uint64_t n = std::min(kFramesPerRead, count - done);
      // pread takes its own offset and leaves the file position alone, which lets the threads
      // share one descriptor.
      const ssize_t bytes = pread(fd, buf.data(), n * align, static_cast<off_t>(data_pos + (first + done) * align));
      if (bytes <= 0) break;
      const size_t have = static_cast<size_t>(bytes) / align;
      const uint64_t at = first + done;
      // The 16-bit case runs channel by channel with a plain stride. The general loop below relies
      // on it: its last branch is left with integers of 3 and 4 bytes.
      if (narrow && width == 2) {
        for (int c = 0; c < kept; ++c) {
          int16_t* out = r.recording.channels[c].narrow.data() + at;
          const uint8_t* p = buf.data() + c * 2;
          for (size_t i = 0; i < have; ++i, p += align) out[i] = static_cast<int16_t>(p[0] | (p[1] << 8));
        }
      } else {
        for (size_t i = 0; i < have; ++i) {
          const uint8_t* frame = buf.data() + i * align;
          for (int c = 0; c < kept; ++c) {
            const uint8_t* p = frame + c * width;
            ChannelSamples& out = r.recording.channels[c];
            if (is_float) {
              if (width == 4) {
                float v;
                std::memcpy(&v, p, 4);
                out.wide[at + i] = FiniteSample(v);
              } else {
                double v;
                std::memcpy(&v, p, 8);
                out.wide[at + i] = FiniteSample(v);
              }
            } else if (width == 1) {
              // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
              // becomes 32512.
              out.narrow[at + i] = static_cast<int16_t>((static_cast<int>(p[0]) - 128) * 256);
            } else {
              uint32_t v = 0;
              // The bytes are moved to the top of the word so the sign bit lands in bit 31. Three
              // bytes shift by 8, 16 and 24: 00 00 40 gives 0x40000000, which is 0.5.
              for (int k = 0; k < width; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * (k + 4 - width));
              out.wide[at + i] = static_cast<float>(static_cast<int32_t>(v) * (1.0 / 2147483648.0));
            }
          }
        }
      }
      done += have;
      if (have < n) break;
    }
    got[part] = done;
  });
  // a short read (a file cut while being read) keeps what came before it
  uint64_t whole = 0;
  // Counting stops at the first short part, as frames after a gap would sit at the wrong time.
  // Parts of 65536, 40000 and 65536 keep 105536 frames; the third is dropped though it was read.
  for (size_t part = 0; part < parts; ++part) {
    whole += got[part];
    if (got[part] < std::min(per, frames - part * per)) break;
  }
  if (whole < frames) {
    for (ChannelSamples& c : r.recording.channels) {
      c.narrow.resize(narrow ? whole : 0);
      c.wide.resize(narrow ? 0 : whole);
    }
  }
  r.ok = true;
  return r;
}

}  // namespace velmora::reader

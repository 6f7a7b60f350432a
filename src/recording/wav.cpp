// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/wav.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::recording {

namespace {

// Reads WAV and RF64 headers and decodes their samples into channels. Walk steps through the
// chunks up to the data chunk and records what it met; ParseWav turns that record into a Format
// and, where the samples can't be taken, a refusal, which RefusalText puts into words. ReadWavFile
// goes on from an accepted parse to read the samples, with DecodeWide for those wider than 16
// bits. The parser reaches its input through a ByteSource, so it needs only positioned reads and a
// length.
uint16_t U16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
// The top byte is widened before its shift: as a plain int, a byte of 0x80 or more shifted by 24
// would run into the sign bit.
uint32_t U32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
uint64_t U64(const uint8_t* b) { return U32(b) | (static_cast<uint64_t>(U32(b + 4)) << 32); }
std::string Id(const uint8_t* b) { return std::string(reinterpret_cast<const char*>(b), 4); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values near or past the 64-bit
// limits saturate, because converting a double out of range to an integer is undefined.
int64_t Round(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::nearbyint(value);  // ties to even in the default rounding mode
  if (r >= 9.2e18) return INT64_MAX;
  if (r <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// In an RF64 file this 32-bit data size is a marker: the real size stands in the ds64 chunk.
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFFu;
constexpr uint16_t kPcm = 1, kFloat = 3, kALaw = 6, kMuLaw = 7, kExtensible = 0xFFFE;
constexpr uint32_t kLowestRate = 8000, kHighestRate = 192000;

// The records kept are small; each is read on its own into this buffer.
struct Records {
  // A reference, so the source must outlive the Records made from it.
  const ByteSource& read;
  int64_t length;
  uint8_t buf[48] = {};
  // PastEnd means the file is too short for the record, which the walk tolerates; Missing means
  // bytes within the length could not be had, which ends the walk as incomplete.
  enum class Got { Ok, PastEnd, Missing };
  Got At(int64_t offset, size_t count, uint8_t* to = nullptr) {
    if (offset < 0 || offset + static_cast<int64_t>(count) > length) return Got::PastEnd;
    return read(offset, count, to ? to : buf) ? Got::Ok : Got::Missing;
  }
};

// The chunks a WAV file is commonly made of.
bool KnownId(const uint8_t* b) {
  // The id is lowered before the comparison, so entries must be lower case and four characters
  // long, trailing space included.
  static const char* const kKnown[] = {"data", "fmt ", "list", "fact", "cue ", "junk", "pad ", "bext",
                                       "smpl", "inst", "id3 ", "plst", "ds64", "ixml", "acid", "riff"};
  const std::string id = Lower(Id(b));
  return std::any_of(std::begin(kKnown), std::end(kKnown), [&id](const char* k) { return id == k; });
}

// Some writers leave out the pad byte after a chunk of odd length. Where the
// padded place holds none of the usual chunk ids and the byte before it
// starts one, the next chunk is taken from there.
int64_t PadByteOrNot(Records& in, int64_t padded) {
  // Separate buffers keep the caller's record in `buf` intact. The padded place is tried first, so
  // a properly padded file never reaches the second test. A chunk at 36 with size 5 has its padded
  // successor at 50; only if 50 holds no known id and 49 does is 49 taken.
  uint8_t here[4], before[4];
  if (in.At(padded, 4, here) == Records::Got::Ok && KnownId(here)) return padded;
  if (in.At(padded - 1, 4, before) != Records::Got::Ok || !KnownId(before)) return padded;
  return padded - 1;
}

// Stops at the data chunk, so a fmt, fact or ds64 chunk counts only if it comes before the
// samples. A chunk cut off by the end of the file is no read failure: the walk ends with what it
// has.
WavChunks Walk(const ByteSource& read, int64_t L) {
  WavChunks c;
  Records in{read, L};
  const uint8_t* b = in.buf;
  using Got = Records::Got;
  int64_t p = 0;
  bool rf64 = false, have_ds64 = false, truncated = false;
  uint64_t ds64_data_size = 0;
  auto incomplete = [&c] {
    c.complete = false;
    return c;
  };
  // A chunk header is 8 bytes, fewer left over are ignored. The condition also rules out PastEnd
  // for the read below, so anything but Ok there is a failed read.
  while (p + 8 <= L && !truncated) {
    if (in.At(p, 8) != Got::Ok) return incomplete();
    // Longer reads further down start again at p, so the body is then found at b + 8.
    const std::string id = Id(b);
    const uint32_t size = U32(b + 4);
    const std::string key = Lower(id);
    if (key == "riff" || key == "rf64") {
      const Got got = in.At(p, 12);
      if (got == Got::Missing) return incomplete();
      if (got == Got::PastEnd) break;
      c.saw_riff = true;
      // Remembered because a ds64 chunk is believed only inside an RF64 file; elsewhere it is
      // noted as skipped.
      rf64 = key == "rf64";
      c.riff_id = id;
      c.riff_size = size;
      c.form_type = Id(b + 8);
      if (Lower(c.form_type) != "wave") c.notes.push_back({ChunkNote::Kind::UnknownForm, c.form_type});
      p += 12;  // the RIFF chunk is entered, not stepped over
      continue;
    }
    if (key == "data") {
      c.saw_data = true;
      c.data_id = id;
      c.data_size = size;
      // p now stands on the first sample byte and becomes data_offset after the loop.
      p += 8;
      break;
    }
    // 64-bit arithmetic: a chunk of nearly 4 GiB is not taken for a short one
    const int64_t next = p + 8 + static_cast<int64_t>(size) + (size & 1u);
    if (key == "fmt ") {
      c.fmt_offset = p;
      // Too short for the 16 bytes each format has. It is noted and stepped over, and saw_fmt
      // stays unset unless a usable fmt chunk follows.
      if (size < 16) {
        c.notes.push_back({ChunkNote::Kind::ShortFmt, id});
      } else {
        const Got got = in.At(p, 24);
        if (got == Got::Missing) return incomplete();
        if (got == Got::PastEnd) {
          truncated = true;
          continue;
        }
        // Zeroed, so fields the chunk doesn't have read as 0.
        std::array<uint8_t, 40> body{};
        std::memcpy(body.data(), b + 8, 16);
        // the extension (an extensible's sub-format) only where it is all there
        const size_t extra = std::min<size_t>(size, body.size()) - 16;
        // A size of 16 has no extension, 18 has 2 bytes of it, 40 has 24; a larger chunk is still
        // cut to the 40 bytes kept.
        if (extra > 0) {
          const Got more = in.At(p + 24, extra, body.data() + 16);
          if (more == Got::Missing) return incomplete();
          if (more == Got::PastEnd) std::fill(body.begin() + 16, body.end(), uint8_t{0});
        }
        c.saw_fmt = true;
        c.fmt_id = id;
        c.fmt_size = size;
        c.fmt = body;
      }
    } else if (key == "fact") {
      if (size == 4) {
        const Got got = in.At(p, 12);
        if (got == Got::Missing) return incomplete();
        if (got == Got::Ok) {
          c.saw_fact = true;
          c.fact_id = id;
          c.fact_length = static_cast<int32_t>(U32(b + 8));
        }
      }
    } else if (key == "ds64" && rf64 && size >= 16) {
      const Got got = in.At(p, 24);
      if (got == Got::Missing) return incomplete();
      if (got == Got::Ok) {
        have_ds64 = true;
        ds64_data_size = U64(b + 16);
      }
    } else {
      c.notes.push_back({ChunkNote::Kind::Skipped, id});
    }
    p = size & 1u ? PadByteOrNot(in, next) : next;
  }
  // a chunk stepped over at the end of a cut file may claim to reach past it
  c.data_offset = std::min(p, L);
  if (c.saw_data) {
    // a cut recording, or a streaming recorder's 0xFFFFFFFF, claims more than is there
    const int64_t present = std::max<int64_t>(0, L - p);
    // With samples from byte 44 of a 1044-byte file, 1000 bytes are present: a claim of 0xFFFFFFFF
    // gives 1000, a claim of 600 stays 600. The 64-bit size is capped before the cast so that it
    // can't turn negative.
    int64_t claimed = c.data_size;
    if (have_ds64 && c.data_size == kSizeInDs64) claimed = static_cast<int64_t>(std::min<uint64_t>(ds64_data_size, INT64_MAX));
    c.data_length = std::min(claimed, present);
  }
  return c;
}

// Judges by the resolved sub-format and the derived width, so an extensible PCM file passes just
// as a plain one does. Passing also means frame_bytes() is not 0, which the division in ParseWav
// relies on.
bool Readable(const Format& f) {
  if (f.channels != 1 && f.channels != 2) return false;
  if (f.sub_format == kPcm) return f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
  if (f.sub_format == kFloat) return f.bits == 32;
  return false;
}

// A float file can hold NaN, infinities and numbers near the type's limits;
// one of them in the filters spreads to every sample after it. NaN is taken
// as silence, the rest held within a bound far above full scale (1.0) that
// no real recording reaches, so no sum overflows.
float FiniteSample(double v) {
  constexpr double kLimit = 1e4;
  if (std::isnan(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

// The order of the checks decides which reason is given when several apply. An incomplete walk is
// not a refusal of its own: callers must look at chunks.complete first, or a failed read may pass
// for a missing format.
WavParse ParseWav(const ByteSource& read, int64_t file_length) {
  WavParse r;
  r.chunks = Walk(read, file_length);
  const WavChunks& c = r.chunks;
  Format& f = r.format;
  if (!c.saw_fmt) {
    r.refusal = Refusal::NoFormat;
    return r;
  }
  const uint8_t* fmt = c.fmt.data();
  f.format_tag = U16(fmt);
  // Read as signed, so a count of 0x8000 or more is negative here and refused; f.channels keeps
  // the unsigned value for the message.
  r.header_channels = static_cast<int16_t>(U16(fmt + 2));
  f.channels = U16(fmt + 2);
  f.sample_rate = U32(fmt + 4);
  f.byte_rate = U32(fmt + 8);
  f.block_align = U16(fmt + 12);
  f.declared_bits = U16(fmt + 14);
  // The sub-format's code is the first two bytes of a GUID at offset 24, and it is believed only
  // if the chunk is long enough for the whole GUID. Otherwise 0 stands for unknown, which Readable
  // turns down.
  f.sub_format = f.format_tag != kExtensible ? f.format_tag : c.fmt_size >= 40 ? U16(fmt + 24) : 0;
  f.is_float = f.sub_format == kFloat;
  f.data_offset = c.data_offset;
  f.data_length = c.data_length;
  if (r.header_channels <= 0) {
    r.refusal = Refusal::NoChannels;
    return r;
  }
  // the byte rate decides the sample width; a declared width that disagrees loses
  const auto rate = static_cast<int32_t>(f.sample_rate);
  const auto byte_rate = static_cast<int32_t>(f.byte_rate);
  int16_t frame_bytes = 0;
  // A stereo file at 48000 Hz with a byte rate of 288000 gives 6 bytes a frame, and 6 / 2 * 8 = 24
  // bits, even if the header declares 20.
  if (rate > 0) frame_bytes = static_cast<int16_t>(Round(static_cast<double>(byte_rate) / rate));
  const auto width = static_cast<int16_t>(Round(static_cast<double>(frame_bytes) / r.header_channels * 8));
  f.bits = width;
  // a rate of 0 says nothing of the rate and leaves no width; any other rate
  // outside the range is the reason, whatever the width
  const bool rate_wrong = f.sample_rate < kLowestRate || f.sample_rate > kHighestRate;
  if (rate_wrong && f.sample_rate != 0) {
    r.refusal = Refusal::Rate;
    return r;
  }
  if (width <= 0) {
    r.refusal = Refusal::NoWidth;
    return r;
  }
  if (rate_wrong) {
    r.refusal = Refusal::Rate;
    return r;
  }
  // exact in double: the data length stays far below 2^53
  r.sample_count = Round(static_cast<double>(f.data_length) * 8 / (static_cast<double>(width) * f.channels));
  if (r.sample_count <= 0) {
    r.refusal = Refusal::NoSamples;
    return r;
  }
  if (!Readable(f)) {
    r.refusal = Refusal::Unsupported;
    return r;
  }
  // The count above is rounded, this one is cut to whole frames. Three bytes of 16-bit stereo give
  // 0.75, rounded to 1, yet 3 / 4 leaves no frame, so emptiness is tested again.
  f.frames = f.data_length / f.frame_bytes();
  if (f.frames == 0) r.refusal = Refusal::NoSamples;
  return r;
}

std::string FormatText(const WavParse& parse) {
  const Format& f = parse.format;
  return std::to_string(f.bits) + " bits, " + std::to_string(parse.header_channels) + " channel(s), format " +
         std::to_string(f.format_tag);
}

std::string RefusalText(const WavParse& parse, const std::string& path) {
  const Format& f = parse.format;
  switch (parse.refusal) {
    case Refusal::None: return "";
    case Refusal::NoFormat: return "Not a usable wave file: no fmt chunk before the data!";
    case Refusal::NoChannels: return "Not a usable wave file: channel count " + std::to_string(f.channels) + "!";
    case Refusal::NoWidth:
      return "Not a usable wave file: the byte rate gives a sample width of " + std::to_string(f.bits) + "!";
    case Refusal::Rate:
      return "Not a usable wave file: a sample rate of " + std::to_string(f.sample_rate) +
             " Hz, outside 8000 to 192000!";
    case Refusal::Unsupported: {
      // The format tag in the text is 65534 for each extensible file, so the suffix says what is
      // really inside.
      std::string why;
      if (f.sub_format == kALaw) why = " (A-law)";
      else if (f.sub_format == kMuLaw) why = " (mu-law)";
      else if (f.format_tag == kExtensible && f.sub_format != kPcm && f.sub_format != kFloat)
        why = parse.chunks.fmt_size < 40 ? " (an extensible fmt chunk too short for its sub-format)"
                                         : " (extensible, sub-format " + std::to_string(f.sub_format) + ")";
      return "Sample format not supported: " + FormatText(parse) + why + "!";
    }
    case Refusal::NoSamples: return "No samples to load: the wave " + path + " holds no sample data!";
  }
  return "";
}

// Writes from index `at` on without growing anything: the caller must have sized each `wide` to at
// least at + frames. Channels beyond out.size() are stepped over by the stride.
void DecodeWide(const Format& f, const uint8_t* bytes, int64_t frames, std::vector<ChannelSamples>& out, int64_t at) {
  const int width = f.bits / 8;
  const int stride = f.frame_bytes();
  const size_t kept = out.size();
  for (size_t c = 0; c < kept; ++c) {
    float* dst = out[c].wide.data() + at;
    const uint8_t* p = bytes + c * static_cast<size_t>(width);
    if (f.is_float) {
      for (int64_t i = 0; i < frames; ++i, p += stride) {
        float v;
        // Copied bytewise, since a sample in the buffer need not be aligned for a float.
        std::memcpy(&v, p, 4);
        dst[i] = FiniteSample(v);
      }
    } else {
      for (int64_t i = 0; i < frames; ++i, p += stride) {
        uint32_t v = 0;
        // Left-aligns the sample in 32 bits, which puts its sign bit in place and lets one scale
        // serve both widths. The 24-bit value 0x400000 becomes 0x40000000, which is 0.5.
        for (int k = 0; k < width; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * (k + 4 - width));
        dst[i] = static_cast<float>(static_cast<int32_t>(v) * (1.0 / 2147483648.0));
      }
    }
  }
}

WavFile ParseWavFile(const std::string& path) {
  WavFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Says only that a regular file was opened; whether it is a usable WAV is in the parse.
    file.opened = true;
    file.parse = ParseWav(
        [fd](int64_t offset, size_t count, uint8_t* out) {
          // A short count is a failure as well. pread leaves the descriptor's position alone, so
          // reads may come in any order.
          return ::pread(fd, out, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
        },
        static_cast<int64_t>(st.st_size));
  }
  ::close(fd);
  return file;
}

RecordingRead ReadWavFile(const std::string& path) {
  RecordingRead r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    r.error = "File does not exist!";
    return r;
  }
  const WavParse parse = ParseWav(
      [fd](int64_t offset, size_t count, uint8_t* out) {
        return ::pread(fd, out, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
      },
      static_cast<int64_t>(st.st_size));
  // Tested before the refusal, so that a read error is not reported as a fault of the format.
  if (!parse.chunks.complete) {
    ::close(fd);
    r.error = "File cannot be read: " + path;
    return r;
  }
  if (parse.refusal != Refusal::None) {
    ::close(fd);
    r.error = RefusalText(parse, path);
    return r;
  }
  const Format& f = parse.format;
  Recording& rec = r.recording;
  rec.format = f;
  rec.sample_rate = f.sample_rate;
  rec.channels.resize(static_cast<size_t>(f.channels));
  const bool narrow = f.bits <= 16;
  std::vector<std::vector<int16_t>> stores(narrow ? rec.channels.size() : 0);
  // data_length was held to the bytes present, so these sizes follow the file's length and not the
  // header's claim.
  for (auto& s : stores) s.resize(static_cast<size_t>(f.frames));
  if (!narrow) {
    for (ChannelSamples& c : rec.channels) c.wide.resize(static_cast<size_t>(f.frames));
  }
  const int64_t frame = f.frame_bytes();
  // About 4 MiB at a time in whole frames, so no frame is split between two reads; frames of 4
  // bytes make 1048576 a read.
  const int64_t per_read = std::max<int64_t>(1, (4 << 20) / frame);
  std::vector<uint8_t> buf(static_cast<size_t>(per_read * frame));
  int64_t done = 0;
  while (done < f.frames) {
    const int64_t want = std::min(per_read, f.frames - done);
    const ssize_t got_bytes = ::pread(fd, buf.data(), static_cast<size_t>(want * frame),
                                      static_cast<off_t>(f.data_offset + done * frame));
    if (got_bytes <= 0) break;
    // Bytes of an unfinished last frame are dropped.
    const int64_t got = got_bytes / frame;
    if (narrow) {
      for (size_t c = 0; c < stores.size(); ++c) {
        int16_t* out = stores[c].data() + done;
        if (f.bits == 8) {
          const uint8_t* p = buf.data() + c;
          // Stored as 0..255; the zero of 128 and the scale given to SetNarrow below make 0 read
          // as -1 and 128 as 0.
          for (int64_t i = 0; i < got; ++i, p += frame) out[i] = *p;
        } else {
          const uint8_t* p = buf.data() + c * 2;
          for (int64_t i = 0; i < got; ++i, p += frame) out[i] = static_cast<int16_t>(p[0] | (p[1] << 8));
        }
      }
    } else {
      DecodeWide(f, buf.data(), got, rec.channels, done);
    }
    done += got;
    if (got < want) break;
  }
  ::close(fd);
  // a short read (a file cut while being read) keeps what came before it
  for (size_t c = 0; c < rec.channels.size(); ++c) {
    if (narrow) {
      // Cuts off the zeros that were laid out for frames the file did not deliver, which would
      // otherwise play as samples.
      stores[c].resize(static_cast<size_t>(done));
      if (f.bits == 8) rec.channels[c].SetNarrow(std::move(stores[c]), 128, 1.0f / 128.0f);
      else rec.channels[c].SetNarrow(std::move(stores[c]));
    } else {
      rec.channels[c].wide.resize(static_cast<size_t>(done));
    }
  }
  r.ok = true;
  return r;
}

}  // namespace velmora::recording

// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/wave_samples.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <fcntl.h>
#include <unistd.h>

#include "session/session.h"
#include "session/status_log.h"
#include "state/numbers.h"
#include "recording/sound_file.h"
#include "recording/wav.h"
#include "wave/parallel_for.h"
#include "wave/wave_header.h"

namespace velmora {

namespace {

constexpr int16_t kFormatPcm = 1;
constexpr int16_t kFormatFloat = 3;
constexpr int16_t kFormatExtensible = -2;  // 0xFFFE
// The data chunk is read in pieces of about this size, so that a long
// recording is never held twice (file bytes and both channels).
constexpr int64_t kReadChunkBytes = 4 << 20;
constexpr int kProgressFrames = 100;
// Sample data from this size on is read on several threads.
constexpr int64_t kParallelReadBytes = 16 << 20;

inline int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

inline int16_t FloatTo16(const uint8_t* p) {
  uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                  (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  double v = static_cast<double>(std::bit_cast<float>(bits)) * 32767.0;
  v = v == v ? v : 0.0;  // NaN is silence; written as a choice, the loop stays branch-free
  v = std::min(32767.0, std::max(-32768.0, v));
  // adding and taking away 1.5 * 2^52 rounds to the nearest integer, halves
  // to even, without a library call per sample
  constexpr double kRound = 6755399441055744.0;
  return static_cast<int16_t>((v + kRound) - kRound);
}

template <int Bytes, int Channels, typename Convert>
void Deinterleave(const uint8_t* in, int64_t frames, int16_t* a, int16_t* b, Convert convert) {
  for (int64_t i = 0; i < frames; ++i, in += Bytes * Channels) {
    a[i] = convert(in);
    if constexpr (Channels == 2) b[i] = convert(in + Bytes);
  }
}

template <int Channels>
void DeinterleaveAs(SampleFormat format, const uint8_t* in, int64_t frames, int16_t* a, int16_t* b) {
  switch (format) {
    case SampleFormat::Unsigned8:
      Deinterleave<1, Channels>(in, frames, a, b, [](const uint8_t* p) { return static_cast<int16_t>(*p); });
      break;
    case SampleFormat::Signed16:
      Deinterleave<2, Channels>(in, frames, a, b, [](const uint8_t* p) { return Le16(p); });
      break;
    case SampleFormat::Signed24:
      Deinterleave<3, Channels>(in, frames, a, b, [](const uint8_t* p) { return Le16(p + 1); });
      break;
    case SampleFormat::Signed32:
      Deinterleave<4, Channels>(in, frames, a, b, [](const uint8_t* p) { return Le16(p + 2); });
      break;
    case SampleFormat::Float32:
      Deinterleave<4, Channels>(in, frames, a, b, [](const uint8_t* p) { return FloatTo16(p); });
      break;
    case SampleFormat::Unsupported:
      break;
  }
}

// The format code of an extensible fmt chunk stands in the first two bytes of
// its sub-format GUID, 24 bytes into the body.
int32_t ReadSubFormat(std::FILE* file, const WaveInfoRecord& info) {
  if (info.FormatTag != kFormatExtensible || info.FmtLength < 40 || info.FmtPosition < 1) return 0;
  uint8_t code[2];
  off_t at = static_cast<off_t>(info.FmtPosition - 1) + 8 + 24;
  if (::fseeko(file, at, SEEK_SET) != 0 || std::fread(code, 1, 2, file) != 2) return 0;
  return static_cast<uint16_t>(code[0] | (code[1] << 8));
}

// A fresh, zeroed buffer of `cells` samples. Large ones ask for huge pages
// first, and their pages are brought in on several threads before the buffer
// is cleared: the kernel's zeroing of fresh pages for a long recording costs
// more than reading the whole file, and runs on the thread that faults.
void Dimension(std::vector<int16_t>& buffer, size_t cells) {
  std::vector<int16_t>().swap(buffer);
  buffer.reserve(cells);
#ifdef __linux__
  constexpr uintptr_t kPage = 4096;
  const size_t bytes = cells * sizeof(int16_t);
  if (bytes >= (8u << 20)) {
    auto start = (reinterpret_cast<uintptr_t>(buffer.data()) + kPage - 1) & ~(kPage - 1);
    auto end = (reinterpret_cast<uintptr_t>(buffer.data()) + bytes) & ~(kPage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    PrefaultInParallel(buffer.data(), bytes);
  }
#endif
  buffer.resize(cells);
}

// Whole frames of a hole in a sparse file that start at byte `at`, at most
// `most`; the file position is left after them. A hole reads as zero bytes,
// which are zero samples in every format, and the buffers are zero already:
// a recording that is mostly holes is loaded at the cost of its data. -1: the
// file cannot be positioned.
int64_t FramesInHole(std::FILE* file, int64_t at, int64_t frame_bytes, int64_t most) {
  int64_t frames = 0;
#ifdef SEEK_DATA
  const off_t data = ::lseek(::fileno(file), static_cast<off_t>(at), SEEK_DATA);
  // ENXIO: nothing but hole up to the end of the file; other errors: no
  // holes known, so everything is read
  if (data >= 0) {
    frames = std::min<int64_t>(most, (static_cast<int64_t>(data) - at) / frame_bytes);
  } else if (errno == ENXIO) {
    frames = most;
  }
#endif
  if (::fseeko(file, static_cast<off_t>(at + frames * frame_bytes), SEEK_SET) != 0) return -1;
  return std::max<int64_t>(frames, 0);
}

// Frames [0, frames) of the data at `data_start` of `fd`, read and turned
// into the channels on several threads, a stretch each. Each stretch steps
// over the holes of a sparse file (zero bytes: zero samples, and the buffers
// are zero already). Returns the frames read before the first that could not
// be; `error` tells whether that was a read error rather than the end of the
// file. The buffers hold nothing past those frames, as one read after the
// other would leave them.
int64_t ReadFramesInParallel(int fd, int64_t data_start, int64_t frames, int64_t frame_bytes, SampleFormat format,
                             int channels, const recording::Format& rf, bool keep_wide,
                             std::vector<recording::ChannelSamples>& wide, int16_t* a, int16_t* b, bool& error) {
  constexpr int64_t kStretchBytes = 8 << 20;
  constexpr int64_t kPieceBytes = 512 << 10;
  const int64_t per_stretch = std::max<int64_t>(1, kStretchBytes / frame_bytes);
  const int64_t per_piece = std::max<int64_t>(1, kPieceBytes / frame_bytes);
  const size_t stretches = static_cast<size_t>((frames + per_stretch - 1) / per_stretch);
  struct Outcome {
    int64_t read = 0;  // frames of the stretch read before the first short read
    bool error = false;
  };
  std::vector<Outcome> outcomes(stretches);
  ParallelFor(stretches, [&](size_t k) {
    thread_local std::vector<uint8_t> piece;
    piece.resize(static_cast<size_t>(per_piece * frame_bytes));
    const int64_t first = static_cast<int64_t>(k) * per_stretch;
    const int64_t count = std::min(per_stretch, frames - first);
    Outcome& o = outcomes[k];
    int64_t n = 0;
    while (n < count) {
      const int64_t at = data_start + (first + n) * frame_bytes;
#ifdef SEEK_DATA
      // the position of the shared descriptor is never used: every read says where
      const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
      if (data >= 0 || errno == ENXIO) {
        const int64_t hole = data >= 0 ? (static_cast<int64_t>(data) - at) / frame_bytes : count - n;
        n += std::clamp<int64_t>(hole, 0, count - n);
        if (n == count) break;
      }
#endif
      const int64_t want = std::min(per_piece, count - n);
      const int64_t want_bytes = want * frame_bytes;
      int64_t got_bytes = 0;
      while (got_bytes < want_bytes) {
        const ssize_t r = ::pread(fd, piece.data() + got_bytes, static_cast<size_t>(want_bytes - got_bytes),
                                  static_cast<off_t>(data_start + (first + n) * frame_bytes + got_bytes));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) o.error = true;
        if (r <= 0) break;
        got_bytes += r;
      }
      const int64_t got = got_bytes / frame_bytes;
      if (keep_wide) recording::DecodeWide(rf, piece.data(), got, wide, first + n);
      DeinterleaveFrames(format, channels, piece.data(), got, a + first + n, b + first + n);
      n += got;
      if (got < want) break;
    }
    o.read = n;
  });
  int64_t read = 0;
  error = false;
  for (size_t k = 0; k < stretches; ++k) {
    read += outcomes[k].read;
    const int64_t count = std::min(per_stretch, frames - static_cast<int64_t>(k) * per_stretch);
    if (outcomes[k].read < count) {
      error = outcomes[k].error;
      break;
    }
  }
  if (read < frames) {
    std::fill(a + read, a + frames, int16_t{0});
    if (channels == 2) std::fill(b + read, b + frames, int16_t{0});
  }
  return read;
}

void EmptyChannels(WaveState& w) {
  w.ChannelA.assign(1, 0);
  w.ChannelB.assign(1, 0);
  w.SampleCursor = 0;
  w.SampleLimit = 0;
}

// No samples can be loaded: the reason is shown and the channels hold only
// their unused index 0, so nothing downstream works on an earlier recording.
void RefuseLoad(Session& s, const std::string& text) {
  EmptyChannels(s.state);
  s.form.Bis.Text = std::to_string(0);
  s.MsgBox(text);
}

std::string FormatText(const WaveInfoRecord& info) {
  return std::to_string(info.BitsPerSample) + " bits, " + std::to_string(info.Channels) + " channel(s), format " +
         std::to_string(static_cast<uint16_t>(info.FormatTag));
}

// The parse is of a container libsndfile reads; its samples come as the
// data of a WAV file of the same samples would.
bool ThroughSoundFile(const recording::WavParse& parse) {
  return parse.refusal == recording::Refusal::None && parse.format.container != "WAV";
}

std::unique_ptr<recording::SoundFile> OpenSoundFile(Session& s, const std::string& path) {
  std::string why;
  std::unique_ptr<recording::SoundFile> file = recording::SoundFile::Open(path, why);
  if (!file) s.MsgBox("File cannot be read: " + path + " (" + why + ")");
  return file;
}

// The loader for such a container. The header's count is a claim: the
// buffers grow with what the stream holds, and the records are set to it.
bool LoadSoundFileSamples(Session& s, const std::string& path) {
  WaveState& w = s.state;
  Form1& form = s.form;
  ShowStatus(s, path + " is opening!");
  s.DoEvents();
  std::unique_ptr<recording::SoundFile> file = OpenSoundFile(s, path);
  if (!file) {
    EmptyChannels(w);
    form.Bis.Text = std::to_string(0);
    return false;
  }
  const recording::Format& f = file->format();
  ShowStatus(s, "... buffers will filled, please wait, it needs time!");
  s.DoEvents();
  const int channels = f.channels;
  const SampleFormat format = SampleFormatOf(w.WaveInfo, f.sub_format);
  const int64_t frame_bytes = f.frame_bytes();
  const int64_t claimed = f.frames;
  const auto expect = static_cast<size_t>(std::min<int64_t>(claimed, int64_t{1} << 24)) + 1;
  std::vector<int16_t>(1, 0).swap(w.ChannelA);
  std::vector<int16_t>(1, 0).swap(w.ChannelB);
  w.ChannelA.reserve(expect);
  if (channels == 2) w.ChannelB.reserve(expect);
  const bool wide = f.bits > 16;
  if (wide) w.Loaded.channels.resize(static_cast<size_t>(channels));
  const int64_t per_read = std::max<int64_t>(1, kReadChunkBytes / frame_bytes);
  std::vector<uint8_t> chunk(static_cast<size_t>(per_read * frame_bytes));
  int64_t n = 0;
  for (;;) {
    const int64_t got = file->Read(chunk.data(), per_read);
    if (got <= 0) break;
    w.ChannelA.resize(static_cast<size_t>(n + got + 1));
    if (channels == 2) w.ChannelB.resize(static_cast<size_t>(n + got + 1));
    // channel B of a mono file is all zero and stays its index 0 alone
    int16_t* b = channels == 2 ? w.ChannelB.data() + 1 + n : nullptr;
    DeinterleaveFrames(format, channels, chunk.data(), got, w.ChannelA.data() + 1 + n, b);
    if (wide) {
      for (recording::ChannelSamples& c : w.Loaded.channels) c.wide.resize(static_cast<size_t>(n + got));
      recording::DecodeWide(f, chunk.data(), got, w.Loaded.channels, n);
    }
    n += got;
    form.Bis.Text = std::to_string(n);
    s.DoEvents();
    if (got < per_read) break;
  }
  form.Bis.Text = std::to_string(n);
  w.SourceBitsPerSample = w.WaveInfo.BitsPerSample;
  if (n == 0) {
    w.Loaded = {};
    w.WaveInfo.SampleCount = 0;
    w.WaveInfo.DataLength = 0;
    RefuseLoad(s, "No samples to load: the " + f.container + " stream of " + path + " holds no sample that can be decoded!");
    return false;
  }
  if (n != claimed) {
    ShowStatus(s, "The " + f.container + " stream holds " + std::to_string(n) + " frames, its header says " +
                      std::to_string(claimed));
  }
  // the records describe what was read, so nothing downstream looks past it
  w.WaveInfo.SampleCount = n;
  w.WaveInfo.DataLength = n * frame_bytes;
  w.Parsed.sample_count = n;
  w.Parsed.format.frames = n;
  w.Parsed.format.data_length = n * frame_bytes;
  form.Label2[1].Caption = std::to_string(n);
  form.Label2[3].Caption = std::to_string(w.WaveInfo.DataLength);
  ShowStatus(s, "OK.");
  w.Loaded.format = w.Parsed.format;
  w.Loaded.sample_rate = f.sample_rate;
  if (!wide) {
    w.Loaded.channels.resize(static_cast<size_t>(channels));
    const bool eight = f.bits == 8;
    w.Loaded.channels[0].ViewNarrow({w.ChannelA.data() + 1, static_cast<size_t>(n)}, eight ? 128 : 0,
                                    eight ? 1.0f / 128.0f : 1.0f / 32768.0f);
    if (channels == 2)
      w.Loaded.channels[1].ViewNarrow({w.ChannelB.data() + 1, static_cast<size_t>(n)}, eight ? 128 : 0,
                                      eight ? 1.0f / 128.0f : 1.0f / 32768.0f);
  }
  w.SampleCursor = 0;
  w.SampleLimit = std::clamp<int64_t>(RoundHalfEven(NumberAtStart(form.Label2[1].Caption)), 0, n);
  return true;
}

}  // namespace

SampleFormat SampleFormatOf(const WaveInfoRecord& info, int32_t sub_format) {
  int32_t code = info.FormatTag == kFormatExtensible ? sub_format : info.FormatTag;
  switch (info.BitsPerSample) {
    case 8: return SampleFormat::Unsigned8;
    case 16: return SampleFormat::Signed16;
    case 24: return code == kFormatFloat ? SampleFormat::Unsupported : SampleFormat::Signed24;
    case 32: return code == kFormatFloat ? SampleFormat::Float32 : SampleFormat::Signed32;
    default: return SampleFormat::Unsupported;
  }
}

int32_t BytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::Unsigned8: return 1;
    case SampleFormat::Signed16: return 2;
    case SampleFormat::Signed24: return 3;
    case SampleFormat::Signed32:
    case SampleFormat::Float32: return 4;
    case SampleFormat::Unsupported: return 0;
  }
  return 0;
}

void DeinterleaveFrames(SampleFormat format, int channels, const uint8_t* bytes, int64_t frames, int16_t* a,
                        int16_t* b) {
  if (channels == 1) DeinterleaveAs<1>(format, bytes, frames, a, b);
  if (channels == 2) DeinterleaveAs<2>(format, bytes, frames, a, b);
}

bool LoadWaveSamples(Session& s, const std::string& path) {
  WaveState& w = s.state;
  Form1& form = s.form;
  const WaveInfoRecord info = w.WaveInfo;
  if (!NormalFileExists(path)) {
    s.MsgBox("File doesn't exist!");
    return false;
  }
  const recording::WavParse& parse = w.Parsed;
  w.Loaded = {};
  if (ThroughSoundFile(parse)) return LoadSoundFileSamples(s, path);
  if (info.SampleCount <= 0 || parse.refusal == recording::Refusal::NoSamples) {
    RefuseLoad(s, "No samples to load: the wave " + path + " holds no sample data!");
    return false;
  }
  Dimension(w.ChannelA, static_cast<size_t>(info.SampleCount) + 1);
  // channel B of a mono file is all zero, and a buffer of only index 0 reads
  // as zero everywhere; a full one would double what an 8-bit mono file costs
  if (info.Channels == 1) {
    std::vector<int16_t>(1, 0).swap(w.ChannelB);
  } else {
    Dimension(w.ChannelB, static_cast<size_t>(info.SampleCount) + 1);
  }
  ShowStatus(s, path + " is opening!");
  s.DoEvents();

  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    RefuseLoad(s, "File cannot be read: " + path);
    return false;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);  // the pieces are large; a stream buffer only copies them again
  int64_t length = -1;
  if (::fseeko(file, 0, SEEK_END) == 0) length = ::ftello(file);
  ShowStatus(s, "Looking for file position");
  s.DoEvents();

  const int64_t data_start = static_cast<int64_t>(info.DataPosition) - 1;
  if (length < 0 || data_start < 0 || data_start >= length) {
    std::fclose(file);
    RefuseLoad(s, "No samples to load: the sample data of " + path + " would start beyond the end of the file!");
    return false;
  }
  // the parse knows the sub-format already; records filled by hand have none
  const SampleFormat format =
      SampleFormatOf(info, parse.chunks.saw_fmt ? parse.format.sub_format : ReadSubFormat(file, info));
  const int channels = info.Channels;
  if (format == SampleFormat::Unsupported || (channels != 1 && channels != 2) ||
      parse.refusal == recording::Refusal::Unsupported) {
    std::fclose(file);
    form.Bis.Text = std::to_string(0);
    w.SampleCursor = 0;
    w.SampleLimit = 0;
    s.MsgBox(parse.refusal == recording::Refusal::Unsupported ? recording::RefusalText(parse, path)
                                                             : "Sample format not supported: " + FormatText(info) + "!");
    return false;
  }
  ShowStatus(s, "... buffers will filled, please wait, it needs time!");
  s.DoEvents();

  const int64_t frame_bytes = static_cast<int64_t>(BytesPerSample(format)) * channels;
  // every complete frame of the data chunk is read, also one that ends the
  // file; a cut frame at its end, and chunks after it, are not samples
  const int64_t data_bytes = std::min<int64_t>(std::max<int64_t>(info.DataLength, 0), length - data_start);
  const int64_t frames = std::min<int64_t>(info.SampleCount, data_bytes / frame_bytes);
  const bool eight_bit_stereo = format == SampleFormat::Unsigned8 && channels == 2;
  const bool progress = channels == 2 && !eight_bit_stereo && form.DebugA.Value == 1;
  if (eight_bit_stereo) {
    ShowStatus(s, "and now channel B");
    s.DoEvents();
  }

  std::vector<uint8_t> chunk(static_cast<size_t>(std::max<int64_t>(1, kReadChunkBytes / frame_bytes) * frame_bytes));
  const int64_t frames_per_chunk = static_cast<int64_t>(chunk.size()) / frame_bytes;
  bool read_error = ::fseeko(file, static_cast<off_t>(data_start), SEEK_SET) != 0;
  // the full-precision channels: wider samples are decoded beside the 16-bit
  // buffers from the same bytes; 8 and 16 bits are those buffers themselves
  const recording::Format& rf = parse.format;
  const bool keep = parse.refusal == recording::Refusal::None && rf.frames > 0 && rf.channels == channels &&
                    rf.bits == BytesPerSample(format) * 8;
  const bool keep_wide = keep && rf.bits > 16;
  if (keep_wide) {
    w.Loaded.channels.resize(static_cast<size_t>(channels));
    for (recording::ChannelSamples& c : w.Loaded.channels) c.wide.resize(static_cast<size_t>(frames));
  }
  int64_t n = 0;
  int counter = 0;
  int16_t* a = w.ChannelA.data() + 1;
  int16_t* b = w.ChannelB.data() + 1;
  // a long recording is read on several threads; one that shows its progress
  // or lets events run while it loads is read piece after piece
  if (!read_error && !progress && !eight_bit_stereo && frames * frame_bytes >= kParallelReadBytes) {
    n = ReadFramesInParallel(::fileno(file), data_start, frames, frame_bytes, format, channels, rf, keep_wide,
                             w.Loaded.channels, a, b, read_error);
  }
  while (n < frames && !read_error) {
    if (!progress) {
      const int64_t skipped = FramesInHole(file, data_start + n * frame_bytes, frame_bytes, frames - n);
      if (skipped < 0) {
        read_error = true;
        break;
      }
      n += skipped;
      if (n == frames) break;
    }
    const int64_t want = std::min(frames_per_chunk, frames - n);
    const size_t got_bytes = std::fread(chunk.data(), 1, static_cast<size_t>(want * frame_bytes), file);
    const int64_t got = static_cast<int64_t>(got_bytes) / frame_bytes;
    if (got < want) read_error = std::ferror(file) != 0;
    if (got == 0) break;
    if (keep_wide) recording::DecodeWide(rf, chunk.data(), got, w.Loaded.channels, n);
    if (!progress) {
      DeinterleaveFrames(format, channels, chunk.data(), got, a + n, b + n);
      n += got;
      // letting events run after every frame, as the window once did here,
      // only costs time; once per piece keeps the window alive
      if (eight_bit_stereo) s.DoEvents();
      continue;
    }
    for (int64_t done = 0; done < got;) {
      const int64_t step = std::min<int64_t>(got - done, kProgressFrames - counter);
      DeinterleaveFrames(format, channels, chunk.data() + done * frame_bytes, step, a + n, b + n);
      done += step;
      n += step;
      counter += static_cast<int>(step);
      if (counter == kProgressFrames) {
        counter = 0;
        form.Bis.Text = std::to_string(n);
        s.DoEvents();
      }
    }
  }
  std::fclose(file);
  if (eight_bit_stereo) ShowStatus(s, " OK.");
  form.Bis.Text = std::to_string(n);
  w.SourceBitsPerSample = info.BitsPerSample;
  if (read_error) {
    s.MsgBox("File cannot be read: " + path + " (read error after " + std::to_string(n) + " frames)");
  } else {
    ShowStatus(s, "OK.");
  }
  if (keep) {
    w.Loaded.format = rf;
    w.Loaded.sample_rate = rf.sample_rate;
    if (keep_wide) {
      for (recording::ChannelSamples& c : w.Loaded.channels) c.wide.resize(static_cast<size_t>(n));
    } else {
      w.Loaded.channels.resize(static_cast<size_t>(channels));
      const bool eight = rf.bits == 8;
      w.Loaded.channels[0].ViewNarrow({w.ChannelA.data() + 1, static_cast<size_t>(n)}, eight ? 128 : 0,
                                      eight ? 1.0f / 128.0f : 1.0f / 32768.0f);
      if (channels == 2)
        w.Loaded.channels[1].ViewNarrow({w.ChannelB.data() + 1, static_cast<size_t>(n)}, eight ? 128 : 0,
                                        eight ? 1.0f / 128.0f : 1.0f / 32768.0f);
    }
  }
  w.SampleCursor = 0;
  // the half-wave scan must not run past the buffers, whatever the label says
  w.SampleLimit = std::clamp<int64_t>(RoundHalfEven(NumberAtStart(form.Label2[1].Caption)), 0, info.SampleCount);
  return !read_error;
}

bool StreamedPeak(Session& s, const std::string& path) {
  const recording::WavParse& parse = s.state.Parsed;
  if (parse.refusal != recording::Refusal::None) {
    s.MsgBox(recording::RefusalText(parse, path));
    return false;
  }
  const recording::Format& f = parse.format;
  std::unique_ptr<recording::SoundFile> sound;
  int fd = -1;
  if (ThroughSoundFile(parse)) {
    sound = OpenSoundFile(s, path);
    if (!sound) return false;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      s.MsgBox("File cannot be read: " + path);
      return false;
    }
  }
  const SampleFormat format = SampleFormatOf(s.state.WaveInfo, f.sub_format);
  const int64_t frame_bytes = f.frame_bytes();
  const int64_t per_read = std::max<int64_t>(1, kReadChunkBytes / frame_bytes);
  std::vector<uint8_t> bytes(static_cast<size_t>(per_read * frame_bytes));
  std::vector<int16_t> a, b;
  if (format != SampleFormat::Unsigned8 && format != SampleFormat::Signed16) {
    a.resize(static_cast<size_t>(per_read));
    b.resize(static_cast<size_t>(per_read));
  }
  // the largest value of every sample of both channels; zero stands for the
  // unused index 0 and the cells past a short file, as in the loaded buffers
  int32_t highest = 0;
  int64_t n = 0;
  bool read_error = false;
  // a stream's count is a claim; it is read to its end
  while (sound || n < f.frames) {
    const int64_t want = sound ? per_read : std::min(per_read, f.frames - n);
    const ssize_t got_bytes =
        sound ? static_cast<ssize_t>(sound->Read(bytes.data(), want) * frame_bytes)
              : ::pread(fd, bytes.data(), static_cast<size_t>(want * frame_bytes),
                        static_cast<off_t>(f.data_offset + n * frame_bytes));
    if (got_bytes < 0) read_error = true;
    if (got_bytes <= 0) break;
    const int64_t got = got_bytes / frame_bytes;
    const size_t values = static_cast<size_t>(got * f.channels);
    if (format == SampleFormat::Unsigned8) {
      uint8_t top = 0;
      for (size_t i = 0; i < values; ++i) top = std::max(top, bytes[i]);
      highest = std::max<int32_t>(highest, top);
    } else if (format == SampleFormat::Signed16) {
      int16_t top = 0;
      for (size_t i = 0; i < values; ++i) top = std::max(top, Le16(bytes.data() + 2 * i));
      highest = std::max<int32_t>(highest, top);
    } else {
      DeinterleaveFrames(format, f.channels, bytes.data(), got, a.data(), b.data());
      for (int64_t i = 0; i < got; ++i) highest = std::max<int32_t>(highest, a[static_cast<size_t>(i)]);
      if (f.channels == 2)
        for (int64_t i = 0; i < got; ++i) highest = std::max<int32_t>(highest, b[static_cast<size_t>(i)]);
    }
    n += got;
    if (got < want) break;
  }
  if (fd >= 0) ::close(fd);
  if (sound && n == 0) {
    s.MsgBox("No samples to load: the " + f.container + " stream of " + path + " holds no sample that can be decoded!");
    return false;
  }
  if (read_error) {
    s.MsgBox("File cannot be read: " + path + " (read error after " + std::to_string(n) + " frames)");
    return false;
  }
  s.state.PeakMax = std::max(s.state.PeakMax, highest);
  return true;
}

int32_t FindMaximum(Session& s, const std::vector<int16_t>& buffer) {
  int32_t& peak = s.state.PeakMax;
  if (buffer.size() <= 1) return peak;
  const int16_t* v = buffer.data();
  const size_t n = buffer.size();
  // zero samples take no part; they only matter when no sample lies above 0,
  // so the plain maximum, which vectorises, settles nearly every scan
  auto plain_max = [v](size_t from, size_t to) {
    int16_t top = std::numeric_limits<int16_t>::min();
    for (size_t i = from; i < to; ++i) top = v[i] > top ? v[i] : top;
    return top;
  };
  // a long recording's channel is looked at in stretches side by side
  constexpr size_t kStretch = size_t{4} << 20;
  int16_t highest = std::numeric_limits<int16_t>::min();
  if (n < 2 * kStretch) {
    highest = plain_max(1, n);
  } else {
    std::vector<int16_t> tops((n - 1 + kStretch - 1) / kStretch);
    ParallelFor(tops.size(), [&](size_t k) { tops[k] = plain_max(1 + k * kStretch, std::min(n, 1 + (k + 1) * kStretch)); });
    highest = *std::max_element(tops.begin(), tops.end());
  }
  if (highest == 0) {
    if (peak >= 0) return peak;  // nothing below 0 can raise it
    bool any = false;
    highest = std::numeric_limits<int16_t>::min();
    for (size_t i = 1; i < n; ++i) {
      if (v[i] != 0) {
        any = true;
        highest = std::max(highest, v[i]);
      }
    }
    if (!any) return peak;
  }
  if (highest > peak) peak = highest;
  return peak;
}

int32_t ChannelPeak(Session& s, int16_t channels) {
  int32_t a = FindMaximum(s, s.state.ChannelA);
  int32_t b = channels == 2 ? FindMaximum(s, s.state.ChannelB) : 0;
  s.state.PeakMax = a;
  if (a < b) s.state.PeakMax = b;
  return s.state.PeakMax;
}

}  // namespace velmora

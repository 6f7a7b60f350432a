// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/wave_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "commands/form1_handlers.h"
#include "recording/wav.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "wave/wave_header.h"

namespace velmora {
namespace {

using test::BuildFloatWav;
using test::BuildWav;
using test::TempDir;
using test::WavLayout;
using test::WriteFile;

// Follows samples from a WAV file into the session, where they end up as 16-bit channel buffers
// and as a full-precision recording. The header has to be read before the samples, so Load calls
// ShowWaveInfo and then LoadWaveSamples, as the tests that need to step in between also do. In
// ChannelA and ChannelB index 0 is no frame, so frame k of the file, counted from 0, sits at k +
// 1, while the recording counts from 0. The peak stays in the session from one load to the next,
// which the peak tests rely on.
struct Fixture {
  HeadlessPlatform platform;
  Session s{platform};
  TempDir dir;

  // Load File for a wave, as far as the samples: the header display, then the loader.
  void Load(const std::string& path) {
    // ShowWaveInfo gets no path and takes it from the form, so the text has to be set before the
    // call.
    s.form.txtReadF.Text = path;
    ShowWaveInfo(s);
    LoadWaveSamples(s, path);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir.File(name);
    WriteFile(path, bytes);
    return path;
  }
  // Drops index 0, which is no frame. The buffer must hold at least that cell: begin() + 1 on an
  // empty one is out of range.
  std::vector<int16_t> Frames(const std::vector<int16_t>& buffer) const {
    return std::vector<int16_t>(buffer.begin() + 1, buffer.end());
  }
  std::string LastStatus() const { return s.state.StatusLines[s.state.StatusLast]; }
};

// The length of a is the expected frame count, for mono and stereo alike. Exactly one of samples
// and floats is filled, as layout.is_float says.
struct LoadCase {
  const char* name;
  WavLayout layout;
  std::vector<int64_t> samples;  // interleaved, in the file's range
  std::vector<float> floats;     // for float files
  std::vector<int16_t> a;
  std::vector<int16_t> b;  // all zero for mono
};

WavLayout Layout(int channels, int bits, bool is_float = false, int fmt_size = 16) {
  WavLayout w;
  w.channels = channels;
  w.bits = bits;
  w.is_float = is_float;
  w.fmt_size = fmt_size;
  return w;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<LoadCase> LoadCases() {
  return {
      // 8-bit stays unsigned; the last byte of the file is a frame too
      {"u8_mono", Layout(1, 8), {0, 128, 255, 1}, {}, {0, 128, 255, 1}, {0, 0, 0, 0}},
      {"u8_stereo", Layout(2, 8), {10, 200, 128, 128, 255, 0}, {}, {10, 128, 255}, {200, 128, 0}},
      {"s16_mono", Layout(1, 16), {-32768, 32767, -1, 0, 1234}, {}, {-32768, 32767, -1, 0, 1234}, {0, 0, 0, 0, 0}},
      {"s16_stereo", Layout(2, 16), {1, -1, 300, -300, 32767, -32768}, {}, {1, 300, 32767}, {-1, -300, -32768}},
      // wider integers keep their most significant 16 bits
      {"s24_mono", Layout(1, 24), {0x7FFFFF, -0x800000, 0x012345, -1, 0xFF}, {},
       {0x7FFF, -0x8000, 0x0123, -1, 0}, {0, 0, 0, 0, 0}},
      {"s24_stereo", Layout(2, 24), {0x123456, -0x123456, 0x000100, -0x000100}, {},
       {0x1234, 0x0001}, {-0x1235, -1}},
      {"s24_extensible", Layout(2, 24, false, 40), {0x7FFF00, 0x400000}, {}, {0x7FFF}, {0x4000}},
      {"s32_mono", Layout(1, 32), {0x7FFFFFFF, -0x7FFFFFFF - 1, 0x10000, -0x10000, 0xFFFF}, {},
       {32767, -32768, 1, -1, 0}, {0, 0, 0, 0, 0}},
      {"s32_stereo", Layout(2, 32), {0x40000000, -0x40000000}, {}, {0x4000}, {-0x4000}},
      // float: times 32767, halves to even, limited to 16 bits, NaN as silence
      {"f32_mono", Layout(1, 32, true), {}, {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, kNaN, 0.25f},
       {0, 32767, -32767, 16384, -16384, 32767, -32768, 0, 8192}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"f32_stereo", Layout(2, 32, true), {}, {0.5f, -1.0f, 1.0f, 0.0f}, {16384, 32767}, {-32767, 0}},
      {"f32_extensible", Layout(2, 32, true, 40), {}, {-0.5f, 0.25f}, {-16384}, {8192}},
      {"s32_extensible", Layout(1, 32, false, 40), {0x12345678}, {}, {0x1234}, {0}},
  };
}

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, FramesLandAtIndexOneOnwardAsSixteenBitValues) {
  const LoadCase& c = GetParam();
  Fixture f;
  auto bytes = c.layout.is_float ? BuildFloatWav(c.layout, c.floats) : BuildWav(c.layout, c.samples);
  std::string path = f.Write("in.wav", bytes);
  f.Load(path);

  const WaveState& w = f.s.state;
  ASSERT_EQ(w.WaveInfo.SampleCount, static_cast<int32_t>(c.a.size()));
  // One cell more than there are frames, for index 0.
  ASSERT_EQ(w.ChannelA.size(), c.a.size() + 1);
  EXPECT_EQ(w.ChannelA[0], 0);
  EXPECT_EQ(w.ChannelB[0], 0);
  EXPECT_EQ(f.Frames(w.ChannelA), c.a);
  if (c.layout.channels == 1) {
    // silent channel B of a mono file costs no memory: only its index 0
    EXPECT_EQ(w.ChannelB.size(), 1u);
    // Checks the table itself: a mono row has to list silence for B, although the buffer does not
    // store it.
    EXPECT_EQ(c.b, std::vector<int16_t>(c.a.size(), 0));
  } else {
    ASSERT_EQ(w.ChannelB.size(), c.a.size() + 1);
    EXPECT_EQ(f.Frames(w.ChannelB), c.b);
  }
  // Bis shows the number of the last frame loaded, which equals the frame count.
  EXPECT_EQ(f.s.form.Bis.Text, std::to_string(c.a.size()));
  EXPECT_EQ(f.LastStatus(), "OK.");
  // The width in the file is kept even where the buffers hold only 16 bits of it.
  EXPECT_EQ(w.SourceBitsPerSample, c.layout.bits);
  EXPECT_EQ(w.SampleCursor, 0);
  EXPECT_EQ(w.SampleLimit, static_cast<int32_t>(c.a.size()));
  EXPECT_TRUE(f.platform.messages.empty()) << f.platform.messages.front();
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Formats, LoadTable, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadWaveSamples, StereoFrameTakesChannelAFromItsFirstBytes) {
  Fixture f;
  // frame k holds A = k and B = -k: a swapped or shifted order shows at once
  std::vector<int64_t> samples;
  // Counting from 1 makes each value equal to its index in the buffer, so the checks below need no
  // offset.
  for (int k = 1; k <= 1000; ++k) {
    samples.push_back(k);
    samples.push_back(-k);
  }
  f.Load(f.Write("order.wav", BuildWav(Layout(2, 16), samples)));
  for (int k = 1; k <= 1000; ++k) {
    ASSERT_EQ(f.s.state.ChannelA[k], k);
    ASSERT_EQ(f.s.state.ChannelB[k], -k);
  }
}

// A plain PCM file of `frames` frames whose sample of channel c in frame k
// is value(k, c), in the file's own range; written piece by piece, so a long
// recording needs no copy of itself in memory.
template <typename Value>
void WriteLongWav(const std::string& path, int channels, int bits, int64_t frames, int trailing_bytes, Value value) {
  const int width = bits / 8;
  // The trailing bytes count as data, so the header announces a cut frame. The field has 32 bits,
  // which bounds the size of a file made here.
  const uint32_t data = static_cast<uint32_t>(frames * channels * width + trailing_bytes);
  std::vector<uint8_t> out;
  // Appends the low bytes of v, lowest first: 300 in 2 bytes is 0x2C, 0x01.
  auto le = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // A canonical header has 44 bytes, and the RIFF size leaves out the first 8 of them.
  le(36 + data, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  le(16, 4);
  le(1, 2);
  le(static_cast<uint32_t>(channels), 2);
  le(44100, 4);
  le(static_cast<uint32_t>(44100 * channels * width), 4);
  le(static_cast<uint32_t>(channels * width), 2);
  le(static_cast<uint32_t>(bits), 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  le(data, 4);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A failed assertion leaves only this function, not the test that called it, and needs the
  // return type void.
  ASSERT_NE(file, nullptr);
  for (int64_t k = 0; k < frames; ++k) {
    // The cast keeps the two's complement bits, so -1 in 3 bytes is written as three times 0xFF.
    for (int c = 0; c < channels; ++c) le(static_cast<uint32_t>(value(k, c)), width);
    // Written out from 1 MiB on, always after whole frames, so the buffer exceeds that by less
    // than one frame.
    if (out.size() >= (1u << 20)) {
      ASSERT_EQ(std::fwrite(out.data(), 1, out.size(), file), out.size());
      out.clear();
    }
  }
  // The filler is not zero, so a cut frame taken for a sample would show.
  out.insert(out.end(), static_cast<size_t>(trailing_bytes), 0x5A);
  ASSERT_EQ(std::fwrite(out.data(), 1, out.size(), file), out.size());
  ASSERT_EQ(std::fclose(file), 0);
}

// Long recordings are read in stretches side by side: every frame lands at
// its place in every format, at full precision too, whatever stretch and
// piece it falls into, and a cut frame at the end is still no sample.
TEST(LoadWaveSamples, LongRecordingsCrossReadPiecesWithoutLosingFrames) {
  struct Case {
    const char* name;
    int channels;
    int bits;
    int64_t frames;
    int trailing_bytes;
  };
  // The first file has about 9 million bytes and the others 17 million or more, so both ways of
  // reading are covered. The odd frame counts keep the end of the data away from round piece
  // sizes.
  const Case cases[] = {
      // one reader piece after the other: 3 frames of 3 bytes do not divide a piece evenly
      {"24-bit stereo, read in one stretch", 2, 24, 1'500'001, 0},
      {"24-bit stereo, in stretches", 2, 24, 3'000'001, 0},
      {"16-bit stereo with a cut last frame", 2, 16, 4'500'003, 3},
      {"8-bit mono", 1, 8, 17'000'029, 0},
      {"32-bit mono", 1, 32, 4'400'017, 0},
  };
  // frame k holds a different value on each channel; the 16 bits kept are a
  // ramp that wraps, so a frame read into the wrong place shows
  auto kept = [](int64_t k, int c) { return static_cast<int32_t>(((k * (c == 0 ? 1 : 7)) % 65536) - 32768); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string path = f.dir.File("long.wav");
    WriteLongWav(path, c.channels, c.bits, c.frames, c.trailing_bytes, [&](int64_t k, int ch) -> int64_t {
      const int32_t v = kept(k, ch);
      // The upper byte moved to the unsigned range: -32768 becomes 0 and 32767 becomes 255.
      if (c.bits == 8) return (v >> 8) + 128;
      // the bits below the kept ones differ from frame to frame
      return c.bits == 16 ? v : (int64_t{v} << (c.bits - 16)) | (k & ((1 << (c.bits - 16)) - 1));
    });
    f.Load(path);
    const WaveState& w = f.s.state;
    // the header counts a cut frame as one more, which stays silent
    const size_t cells = static_cast<size_t>(c.frames) + (c.trailing_bytes > 0 ? 2 : 1);
    ASSERT_EQ(w.ChannelA.size(), cells);
    ASSERT_EQ(w.ChannelB.size(), c.channels == 2 ? cells : 1u);
    if (c.trailing_bytes > 0) {
      EXPECT_EQ(w.ChannelA.back(), 0);
      if (c.channels == 2) {
        EXPECT_EQ(w.ChannelB.back(), 0);
      }
    }
    EXPECT_TRUE(f.platform.messages.empty());
    // Bis counts the whole frames only, unlike the sample count of the header.
    EXPECT_EQ(f.s.form.Bis.Text, std::to_string(c.frames));
    EXPECT_EQ(w.ChannelA[0], 0);
    ASSERT_EQ(w.Loaded.channels.size(), static_cast<size_t>(c.channels));
    for (int ch = 0; ch < c.channels; ++ch) {
      const std::vector<int16_t>& buffer = ch == 0 ? w.ChannelA : w.ChannelB;
      const recording::ChannelSamples& full = w.Loaded.channels[static_cast<size_t>(ch)];
      ASSERT_EQ(full.size(), static_cast<size_t>(c.frames));
      for (int64_t k = 0; k < c.frames; ++k) {
        const int32_t v = kept(k, ch);
        const int16_t expected = static_cast<int16_t>(c.bits == 8 ? (v >> 8) + 128 : v);
        // Stops at the first wrong frame; with millions of frames, going on would flood the
        // output.
        ASSERT_EQ(buffer[static_cast<size_t>(k) + 1], expected) << "channel " << ch << ", frame " << k;
        // 8 and 16 bits have no lower bits to check. For the wider formats every 997th frame is
        // enough, and that odd step keeps changing the low bits tested.
        if (c.bits > 16 && k % 997 == 0) {
          const int64_t low = k & ((1 << (c.bits - 16)) - 1);
          // Puts the kept 16 bits on top and the low bits right below them, as a 32-bit value
          // scaled by 2^31. In 24 bits a v of 16384 with low bits 0 is 2^30 / 2^31 = 0.5.
          const double exact = static_cast<double>((int64_t{v} << 16) | (low << (32 - c.bits))) / 2147483648.0;
          // Compared with a small tolerance, because a float cannot hold every 32-bit sample
          // exactly.
          ASSERT_FLOAT_EQ(full.at(static_cast<size_t>(k)), static_cast<float>(exact)) << "frame " << k;
        }
      }
    }
  }
}

TEST(LoadWaveSamples, CutLastFrameAndLaterChunksAreNotReadAsSamples) {
  for (bool list_after : {false, true}) {
    SCOPED_TRACE(list_after ? "LIST chunk after the data" : "data at the end");
    Fixture f;
    WavLayout layout = Layout(2, 16);
    // 3 of the 4 bytes of a fourth frame: the header counts 3.75 frames as 4
    layout.trailing_bytes = 3;
    // Its bytes follow the data and are not zero, so a loader that reads to the end of the file
    // would put them into the fourth frame.
    if (list_after) layout.after_data = {{"LIST", std::vector<uint8_t>(40, 0x33)}};
    f.Load(f.Write("cut.wav", BuildWav(layout, {1, 2, 3, 4, 5, 6})));
    const WaveState& w = f.s.state;
    ASSERT_EQ(w.WaveInfo.SampleCount, 4);
    // The fourth cell exists because the header counted it, but holds silence: its 3 bytes are not
    // used.
    EXPECT_EQ(f.Frames(w.ChannelA), (std::vector<int16_t>{1, 3, 5, 0}));
    EXPECT_EQ(f.Frames(w.ChannelB), (std::vector<int16_t>{2, 4, 6, 0}));
    EXPECT_EQ(f.s.form.Bis.Text, "3");
  }
}

TEST(LoadWaveSamples, MissingFileLeavesEverythingAsItWas) {
  Fixture f;
  // Set by hand, so the checks below can tell untouched values from cleared ones. The loader has
  // to look for the file before it empties anything.
  f.s.state.ChannelA = {0, 7, 8};
  f.s.state.SampleLimit = 2;
  f.s.form.Bis.Text = "1000";
  LoadWaveSamples(f.s, f.dir.File("none.wav"));
  // The loader's wording differs from the "File does not exist!" of ReadWaveHeader.
  EXPECT_EQ(f.platform.messages, std::vector<std::string>{"File doesn't exist!"});
  EXPECT_EQ(f.s.state.ChannelA, (std::vector<int16_t>{0, 7, 8}));
  EXPECT_EQ(f.s.state.SampleLimit, 2);
  EXPECT_EQ(f.s.form.Bis.Text, "1000");
}

// Nothing to load: a message, the channels hold only index 0, no "OK.".
TEST(LoadWaveSamples, NoSampleDataEmptiesTheChannelsWithAMessage) {
  struct Case {
    const char* name;
    bool shrink_after_header;  // the file is replaced by a shorter one after the header was read
  };
  for (const Case& c : {Case{"empty data chunk", false}, Case{"data beyond the end", true}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Old samples in both channels, which must not survive as if they belonged to the new file.
    f.s.state.ChannelA = {0, 5, 6, 7};
    f.s.state.ChannelB = {0, 5, 6, 7};
    std::string path = f.Write("x.wav", BuildWav(Layout(2, 16), c.shrink_after_header
                                                                  ? std::vector<int64_t>{1, 2, 3, 4}
                                                                  : std::vector<int64_t>{}));
    f.s.form.txtReadF.Text = path;
    ShowWaveInfo(f.s);
    // The session still has the header of the longer file, so its data position now lies behind
    // the end of these 20 bytes.
    if (c.shrink_after_header) WriteFile(path, std::vector<uint8_t>(20, 0));
    // The header display may have left messages of its own; only those of the loader are counted.
    f.platform.messages.clear();
    LoadWaveSamples(f.s, path);
    ASSERT_EQ(f.platform.messages.size(), 1u);
    EXPECT_NE(f.platform.messages[0].find("No samples to load"), std::string::npos);
    EXPECT_EQ(f.s.state.ChannelA, std::vector<int16_t>{0});
    EXPECT_EQ(f.s.state.ChannelB, std::vector<int16_t>{0});
    EXPECT_EQ(f.s.state.SampleLimit, 0);
    EXPECT_EQ(f.s.form.Bis.Text, "0");
    EXPECT_NE(f.LastStatus(), "OK.");
  }
}

TEST(LoadWaveSamples, UnsupportedLayoutIsReportedNotPassedOffAsLoaded) {
  struct Case {
    const char* name;
    WavLayout layout;
  };
  WavLayout three = Layout(3, 16);
  WavLayout wide = Layout(1, 64, true);
  for (const Case& c : {Case{"three channels", three}, Case{"64-bit float", wide}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Bytes per sample, the step with which one byte of each sample is set below.
    const int bytes = c.layout.bits / 8;
    std::vector<int64_t> samples(static_cast<size_t>(6 * c.layout.channels), 0);
    auto file = BuildWav(c.layout, samples);
    // some non-zero content that must not show up in the channels
    for (size_t i = test::WavDataOffset(c.layout); i < file.size(); i += static_cast<size_t>(bytes)) file[i] = 0x40;
    f.Load(f.Write("u.wav", file));
    ASSERT_EQ(f.platform.messages.size(), 1u);
    EXPECT_NE(f.platform.messages[0].find("not supported"), std::string::npos);
    EXPECT_EQ(f.s.form.Bis.Text, "0");
    EXPECT_NE(f.LastStatus(), "OK.");
    // True for an empty buffer as well as for a silent one: the content matters here, not the
    // size.
    EXPECT_TRUE(std::all_of(f.s.state.ChannelA.begin(), f.s.state.ChannelA.end(), [](int16_t v) { return v == 0; }));
  }
}

// Returns the texts Bis takes on while a file loads, in order and without repeats, followed by
// "end " and the final text. Readings happen only when the loader lets events run.
std::vector<std::string> BisDuringLoad(int bits, int channels, int frames, int debug) {
  Fixture f;
  std::vector<int64_t> samples(static_cast<size_t>(frames * channels), bits == 8 ? 128 : 5);
  std::string path = f.Write("p.wav", BuildWav(Layout(channels, bits), samples));
  f.s.form.txtReadF.Text = path;
  ShowWaveInfo(f.s);
  // The trace switch and the event hook below are set after the header display, so only the loader
  // is observed.
  f.s.form.DebugA.Value = debug;
  std::vector<std::string> seen;
  f.platform.OnDoEvents = [&] {
    const std::string& bis = f.s.form.Bis.Text;
    // "1000" is passed over as the text from before the load. Progress at frame 1000 would be
    // missed too, so callers stay below that many frames.
    if (bis != "1000" && (seen.empty() || seen.back() != bis)) seen.push_back(bis);
  };
  LoadWaveSamples(f.s, path);
  // The prefix keeps the final text apart from an equal progress value, as with the 300 frames
  // below.
  seen.push_back("end " + f.s.form.Bis.Text);
  return seen;
}

TEST(LoadWaveSamples, TraceShowsProgressEveryHundredFramesOfAStereoLoad) {
  using V = std::vector<std::string>;
  // The last full hundred of 250 frames is 200, so the final 250 comes only after the load. With
  // the trace off, or for mono, no progress is shown.
  EXPECT_EQ(BisDuringLoad(16, 2, 250, 1), (V{"100", "200", "end 250"}));
  EXPECT_EQ(BisDuringLoad(16, 2, 250, 0), (V{"end 250"}));
  EXPECT_EQ(BisDuringLoad(24, 2, 300, 1), (V{"100", "200", "300", "end 300"}));
  EXPECT_EQ(BisDuringLoad(16, 1, 250, 1), (V{"end 250"}));
}

TEST(LoadWaveSamples, EightBitStereoLetsEventsRunAtABoundedRate) {
  Fixture f;
  const int frames = 200'000;
  std::string path = f.Write("b.wav", BuildWav(Layout(2, 8), std::vector<int64_t>(2 * frames, 128)));
  f.s.form.txtReadF.Text = path;
  ShowWaveInfo(f.s);
  // ShowWaveInfo may have let events run already, so only the difference belongs to the loader.
  const int before = f.platform.do_events;
  LoadWaveSamples(f.s, path);
  // Fewer than 20 calls for 200,000 frames: the rate must not grow to one per hundred frames.
  EXPECT_LT(f.platform.do_events - before, 20);
  const auto& lines = f.s.state.StatusLines;
  // Searches only up to the newest line, as entries behind StatusLast are not part of the current
  // list.
  auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.begin() + f.s.state.StatusLast + 1, text) !=
           lines.begin() + f.s.state.StatusLast + 1;
  };
  EXPECT_TRUE(has("and now channel B"));
  EXPECT_TRUE(has(" OK."));
  // With index 0 unused, index frames is the last frame.
  EXPECT_EQ(f.s.state.ChannelB[frames], 128);
}

TEST(ChannelPeak, IsARunningMaximumAcrossLoads) {
  Fixture f;
  f.Load(f.Write("900.wav", BuildWav(Layout(2, 16), {100, 900, -2000, 5})));
  // The result is the signed maximum: -2000 is further from zero, yet 900 wins.
  EXPECT_EQ(ChannelPeak(f.s, 2), 900);
  f.Load(f.Write("300.wav", BuildWav(Layout(2, 16), {300, -300, 2, 1})));
  // The second file reaches only 300, so 900 can come only from the session.
  EXPECT_EQ(ChannelPeak(f.s, 2), 900);
  EXPECT_EQ(f.s.state.PeakMax, 900);
}

TEST(FindMaximum, SkipsIndexZeroAndZeroSamples) {
  struct Case {
    const char* name;
    int32_t peak_before;
    std::vector<int16_t> buffer;
    int32_t peak_after;
  };
  // A search that started from the first sample or from 0 would fail the rows with a negative
  // peak: zeros are passed over, so -3 wins over -500. -40000 lies below every 16-bit value, so
  // even -32768 raises it. An empty buffer has no index 0 to skip and leaves the peak alone.
  const Case cases[] = {
      {"largest sample wins", 0, {0, 3, 700, -900, 12}, 700},
      {"index 0 is not looked at", 0, {5000, 3, 7}, 7},
      {"all negative keeps 0", 0, {0, -5, -1, -30000}, 0},
      {"larger earlier peak stays", 30000, {0, 29999, 100}, 30000},
      {"zeros do not lift a negative peak", -500, {0, 0, -3, 0, -700}, -3},
      {"all zero keeps a negative peak", -500, {0, 0, 0}, -500},
      {"lowest value counts as a sample", -40000, {0, 0, -32768}, -32768},
      {"empty buffer", 42, {}, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for every row, so no peak carries over.
    HeadlessPlatform p;
    Session s(p);
    s.state.PeakMax = c.peak_before;
    EXPECT_EQ(FindMaximum(s, c.buffer), c.peak_after);
    EXPECT_EQ(s.state.PeakMax, c.peak_after);
  }
}

TEST(ChannelPeak, MonoLooksAtChannelAOnly) {
  HeadlessPlatform p;
  Session s(p);
  s.state.ChannelA = {0, 10, 20};
  s.state.ChannelB = {0, 500, 0};
  // Mono goes first: the peak only rises, so after the stereo call it would be 500 here as well.
  EXPECT_EQ(ChannelPeak(s, 1), 20);
  EXPECT_EQ(ChannelPeak(s, 2), 500);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// One load gives both forms of the samples: the 16-bit buffers and the
// full-precision recording the tape reader takes, which for 8 and 16 bits
// are the same cells. They must hold what the recording reader makes of the
// file on its own, and the peak found without loading must be the loader's.
TEST(LoadWaveSamples, TheLoadedRecordingIsTheFileAtFullPrecisionAndThePeakNeedsNoLoad) {
  // shares_buffers says whether the recording uses the 16-bit buffers as its storage, which is
  // possible only where 16 bits hold the whole sample.
  struct Case {
    const char* name;
    WavLayout layout;
    bool shares_buffers;
  };
  WavLayout ext24 = Layout(2, 24, false, 40);
  // Layout sets only the size of the fmt chunk; the extensible form itself is a separate switch.
  ext24.extensible = true;
  const Case cases[] = {
      {"8-bit mono", Layout(1, 8), true},          {"8-bit stereo", Layout(2, 8), true},
      {"16-bit mono", Layout(1, 16), true},        {"16-bit stereo", Layout(2, 16), true},
      {"24-bit extensible stereo", ext24, false},  {"32-bit mono", Layout(1, 32), false},
      {"32-bit float stereo", Layout(2, 32, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const int n = 700;
    std::string path;
    if (c.layout.is_float) {
      std::vector<float> v;
      // The values stay within about 0.39 of zero, so no float is limited and each one differs
      // from silence by its own amount.
      for (int i = 0; i < n * c.layout.channels; ++i) v.push_back(0.37f * std::sin(i * 0.05f) - 0.01f * (i % 3));
      path = f.Write("w.wav", BuildFloatWav(c.layout, v));
    } else {
      const int64_t top = c.layout.bits == 8 ? 255 : (int64_t{1} << (c.layout.bits - 1)) - 1;
      // Unsigned for 8 bits, two's complement for the others, as the file stores them.
      const int64_t bottom = c.layout.bits == 8 ? 0 : -top - 1;
      std::vector<int64_t> v;
      // a ramp over the whole range on A, a different one on B; the peak lies inside the file
      for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < c.layout.channels; ++ch)
          v.push_back(ch == 0 ? bottom + (top - bottom) * ((i * 7) % n) / n : top - (top - bottom) * i / n);
      path = f.Write("w.wav", BuildWav(c.layout, v));
    }
    // Read without a session, as the independent reference for the samples and the rate.
    const recording::RecordingRead alone = recording::ReadWavFile(path);
    ASSERT_TRUE(alone.ok) << alone.error;

    // A session of its own: the peak is a running maximum, so in a shared one the second result
    // could hide behind the first.
    Fixture streamed;
    streamed.s.form.txtReadF.Text = path;
    // The streamed peak needs the header in the session, just as the loader does.
    ASSERT_TRUE(ShowWaveInfo(streamed.s));
    ASSERT_TRUE(StreamedPeak(streamed.s, path));
    // Not even index 0 was made, so no load took place.
    EXPECT_TRUE(streamed.s.state.ChannelA.empty()) << "the peak loaded the samples";

    f.Load(path);
    const int32_t peak = ChannelPeak(f.s, f.s.state.WaveInfo.Channels);
    // In 16-bit mono both have to find 32111, first reached at frame 99: 65535 * 693 / 700 =
    // 64879, less 32768.
    EXPECT_EQ(streamed.s.state.PeakMax, peak);
    // Two searches that both found nothing would agree on 0.
    EXPECT_GT(peak, 0);

    const recording::Recording& loaded = f.s.state.Loaded;
    ASSERT_EQ(loaded.channels.size(), alone.recording.channels.size());
    ASSERT_EQ(loaded.frames(), static_cast<size_t>(n));
    EXPECT_EQ(loaded.sample_rate, alone.recording.sample_rate);
    EXPECT_EQ(loaded.format.bits, c.layout.bits);
    for (size_t ch = 0; ch < loaded.channels.size(); ++ch) {
      const recording::ChannelSamples& got = loaded.channels[ch];
      EXPECT_EQ(got.narrow.empty(), !c.shares_buffers);
      if (c.shares_buffers) {
        const auto& buffer = ch == 0 ? f.s.state.ChannelA : f.s.state.ChannelB;
        // The same address proves shared storage; equal values would not. It starts at cell 1,
        // since index 0 is no frame. Anything that reallocates the buffer therefore takes the
        // recording's samples with it.
        EXPECT_EQ(got.narrow.data(), buffer.data() + 1) << "a second copy of the samples";
      }
      // Compared exactly, since both sides come from the same bytes and no rounding may differ.
      for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        ASSERT_EQ(got.at(i), alone.recording.channels[ch].at(i)) << ch << " " << i;
    }
  }
}

}  // namespace
}  // namespace velmora

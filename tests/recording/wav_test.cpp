// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a WAV file into a Recording: every PCM width and float, extensible
// fmt, chunks to seek over, sizes that disagree with the file, at full precision.
#include "recording/wav.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"

namespace velmora::recording {

using reader::Program;
using reader::ReadTape;
using reader::TapeReport;
namespace {

struct FormatCase {
  const char* name;
  int bits;
  int channels;
  int rate;
  int fmt_size;
  bool list_chunk;
};

TEST(WavFile, ReadsEveryPcmWidthAtFullPrecision) {
  const std::vector<FormatCase> cases{
      {"8-bit mono", 8, 1, 8000, 16, false},       {"16-bit stereo", 16, 2, 44100, 16, false},
      {"16-bit, fmt of 18", 16, 2, 48000, 18, true}, {"24-bit extensible", 24, 2, 96000, 40, true},
      {"32-bit mono", 32, 1, 192000, 16, false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::WavLayout layout;
    layout.bits = c.bits;
    layout.channels = c.channels;
    layout.rate = c.rate;
    layout.fmt_size = c.fmt_size;
    if (c.list_chunk) layout.before_data.push_back({"LIST", std::vector<uint8_t>(27, 'x')});  // odd: padded
    // a ramp through the whole range of the width, the channels differing
    const int64_t top = c.bits == 8 ? 255 : (int64_t{1} << (c.bits - 1)) - 1;
    const int64_t bottom = c.bits == 8 ? 0 : -top - 1;
    std::vector<int64_t> frames;
    const int n = 300;
    for (int i = 0; i < n; ++i)
      for (int ch = 0; ch < c.channels; ++ch) frames.push_back(ch == 0 ? bottom + (top - bottom) * i / (n - 1) : top - i);
    test::TempDir dir;
    test::WriteFile(dir.File("a.wav"), test::BuildWav(layout, frames));
    const RecordingRead r = ReadWavFile(dir.File("a.wav"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.recording.sample_rate, c.rate);
    ASSERT_EQ(r.recording.channels.size(), static_cast<size_t>(c.channels));
    ASSERT_EQ(r.recording.frames(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      for (int ch = 0; ch < c.channels; ++ch) {
        const int64_t v = frames[i * c.channels + ch];
        const double want = c.bits == 8 ? (v - 128) / 128.0 : v / static_cast<double>(top + 1);
        // 24 bits are held exactly; 32 bits to a float's precision
        EXPECT_NEAR(r.recording.channels[ch].at(i), want, c.bits == 32 ? 1e-7 : 1e-12) << i;
      }
    }
    // the narrow form holds 8 and 16 bits exactly, at half the memory of floats
    EXPECT_EQ(!r.recording.channels[0].narrow.empty(), c.bits <= 16);
  }
}

TEST(WavFile, ReadsFloatsAndSizesThatDisagreeWithTheFile) {
  test::TempDir dir;
  test::WavLayout layout;
  layout.channels = 2;
  layout.bits = 32;
  layout.is_float = true;
  std::vector<float> s;
  for (int i = 0; i < 200; ++i) s.push_back(0.001f * i - 0.1f);
  // a data size beyond the file (a recording cut off), and the 4 GB marker
  for (uint32_t declared : {0x10000000u, 0xFFFFFFFFu}) {
    layout.data_size = declared;
    layout.trailing_bytes = 3;  // half a frame at the end
    test::WriteFile(dir.File("f.wav"), test::BuildFloatWav(layout, s));
    const RecordingRead r = ReadWavFile(dir.File("f.wav"));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.recording.frames(), 100u);
    EXPECT_FLOAT_EQ(r.recording.channels[1].at(99), s[199]);
  }
}

TEST(WavFile, RefusesWhatItCannotRead) {
  test::TempDir dir;
  test::WriteFile(dir.File("text.wav"), std::vector<uint8_t>(64, 'a'));
  EXPECT_FALSE(ReadWavFile(dir.File("text.wav")).ok);
  EXPECT_FALSE(ReadWavFile(dir.File("absent.wav")).ok);
  test::WavLayout slow;
  slow.rate = 4000;
  test::WriteFile(dir.File("slow.wav"), test::BuildWav(slow, {0, 0}));
  const RecordingRead r = ReadWavFile(dir.File("slow.wav"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("sample rate of 4000 Hz"), std::string::npos) << r.error;
  test::WavLayout alaw;
  alaw.format_tag = 6;
  test::WriteFile(dir.File("alaw.wav"), test::BuildWav(alaw, {0, 0}));
  const RecordingRead a = ReadWavFile(dir.File("alaw.wav"));
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.error.find("A-law"), std::string::npos) << a.error;
}

// NaN, infinities and numbers near a float's limits in a float file: taken
// as silence, or held within a bound far above full scale; what a real
// recording holds, overs beyond 1.0 among it, comes through as it is.
TEST(WavFile, HoldsFloatSamplesThatAreNoNumbersWithinBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, float>> cases{
      {std::nan(""), 0.0f}, {inf, 1e4f},   {-inf, -1e4f}, {3e38, 1e4f},
      {-3e38, -1e4f},       {0.25, 0.25f}, {-1.5, -1.5f}, {9999.0, 9999.0f},
  };
  test::TempDir dir;
  test::WavLayout layout;
  layout.channels = 1;
  std::vector<float> f32;
  for (const auto& [v, want] : cases) f32.push_back(static_cast<float>(v));
  test::WriteFile(dir.File("f32.wav"), test::BuildFloatWav(layout, f32));
  const RecordingRead r = ReadWavFile(dir.File("f32.wav"));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_GE(r.recording.frames(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(r.recording.channels[0].at(i), cases[i].second) << i;
}

// One bad sample in a float file used to run through the filters into every
// sample after it and into the crossing times: a tape with NaN and infinities
// in its lead-in and a NaN inside the program is read whole.
TEST(WavFile, ATapeWithNoNumbersInItsFloatSamplesIsRead) {
  test::Z80Program program;
  program.load = 0x0100;
  program.end = 0x013F;
  program.start = 0x0100;
  program.name = "NAN";
  program.data = test::PatternBytes(64, 3);
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(program);
  seg.timing = test::EncoderTiming(2);
  test::TapeChannel deck;
  deck.noise_rms = 200;
  deck.lead_in_s = 0.3;
  const int rate = 22050;
  const auto tracks = test::RecordTape(test::TapeHalfWaves({seg}), rate, {}, {deck});
  std::vector<float> s;
  for (int16_t v : tracks[0]) s.push_back(v / 32768.0f);
  const float inf = std::numeric_limits<float>::infinity();
  s[rate / 20] = std::nanf("");
  s[rate / 10] = inf;
  s[rate / 10 + 1] = -inf;
  s[rate / 7] = -3e38f;
  s[s.size() / 2] = std::nanf("");
  test::TempDir dir;
  test::WavLayout layout;
  layout.channels = 1;
  layout.rate = rate;
  test::WriteFile(dir.File("t.wav"), test::BuildFloatWav(layout, s));
  const RecordingRead r = ReadWavFile(dir.File("t.wav"));
  ASSERT_TRUE(r.ok) << r.error;
  const TapeReport rep = ReadTape(r.recording, {0, 2});
  ASSERT_EQ(rep.programs.size(), 1u);
  const Program& p = rep.programs[0];
  EXPECT_TRUE(p.complete);
  EXPECT_EQ(p.load_address, 0x0100);
  EXPECT_EQ(p.data, program.data);
}

// An RF64 file whose 64-bit data size, added to the data chunk's place, comes
// round to the ds64 chunk before it: the chunk walk must end, not go round
// for ever. The data chunk stands before the fmt chunk so the walk goes on
// past it.
TEST(WavFile, EndsOnA64BitDataSizeThatWrapsAround) {
  std::vector<uint8_t> b;
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i])); };
  tag("RF64");
  put(0xFFFFFFFFu, 4);
  tag("WAVE");
  tag("ds64");  // at 12
  put(16, 4);
  put(0, 8);                                // RIFF size
  const uint64_t data_body = 12 + 8 + 16 + 8;
  put(uint64_t{0} - (data_body - 12), 8);   // data size: body + size wraps to 12
  tag("data");
  put(0xFFFFFFFFu, 4);
  b.resize(b.size() + 16, 0);
  ASSERT_EQ(b.size(), data_body + 16);
  test::TempDir dir;
  test::WriteFile(dir.File("wrap.wav"), b);
  const RecordingRead r = ReadWavFile(dir.File("wrap.wav"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Not a usable wave file: no fmt chunk before the data!");
}

}  // namespace
}  // namespace velmora::recording

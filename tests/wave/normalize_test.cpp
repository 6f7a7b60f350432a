// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/normalize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/half_waves.h"
#include "commands/form1_handlers.h"
#include "commands/normalize_handler.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"
#include "support/wav_builder.h"

namespace velmora {
namespace {

// Checks normalising on sample buffers set straight into a Session, and once through a loaded
// file. The expected values follow (sample - centre) * amplitude / maximum, with the centre
// halfway between the running maximum and the smallest non-zero sample. PeakMax carries over from
// one channel to the next and from earlier work, so each case starts with a new Session and sets
// the peak it needs. Buffers hold their first sample at index 1, which Buffer provides for.
std::vector<int16_t> Buffer(std::vector<int16_t> samples) {
  samples.insert(samples.begin(), 0);  // index 0 is not a sample
  return samples;
}

// peak_after and min_after describe the samples before scaling: the first case ends with a peak of
// 100 although its output reaches 300. In stereo the minimum left over is that of channel B.
struct NormalizeCase {
  const char* name;
  int16_t channels;
  std::string amplitude;  // the Amplitude box
  int32_t peak_before;
  std::vector<int16_t> a, b;
  std::vector<int16_t> want_a, want_b;
  int32_t peak_after, min_after;
};

// With an earlier peak of 200 and a minimum of -100 the centre is 50 and the gain 1.5, so 100
// becomes 75. The limit of 30000 applies to each result and not to the amplitude: at 40000 the
// sample 99 gives 39600 and is cut to 30000, where a limited amplitude would give 29700.
std::vector<NormalizeCase> Cases() {
  return {
      {"mono times three", 1, "300", 0, {-100, 50, 100, 0, -1}, {7, 7}, {-300, 150, 300, 0, -3}, {7, 7}, 100, -100},
      // B is scaled by A's maximum, which PeakMax still holds: centre 25
      {"stereo keeps the running maximum", 2, "300", 0, {-100, 100, 0}, {-50, 50, 0}, {-300, 300, 0},
       {-225, 75, -75}, 100, -50},
      {"8-bit data is centred", 1, "300", 0, {1, 255, 128, 0}, {}, {-149, 149, 0, -151}, {}, 255, 1},
      {"limited to 30000", 1, "40000", 0, {-100, 100, 99}, {}, {-30000, 30000, 30000}, {}, 100, -100},
      {"empty box scales to 0", 1, "", 0, {-100, 100, 3}, {}, {0, 0, 0}, {}, 100, -100},
      {"text box without a number", 1, "abc", 0, {-100, 100}, {}, {0, 0}, {}, 100, -100},
      {"negative amplitude turns it over", 1, "-300", 0, {-100, 100}, {}, {300, -300}, {}, 100, -100},
      {"number at the start of the text", 1, "150.5 units", 0, {-100, 100}, {}, {-150, 150}, {}, 100, -100},
      {"earlier peak sets gain and centre", 1, "300", 200, {-100, 100}, {}, {-225, 75}, {}, 200, -100},
      // centre 0.5: (2 - 0.5) * 1 / 3 is exactly 0.5 and goes to the even 0
      {"halves to even", 1, "1", 2, {-2, 1, 2, 3}, {}, {-1, 0, 0, 1}, {}, 3, -2},
  };
}

class NormalizeTable : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTable, ScalesAroundTheCentre) {
  const NormalizeCase& c = GetParam();
  HeadlessPlatform p;
  Session s(p);
  // Decides whether channel B is scaled; the mono case expects its B samples back unchanged.
  s.state.WaveInfo.Channels = c.channels;
  s.state.PeakMax = c.peak_before;
  s.state.ChannelA = Buffer(c.a);
  s.state.ChannelB = Buffer(c.b);
  s.form.Amplitude.Text = c.amplitude;
  Normalisieren_Click(s);
  EXPECT_EQ(s.state.ChannelA, Buffer(c.want_a));
  EXPECT_EQ(s.state.ChannelB, Buffer(c.want_b));
  EXPECT_EQ(s.state.PeakMax, c.peak_after);
  EXPECT_EQ(s.state.PeakMin, c.min_after);
  EXPECT_EQ(s.form.Amplitude.Text, c.amplitude);
  EXPECT_TRUE(s.form.Normalisieren.Enabled);
  EXPECT_TRUE(p.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Examples, NormalizeTable, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string name = info.param.name;
  // GoogleTest allows only letters, digits and underscores in these names, and they must still
  // differ after the replacement. The cast is needed because isalnum is undefined for negative
  // values.
  for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// A maximum of 0 would be the divisor of the gain, so such a channel keeps its samples and gets a
// message instead, A's before B's.
TEST(Normalize, ChannelWithoutAPositiveMaximumIsLeftAsItIs) {
  HeadlessPlatform p;
  Session s(p);
  s.state.WaveInfo.Channels = 2;
  s.state.ChannelA = Buffer({-5, -100, 0});
  s.state.ChannelB = Buffer({0, 0, 0});
  s.form.Amplitude.Text = "300";
  Normalisieren_Click(s);
  EXPECT_EQ(s.state.ChannelA, Buffer({-5, -100, 0}));
  EXPECT_EQ(s.state.ChannelB, Buffer({0, 0, 0}));
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_NE(p.messages[0].find("channel A"), std::string::npos);
  EXPECT_NE(p.messages[1].find("channel B"), std::string::npos);
}

TEST(FindMinimum, StartsFromTheRunningMaximum) {
  struct Case {
    const char* name;
    int32_t peak_before;
    std::vector<int16_t> buffer;
    int32_t min, peak;
  };
  // The search also raises PeakMax: {0, 5, -7, 3} from 0 gives a minimum of -7 and a peak of 5,
  // while {10, 20} leaves an earlier peak of 50 alone.
  const Case cases[] = {
      {"smallest non-zero", 0, Buffer({0, 5, -7, 3}), -7, 5},
      {"no sample below the maximum", 0, Buffer({0, 0}), 0, 0},
      {"positive samples only", 50, Buffer({10, 20}), 10, 50},
      {"index 0 not looked at", 0, std::vector<int16_t>{-999, 4, 2}, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessPlatform p;
    Session s(p);
    s.state.PeakMax = c.peak_before;
    EXPECT_EQ(FindMinimum(s, c.buffer), c.min);
    EXPECT_EQ(s.state.PeakMin, c.min);
    EXPECT_EQ(s.state.PeakMax, c.peak);
  }
}

// After normalising, the decoder must see the new samples: the half-wave tables
// are those built from the normalised channels.
TEST(Normalisieren_Click, RebuildsTheHalfWaveTablesFromTheNewSamples) {
  test::TempDir dir;
  test::WavLayout layout;
  layout.channels = 2;
  layout.bits = 8;
  std::vector<int64_t> samples;
  for (int i = 0; i < 4000; ++i) {
    // Each level lasts 20 frames, so the 4000 frames hold 200 half waves.
    int64_t v = (i / 20) % 2 ? 150 : 106;  // a square wave around 128, as an 8-bit tape recording
    samples.push_back(v);
    samples.push_back(v);
  }
  std::string path = dir.File("sq.wav");
  test::WriteFile(path, test::BuildWav(layout, samples));

  HeadlessPlatform p;
  Session s(p);
  p.QueueFileName(path);
  Click(s, Command::LoadFile);
  s.form.Amplitude.Text = "10000";
  Click(s, Command::Normalize);

  // A second session receives the normalised samples and builds its tables directly. Tables left
  // over from before the scaling would differ from these.
  HeadlessPlatform q;
  Session fresh(q);
  fresh.state.WaveInfo = s.state.WaveInfo;
  fresh.state.ChannelA = s.state.ChannelA;
  fresh.state.ChannelB = s.state.ChannelB;
  fresh.state.SampleCursor = 0;
  fresh.state.SampleLimit = s.state.WaveInfo.SampleCount;
  // The same form contents keep the settings equal, so that only the samples could make the tables
  // differ.
  fresh.form = s.form;
  BuildHalfWaveTables(fresh);
  EXPECT_EQ(s.state.HalfWaves, fresh.state.HalfWaves);
  EXPECT_EQ(s.state.HalfWaveLast, fresh.state.HalfWaveLast);
  // Index 1 is the first sample. The centre is (150 + 106) / 2 = 128, and -1466.67 rounds to
  // -1467.
  EXPECT_EQ(s.state.ChannelA[1], -1467);  // (106 - 128) * 10000 / 150
}

}  // namespace
}  // namespace velmora

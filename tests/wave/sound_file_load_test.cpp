// SPDX-License-Identifier: GPL-3.0-or-later
// Load File on a recording libsndfile reads: the 16-bit tables, the records
// and the full-precision channels are those of a WAV file of the same
// samples, and a stream that decodes to nothing leaves nothing loaded.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/sound_writer.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "wave/wave_samples.h"

namespace velmora {
namespace {

// Loads a recording through the same two steps as the form and keeps the resulting session for
// inspection. The first test loads a compressed file and a WAV of the same samples into separate
// sessions and compares the header record, the 16-bit tables, the peak and the full-precision
// channels. The second damages the audio of a FLAC file and checks that the failed load leaves
// empty tables and a message. Separate sessions matter because the peak is a running maximum that
// would carry over from one load to the next.
struct Loaded {
  HeadlessPlatform platform;
  Session s{platform};
  bool ok = false;
  explicit Loaded(const std::string& path) {
    s.form.txtReadF.Text = path;
    // The header display fills WaveInfo, which the loader builds on, so it runs first; if it
    // refuses the file, the loader is not called.
    ok = ShowWaveInfo(s) && LoadWaveSamples(s, path);
    // Runs after a failed load too, with whatever channel count WaveInfo then holds.
    ChannelPeak(s, s.state.WaveInfo.Channels);
  }
};

TEST(SoundFileLoad, TheTablesAreThoseOfAWavOfTheSameSamples) {
  struct Case {
    const char* name;
    test::SoundLayout layout;
    int bits;  // 0: a lossy coding, compared with a float WAV of what it decodes to
  } cases[] = {
      {"FLAC, 16-bit stereo", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100}, 16},
      {"FLAC, 24-bit stereo", {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000}, 24},
      {"FLAC, 8-bit mono", {SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 1, 22050}, 8},
      {"Ogg Vorbis, stereo", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 0.5}, 0},
      {"MP3, mono", {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 44100, -1, 160}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const int frames = 6000, ch = c.layout.channels;
    // The name has no extension, so the format has to be recognised from the content.
    const std::string other = dir.File("tape");
    std::string error;
    test::WavLayout layout;
    layout.channels = ch;
    layout.rate = c.layout.rate;
    if (c.bits > 0) {
      // square-ish waves near full scale on A, a ramp on B
      const int64_t top = c.bits == 8 ? 255 : (int64_t{1} << (c.bits - 1)) - 1;
      // For 16 bits the range is -32768 to 32767. 8-bit WAV samples are unsigned, hence 0 to 255.
      const int64_t bottom = c.bits == 8 ? 0 : -top - 1;
      std::vector<int64_t> v;
      // Channel A changes sides every 17 frames with a small ripple: in 16 bits frame 0 is -32768
      // and frame 17 is 32767 - 2 = 32765. Channel B at frame 3000 of 6000 is -32768 + 32767 = -1.
      // The products are 64-bit, since a 24-bit range times 6000 overflows 32 bits.
      for (int i = 0; i < frames; ++i)
        for (int k = 0; k < ch; ++k)
          v.push_back(k == 0 ? ((i / 17) % 2 ? top - i % 5 : bottom + i % 7) : bottom + (top - bottom) * i / frames);
      layout.bits = c.bits;
      test::WriteFile(dir.File("same.wav"), test::BuildWav(layout, v));
      ASSERT_TRUE(test::WriteSound(other, c.layout, c.bits, v, &error)) << error;
    } else {
      std::vector<float> v;
      for (int i = 0; i < frames * ch; ++i) v.push_back(0.6f * std::sin(static_cast<float>(i) * 0.09f));
      ASSERT_TRUE(test::WriteSoundFloat(other, c.layout, v, &error)) << error;
      layout.bits = 32;
      layout.is_float = true;
      // A lossy coding changes the samples, so the WAV is made from what the finished file decodes
      // to and not from the values put in.
      test::WriteFile(dir.File("same.wav"), test::BuildFloatWav(layout, test::DecodeWithLibsndfile(other)));
    }
    const Loaded wav(dir.File("same.wav"));
    const Loaded got(other);
    ASSERT_TRUE(wav.ok);
    ASSERT_TRUE(got.ok) << got.platform.messages.size();
    const WaveInfoRecord& a = wav.s.state.WaveInfo;
    const WaveInfoRecord& b = got.s.state.WaveInfo;
    EXPECT_EQ(b.Channels, a.Channels);
    EXPECT_EQ(b.SamplesPerSec, a.SamplesPerSec);
    EXPECT_EQ(b.BitsPerSample, a.BitsPerSample);
    EXPECT_EQ(b.FormatTag, a.FormatTag);
    EXPECT_EQ(b.BlockAlign, a.BlockAlign);
    EXPECT_EQ(b.SampleCount, a.SampleCount);
    EXPECT_EQ(b.DataLength, a.DataLength);
    EXPECT_EQ(got.s.state.ChannelA, wav.s.state.ChannelA);
    EXPECT_EQ(got.s.state.ChannelB, wav.s.state.ChannelB);
    EXPECT_EQ(got.s.state.PeakMax, wav.s.state.PeakMax);
    EXPECT_EQ(got.s.state.SampleLimit, wav.s.state.SampleLimit);
    const recording::Recording& x = wav.s.state.Loaded;
    const recording::Recording& y = got.s.state.Loaded;
    // These two stop the test on a mismatch, because the loops below index both recordings with
    // the sizes of the first.
    ASSERT_EQ(y.channels.size(), x.channels.size());
    ASSERT_EQ(y.frames(), x.frames());
    // Differing samples are counted, so a broken decoder gives one failure instead of thousands.
    size_t differ = 0;
    for (size_t k = 0; k < x.channels.size(); ++k)
      for (size_t i = 0; i < x.frames(); ++i) differ += x.channels[k].at(i) != y.channels[k].at(i);
    EXPECT_EQ(differ, 0u);
    // Among the lossy cases only the channel count tells the formats apart; a stereo MP3 added to
    // the table would need another rule here.
    EXPECT_EQ(y.format.container, c.bits > 0 ? "FLAC" : ch == 1 ? "MP3" : "Ogg Vorbis");
  }
}

// A FLAC file whose header is whole and whose frames are all noise.
TEST(SoundFileLoad, AStreamThatDecodesToNothingLeavesNothingLoaded) {
  test::TempDir dir;
  const std::string path = dir.File("noise.flac");
  std::vector<int64_t> v(8000, 0);
  // The cast comes before the subtraction because the values must go negative: i = 1 gives 7919 -
  // 30000 = -22081.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int64_t>((i * 7919) % 60000) - 30000;
  ASSERT_TRUE(test::WriteSound(path, {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100}, 16, v));
  std::vector<uint8_t> bytes = test::ReadFile(path);
  // the metadata blocks after "fLaC": a flag bit for the last, 7 bits of type, 24 of length
  size_t at = 4;
  // Each block takes 4 header bytes plus its length. A first block of 34 bytes moves the offset
  // from 4 to 42. The bound keeps the four header bytes inside the file.
  for (bool last = false; !last && at + 4 <= bytes.size();) {
    last = bytes[at] & 0x80;
    at += 4 + ((bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]);
  }
  ASSERT_LT(at, bytes.size());
  // Only bytes behind the metadata change and the length stays, so the file still opens as FLAC
  // and fails at decoding.
  for (size_t i = at; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x5A ^ (i * 13));
  test::WriteFile(path, bytes);

  Loaded got(path);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.s.state.WaveInfo.SampleCount, 0);
  // The one cell left is index 0, which holds no frame.
  EXPECT_EQ(got.s.state.ChannelA.size(), 1u);
  EXPECT_EQ(got.s.state.SampleLimit, 0);
  EXPECT_TRUE(got.s.state.Loaded.channels.empty());
  ASSERT_FALSE(got.platform.messages.empty());
  EXPECT_EQ(got.platform.messages.back(), "No samples to load: the FLAC stream of " + path +
                                              " holds no sample that can be decoded!");
}

}  // namespace
}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// Tapes with a spoken title before each program: the voice, far louder than
// the tape signal or about as loud, right before the program's leader or a
// moment before it, read through the stream as a file is read.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "reader/stream.h"
#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

test::Z80Program Program(uint16_t load, size_t bytes, uint32_t seed) {
  test::Z80Program p;
  p.load = load;
  p.end = static_cast<uint16_t>(load + bytes - 1);
  p.start = load;
  p.name = "TITLE" + std::to_string(seed);
  p.data = test::PatternBytes(bytes, seed);
  return p;
}

// A voice: a pitch that glides between 100 and 250 Hz, its harmonics shaped
// by two formants that move, in syllables of about a fifth of a second.
std::vector<double> Voice(double seconds, double amplitude, int rate, uint32_t seed) {
  std::vector<double> v(static_cast<size_t>(seconds * rate));
  double phase = 0;
  const double s = seed * 0.37;
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double pitch = 175 + 75 * std::sin(2 * std::numbers::pi * 0.7 * t + s);
    phase += 2 * std::numbers::pi * pitch / rate;
    const double f1 = 600 + 300 * std::sin(2 * std::numbers::pi * 2.3 * t + s);
    const double f2 = 1500 + 600 * std::sin(2 * std::numbers::pi * 1.7 * t + 2 * s);
    double x = 0;
    for (int h = 1; h * pitch < 4000; ++h) {
      const double f = h * pitch;
      const double w = std::exp(-std::pow((f - f1) / 250, 2)) + 0.5 * std::exp(-std::pow((f - f2) / 300, 2)) + 0.05;
      x += w * std::sin(h * phase);
    }
    const double syllable = std::pow(std::max(0.0, std::sin(std::numbers::pi * 5 * t)), 0.5);
    v[i] = amplitude * 0.5 * x * syllable;
  }
  return v;
}

TEST(SpokenTitles, EachProgramAfterItsTitleIsRead) {
  struct Case {
    const char* name;
    double voice;         // its amplitude against the tape signal's
    double voice_s;       // how long the title is spoken
    double gap_s;         // silence between the voice and the leader
    int clock;
  };
  const Case cases[] = {
      {"a loud title right before the leader", 6, 2.0, 0.1, 2},
      {"a loud long title, a short pause", 5, 4.0, 0.5, 2},
      {"a title as loud as the tape", 1, 2.0, 0.3, 4},
      {"a very loud title at 1 MHz", 8, 3.0, 0.2, 1},
      {"a shouted title, clipped, right before the leader", 30, 1.5, 0.05, 2},
  };
  const int rate = 44100;
  const double tape_level = 6000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::Z80Program> programs{Program(0x1000, 32 * 5, 1), Program(0x2000, 32 * 3, 2)};
    // each program's own tape signal; the voice and the silence before it
    std::vector<std::vector<double>> tracks(2);
    for (size_t k = 0; k < programs.size(); ++k) {
      const std::vector<double> voice = Voice(c.voice_s, c.voice * tape_level, rate, static_cast<uint32_t>(k + 3));
      test::TapeSegment seg;
      seg.blocks = test::ProgramBlocks(programs[k]);
      seg.timing = test::EncoderTiming(c.clock);
      test::TapeChannel deck;
      deck.seed = static_cast<uint32_t>(20 + k);
      deck.noise_rms = 60;
      deck.lowpass_hz = 8000;
      deck.lead_in_s = c.gap_s;
      test::TapeChannel deck_b = deck;
      deck_b.seed += 100;
      const auto tape = test::RecordTape(test::TapeHalfWaves({seg}), rate, {}, {deck, deck_b}, tape_level);
      for (size_t ch = 0; ch < 2; ++ch) {
        tracks[ch].insert(tracks[ch].end(), static_cast<size_t>(0.5 * rate), 0.0);
        tracks[ch].insert(tracks[ch].end(), voice.begin(), voice.end());
        tracks[ch].insert(tracks[ch].end(), tape[ch].begin(), tape[ch].end());
      }
    }
    Recording rec;
    rec.sample_rate = rate;
    for (const auto& t : tracks) {
      std::vector<int16_t> s(t.size());
      for (size_t i = 0; i < t.size(); ++i) s[i] = static_cast<int16_t>(std::clamp(t[i], -32767.0, 32767.0));
      rec.channels.push_back({s, {}});
    }
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "read whole");
      const TapeReport rep = streamed ? ReadTapeInSegments(rec, StreamOptions{}) : ReadTape(rec);
      ASSERT_EQ(rep.programs.size(), programs.size());
      for (size_t k = 0; k < programs.size(); ++k) {
        EXPECT_TRUE(rep.programs[k].complete) << k;
        EXPECT_EQ(rep.programs[k].load_address, programs[k].load) << k;
        EXPECT_EQ(rep.programs[k].data, programs[k].data) << k;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::reader

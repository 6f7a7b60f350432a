// SPDX-License-Identifier: GPL-3.0-or-later
// Leaders found by their tone on tapes whose signal lies under the hiss: a
// recording 36 dB too low through a worn deck, at every clock.
#include "reader/leader_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "reader/leaders.h"
#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

// A tape signal 36 dB down, under the hiss and hum of a level-3 deck (its
// hiss 27 dB below a signal of 12000)
constexpr double kAmplitude = 21000;
constexpr double kQuietGain = 0.0158;  // -36 dB
constexpr double kDeckHiss = 12000 / 22.4;

test::TapeChannel QuietDeck(uint32_t seed) {
  test::TapeChannel d;
  d.seed = seed;
  d.gain = kQuietGain;
  d.noise_rms = kDeckHiss;
  d.hum = 300;
  d.lowpass_hz = 6000;
  d.highpass_hz = 100;
  d.lead_in_s = 0.5;
  return d;
}

test::Z80Program Program(size_t bytes, uint32_t seed) {
  test::Z80Program p;
  p.load = 0x0100;
  p.end = static_cast<uint16_t>(p.load + bytes - 1);
  p.start = p.load;
  p.name = "QUIET";
  p.data = test::PatternBytes(bytes, seed);
  return p;
}

Recording ToRecording(const std::vector<std::vector<int16_t>>& tracks, int rate) {
  Recording r;
  r.sample_rate = rate;
  for (const auto& t : tracks) r.channels.push_back({t, {}});
  return r;
}

TEST(LeaderTone, HearsTheLeaderUnderTheHissAtEveryClock) {
  struct Case {
    int clock;
    double speed;
  };
  for (const Case& c : {Case{1, 1.0}, Case{2, 1.04}, Case{2, 0.95}, Case{1, 0.93}, Case{4, 1.02}}) {
    SCOPED_TRACE(testing::Message() << c.clock << " MHz, speed " << c.speed);
    test::TapeSegment seg;
    seg.blocks = test::ProgramBlocks(Program(200, 7));
    seg.timing = test::EncoderTiming(c.clock);
    seg.timing.first_leader = 400;
    test::Transport tr;
    tr.speed = c.speed;
    const auto hw = test::TapeHalfWaves({seg});
    const auto tracks = test::RecordTape(hw, 44100, tr, {QuietDeck(11)}, kAmplitude);
    const Recording rec = ToRecording(tracks, 44100);
    const double half_wave = seg.timing.leader_s / c.speed * 44100;
    const std::vector<ToneLeader> found = FindToneLeaders(rec.channels[0], 44100, c.clock, 40, 2);
    // the first leader: where the tape signal begins (after the lead-in),
    // as long as it is, its half-wave to a fraction of a percent (hiss may
    // hold a tone now and then as well: that is left to the blocks after it)
    const double lead_in = 0.5 * 44100;
    const double leader_len = seg.timing.first_leader * half_wave;
    const auto at = std::find_if(found.begin(), found.end(), [&](const ToneLeader& l) {
      return l.end > lead_in && l.start < lead_in + leader_len;
    });
    ASSERT_NE(at, found.end());
    const ToneLeader& first = *at;
    EXPECT_NEAR(first.start, lead_in, kToneFrameHalfWaves * half_wave);
    EXPECT_NEAR(first.end, lead_in + leader_len, kToneFrameHalfWaves * half_wave);
    EXPECT_NEAR(first.half_wave / half_wave, 1.0, 0.005);
    EXPECT_GT(first.coherence, kToneCoherence);
    // nothing heard at another clock's leader but the data's runs
    // (a slower clock's data half-waves are a faster clock's leader)
    for (const int other : {1, 2, 4}) {
      if (other >= c.clock) continue;
      for (const ToneLeader& l : FindToneLeaders(rec.channels[0], 44100, other, 40, 2))
        EXPECT_LT(l.HalfWaves(), seg.timing.first_leader / 2.0) << other << " MHz at " << l.start;
    }
  }
}

TEST(LeaderTone, HissHumAndSilenceHaveNoLeader) {
  for (const double hum : {0.0, 300.0, 3000.0}) {
    SCOPED_TRACE(hum);
    test::TapeChannel d = QuietDeck(3);
    d.hum = hum;
    // the deck's lead-in is hiss (and hum) only: ten seconds of it
    test::TapeChannel only = d;
    only.lead_in_s = 10;
    const auto hiss = test::RecordTape({}, 44100, {}, {only}, kAmplitude);
    const Recording rec = ToRecording(hiss, 44100);
    ASSERT_GT(rec.frames(), 9u * 44100);
    for (const int clock : {1, 2, 4})
      for (const ToneLeader& l : FindToneLeaders(rec.channels[0], 44100, clock, 40, 2))
        ADD_FAILURE() << clock << " MHz: " << l.start << " " << l.HalfWaves() << " coherence " << l.coherence;
  }
  Recording silent;
  silent.sample_rate = 44100;
  silent.channels.push_back({std::vector<int16_t>(44100, 0), {}});
  for (const int clock : {1, 2, 4}) EXPECT_TRUE(FindToneLeaders(silent.channels[0], 44100, clock, 40).empty());
  Recording tiny;
  tiny.sample_rate = 44100;
  tiny.channels.push_back({std::vector<int16_t>(10, 100), {}});
  EXPECT_TRUE(FindToneLeaders(tiny.channels[0], 44100, 2, 40).empty());
}

TEST(LeaderTone, TheReaderTellsNoTapeSignalInHissAlone) {
  // the tones hiss holds now and then read as no block: neither a program
  // nor a stretch of tape signal that gave none
  for (const uint32_t seed : {3u, 11u, 12u, 13u, 14u, 15u}) {
    SCOPED_TRACE(seed);
    test::TapeChannel a = QuietDeck(seed), b = QuietDeck(seed + 50);
    a.lead_in_s = b.lead_in_s = 10;
    const TapeReport rep = ReadTape(ToRecording(test::RecordTape({}, 44100, {}, {a, b}, kAmplitude), 44100));
    EXPECT_TRUE(rep.programs.empty());
    EXPECT_TRUE(rep.strays.empty());
  }
}

}  // namespace
}  // namespace velmora::reader

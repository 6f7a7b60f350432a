// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a block's start where no leader was seen: the correlation with a
// start's shape finds the leader's end to a fraction of a half-wave, with
// its polarity, through a dropout over the leader and after a stretch of
// hiss, and the number's bits tell two blocks apart.
#include "reader/start_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/tape_sim.h"

namespace velmora::reader {
namespace {

struct Tape {
  ChannelSamples channel;
  std::vector<double> leader_ends;  // of each block, in samples
  std::vector<int> polarities;      // of the last leader half-wave before each
  double leader = 0;                // half-wave, in samples
  CellGeometry geometry;
};

// Blocks numbered as given, each after 21 leader half-waves, at `rate`.
Tape Draw(int rate, int clock, bool machine, bool invert, const std::vector<uint16_t>& numbers,
          std::vector<test::Dropout> dropouts = {}, double noise = 300) {
  const test::TapeTiming t = machine ? test::MachineTiming(clock) : test::EncoderTiming(clock);
  std::vector<double> hw;
  Tape out;
  double at = 0;
  for (const uint16_t n : numbers) {
    hw.insert(hw.end(), 21, t.leader_s);
    at += 21 * t.leader_s;
    out.leader_ends.push_back(at * rate);
    // the simulator's first half-wave is negative, and they alternate
    const auto drawn = std::count_if(hw.begin(), hw.end(), [](double h) { return h > 0; });
    out.polarities.push_back((drawn % 2 == 0 ? 1 : -1) * (invert ? -1 : 1));
    test::TapeBlock b;
    b.number = n;
    for (int i = 0; i < 16; ++i) b.words[i] = static_cast<uint16_t>(0x4F1Bu * (i + 3) + n);
    const size_t before = hw.size();
    test::AppendBlockHalfWaves(hw, t, b, test::BlockChecksum(b));
    for (size_t i = before; i < hw.size(); ++i) at += std::fabs(hw[i]);
  }
  hw.insert(hw.end(), 21, t.leader_s);
  test::TapeChannel ch;
  ch.invert = invert;
  ch.noise_rms = noise;
  ch.seed = static_cast<uint32_t>(rate + clock);
  ch.dropouts = std::move(dropouts);
  out.channel.SetNarrow(test::RecordTape(hw, rate, {}, {ch})[0]);
  out.leader = t.leader_s * rate;
  out.geometry.long_ratio = t.long_s / t.leader_s;
  out.geometry.short_ratio = t.short_s / t.leader_s;
  return out;
}

SignalWindow WindowOf(const Tape& tape) {
  return MakeBlockWindow(tape.channel, 0, static_cast<int64_t>(tape.channel.size()),
                         static_cast<int>(std::lround(2 * tape.leader)));
}

TEST(StartSearch, FindsTheLeadersEndAndItsPolarity) {
  struct Case {
    const char* name;
    int rate, clock;
    bool machine, invert;
    bool dropout;  // over the leader's last half-waves: no leader to see there
  };
  const std::vector<Case> cases{
      {"44.1 kHz, 2 MHz, our encoder", 44100, 2, false, false, false},
      {"48 kHz, 1 MHz, the machine's, inverted", 48000, 1, true, true, false},
      {"96 kHz, 4 MHz, the machine's", 96000, 4, true, false, false},
      {"44.1 kHz, 2 MHz, the leader's end in a dropout", 44100, 2, false, false, true},
      {"22.05 kHz, 1 MHz, inverted, the leader's end in a dropout", 22050, 1, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::Dropout> holes;
    const test::TapeTiming t = c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock);
    // the simulator's times count from the signal's start; the second block's last six leader half-waves
    Tape probe = Draw(c.rate, c.clock, c.machine, c.invert, {0x1000, 0x1020});
    if (c.dropout) holes.push_back({probe.leader_ends[1] / c.rate - 6 * t.leader_s, 6 * t.leader_s, 0.05});
    const Tape tape = Draw(c.rate, c.clock, c.machine, c.invert, {0x1000, 0x1020}, holes);
    const SignalWindow w = WindowOf(tape);
    const double truth = tape.leader_ends[1], P = tape.leader;
    const std::optional<StartFound> f =
        SearchStart(w, truth - 12 * P, truth + 12 * P, P, tape.geometry, NumberBits(0x1020));
    ASSERT_TRUE(f.has_value());
    EXPECT_NEAR(f->x, truth, 0.15 * P);
    EXPECT_EQ(f->polarity, tape.polarities[1]);
    EXPECT_GT(f->score, c.dropout ? 0.6 : 0.8);
  }
}

TEST(StartSearch, TheNumbersBitsTellTwoBlocksApart) {
  // two blocks in the window: the one whose number is asked for is found
  const Tape tape = Draw(44100, 2, false, false, {0x2000, 0xDFE0});
  const SignalWindow w = WindowOf(tape);
  const double P = tape.leader;
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const uint16_t number = k == 0 ? 0x2000 : 0xDFE0;
    const std::optional<StartFound> f =
        SearchStart(w, tape.leader_ends[0] - 4 * P, tape.leader_ends[1] + 4 * P, P, tape.geometry, NumberBits(number));
    ASSERT_TRUE(f.has_value());
    EXPECT_NEAR(f->x, tape.leader_ends[k], 0.15 * P);
  }
}

TEST(StartSearch, AStartIsFoundAfterASecondOfHissAndANarrowWindowGivesNothing) {
  const int rate = 44100;
  const Tape tape = Draw(rate, 2, true, false, {0x3000}, {}, 900);
  // a second of louder hiss before the tape signal
  ChannelSamples both;
  test::TapeChannel ch;
  ch.noise_rms = 3000;
  ch.seed = 5;
  std::vector<int16_t> samples = test::SimulateChannel(std::vector<int16_t>(rate, 0), ch);
  samples.insert(samples.end(), tape.channel.narrow.begin(), tape.channel.narrow.end());
  both.SetNarrow(std::move(samples));
  const SignalWindow w = MakeBlockWindow(both, 0, static_cast<int64_t>(both.size()),
                                         static_cast<int>(std::lround(2 * tape.leader)));
  const double P = tape.leader, truth = rate + tape.leader_ends[0];
  const std::optional<StartFound> f = SearchStart(w, 0, truth + 2 * P, P, tape.geometry, NumberBits(0x3000));
  ASSERT_TRUE(f.has_value());
  EXPECT_NEAR(f->x, truth, 0.15 * P);
  // no room for the leader before the range nor for the bits after it
  EXPECT_FALSE(SearchStart(w, 10, 100, P, tape.geometry, NumberBits(0x3000)).has_value());
  EXPECT_FALSE(SearchStart(w, static_cast<double>(w.end()) - 4 * P, static_cast<double>(w.end()), P, tape.geometry,
                           NumberBits(0x3000))
                   .has_value());
}

// A start seen where the crossing put its leader's end, off by a fraction of
// a half-wave or more, is placed again at the leader's true end with its
// polarity; one already there is not moved.
TEST(StartSearch, AStartOffItsPlaceIsFittedAgainWhereTheLeaderEnds) {
  struct Case {
    const char* name;
    int rate, clock;
    bool machine;
    double off;  // in leader half-waves
  };
  const std::vector<Case> cases{
      {"44.1 kHz, 2 MHz, a third early", 44100, 2, false, -0.35},
      {"48 kHz, 1 MHz, the machine's, a quarter late", 48000, 1, true, 0.25},
      {"22.05 kHz, 2 MHz, the machine's, a whole half-wave late", 22050, 2, true, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tape tape = Draw(c.rate, c.clock, c.machine, false, {0x1000, 0x1020});
    const double truth = tape.leader_ends[1], P = tape.leader;
    BlockStart seen;
    seen.x = truth + c.off * P;
    seen.leader = P;
    seen.polarity = std::fabs(std::round(c.off)) == 1 ? -tape.polarities[1] : tape.polarities[1];
    const std::optional<BlockStart> b = RefitStart(tape.channel, seen, tape.geometry, 1.5, 0.05);
    ASSERT_TRUE(b.has_value());
    EXPECT_NEAR(b->x, truth, 0.15 * P);
    EXPECT_EQ(b->polarity, tape.polarities[1]);
    EXPECT_EQ(b->leader, P);
    // where it already stands, it stays
    const std::optional<BlockStart> again = RefitStart(tape.channel, *b, tape.geometry, 1.5, 0.05);
    EXPECT_FALSE(again.has_value());
  }
}

}  // namespace
}  // namespace velmora::reader

// SPDX-License-Identifier: GPL-3.0-or-later
// What the tape simulator tells a reference reader about the tape it drew:
// where each block's sync begins among the half-waves, and where each
// half-wave ends in the recording of each track (through speed, wow and the
// skew between the tracks), right to a fraction of a sample.
#include <gtest/gtest.h>

#include <cmath>

#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::test {
namespace {

TEST(TapeTruth, BlocksBeginAtTheirSync) {
  for (bool machine : {false, true}) {
    SCOPED_TRACE(testing::Message() << "machine " << machine);
    Z80Program p;
    p.load = 0x1000;
    p.end = 0x107F;
    p.data = PatternBytes(128, 3);
    TapeSegment a, b;
    a.blocks = ProgramBlocks(p);
    b.blocks = ProgramBlocks(p, true);
    a.timing = b.timing = machine ? MachineTiming(2) : EncoderTiming(2);
    b.pause_before_s = 0.5;
    std::vector<size_t> first;
    const std::vector<double> hw = TapeHalfWaves({a, b}, &first);
    ASSERT_EQ(first.size(), a.blocks.size() + b.blocks.size());
    for (size_t k = 0; k < first.size(); ++k) {
      // two long sync half-waves after a leader's
      EXPECT_EQ(hw[first[k] - 1], a.timing.leader_s) << k;
      EXPECT_EQ(hw[first[k]], a.timing.long_s) << k;
      EXPECT_EQ(hw[first[k] + 1], a.timing.long_s) << k;
      if (k > 0) EXPECT_GT(first[k], first[k - 1] + 288);
    }
  }
}

TEST(TapeTruth, EdgesAreWhereEachTrackChangesSign) {
  struct Case {
    int rate;
    double speed, wow, skew_s;
  };
  for (const Case& c : {Case{44100, 1.0, 0, 0}, Case{48000, 1.04, 0.01, 100e-6}, Case{22050, 0.95, 0.02, 200e-6}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, speed " << c.speed);
    std::vector<double> hw;
    for (int i = 0; i < 400; ++i) hw.push_back((i % 3 == 0 ? 30.0 : 17.0) / 44100);
    Transport tr;
    tr.speed = c.speed;
    tr.wow = c.wow;
    tr.skew_s = c.skew_s;
    TapeChannel deck;
    deck.lead_in_s = 0.01;
    std::vector<std::vector<double>> edges;
    const auto x = RecordTape(hw, c.rate, tr, {deck, deck}, 12000, &edges);
    ASSERT_EQ(edges.size(), 2u);
    for (size_t t = 0; t < 2; ++t) {
      ASSERT_GE(edges[t].size(), hw.size() - 1);
      for (size_t i = 1; i + 1 < hw.size(); ++i) {
        // a sample (on the reader's scale it covers i - 0.5 .. i + 0.5) a
        // little before the edge has the half-wave's sign, one after it the next one's
        const double e = edges[t][i];
        const auto before = static_cast<size_t>(std::lround(e - 1.2)), after = static_cast<size_t>(std::lround(e + 1.2));
        ASSERT_LT(after, x[t].size());
        EXPECT_LT(static_cast<double>(x[t][before]) * x[t][after], 0.0) << "track " << t << " edge " << i;
        // the half-wave's length, at the tape's speed
        const double len = (edges[t][i] - edges[t][i - 1]) / c.rate;
        EXPECT_NEAR(len * c.speed, hw[i], hw[i] * (c.wow + 0.002) + 1.0 / c.rate);
      }
    }
    // at the tape's own speed, exactly where the half-waves add up to
    if (c.speed == 1.0 && c.wow == 0) {
      double end = std::floor(deck.lead_in_s * c.rate);
      for (size_t i = 0; i + 1 < hw.size(); ++i) {
        end += hw[i] * c.rate;
        EXPECT_NEAR(edges[0][i], end - 0.5, 1e-6) << i;
      }
    }
    // track B reads the tape later by the skew
    const double lag = (edges[1][200] - edges[0][200]) / c.rate * c.speed;
    EXPECT_NEAR(lag, c.skew_s, 0.2 / c.rate + c.wow * c.skew_s);
  }
}

}  // namespace
}  // namespace velmora::test

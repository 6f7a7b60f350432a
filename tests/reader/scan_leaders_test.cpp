// SPDX-License-Identifier: GPL-3.0-or-later
// The first stages: crossings where the signal changes sign (and chunks
// that join without a seam), runs of leader half-waves through noise blips,
// the clock of a tape and the bit cell as the tape has it.
#include <gtest/gtest.h>

#include <cmath>

#include "reader/leaders.h"
#include "reader/scan.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

ChannelSamples Track(std::vector<int16_t> x) {
  ChannelSamples c;
  c.SetNarrow(std::move(x));
  return c;
}

TEST(Scan, FindsTheCrossingsOfASquareWaveBetweenSamples) {
  // half-waves of 20.3 samples: the crossings fall between the samples
  const int rate = 44100;
  std::vector<double> hw(400, 20.3 / rate);
  const auto x = test::RecordTape(hw, rate, {}, {test::TapeChannel{}})[0];
  const ChannelSamples c = Track(x);
  const Crossings all = ScanChunk(c, rate, 0, static_cast<int64_t>(x.size()));
  ASSERT_GT(all.size(), 390u);
  for (size_t i = 10; i + 10 < all.size(); ++i) {
    EXPECT_NEAR(all.time[i + 1] - all.time[i], 20.3, 0.2);  // between samples, not on them
    EXPECT_NE(all.sign[i], all.sign[i + 1]);
  }
  EXPECT_NEAR((all.time[all.size() - 11] - all.time[10]) / (all.size() - 21), 20.3, 0.005);
  // in chunks, joined: the same crossings
  Crossings joined;
  for (int64_t from = 0; from < static_cast<int64_t>(x.size()); from += 1000)
    Append(joined, ScanChunk(c, rate, from, std::min<int64_t>(from + 1000, static_cast<int64_t>(x.size()))));
  ASSERT_EQ(joined.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_NEAR(joined.time[i], all.time[i], 1e-3);
  // both tracks at once give what each gives alone
  const std::array<Crossings, 2> pair = ScanChunkPair(c, c, rate, 0, static_cast<int64_t>(x.size()));
  EXPECT_EQ(pair[1].time, all.time);
}

TEST(Scan, ALeaderSplitByANoiseBlipIsOneRun) {
  Crossings c;
  double t = 0;
  int8_t s = 1;
  auto add = [&](double len) {
    c.time.push_back(t);
    c.sign.push_back(s);
    s = static_cast<int8_t>(-s);
    t += len;
  };
  for (int i = 0; i < 20; ++i) add(34);
  add(25), add(2), add(7);  // one half-wave of 34 cut by a blip
  for (int i = 0; i < 10; ++i) add(34);
  add(30), add(2), add(2);  // the blip at its end: the first piece alone looks whole
  for (int i = 0; i < 9; ++i) add(34);
  add(17), add(17), add(9);
  const std::vector<LeaderRun> runs = FindRuns(c, 25, 45, 6);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].count, 41);
  EXPECT_NEAR(runs[0].half_wave, 34, 1e-9);
  // but three half-waves of a third each are not one
  Crossings d;
  t = 0;
  for (int i = 0; i < 60; ++i) {
    d.time.push_back(t);
    d.sign.push_back(static_cast<int8_t>(i % 2 ? -1 : 1));
    t += 11.3;
  }
  for (const LeaderRun& r : FindRuns(d, 25, 45, 6)) EXPECT_LT(r.half_wave, 25);
}

TEST(Leaders, FindTheClockAndTheCellOfEachKindOfTape) {
  struct Case {
    int clock;
    bool machine;
    int rate;
  };
  for (const Case& c : {Case{1, false, 44100}, Case{2, true, 48000}, Case{4, false, 96000}, Case{4, true, 44100},
                        Case{1, true, 22050}}) {
    SCOPED_TRACE(testing::Message() << c.clock << " MHz, machine " << c.machine << ", " << c.rate << " Hz");
    test::Z80Program p;
    p.load = 0x2000;
    p.end = 0x2000 + 32 * 8 - 1;
    p.data = test::PatternBytes(32 * 8, 9);
    test::TapeSegment s;
    s.blocks = test::ProgramBlocks(p);
    s.timing = c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock);
    if (c.machine) s.timing.first_leader = 300;
    test::Transport tr;
    tr.speed = 0.95;
    test::TapeChannel deck;
    deck.noise_rms = 200;
    deck.lowpass_hz = c.rate / 4;
    const auto x = test::RecordTape(test::TapeHalfWaves({s}), c.rate, tr, {deck})[0];
    const ChannelSamples ch = Track(x);
    const Crossings cr = ScanChunk(ch, c.rate, 0, static_cast<int64_t>(x.size()));
    EXPECT_EQ(FindClock({&cr}, c.rate), c.clock);
    const std::vector<BlockStart> starts = FindBlockStarts(cr, c.clock, c.rate);
    ASSERT_EQ(starts.size(), 9u);  // the header and 8 data blocks
    EXPECT_GE(starts[0].leader_count, 40);
    EXPECT_GE(starts[1].leader_count, 40);
    EXPECT_LT(starts[2].leader_count, 40);
    // the leader measured on the tape, at its speed
    EXPECT_NEAR(starts[3].leader, s.timing.leader_s * c.rate / tr.speed, 0.02 * starts[3].leader);
    const CellGeometry g = MeasureGeometry({&cr}, {&starts});
    EXPECT_NEAR(g.long_ratio, s.timing.long_s / s.timing.leader_s, 0.02);
    EXPECT_NEAR(g.short_ratio, s.timing.short_s / s.timing.leader_s, 0.02);
  }
}

TEST(Leaders, PairsTheTracksStartsByTheirPlaceOnTape) {
  std::vector<std::vector<BlockStart>> per(2);
  for (double x : {1000.0, 9000.0, 17000.0}) per[0].push_back({0, x, 34, 1, 21, x - 700});
  for (double x : {1003.0, 17002.0, 25000.0}) per[1].push_back({0, x, 34, 1, 21, x - 700});
  const std::vector<Event> ev = PairStarts(per, 35);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_TRUE(ev[0].at[0] && ev[0].at[1]);
  EXPECT_TRUE(ev[1].at[0] && !ev[1].at[1]);
  EXPECT_TRUE(ev[2].at[0] && ev[2].at[1]);
  EXPECT_TRUE(!ev[3].at[0] && ev[3].at[1]);
  for (size_t i = 1; i < ev.size(); ++i) EXPECT_LT(ev[i - 1].time, ev[i].time);
}

}  // namespace
}  // namespace velmora::reader

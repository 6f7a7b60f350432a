// SPDX-License-Identifier: GPL-3.0-or-later
// The skew between a tape's two tracks: measured from the starts both tracks
// saw, and used where one track saw no leader, so that its cells are read
// where they lie and not where the other track's lie.
#include <gtest/gtest.h>

#include <cmath>

#include "reader/event_read.h"
#include "reader/leaders.h"
#include "reader/scan.h"
#include "support/tape_sim.h"

namespace velmora::reader {
namespace {

BlockStart StartAt(double x, int polarity, bool from_band = false) {
  BlockStart b;
  b.x = x;
  b.leader = 34;
  b.polarity = polarity;
  b.leader_count = 21;
  b.leader_start = x - 700;
  b.from_band = from_band;
  return b;
}

TEST(TrackSkew, MeasuredFromTheStartsBothTracksSaw) {
  struct Pair {
    double a, b;
    int pa, pb;
    bool band = false;
  };
  struct Case {
    const char* what;
    std::vector<Pair> pairs;
    double offset;  // expected; polarity 0: not known
    int polarity;
  };
  const std::vector<Case> cases = {
      {"same polarity, one start misread", {{1000, 1008, 1, 1}, {9000, 9009, -1, -1}, {17000, 17007, 1, 1}, {25000, 25030, 1, 1}, {33000, 33008, 1, 1}},
       8, 1},
      {"track B inverted, B ahead", {{1000, 994, 1, -1}, {9000, 8994, -1, 1}, {17000, 16995, 1, -1}}, -6, -1},
      {"too few pairs", {{1000, 1008, 1, 1}, {9000, 9008, 1, 1}}, 0, 0},
      {"the polarities disagree", {{1000, 1008, 1, 1}, {9000, 9008, 1, -1}, {17000, 17008, 1, 1}, {25000, 25008, -1, 1}}, 0, 0},
      {"starts heard in the leader band only do not count",
       {{1000, 1008, 1, 1, true}, {9000, 9008, 1, 1, true}, {17000, 17008, 1, 1}, {25000, 25008, 1, 1}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Event> events;
    for (const Pair& p : c.pairs) {
      Event e;
      e.at[0] = StartAt(p.a, p.pa, p.band);
      e.at[1] = StartAt(p.b, p.pb);
      events.push_back(e);
    }
    // a start only one track saw tells nothing of the skew
    Event lone;
    lone.at[1] = StartAt(40000, -1);
    events.push_back(lone);
    const TrackSkew s = MeasureSkew(events);
    EXPECT_EQ(s.polarity, c.polarity);
    if (c.polarity != 0) {
      EXPECT_DOUBLE_EQ(s.offset, c.offset);
    }
  }
}

// Two tracks 200 us apart (two short half-waves at 4 MHz), track B
// inverted, over four blocks; track A loses most of block 2.
struct SkewedTape {
  Recording rec;
  std::vector<Crossings> crossings;
  std::vector<Event> events;
  ReadContext ctx;
  test::TapeSegment seg;
  double sync2 = 0;  // where block 2's sync begins on track A, in samples
};

constexpr int kRate = 44100;
constexpr int kClock = 4;
constexpr double kSkew = 200e-6;

SkewedTape MakeSkewedTape(uint32_t seed) {
  SkewedTape t;
  t.seg.timing = test::MachineTiming(kClock);
  t.seg.timing.first_leader = 200;
  for (uint16_t k = 0; k < 4; ++k) {
    test::TapeBlock b;
    b.number = static_cast<uint16_t>(0x3000 + 32 * k);
    for (int i = 0; i < 16; ++i) b.words[i] = static_cast<uint16_t>(0x4F1Bu * (i + 5) + 0x2D3Fu * k);
    t.seg.blocks.push_back(b);
  }
  t.seg.pause_before_s = 0.2;
  std::vector<size_t> first;
  const std::vector<double> hw = test::TapeHalfWaves({t.seg}, &first);
  test::Transport tr;
  tr.skew_s = kSkew;
  std::vector<test::TapeChannel> decks(2);
  for (uint32_t c = 0; c < 2; ++c) {
    decks[c].seed = seed + c;
    decks[c].noise_rms = 1500;
    decks[c].lowpass_hz = 4000;
    decks[c].highpass_hz = 300;
    decks[c].lead_in_s = 0.1;
  }
  decks[1].invert = true;
  std::vector<std::vector<double>> edges;
  (void)test::RecordTape(hw, kRate, tr, decks, 12000, &edges);
  t.sync2 = edges[0][first[2] - 1];
  const double block_s = 290 * 1.5 * t.seg.timing.long_s;
  decks[0].dropouts = {{(t.sync2 / kRate - 0.1) + 0.1 * block_s, 0.8 * block_s, 0.01}};
  const auto worn = test::RecordTape(hw, kRate, tr, decks, 12000);

  t.rec.sample_rate = kRate;
  for (const auto& s : worn) t.rec.channels.push_back({s, {}});
  std::vector<std::vector<BlockStart>> starts;
  for (const ChannelSamples& ch : t.rec.channels) {
    t.crossings.push_back(ScanChunk(ch, kRate, 0, static_cast<int64_t>(ch.size())));
    starts.push_back(FindBlockStarts(t.crossings.back(), kClock, kRate));
  }
  t.ctx.recording = &t.rec;
  t.ctx.clock = kClock;
  t.ctx.geometry = MeasureGeometry({&t.crossings[0], &t.crossings[1]}, {&starts[0], &starts[1]});
  for (size_t c = 0; c < 2; ++c) t.ctx.crossings[c] = &t.crossings[c];
  t.events = PairStarts(starts, 2 * t.ctx.geometry.long_ratio * t.seg.timing.leader_s * kRate);
  return t;
}

TEST(TrackSkew, ATrackThatSawNoLeaderIsReadWhereTheSkewPutsIt) {
  // Track B's start of block 2 is taken away: the block reads only where
  // B's cells are read where they lie, not where A's lie.
  for (uint32_t seed : {31u, 41u, 51u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    SkewedTape t = MakeSkewedTape(seed);
    t.ctx.skew = MeasureSkew(t.events);
    EXPECT_EQ(t.ctx.skew.polarity, -1);
    EXPECT_NEAR(t.ctx.skew.offset, kSkew * kRate, 0.25 * t.seg.timing.short_s * kRate);

    const Event* at = nullptr;
    for (const Event& e : t.events)
      if (!at || std::fabs(e.time - t.sync2) < std::fabs(at->time - t.sync2)) at = &e;
    ASSERT_NE(at, nullptr);
    ASSERT_TRUE(at->at[0] && at->at[1]);
    Event e = *at;
    e.at[1].reset();
    const EventResult r = ReadEvent(t.ctx, e, nullptr);
    EXPECT_TRUE(r.accepted);
    const test::TapeBlock& b = t.seg.blocks[2];
    std::array<uint16_t, kBlockWords> want{};
    want[0] = b.number;
    std::copy(b.words.begin(), b.words.end(), want.begin() + 1);
    want[17] = test::BlockChecksum(b);
    if (r.accepted) {
      EXPECT_EQ(r.verdict.words, want);
    }
  }
}

}  // namespace
}  // namespace velmora::reader

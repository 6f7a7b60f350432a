// SPDX-License-Identifier: GPL-3.0-or-later
// Two takes of one tape laid on one time axis: the places their signals
// share are the same half-wave in both, and the other take laid on the
// axis take crosses zero where the axis take's own half-waves end.
#include "reader/take_warp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "reader/scan.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

struct Deck {
  int rate;
  double speed;
  double wow;
  bool invert;
  double lead_in;
  double gain;
};

struct Case {
  const char* what;
  int clock;
  Deck axis, other;
};

// the takes' recordings of one program, and where each half-wave ends in each
struct Takes {
  Recording rec[2];
  std::vector<double> edges[2];
  double short_samples = 0;  // the axis take's short half-wave
};

Takes Record(const Case& c) {
  test::Z80Program program;
  program.load = 0x2000;
  program.end = static_cast<uint16_t>(0x2000 + 32 * 6 - 1);
  program.name = "WARP";
  program.data = test::PatternBytes(32 * 6, 5);
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(program);
  seg.timing = test::EncoderTiming(c.clock);
  seg.pause_before_s = 0.2;
  const std::vector<double> half_waves = test::TapeHalfWaves({seg});
  Takes t;
  for (int k = 0; k < 2; ++k) {
    const Deck& d = k == 0 ? c.axis : c.other;
    test::TapeChannel ch;
    ch.seed = static_cast<uint32_t>(d.rate + k);
    ch.gain = d.gain;
    ch.noise_rms = 400;
    ch.lowpass_hz = 6000;
    ch.highpass_hz = 100;
    ch.invert = d.invert;
    ch.lead_in_s = d.lead_in;
    test::Transport tr;
    tr.speed = d.speed;
    tr.wow = d.wow;
    tr.flutter = d.wow / 2;
    std::vector<std::vector<double>> edges;
    const auto tracks = test::RecordTape(half_waves, d.rate, tr, {ch}, 12000, &edges);
    t.rec[k].sample_rate = d.rate;
    t.rec[k].channels.push_back({tracks[0], {}});
    t.edges[k] = edges[0];
  }
  t.short_samples = seg.timing.short_s * c.axis.rate / c.axis.speed;
  return t;
}

size_t Nearest(const std::vector<double>& v, double x) {
  const auto it = std::lower_bound(v.begin(), v.end(), x);
  if (it == v.begin()) return 0;
  if (it == v.end() || x - *std::prev(it) < *it - x) return static_cast<size_t>(std::prev(it) - v.begin());
  return static_cast<size_t>(it - v.begin());
}

const Case kCases[] = {
    {"same deck, other start", 2, {44100, 1.0, 0.002, false, 0.3, 1.0}, {44100, 1.0, 0.002, false, 0.8, 1.0}},
    {"other rate, speed and polarity", 4, {96000, 1.04, 0.008, false, 0.5, 0.8}, {44100, 0.95, 0.01, true, 0.2, 0.4}},
    {"a slow clock, a fast deck", 1, {48000, 0.97, 0.01, true, 0.9, 0.6}, {96000, 1.06, 0.006, false, 0.4, 1.0}},
};

class TakeWarp : public ::testing::TestWithParam<Case> {};

TEST_P(TakeWarp, TheSignalsSharePlacesOfOneHalfWave) {
  const Case& c = GetParam();
  const Takes t = Record(c);
  const std::vector<TakeAnchor> anchors =
      SignalAnchors(t.rec[0], t.rec[1], c.clock, 0, static_cast<int64_t>(t.rec[0].frames()));
  ASSERT_GE(anchors.size(), 10u) << c.what;
  for (const TakeAnchor& a : anchors)
    EXPECT_EQ(Nearest(t.edges[0], a.axis), Nearest(t.edges[1], a.other)) << c.what << " at " << a.axis;
}

TEST_P(TakeWarp, TheOtherTakeLaidOnTheAxisCrossesWhereItsHalfWavesEnd) {
  const Case& c = GetParam();
  const Takes t = Record(c);
  const auto frames = static_cast<int64_t>(t.rec[0].frames());
  std::optional<TakePair> pair =
      PairTakes(t.rec[0], t.rec[1], SignalAnchors(t.rec[0], t.rec[1], c.clock, 0, frames), 0, frames, c.clock);
  ASSERT_TRUE(pair) << c.what;
  ASSERT_EQ(pair->recording.channels.size(), 2u);
  const Crossings a = ScanChunk(pair->recording.channels[0], pair->recording.sample_rate, 0, frames);
  const Crossings b = ScanChunk(pair->recording.channels[1], pair->recording.sample_rate, 0, frames);
  ASSERT_GT(a.size(), 0u);
  ASSERT_GT(b.size(), 0u);
  // every half-wave of the tape where the axis take shows it (its filters
  // delay the crossings alike in both)
  size_t near = 0, edges = 0;
  for (size_t q = 1; q < t.edges[0].size(); ++q) {
    const double edge = t.edges[0][q];
    const double x = a.time[Nearest(a.time, edge)];
    if (std::fabs(x - edge) > 0.5 * t.short_samples) continue;
    ++edges;
    near += std::fabs(b.time[Nearest(b.time, x)] - x) < 0.25 * t.short_samples;
  }
  ASSERT_GT(edges, 1000u);
  EXPECT_GT(static_cast<double>(near) / static_cast<double>(edges), 0.95) << c.what;
}

TEST_P(TakeWarp, OnlyTheStretchAskedForIsLaidAndItsPathFollowsTheTape) {
  const Case& c = GetParam();
  const Takes t = Record(c);
  const auto frames = static_cast<int64_t>(t.rec[0].frames());
  const int64_t from = frames / 4, to = 3 * frames / 4;
  const std::optional<TakePair> pair =
      PairTakes(t.rec[0], t.rec[1], SignalAnchors(t.rec[0], t.rec[1], c.clock, 0, frames), from, to, c.clock);
  ASSERT_TRUE(pair) << c.what;
  ASSERT_EQ(pair->recording.frames(), t.rec[0].frames());
  // track A is the axis take inside the stretch and silent outside, as is B
  const ChannelSamples& a = pair->recording.channels[0];
  const ChannelSamples& b = pair->recording.channels[1];
  const ChannelSamples& own = t.rec[0].channels[0];
  size_t wrong = 0;
  for (int64_t i = 0; i < frames; ++i) {
    const auto k = static_cast<size_t>(i);
    const bool inside = i >= from && i < to;
    wrong += inside ? a.at(k) != own.at(k) : a.at(k) != 0 || b.at(k) != 0;
  }
  EXPECT_EQ(wrong, 0u) << c.what;
  // where the other take's samples came from, against where the tape put
  // them (each deck's two low-passes delay its signal behind the tape)
  const auto delay = [&](const Deck& d) { return 2 * (1 / (1 - std::exp(-2 * std::numbers::pi * 6000.0 / d.rate)) - 1); };
  const double per = static_cast<double>(c.other.rate) / c.axis.rate;
  ASSERT_GT(pair->path.size(), 100u) << c.what;
  size_t near = 0, judged = 0;
  for (const TakeAnchor& p : pair->path) {
    ASSERT_GE(p.axis, static_cast<double>(from));
    ASSERT_LT(p.axis, static_cast<double>(to));
    const double x = p.axis - delay(c.axis);
    const auto hi = std::upper_bound(t.edges[0].begin(), t.edges[0].end(), x);
    if (hi == t.edges[0].begin() || hi == t.edges[0].end()) continue;  // before the tape's first half-wave
    ++judged;
    const auto q = static_cast<size_t>(hi - t.edges[0].begin()) - 1;
    const double share = (x - t.edges[0][q]) / (t.edges[0][q + 1] - t.edges[0][q]);
    const double truth = t.edges[1][q] + share * (t.edges[1][q + 1] - t.edges[1][q]) + delay(c.other);
    near += std::fabs(p.other - truth) / per < 0.25 * t.short_samples;
  }
  ASSERT_GT(judged, 100u) << c.what;
  EXPECT_GT(static_cast<double>(near) / static_cast<double>(judged), 0.95) << c.what;
}

TEST(TakeWarp, TakesOfOtherTapesAreNotPaired) {
  Case c = kCases[1];
  const Takes one = Record(c);
  c.other.lead_in += 0.37;
  test::Z80Program program;
  Takes other = Record(c);
  // the same timing, another program: no run of half-waves in common but
  // the leaders', which are not taken
  test::TapeSegment seg;
  program.load = 0x3000;
  program.end = static_cast<uint16_t>(0x3000 + 32 * 6 - 1);
  program.name = "ANOTHER";
  program.data = test::PatternBytes(32 * 6, 77);
  seg.blocks = test::ProgramBlocks(program);
  seg.timing = test::EncoderTiming(c.clock);
  seg.pause_before_s = 0.2;
  test::Transport tr;
  tr.speed = c.other.speed;
  test::TapeChannel ch;
  ch.noise_rms = 400;
  other.rec[1].channels[0] = {test::RecordTape(test::TapeHalfWaves({seg}), c.other.rate, tr, {ch})[0], {}};
  const auto frames = static_cast<int64_t>(one.rec[0].frames());
  const std::vector<TakeAnchor> anchors = SignalAnchors(one.rec[0], other.rec[1], c.clock, 0, frames);
  // a chance match or two may lie anywhere; they do not lay a track
  EXPECT_LT(anchors.size(), 3u);
  const std::optional<TakePair> pair = PairTakes(one.rec[0], other.rec[1], anchors, 0, frames, c.clock);
  if (pair) {
    EXPECT_LT(pair->laid, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, TakeWarp, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace velmora::reader

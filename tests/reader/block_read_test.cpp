// SPDX-License-Identifier: GPL-3.0-or-later
// The block reading stage on one clean block drawn by the simulator: its
// words come out forwards from the leader's end and backwards from the
// block's end, with sure LLRs, whatever the polarity and the rate.
#include "reader/block_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "reader/scan.h"
#include "reader/signal_window.h"
#include "support/tape_sim.h"

namespace velmora::reader {
namespace {

struct Drawn {
  std::vector<int16_t> samples;
  double leader_end = 0;  // in samples
  double block_end = 0;
  double leader = 0;      // half-wave in samples
  test::TapeBlock block;
};

// One block with a leader before and after it (the machine's pause before
// that, when `pause`), at `rate`; `invert` turns the signal over; `lowpass`:
// the deck's band limit (0: none); `flutter`: the depth of its transport's;
// `noise`: its hiss, drawn from `seed`.
Drawn DrawBlock(int rate, int clock, bool machine, bool invert, double lowpass = 0, bool pause = false,
                double flutter = 0, double noise = 0, uint32_t seed = 1) {
  Drawn d;
  d.block.number = 0x1234;
  for (int i = 0; i < 16; ++i) d.block.words[i] = static_cast<uint16_t>(0x9E37u * (i + 1));
  const test::TapeTiming t = machine ? test::MachineTiming(clock) : test::EncoderTiming(clock);
  std::vector<double> hw(30, t.leader_s);
  const size_t lead = hw.size();
  test::AppendBlockHalfWaves(hw, t, d.block, test::BlockChecksum(d.block));
  double end = 0;
  for (double h : hw) end += h;
  if (pause) hw.push_back(-t.pause_s);
  hw.insert(hw.end(), 30, t.leader_s);
  test::TapeChannel ch;
  ch.invert = invert;
  ch.lowpass_hz = lowpass;
  ch.noise_rms = noise;
  ch.seed = seed;
  test::Transport tr;
  tr.flutter = flutter;
  d.samples = test::RecordTape(hw, rate, tr, {ch})[0];
  double x = 0;
  for (size_t i = 0; i < lead; ++i) x += hw[i];
  d.leader_end = x * rate;
  d.block_end = end * rate;
  d.leader = t.leader_s * rate;
  return d;
}

TEST(BlockRead, ReadsACleanBlockBothWays) {
  struct Case {
    int rate, clock;
    bool machine, invert;
  };
  for (const Case& c : {Case{44100, 2, false, false}, Case{22050, 2, true, true}, Case{96000, 1, true, false},
                        Case{44100, 4, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.clock << " MHz, machine " << c.machine);
    const Drawn d = DrawBlock(c.rate, c.clock, c.machine, c.invert);
    ChannelSamples ch;
    ch.SetNarrow(d.samples);
    const SignalWindow w = MakeWindow(ch, c.rate, BandForClock(c.clock, 1.0, c.rate), 0,
                                      static_cast<int64_t>(d.samples.size()));
    CellGeometry g;
    const test::TapeTiming t = c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock);
    g.long_ratio = t.long_s / t.leader_s;
    g.short_ratio = t.short_s / t.leader_s;
    std::array<uint16_t, kBlockWords> want{};
    want[0] = d.block.number;
    std::copy(d.block.words.begin(), d.block.words.end(), want.begin() + 1);
    want[17] = test::BlockChecksum(d.block);

    // the last leader half-wave's sign: the signal starts negative and alternates
    const int last_leader = ((30 % 2 == 0) ? 1 : -1) * (c.invert ? -1 : 1);
    TrackStart fwd{&w, d.leader_end, d.leader, last_leader, 0, kTrackA};
    const BlockReading f = ReadBlockCells(std::span<const TrackStart>(&fwd, 1), g, true);
    EXPECT_TRUE(f.present);
    EXPECT_EQ(WordsOf(f.llr), want);
    EXPECT_TRUE(ChecksumRight(WordsOf(f.llr)));
    EXPECT_NEAR(f.ends[0], d.block_end, 0.25 * d.leader);
    float weakest = 1e9f;
    for (int i = 1; i <= kBlockBits; ++i) weakest = std::min(weakest, std::fabs(f.llr[i]));
    EXPECT_GT(weakest, 5.0f);

    TrackStart bwd{&w, d.block_end, d.leader, 1, 0, kTrackA};
    const BlockReading b = ReadBlockCells(std::span<const TrackStart>(&bwd, 1), g, false);
    EXPECT_TRUE(b.present);
    EXPECT_EQ(WordsOf(b.llr), want);
  }
}

// The words a block drawn by DrawBlock carries.
std::array<uint16_t, kBlockWords> WantedWords(const Drawn& d) {
  std::array<uint16_t, kBlockWords> want{};
  want[0] = d.block.number;
  std::copy(d.block.words.begin(), d.block.words.end(), want.begin() + 1);
  want[17] = test::BlockChecksum(d.block);
  return want;
}

TEST(BlockRead, ReadsBlocksOfABandLimitedDeck) {
  // A low-pass near the short half-wave's own frequency takes more from the
  // short half-waves than from the leader's long ones, and spreads each half
  // cell into its neighbours; the machine's pause follows the last cell; a
  // fluttering transport moves the cells.
  struct Case {
    int rate, clock;
    bool machine;
    double lowpass, flutter;
    bool leaning;  // the cells lean on their neighbours enough to be decided as a sequence
  };
  for (const Case& c : {Case{44100, 4, false, 3000, 0, true}, Case{48000, 4, true, 3000, 0, true},
                        Case{96000, 4, true, 3500, 0, true}, Case{44100, 2, true, 12000, 0, false},
                        Case{44100, 4, false, 3000, 0.01, true}, Case{48000, 4, true, 2500, 0.01, true},
                        Case{22050, 2, true, 1800, 0.01, true}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.clock << " MHz, machine " << c.machine << ", low-pass "
                                    << c.lowpass);
    const Drawn d = DrawBlock(c.rate, c.clock, c.machine, false, c.lowpass, c.machine, c.flutter);
    ChannelSamples ch;
    ch.SetNarrow(d.samples);
    const SignalWindow w = MakeBlockWindow(ch, 0, static_cast<int64_t>(d.samples.size()),
                                           static_cast<int>(std::lround(2 * d.leader)));
    CellGeometry g;
    const test::TapeTiming t = c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock);
    g.long_ratio = t.long_s / t.leader_s;
    g.short_ratio = t.short_s / t.leader_s;
    // the filter delays the signal: the leader's end is where the crossings
    // stage sees it, the crossing next to where the tape has it
    const Crossings cr = ScanChunk(ch, c.rate, 0, static_cast<int64_t>(d.samples.size()));
    double start = 0;
    for (double x : cr.time)
      if (x > d.leader_end - 0.25 * d.leader && (start == 0 || x < start)) start = x;
    TrackStart fwd{&w, start, d.leader, 1, 0, kTrackA};
    const BlockReading f = ReadBlockCells(std::span<const TrackStart>(&fwd, 1), g, true);
    EXPECT_TRUE(f.present);
    EXPECT_EQ(WordsOf(f.llr), WantedWords(d));
    EXPECT_EQ(f.sequence, c.leaning);
    if (f.sequence) EXPECT_EQ(WordsOf(SequenceLlrs(f)), WantedWords(d));
  }
}

// The g of every cell (the polarity of its last half) of a block's words,
// as a reading gives them: the sync's +, then each 1 bit turns it over.
std::array<int, kBlockBits + 1> TrueG(const std::array<uint16_t, kBlockWords>& w) {
  std::array<int, kBlockBits + 1> g{};
  g[0] = 1;
  for (int k = 0; k < kBlockBits; ++k) g[k + 1] = ((w[k / 16] >> (k % 16)) & 1) ? -g[k] : g[k];
  return g;
}

// A 4 MHz block drawn band-limited at `lowpass` under `hiss`, read forward
// as one track from where a clean recording of it has its start.
BlockReading ReadDrawnForward(double lowpass, double hiss, uint32_t seed, Drawn& d) {
  d = DrawBlock(44100, 4, false, false, lowpass, false, 0, hiss, seed);
  ChannelSamples ch;
  ch.SetNarrow(d.samples);
  const SignalWindow w = MakeBlockWindow(ch, 0, static_cast<int64_t>(d.samples.size()),
                                         static_cast<int>(std::lround(2 * d.leader)));
  const test::TapeTiming t = test::EncoderTiming(4);
  CellGeometry g;
  g.long_ratio = t.long_s / t.leader_s;
  g.short_ratio = t.short_s / t.leader_s;
  const Drawn clean = DrawBlock(44100, 4, false, false, lowpass);
  ChannelSamples cc;
  cc.SetNarrow(clean.samples);
  const Crossings cr = ScanChunk(cc, 44100, 0, static_cast<int64_t>(clean.samples.size()));
  double start = 0;
  for (double x : cr.time)
    if (x > d.leader_end - 0.25 * d.leader && (start == 0 || x < start)) start = x;
  TrackStart fwd{&w, start, d.leader, 1, 0, kTrackA};
  return ReadBlockCells(std::span<const TrackStart>(&fwd, 1), g, true);
}

TEST(BlockRead, CellsDecidedAsASequenceErrLessWhereTheyLean) {
  // hiss on a heavily band-limited 4 MHz block: the cells read alone go
  // wrong where their neighbours pull them; read as a sequence, fewer do
  int alone = 0, sequence = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    Drawn d;
    const BlockReading f = ReadDrawnForward(2700, 2600, seed, d);
    ASSERT_TRUE(f.sequence) << "seed " << seed;
    const std::array<int, kBlockBits + 1> truth = TrueG(WantedWords(d));
    const std::array<float, kBlockBits + 1> q = SequenceLlrs(f);
    for (int i = 1; i <= kBlockBits; ++i) {
      alone += (f.llr[i] >= 0 ? 1 : -1) != truth[i];
      sequence += (q[i] >= 0 ? 1 : -1) != truth[i];
    }
  }
  EXPECT_GT(alone, 0);  // the hiss is strong enough to matter
  EXPECT_LT(sequence, alone) << alone;
}

TEST(BlockRead, ASequenceWeighsItsCellsByWhatTheLeanLeaves) {
  // Where the band limits make each cell lean on its neighbours, the lean
  // is part of what the sequence expects of a cell, not of its spread: that
  // spread is about the hiss's (the lean is not all the band limits do),
  // far less than what the cells read alone show.
  constexpr double kHiss = 1500;
  const test::TapeTiming t = test::EncoderTiming(4);
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Drawn d;
    const BlockReading f = ReadDrawnForward(3000, kHiss, seed, d);
    ASSERT_TRUE(f.sequence);
    // the hiss over the two half cells an observation takes
    const double hiss = std::pow(kHiss / 32768.0, 2) * 2 * t.short_s * 44100;
    std::vector<double> var;
    for (const CellObservation& o : f.observations) var.push_back(o.var);
    std::nth_element(var.begin(), var.begin() + var.size() / 2, var.end());
    const double seq = var[var.size() / 2];
    const double alone = std::pow(f.sigmas[0], 2) * 2 * t.short_s * 44100;
    EXPECT_LT(seq, 0.5 * alone) << seq / hiss << " " << alone / hiss;
    EXPECT_GT(seq, 0.6 * hiss);
  }
}

// Odds of 22000 to 1: a cell this sure is wrong once in a great many blocks.
constexpr float kSureCell = 10.0f;

TEST(BlockRead, ADropoutTheHissBuriesLeavesItsCellsUnsure) {
  // A slow block on a worn deck: its leader's half-waves are long, and over
  // them the window's high-pass takes off much of the hiss; the cells'
  // half-cell integrals see all of it. Weighed by the leader's noise, the
  // cells of a dropout 30 dB down came out sure, and some of them wrong.
  constexpr int kRate = 44100;
  const test::TapeTiming t = test::EncoderTiming(1);
  int sure_wrong = 0, buried = 0;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    test::TapeBlock block;
    block.number = 0x1C20;
    std::mt19937 r(seed);
    for (uint16_t& w : block.words) w = static_cast<uint16_t>(r());
    std::vector<double> hw(30, t.leader_s);
    double leader_end = 0;
    for (double h : hw) leader_end += h;
    test::AppendBlockHalfWaves(hw, t, block, test::BlockChecksum(block));
    hw.insert(hw.end(), 30, t.leader_s);
    // cells 100 to 109 (a cell is a long half-wave), after the two sync cells
    const double cell = t.long_s, from = leader_end + 102 * cell;
    test::TapeChannel ch;
    ch.lowpass_hz = 3000;
    ch.highpass_hz = 250;
    ch.noise_rms = 2700;
    ch.seed = seed;
    ch.dropouts.push_back({from, 10 * cell, 0.03});
    const std::vector<int16_t> samples = test::RecordTape(hw, kRate, {}, {ch})[0];
    ChannelSamples c;
    c.SetNarrow(samples);
    const double leader = t.leader_s * kRate;
    const SignalWindow w = MakeBlockWindow(c, 0, static_cast<int64_t>(samples.size()), static_cast<int>(std::lround(2 * leader)));
    CellGeometry g;
    g.long_ratio = t.long_s / t.leader_s;
    g.short_ratio = t.short_s / t.leader_s;
    TrackStart fwd{&w, leader_end * kRate, leader, 1, 0, kTrackA};
    const BlockReading f = ReadBlockCells(std::span<const TrackStart>(&fwd, 1), g, true);
    std::array<uint16_t, kBlockWords> words{};
    words[0] = block.number;
    std::copy(block.words.begin(), block.words.end(), words.begin() + 1);
    words[17] = test::BlockChecksum(block);
    const std::array<int, kBlockBits + 1> truth = TrueG(words);
    // the dropout's inner cells: g[k + 1] is the last half of cell k
    for (int i = 103; i <= 108; ++i) {
      ++buried;
      if (std::fabs(f.llr_dropout[i]) > kSureCell && (f.llr_dropout[i] >= 0 ? 1 : -1) != truth[i]) ++sure_wrong;
    }
  }
  EXPECT_EQ(sure_wrong, 0) << "of " << buried;
}

TEST(BlockRead, ATrackInADropoutKeepsTheTimeTheOtherTrackKeeps) {
  // One tape runs past both heads: where one track loses its signal for
  // half a block under a fluttering transport, the other's timing carries
  // it, and it comes out of the dropout where its cells are (coasting alone
  // at the speed it had, it came out of step).
  constexpr int kRate = 44100;
  const test::TapeTiming t = test::MachineTiming(2);
  const double S = t.short_s * kRate;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::TapeBlock block;
    block.number = 0x2A40;
    std::mt19937 r(seed);
    for (uint16_t& w : block.words) w = static_cast<uint16_t>(r());
    std::vector<double> hw(30, t.leader_s);
    const size_t lead = hw.size();
    double leader_end = 0;
    for (double h : hw) leader_end += h;
    test::AppendBlockHalfWaves(hw, t, block, test::BlockChecksum(block));
    const size_t last = hw.size() - 1;
    hw.insert(hw.end(), 30, t.leader_s);
    test::Transport tr;
    tr.flutter = 0.02;
    tr.skew_s = 200e-6;
    std::vector<test::TapeChannel> decks(2);
    for (uint32_t c = 0; c < 2; ++c) {
      decks[c].lowpass_hz = 4000;
      decks[c].noise_rms = 1500;
      decks[c].seed = 10 * seed + c;
    }
    // cells 40 to 190 of track A (a cell is a long half-wave's length or less)
    const double cell = t.long_s;
    decks[0].dropouts.push_back({leader_end + 42 * cell, 150 * cell, 0.01});
    std::vector<std::vector<double>> edges;
    const auto x = test::RecordTape(hw, kRate, tr, decks, 12000, &edges);
    std::array<ChannelSamples, 2> ch;
    std::array<SignalWindow, 2> w;
    std::array<TrackStart, 2> st;
    // the deck's two low-pass poles delay the signal by about this much
    const double delay = 2 * kRate / (2 * 3.141592653589793 * decks[0].lowpass_hz);
    const double leader = t.leader_s * kRate;
    for (size_t c = 0; c < 2; ++c) {
      ch[c].SetNarrow(x[c]);
      w[c] = MakeBlockWindow(ch[c], 0, static_cast<int64_t>(x[c].size()), static_cast<int>(std::lround(2 * leader)));
      st[c] = {&w[c], edges[c][lead - 1] + delay, leader, 1, 0, c == 0 ? kTrackA : kTrackB};
    }
    CellGeometry g;
    g.long_ratio = t.long_s / t.leader_s;
    g.short_ratio = t.short_s / t.leader_s;
    const BlockReading f = ReadBlockCells(std::span<const TrackStart>(st.data(), 2), g, true);
    ASSERT_EQ(f.ends.size(), 2u);
    const double off = (f.ends[0] - (edges[0][last] + delay)) / S;
    EXPECT_LT(std::fabs(off), 0.5);
    std::array<uint16_t, kBlockWords> want{};
    want[0] = block.number;
    std::copy(block.words.begin(), block.words.end(), want.begin() + 1);
    want[17] = test::BlockChecksum(block);
    EXPECT_EQ(WordsOf(f.llr), want);
  }
}

}  // namespace
}  // namespace velmora::reader

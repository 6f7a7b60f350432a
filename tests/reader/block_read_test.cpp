// The block reading stage on one clean block drawn by the simulator: its
// words come out forwards from the leader's end and backwards from the
// block's end, with sure LLRs, whatever the polarity and the rate.
#include "reader/block_read.h"

#include <gtest/gtest.h>

#include <cmath>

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

// One block with a leader before and after it, at `rate`; `invert` turns the signal over.
Drawn DrawBlock(int rate, int clock, bool machine, bool invert) {
  Drawn d;
  d.block.number = 0x1234;
  for (int i = 0; i < 16; ++i) d.block.words[i] = static_cast<uint16_t>(0x9E37u * (i + 1));
  const test::TapeTiming t = machine ? test::MachineTiming(clock) : test::EncoderTiming(clock);
  std::vector<double> hw(30, t.leader_s);
  const size_t lead = hw.size();
  test::AppendBlockHalfWaves(hw, t, d.block, test::BlockChecksum(d.block));
  double end = 0;
  for (double h : hw) end += h;
  hw.insert(hw.end(), 30, t.leader_s);
  test::TapeChannel ch;
  ch.invert = invert;
  d.samples = test::RecordTape(hw, rate, {}, {ch})[0];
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

}  // namespace
}  // namespace velmora::reader

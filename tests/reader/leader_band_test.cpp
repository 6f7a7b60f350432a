// SPDX-License-Identifier: GPL-3.0-or-later
// Leaders under a deck's AC coupling and hiss: each leader half-wave sags
// towards the zero line before it ends, where the hiss splinters it into
// many crossings in the search band, while in the leader band (around the
// clock's leader tone) the leader stays a run of equal half-waves.
#include <gtest/gtest.h>

#include <cmath>

#include "reader/leaders.h"
#include "reader/scan.h"
#include "reader/signal_window.h"
#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

constexpr int kRate = 44100;

struct Tape {
  test::Z80Program program;
  std::vector<double> ends;  // per block, where its leader ends on the track, in samples
  Recording rec;
};

// A program of ten blocks at 1 MHz in the machine's timing (14 leader
// half-waves before a block) on one track: 300 Hz AC coupling, the band
// cut at 2.2 kHz, hiss at about 7 dB below the signal.
Tape Record(uint32_t seed) {
  Tape t;
  t.program.load = 0x2000;
  t.program.end = static_cast<uint16_t>(0x2000 + 32 * 10 - 1);
  t.program.name = "SAGGING";
  t.program.data = test::PatternBytes(32 * 10, seed);
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(t.program);
  seg.timing = test::MachineTiming(1);
  seg.timing.first_leader = 400;
  std::vector<size_t> first;
  const std::vector<double> hw = test::TapeHalfWaves({seg}, &first);
  test::TapeChannel deck;
  deck.seed = seed;
  deck.noise_rms = 5500;
  deck.highpass_hz = 300;
  deck.lowpass_hz = 2200;
  deck.lead_in_s = 0.3;
  std::vector<std::vector<double>> edges;
  const auto tracks = test::RecordTape(hw, kRate, {}, {deck}, 12000, &edges);
  for (size_t f : first) t.ends.push_back(edges[0][f - 1]);
  t.rec.sample_rate = kRate;
  t.rec.channels.push_back({tracks[0], {}});
  return t;
}

TEST(LeaderBand, HearsEveryLeaderTheSearchBandSplinters) {
  const double P = NominalLeaderSeconds(1) * kRate;
  int blocks = 0, seen = 0;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    const Tape t = Record(seed);
    const ChannelSamples& ch = t.rec.channels[0];
    const auto n = static_cast<int64_t>(ch.size());
    const Crossings wide = ScanChunk(ch, kRate, 0, n);
    const auto range = LeaderRange(kRate);
    const std::vector<BlockStart> starts =
        FindBlockStartsInRuns(wide, FindRuns(wide, range.first, range.second), 1, kRate);
    const Crossings band = ScanChunkInBand(ch, kRate, LeaderBand(1, kRate), 0, n);
    const std::vector<LeaderRun> runs = FindRuns(band, P * (1 - kLeaderSpeedRange), P * (1 + kLeaderSpeedRange));
    for (const double end : t.ends) {
      ++blocks;
      bool s = false, heard = false;
      for (const BlockStart& b : starts) s = s || std::fabs(b.x - end) < P;
      // the band's ringing blurs where a leader stops, by a few half-waves
      for (const LeaderRun& r : runs) heard = heard || (std::fabs(r.end - end) < 4 * P && r.count >= 10);
      seen += s;
      EXPECT_TRUE(heard) << "the leader ending at " << end;
    }
  }
  // the search band alone loses some of them: the case this band is for
  EXPECT_LT(seen, blocks);
}

TEST(LeaderBand, TheReaderReadsTheBlocksWhoseLeadersOnlyTheBandHears) {
  for (uint32_t seed = 1; seed <= 9; ++seed) {
    SCOPED_TRACE(seed);
    const Tape t = Record(seed);
    ReaderOptions o;
    o.threads = 1;
    const TapeReport rep = ReadTape(t.rec, o);
    ASSERT_EQ(rep.programs.size(), 1u);
    EXPECT_TRUE(rep.programs[0].complete);
    EXPECT_EQ(rep.programs[0].data, t.program.data);
    EXPECT_TRUE(rep.strays.empty());
  }
}

}  // namespace
}  // namespace velmora::reader

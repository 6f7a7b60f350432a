// SPDX-License-Identifier: GPL-3.0-or-later
// A tape so worn that the search band hears no leader at all: the program's
// leader is found by its tone, and the blocks after it, whose leaders are
// too short for the tone, in the leader band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "reader/leaders.h"
#include "reader/programs.h"
#include "reader/scan.h"
#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

TEST(ToneTape, TheBlocksAfterALeaderHeardAsAToneAreFoundInTheLeaderBand) {
  constexpr int kRate = 22050;
  test::Z80Program p;
  p.load = 0x1900;
  p.end = 0x1900 + 12 * 32 - 1;
  p.name = "WORN";
  p.data = test::PatternBytes(12 * 32, 3);
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(p);
  seg.timing = test::MachineTiming(1);
  seg.timing.first_leader = 600;
  seg.pause_before_s = 0.3;
  const std::vector<double> hw = test::TapeHalfWaves({seg});
  test::Transport tr;
  tr.speed = 1.05;
  tr.wow = 0.01;
  tr.flutter = 0.005;
  tr.skew_s = 100e-6;
  std::vector<test::TapeChannel> decks(2);
  for (size_t k = 0; k < decks.size(); ++k) {
    decks[k].seed = static_cast<uint32_t>(7 + k);
    decks[k].lowpass_hz = 2000;
    decks[k].highpass_hz = 300;
    decks[k].noise_rms = 12000 / std::pow(10, 4.0 / 20);  // 4 dB under the signal
    decks[k].lead_in_s = 0.5;
  }
  const auto tracks = test::RecordTape(hw, kRate, tr, decks, 12000);
  Recording rec;
  rec.sample_rate = kRate;
  for (const auto& t : tracks) rec.channels.push_back({t, {}});
  // the premise: no clock in the search band's crossings
  std::vector<std::vector<LeaderRun>> runs;
  std::vector<const std::vector<LeaderRun>*> rp;
  const auto range = LeaderRange(kRate);
  for (const ChannelSamples& ch : rec.channels)
    runs.push_back(FindRuns(ScanChunk(ch, kRate, 0, static_cast<int64_t>(ch.size())), range.first, range.second));
  for (const auto& r : runs) rp.push_back(&r);
  ASSERT_TRUE(FindClocksInRuns(rp, kRate).empty());

  const TapeReport rep = ReadTape(rec);
  ASSERT_EQ(rep.programs.size(), 1u);
  const Program& got = rep.programs[0];
  // the blocks read, each against the bytes sent at its address
  int right = 0, wrong = 0;
  for (const BlockReport& b : got.blocks) {
    if (b.how == BlockHow::Missing || b.number == kHeaderNumber) continue;
    const size_t at = static_cast<size_t>(b.number - p.load);
    ASSERT_LE(at + 32, p.data.size());
    ASSERT_LE(at + 32, got.data.size());
    (std::equal(p.data.begin() + at, p.data.begin() + at + 32, got.data.begin() + at) ? right : wrong)++;
  }
  EXPECT_EQ(wrong, 0);
  // every data block, the header's too: the program whole
  EXPECT_EQ(right, static_cast<int>(seg.blocks.size()) - 1);
  EXPECT_TRUE(got.has_header);
  EXPECT_TRUE(got.complete);
}

}  // namespace
}  // namespace velmora::reader

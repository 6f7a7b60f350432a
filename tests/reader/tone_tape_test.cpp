// SPDX-License-Identifier: GPL-3.0-or-later
// A tape so worn that the search band hears no leader at all: the program's
// leader is found by its tone, and the blocks after it, whose leaders are
// too short for the tone, in the leader band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "reader/leaders.h"
#include "reader/programs.h"
#include "reader/scan.h"
#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

constexpr int kRate = 22050;

struct WornTape {
  test::Z80Program program;
  size_t blocks = 0;
  Recording rec;
};

// A 1 MHz program under hiss 4 dB above it, in a band so narrow that the
// search band's crossings hear no leader; `whistle`: the amplitude of a tone
// at the 2 MHz leader's pitch over the first 0.4 s of the lead-in.
// A program of `blocks` blocks saved by the machine at `clock` MHz, with a
// short first leader.
test::TapeSegment MachineSave(test::Z80Program& p, uint16_t load, size_t blocks, const char* name, uint32_t seed,
                              int clock) {
  p.load = load;
  p.end = static_cast<uint16_t>(load + blocks * 32 - 1);
  p.name = name;
  p.data = test::PatternBytes(blocks * 32, seed);
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(p);
  seg.timing = test::MachineTiming(clock);
  seg.timing.first_leader = 600;
  seg.pause_before_s = 0.3;
  return seg;
}

WornTape MakeWornTape(double whistle = 0) {
  WornTape t;
  const test::TapeSegment seg = MachineSave(t.program, 0x1900, 12, "WORN", 3, 1);
  t.blocks = seg.blocks.size();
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
  auto tracks = test::RecordTape(hw, kRate, tr, decks, 12000);
  const double hz = 1 / (2 * 1.54e-3 / 2);
  for (auto& track : tracks)
    for (size_t i = 0; i < static_cast<size_t>(0.4 * kRate); ++i)
      track[i] = static_cast<int16_t>(std::clamp(
          track[i] + whistle * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate), -32768.0,
          32767.0));
  t.rec.sample_rate = kRate;
  for (const auto& track : tracks) t.rec.channels.push_back({track, {}});
  return t;
}

std::vector<int> ClocksInCrossings(const Recording& rec) {
  std::vector<std::vector<LeaderRun>> runs;
  std::vector<const std::vector<LeaderRun>*> rp;
  const auto range = LeaderRange(rec.sample_rate);
  for (const ChannelSamples& ch : rec.channels)
    runs.push_back(
        FindRuns(ScanChunk(ch, rec.sample_rate, 0, static_cast<int64_t>(ch.size())), range.first, range.second));
  for (const auto& r : runs) rp.push_back(&r);
  return FindClocksInRuns(rp, rec.sample_rate);
}

// The program read whole and right, block by block against the bytes sent.
void ExpectReadWhole(const WornTape& t) {
  const TapeReport rep = ReadTape(t.rec);
  ASSERT_EQ(rep.programs.size(), 1u);
  const Program& got = rep.programs[0];
  int right = 0, wrong = 0;
  for (const BlockReport& b : got.blocks) {
    if (b.how == BlockHow::Missing || b.number == kHeaderNumber) continue;
    const size_t at = static_cast<size_t>(b.number - t.program.load);
    ASSERT_LE(at + 32, t.program.data.size());
    ASSERT_LE(at + 32, got.data.size());
    (std::equal(t.program.data.begin() + at, t.program.data.begin() + at + 32, got.data.begin() + at) ? right
                                                                                                      : wrong)++;
  }
  EXPECT_EQ(wrong, 0);
  // every data block, the header's too: the program whole
  EXPECT_EQ(right, static_cast<int>(t.blocks) - 1);
  EXPECT_TRUE(got.has_header);
  EXPECT_TRUE(got.complete);
}

TEST(ToneTape, TheBlocksAfterALeaderHeardAsAToneAreFoundInTheLeaderBand) {
  const WornTape t = MakeWornTape();
  ASSERT_TRUE(ClocksInCrossings(t.rec).empty());
  ExpectReadWhole(t);
}

// A whistle in the lead-in at the pitch of the 2 MHz leader holds a clock
// for the crossings, whose pass reads nothing: the tape's own leaders must
// still be listened for as a tone.
TEST(ToneTape, AClockThatReadsNothingInTheCrossingsLeavesTheToneToBeHeard) {
  const WornTape t = MakeWornTape(16000);
  ASSERT_EQ(ClocksInCrossings(t.rec), std::vector<int>{2});
  ExpectReadWhole(t);
}

// A loud program at 2 MHz, then the worn one at 1 MHz 30 dB lower (another
// deck, another level): the crossings read the first and hear no other
// clock, and the second is heard only as a tone in the stretch after it,
// where they read nothing.
TEST(ToneTape, AQuietProgramAfterALoudOneIsHeardInTheStretchTheCrossingsReadNothingIn) {
  test::Z80Program loud;
  const test::TapeSegment seg = MachineSave(loud, 0x2000, 6, "LOUD", 11, 2);
  test::Transport tr;
  tr.speed = 1.05;
  tr.skew_s = 100e-6;
  std::vector<test::TapeChannel> decks(2);
  for (size_t k = 0; k < decks.size(); ++k) {
    decks[k].seed = static_cast<uint32_t>(21 + k);
    decks[k].lowpass_hz = 6000;
    decks[k].highpass_hz = 100;
    decks[k].noise_rms = 100;
    decks[k].lead_in_s = 0.5;
  }
  const auto first = test::RecordTape(test::TapeHalfWaves({seg}), kRate, tr, decks, 12000);
  const WornTape worn = MakeWornTape();
  const double down = std::pow(10, -30.0 / 20);
  Recording rec;
  rec.sample_rate = kRate;
  for (size_t c = 0; c < 2; ++c) {
    std::vector<int16_t> track = first[c];
    for (size_t i = 0; i < worn.rec.channels[c].size(); ++i)
      track.push_back(static_cast<int16_t>(std::lround(worn.rec.channels[c].at(i) * 32768 * down)));
    rec.channels.push_back({track, {}});
  }
  const TapeReport rep = ReadTape(rec);
  ASSERT_EQ(rep.programs.size(), 2u);
  const std::vector<uint8_t>* want[2] = {&loud.data, &worn.program.data};
  for (size_t k = 0; k < 2; ++k) {
    const Program& p = rep.programs[k];
    EXPECT_TRUE(p.complete) << k;
    ASSERT_GE(p.data.size(), want[k]->size()) << k;
    EXPECT_TRUE(std::equal(want[k]->begin(), want[k]->end(), p.data.begin())) << k;
  }
  EXPECT_EQ(rep.programs[1].name.substr(0, 4), "WORN");
}

}  // namespace
}  // namespace velmora::reader

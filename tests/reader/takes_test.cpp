// SPDX-License-Identifier: GPL-3.0-or-later
// Several recordings of one tape read together: blocks from whichever take
// read them, blocks no take read alone weighed from all takes' readings, and
// never a program made of blocks that are not one program's.
#include "reader/takes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "reader/block_read.h"
#include "reader/verify.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

// The cell polarities of a block as LLRs of `level`, with the cells in
// `wrong` decided the wrong way at a quarter of the level.
SoftReading Reading(const std::array<uint16_t, kBlockWords>& words, float level, std::vector<int> wrong) {
  SoftReading r;
  float g = 1;
  r.llr[0] = level;
  for (int k = 0; k < kBlockBits; ++k) {
    if ((words[k / 16] >> (k % 16)) & 1) g = -g;
    r.llr[k + 1] = g * level;
  }
  for (int k : wrong) r.llr[k] = -r.llr[k] / 4;
  return r;
}

std::array<uint16_t, kBlockWords> BlockWords(uint16_t number, uint16_t seed) {
  std::array<uint16_t, kBlockWords> w{};
  w[0] = number;
  uint32_t sum = number;
  for (int i = 1; i <= 16; ++i) {
    w[i] = static_cast<uint16_t>(seed * 7919u + i * 104729u);
    sum += w[i];
  }
  w[17] = static_cast<uint16_t>(sum);
  return w;
}

BlockReport Read(uint16_t number, uint16_t seed) {
  const auto w = BlockWords(number, seed);
  BlockReport b;
  b.number = number;
  b.how = BlockHow::AsRead;
  b.probability = 0.999999;
  std::copy(w.begin() + 1, w.begin() + 17, b.words.begin());
  return b;
}

BlockReport Lost(uint16_t number, std::vector<SoftReading> soft = {}) {
  BlockReport b;
  b.number = number;
  b.how = BlockHow::Missing;
  b.soft = std::move(soft);
  return b;
}

Program WithHeader(std::vector<BlockReport> blocks, const std::string& name = "GAME            ") {
  Program p;
  p.has_header = true;
  p.load_address = 0x0100;
  p.end_address = static_cast<uint16_t>(0x0100 + 32 * blocks.size() - 1);
  p.name = name;
  p.file_type = 'C';
  p.blocks = std::move(blocks);
  p.complete = std::all_of(p.blocks.begin(), p.blocks.end(), [](const BlockReport& b) { return b.how != BlockHow::Missing; });
  return p;
}

TapeReport Take(std::vector<Program> programs) {
  TapeReport t;
  t.programs = std::move(programs);
  return t;
}

std::vector<uint8_t> DataOf(std::vector<uint16_t> seeds) {
  std::vector<uint8_t> out;
  for (size_t s = 0; s < seeds.size(); ++s) {
    const auto w = BlockWords(static_cast<uint16_t>(0x0100 + 32 * s), seeds[s]);
    for (int i = 1; i <= 16; ++i) {
      out.push_back(static_cast<uint8_t>(w[i] & 0xFF));
      out.push_back(static_cast<uint8_t>(w[i] >> 8));
    }
  }
  return out;
}

// Readings of one block weighed against each other: which words stand, and
// how sure they are, where some readings hold the same take's signal.
struct VoteCase {
  const char* what;
  std::vector<AcceptedVote> votes;  // held: a bit per take
  std::optional<size_t> words;      // none: no words stand
  double lowest, highest;           // the probability they stand at
};

const VoteCase kVoteCases[] = {
    {"two takes agree", {{0b01, 0, 0.9999}, {0b10, 0, 0.9999}}, 0, 1.0, 1.0},
    {"the surer of two takes", {{0b01, 0, 0.999999}, {0b10, 1, 0.9}}, 0, 0.99999, 0.999992},
    {"three takes, two agree", {{0b001, 1, 0.999}, {0b010, 1, 0.999}, {0b100, 0, 0.999}}, 1, 0.9989, 0.9991},
    // counted as a third take, the pair would carry its words past 0.9999
    {"a pair agreeing with one of its takes adds nothing",
     {{0b01, 0, 0.99999}, {0b10, 1, 0.9999}, {0b11, 0, 0.99999}}, 0, 0.909, 0.9092},
    {"a pair against a take it holds", {{0b01, 0, 0.99999}, {0b11, 1, 0.99999}}, std::nullopt, 0, 0},
    {"a pair beside a take it does not hold", {{0b011, 0, 0.99999}, {0b100, 1, 0.9}}, 0, 0.9999, 0.999911},
    {"one take read twice counts once", {{0b01, 0, 0.999}, {0b01, 0, 0.999}, {0b10, 1, 0.99}}, 0, 0.9098, 0.9100},
    {"one take read twice two ways", {{0b01, 0, 0.9999}, {0b01, 1, 0.9999}, {0b10, 2, 0.5}}, std::nullopt, 0, 0},
    {"nothing read", {}, std::nullopt, 0, 0},
};

TEST(WeighVotes, ReadingsThatShareATakeAreNotIndependent) {
  for (const VoteCase& c : kVoteCases) {
    const std::optional<StandingWords> got = WeighVotes(c.votes);
    ASSERT_EQ(got.has_value(), c.words.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->words, *c.words) << c.what;
    EXPECT_GE(got->probability, c.lowest) << c.what;
    EXPECT_LE(got->probability, c.highest) << c.what;
  }
}

TEST(MergeTakes, EachBlockComesFromATakeThatHasIt) {
  const TapeReport a = Take({WithHeader({Read(0x100, 1), Lost(0x120), Read(0x140, 3)})});
  const TapeReport b = Take({WithHeader({Lost(0x100), Read(0x120, 2), Lost(0x140)})});
  const TapeReport m = MergeTakes({a, b});
  ASSERT_EQ(m.programs.size(), 1u);
  const Program& p = m.programs[0];
  EXPECT_TRUE(p.complete);
  EXPECT_EQ(p.data, DataOf({1, 2, 3}));
  ASSERT_EQ(p.blocks.size(), 3u);
  EXPECT_EQ(p.blocks[0].takes, 1u);
  EXPECT_EQ(p.blocks[1].takes, 2u);
  EXPECT_EQ(p.blocks[2].takes, 1u);
}

TEST(MergeTakes, ABlockNoTakeReadAloneIsWeighedFromBoth) {
  const auto w = BlockWords(0x120, 2);
  // each take has the block wrong in other cells, each too unsure to be mended alone
  const SoftReading ra = Reading(w, 12.0f, {17, 40, 41, 90, 150, 151, 200, 260});
  const SoftReading rb = Reading(w, 12.0f, {5, 60, 61, 120, 180, 181, 230, 280});
  const TapeReport a = Take({WithHeader({Read(0x100, 1), Lost(0x120, {ra}), Read(0x140, 3)})});
  const TapeReport b = Take({WithHeader({Read(0x100, 1), Lost(0x120, {rb}), Lost(0x140)})});
  // neither reading is right as it stands
  EXPECT_NE(WordsOf(ra.llr), w);
  EXPECT_NE(WordsOf(rb.llr), w);
  for (const SoftReading* r : {&ra, &rb}) {
    const Verdict alone = Weigh(r->llr, 1.0, 0x120);
    EXPECT_FALSE(alone.found && alone.probability >= kAcceptProbability);
  }
  const TapeReport m = MergeTakes({a, b});
  ASSERT_EQ(m.programs.size(), 1u);
  const Program& p = m.programs[0];
  EXPECT_TRUE(p.complete);
  EXPECT_EQ(p.data, DataOf({1, 2, 3}));
  EXPECT_EQ(p.blocks[1].how, BlockHow::Combined);
  EXPECT_EQ(p.blocks[1].takes, 3u);
  EXPECT_GE(p.blocks[1].probability, kAcceptProbability);
}

// A take too worn to make any program of the tape still heard its blocks:
// its stray blocks, placed by the numbers their readings say, lend their
// readings to the take that has the program; a run that another program's
// numbers fit as well lends nothing.
TEST(MergeTakes, ATakeThatFoundNoProgramLendsTheBlocksItHeard) {
  const auto w = BlockWords(0x120, 2);
  const SoftReading ra = Reading(w, 12.0f, {17, 40, 41, 90, 150, 151, 200, 260});
  const SoftReading rb = Reading(w, 12.0f, {5, 60, 61, 120, 180, 181, 230, 280});
  const TapeReport a = Take({WithHeader({Read(0x100, 1), Lost(0x120, {ra}), Read(0x140, 3)})});
  StrayReport heard;
  heard.kind = StrayReport::Kind::Blocks;
  heard.blocks = 3;
  const std::array<uint16_t, 3> seeds{1, 2, 3};
  for (int k = 0; k < 3; ++k) {
    const uint16_t number = static_cast<uint16_t>(0x100 + 32 * k);
    // the block both takes lost is the worn one; its number bits are right
    heard.unread.push_back(Lost(number, {k == 1 ? rb : Reading(BlockWords(number, seeds[k]), 3.0f, {70})}));
    heard.unread.back().sample = 50000 + 9000 * k;
  }
  struct Case {
    const char* what;
    bool second_program;  // another program of the same range on the tape
    bool whole;
  };
  for (const Case& c : {Case{"one program", false, true}, Case{"two programs of one range", true, false}}) {
    SCOPED_TRACE(c.what);
    TapeReport first = a;
    if (c.second_program) first.programs.push_back(WithHeader({Read(0x100, 7), Read(0x120, 8)}, "OTHER           "));
    TapeReport b;
    b.strays = {heard};
    // no take alone has it whole
    EXPECT_FALSE(first.programs[0].complete);
    const TapeReport m = MergeTakes({first, b});
    ASSERT_EQ(m.programs.size(), c.second_program ? 2u : 1u);
    const Program& p = m.programs[0];
    EXPECT_EQ(p.complete, c.whole);
    if (c.whole) {
      EXPECT_EQ(p.data, DataOf({1, 2, 3}));
      EXPECT_EQ(p.blocks[1].how, BlockHow::Combined);
      EXPECT_EQ(p.blocks[1].takes, 3u);
    }
  }
}

// One take's timing slipped in a dropout: after it, every cell of its
// reading lies a cell on from the block's (a cell lost) or is turned (half
// a cell lost). Summed as read, its sure cells there outweigh the other
// take's; laid beside the other take's cells stretch by stretch, they mend
// what that take alone cannot.
TEST(MergeTakes, ATakeWhoseTimingSlippedIsSummedCellByCell) {
  const auto w = BlockWords(0x120, 2);
  const SoftReading ra = Reading(w, 4.0f, {17, 40, 41, 90, 150, 151, 200, 260});
  const SoftReading right = Reading(w, 12.0f, {});
  struct Case {
    const char* what;
    int lost;  // cells the slip took
    bool turned;
  };
  for (const Case& c : {Case{"a cell lost", 1, false}, Case{"two cells lost", 2, false},
                        Case{"half a cell lost", 0, true}}) {
    SCOPED_TRACE(c.what);
    constexpr int kDropout = 140, kSlip = 152;
    SoftReading rb = right;
    for (int k = kDropout; k <= kBlockBits; ++k) {
      const int from = k < kSlip ? k : k + c.lost;
      float v = from <= kBlockBits ? right.llr[static_cast<size_t>(from)] : 0.0f;
      if (k >= kSlip && c.turned) v = -v;
      rb.llr[static_cast<size_t>(k)] = k < kSlip ? v / 24 : v;
    }
    // as read, alone or summed, neither is the block
    std::array<float, kBlockBits + 1> as_read{};
    for (size_t k = 0; k <= kBlockBits; ++k) as_read[k] = ra.llr[k] + rb.llr[k];
    for (const std::array<float, kBlockBits + 1>& llr : {ra.llr, rb.llr, as_read}) {
      const Verdict v = Weigh(llr, 1.0, 0x120);
      EXPECT_FALSE(v.found && v.probability >= kAcceptProbability && v.words == w);
    }
    const TapeReport a = Take({WithHeader({Read(0x100, 1), Lost(0x120, {ra}), Read(0x140, 3)})});
    const TapeReport b = Take({WithHeader({Read(0x100, 1), Lost(0x120, {rb}), Lost(0x140)})});
    const TapeReport m = MergeTakes({a, b});
    ASSERT_EQ(m.programs.size(), 1u);
    const Program& p = m.programs[0];
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.data, DataOf({1, 2, 3}));
    EXPECT_EQ(p.blocks[1].how, BlockHow::Combined);
    EXPECT_EQ(p.blocks[1].takes, 3u);
  }
}

// Two takes that accepted other words for one block cannot both be right:
// the surer one stands only if it is much the likelier, whatever its own
// probability says.
TEST(MergeTakes, TakesThatDisagreeOnABlockAreWeighedAgainstEachOther) {
  struct Case {
    const char* what;
    uint16_t seed_b;  // of take b's block 0x120 (take a read seed 2)
    double p_a, p_b;
    bool whole;
  };
  const Case cases[] = {
      {"they agree", 2, 0.99991, 0.99998, true},
      {"both sure, other words", 9, 0.99991, 0.99998, false},
      {"one far surer", 9, 1 - 1e-9, 0.99991, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockReport a_block = Read(0x120, 2), b_block = Read(0x120, c.seed_b);
    a_block.probability = c.p_a;
    b_block.probability = c.p_b;
    const TapeReport a = Take({WithHeader({Read(0x100, 1), a_block})});
    const TapeReport b = Take({WithHeader({Read(0x100, 1), b_block})});
    const TapeReport m = MergeTakes({a, b});
    ASSERT_EQ(m.programs.size(), 1u);
    const Program& p = m.programs[0];
    EXPECT_EQ(p.complete, c.whole);
    if (c.whole) {
      EXPECT_EQ(p.data, DataOf({1, 2}));
      EXPECT_GE(p.blocks[1].probability, kAcceptProbability);
    } else {
      EXPECT_EQ(p.blocks[1].how, BlockHow::Missing);
    }
  }
}

TEST(MergeTakes, WhatNoTakeHoldsStaysMissing) {
  // a reading of the wrong block (another number) must not be taken for it
  const SoftReading other = Reading(BlockWords(0x160, 9), 6.0f, {});
  const TapeReport a = Take({WithHeader({Read(0x100, 1), Lost(0x120, {other})})});
  const TapeReport b = Take({WithHeader({Read(0x100, 1), Lost(0x120, {other})})});
  const TapeReport m = MergeTakes({a, b});
  ASSERT_EQ(m.programs.size(), 1u);
  EXPECT_FALSE(m.programs[0].complete);
  EXPECT_EQ(m.programs[0].blocks[1].how, BlockHow::Missing);
}

TEST(MergeTakes, TwoCopiesOfOneProgramOnATapeAreNotMixed) {
  // saved twice under one name, changed in between: copy 1 has seeds 1 2, copy 2 has 5 6
  const TapeReport a = Take({WithHeader({Read(0x100, 1), Lost(0x120)}), WithHeader({Read(0x100, 5), Read(0x120, 6)})});
  const TapeReport b = Take({WithHeader({Lost(0x100), Lost(0x120)}), WithHeader({Read(0x100, 5), Lost(0x120)})});
  const TapeReport m = MergeTakes({a, b});
  ASSERT_EQ(m.programs.size(), 2u);
  EXPECT_FALSE(m.programs[0].complete);
  EXPECT_TRUE(m.programs[1].complete);
  EXPECT_EQ(m.programs[1].data, DataOf({5, 6}));
}

TEST(MergeTakes, PlainSavesOfOtherLengthsAreNotPlacedSideBySide) {
  Program plain_a, plain_b;
  plain_a.blocks = {Read(0, 1), Lost(0), Read(0, 3)};
  plain_b.blocks = {Read(0, 2), Read(0, 3)};  // its first block lost without a trace
  const TapeReport m = MergeTakes({Take({plain_a}), Take({plain_b})});
  ASSERT_EQ(m.programs.size(), 1u);
  EXPECT_FALSE(m.programs[0].complete);
  EXPECT_EQ(m.programs[0].blocks[1].how, BlockHow::Missing);
}

// Two takes of one program at 4 MHz, each read on its own: other rates,
// speeds and starts.
struct TwoTakes {
  test::Z80Program program;
  std::vector<Recording> recordings;
  std::vector<TapeReport> reports;
};
TwoTakes TwoTakesOfOneProgram() {
  TwoTakes t;
  t.program.load = 0x0400;
  t.program.end = static_cast<uint16_t>(0x0400 + 32 * 12 - 1);
  t.program.name = "AGAIN";
  t.program.data = test::PatternBytes(32 * 12, 5);
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(t.program);
  seg.timing = test::MachineTiming(4);
  const std::vector<double> half_waves = test::TapeHalfWaves({seg});
  t.recordings.resize(2);
  for (size_t k = 0; k < 2; ++k) {
    test::TapeChannel deck;
    deck.seed = static_cast<uint32_t>(7 + k);
    deck.noise_rms = 400;
    deck.lowpass_hz = 7000;
    deck.lead_in_s = 0.2 + 0.5 * static_cast<double>(k);
    test::Transport transport;
    transport.speed = k == 0 ? 0.97 : 1.04;
    transport.wow = 0.004;
    const int rate = k == 0 ? 44100 : 96000;
    t.recordings[k].sample_rate = rate;
    t.recordings[k].channels.push_back({test::RecordTape(half_waves, rate, transport, {deck})[0], {}});
    t.reports.push_back(ReadTape(t.recordings[k]));
  }
  return t;
}

// As though a take's reader had not found the block's start: nothing read there.
void Unread(BlockReport& b) {
  b.how = BlockHow::Missing;
  b.probability = 0;
  b.words = {};
  b.soft.clear();
}

// A block whose start neither take's reader found is read again from the
// takes' signals, where the blocks read around it put it in each.
TEST(MergeTakes, ABlockNoTakeFoundIsReadAgainFromTheSignals) {
  TwoTakes t = TwoTakesOfOneProgram();
  for (TapeReport& r : t.reports) {
    ASSERT_EQ(r.programs.size(), 1u);
    ASSERT_TRUE(r.programs[0].complete);
    ASSERT_EQ(r.programs[0].blocks[6].number, 0x0400 + 32 * 5);
    Unread(r.programs[0].blocks[6]);
    r.programs[0].complete = false;
  }
  // from the reports alone it stays lost
  EXPECT_FALSE(MergeTakes(t.reports).programs.at(0).complete);
  const TapeReport m = MergeTakes(t.reports, {&t.recordings[0], &t.recordings[1]});
  ASSERT_EQ(m.programs.size(), 1u);
  const Program& p = m.programs[0];
  EXPECT_TRUE(p.complete);
  std::vector<uint8_t> file(p.header.begin(), p.header.end());
  file.insert(file.end(), p.data.begin(), p.data.end());
  EXPECT_EQ(file, test::Z80File(t.program));
  EXPECT_NE(p.blocks[6].takes, 0u);
  EXPECT_GE(p.blocks[6].probability, kAcceptProbability);
}

// A block one take accepted with wrong words, sure as it was, where the other
// take's reader found nothing: that take is read again there, and the two are
// weighed against each other, not the one take's words taken for the block.
TEST(MergeTakes, ABlockOneTakeAloneReadIsReadAgainFromTheOthers) {
  TwoTakes t = TwoTakesOfOneProgram();
  for (const TapeReport& r : t.reports) ASSERT_TRUE(r.programs.at(0).complete);
  Unread(t.reports[0].programs[0].blocks[6]);
  t.reports[0].programs[0].complete = false;
  BlockReport& wrong = t.reports[1].programs[0].blocks[6];
  const std::array<uint16_t, 16> right = wrong.words;
  wrong.words[3] ^= 0x0100;  // words the block does not hold
  wrong.probability = 0.99999;
  // from the reports alone the wrong words stand
  EXPECT_EQ(MergeTakes(t.reports).programs.at(0).blocks[6].words, wrong.words);
  const TapeReport m = MergeTakes(t.reports, {&t.recordings[0], &t.recordings[1]});
  ASSERT_EQ(m.programs.size(), 1u);
  const BlockReport& b = m.programs[0].blocks[6];
  EXPECT_NE(b.words, wrong.words);
  if (m.programs[0].complete) {
    EXPECT_EQ(b.words, right);
  }
}

// The same tape played twice on a mono deck: other sound cards, levels,
// polarity and starts, and deep dropouts in other places of each take.
TEST(MergeTakes, TwoWornTakesOfOneTapeGiveTheWholeProgram) {
  test::Z80Program program;
  program.load = 0x0300;
  program.end = static_cast<uint16_t>(0x0300 + 32 * 20 - 1);
  program.start = 0x0300;
  program.name = "TWO TAKES";
  program.data = test::PatternBytes(32 * 20, 11);
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(program);
  seg.timing = test::EncoderTiming(2);
  const std::vector<double> half_waves = test::TapeHalfWaves({seg});

  struct TakeSetup {
    int rate;
    bool invert;
    double lead_in;
    double gain;
    double hole_at;
  };
  const TakeSetup setups[2] = {{44100, false, 0.3, 1.0, 1.2}, {48000, true, 0.9, 0.4, 2.0}};
  std::vector<TapeReport> reports;
  for (const TakeSetup& s : setups) {
    test::TapeChannel deck;
    deck.seed = static_cast<uint32_t>(s.rate);
    deck.noise_rms = 500 * s.gain;
    deck.gain = s.gain;
    deck.lowpass_hz = 6000;
    deck.invert = s.invert;
    deck.lead_in_s = s.lead_in;
    deck.dropouts.push_back({s.hole_at, 0.05, 0.0});  // a block's worth of nothing
    test::Transport transport;
    transport.speed = s.rate == 48000 ? 1.03 : 0.98;
    const auto tracks = test::RecordTape(half_waves, s.rate, transport, {deck});
    Recording r;
    r.sample_rate = s.rate;
    r.channels.push_back({tracks[0], {}});
    reports.push_back(ReadTape(r));
    ASSERT_EQ(reports.back().programs.size(), 1u);
    EXPECT_FALSE(reports.back().programs[0].complete) << "the hole at " << s.hole_at << " s took no block";
  }
  const TapeReport m = MergeTakes(reports);
  ASSERT_EQ(m.programs.size(), 1u);
  const Program& p = m.programs[0];
  EXPECT_TRUE(p.complete);
  std::vector<uint8_t> file(p.header.begin(), p.header.end());
  file.insert(file.end(), p.data.begin(), p.data.end());
  EXPECT_EQ(file, test::Z80File(program));
  uint32_t takes = 0;
  for (const BlockReport& b : p.blocks) takes |= b.takes;
  EXPECT_EQ(takes, 3u);
}

// Two worn takes at 4 MHz on a mono deck (hiss, a dull head, wow and
// flutter, other speeds, rates and polarities), neither of which gives the
// program, not even block by block with each take's signal read again: read
// as the two tracks of one tape, one laid on the other's time, they do.
TEST(MergeTakes, TakesReadAsTwoTracksOfOneTapeGiveWhatNeitherGives) {
  test::Z80Program program;
  program.load = 0x1000;
  program.end = static_cast<uint16_t>(0x1000 + 32 * 8 - 1);
  program.name = "PAIR";
  program.data = test::PatternBytes(32 * 8, 35);
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(program);
  seg.timing = test::EncoderTiming(4);
  seg.pause_before_s = 0.3;
  const std::vector<double> half_waves = test::TapeHalfWaves({seg});
  std::vector<TapeReport> reports;
  std::vector<Recording> recordings(2);
  for (int k = 0; k < 2; ++k) {
    test::TapeChannel deck;
    deck.seed = static_cast<uint32_t>(35 * 7 + k);
    deck.lowpass_hz = 3500;
    deck.highpass_hz = 200;
    deck.noise_rms = 12000 / std::pow(10, 16 / 20.0);
    deck.invert = k == 1;
    deck.lead_in_s = 0.3 + 0.4 * k;
    deck.gain = k ? 0.5 : 1.0;
    test::Transport transport;
    transport.speed = k ? 1.05 : 0.96;
    transport.wow = 0.012;
    transport.flutter = 0.006;
    const int rate = k ? 48000 : 44100;
    recordings[k].sample_rate = rate;
    recordings[k].channels.push_back({test::RecordTape(half_waves, rate, transport, {deck})[0], {}});
    reports.push_back(ReadTape(recordings[k]));
  }
  const auto right = [&](const Program& p) {
    std::vector<uint8_t> file(p.header.begin(), p.header.end());
    file.insert(file.end(), p.data.begin(), p.data.end());
    return file == test::Z80File(program);
  };
  const auto whole = [&](const TapeReport& r) {
    return std::any_of(r.programs.begin(), r.programs.end(), [&](const Program& p) { return p.complete && right(p); });
  };
  ASSERT_FALSE(whole(reports[0]));
  ASSERT_FALSE(whole(reports[1]));
  const TapeReport m = MergeTakes(reports, {&recordings[0], &recordings[1]});
  EXPECT_TRUE(whole(m));
  for (const Program& p : m.programs) EXPECT_TRUE(!p.complete || right(p)) << "a wrong program called whole";
  // the blocks only the pair read: both tracks of mono takes, both takes
  int paired = 0;
  for (const Program& p : m.programs)
    for (const BlockReport& b : p.blocks) paired += b.tracks == (kTrackA | kTrackB) && b.takes == 3u;
  EXPECT_GT(paired, 0);
}

// A header lost in both takes, each reading of it too unsure alone, is read
// from the two together, and only as a header: its marks and a range that
// holds the blocks read.
TEST(MergeTakes, AHeaderLostInEveryTakeIsWeighedFromAllOfThem) {
  std::array<uint8_t, 32> header{};
  const auto put16 = [&](int at, uint16_t v) {
    header[at] = static_cast<uint8_t>(v & 0xFF);
    header[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, 0x0100);
  put16(2, 0x013F);
  put16(4, 0x0100);
  header[12] = 'C';
  header[13] = header[14] = header[15] = 0xD3;
  const std::string name = "RECOVER         ";
  std::copy(name.begin(), name.end(), header.begin() + 16);
  std::array<uint16_t, kBlockWords> w{};
  w[0] = 0x00E0;
  uint32_t sum = w[0];
  for (int i = 0; i < 16; ++i) {
    w[i + 1] = static_cast<uint16_t>(header[2 * i] | (header[2 * i + 1] << 8));
    sum += w[i + 1];
  }
  w[17] = static_cast<uint16_t>(sum);
  const SoftReading ha = Reading(w, 12.0f, {17, 40, 41, 90, 150, 151, 200, 260});
  const SoftReading hb = Reading(w, 12.0f, {5, 60, 61, 120, 180, 181, 230, 280});

  struct Case {
    const char* name;
    uint16_t end;  // what the header says
    bool marked;
    bool whole;
  };
  for (const Case& c : {Case{"a header", 0x013F, true, true}, Case{"no marks", 0x013F, false, false},
                        Case{"a range too short for the blocks read", 0x011F, true, false}}) {
    SCOPED_TRACE(c.name);
    std::array<uint16_t, kBlockWords> h = w;
    std::array<uint8_t, 32> bytes = header;
    bytes[2] = static_cast<uint8_t>(c.end & 0xFF);
    bytes[3] = static_cast<uint8_t>(c.end >> 8);
    if (!c.marked) bytes[14] = 0x20;
    uint32_t total = h[0];
    for (int i = 0; i < 16; ++i) total += h[i + 1] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    h[17] = static_cast<uint16_t>(total);
    Program a, b;
    a.blocks = {Read(0x100, 1), Read(0x120, 2)};
    b.blocks = {Read(0x100, 1), Lost(0x120)};
    a.lost_header = {Reading(h, 12.0f, {17, 40, 41, 90, 150, 151, 200, 260})};
    b.lost_header = {Reading(h, 12.0f, {5, 60, 61, 120, 180, 181, 230, 280})};
    const TapeReport m = MergeTakes({Take({a}), Take({b})});
    ASSERT_EQ(m.programs.size(), 1u);
    const Program& p = m.programs[0];
    EXPECT_EQ(p.complete, c.whole);
    EXPECT_EQ(p.has_header, c.whole);
    if (c.whole) {
      EXPECT_EQ(p.name, name);
      EXPECT_EQ(p.end_address, 0x013F);
      EXPECT_EQ(p.data, DataOf({1, 2}));
      EXPECT_EQ(p.blocks[0].takes, 3u);
    }
  }
  // each reading alone is not enough
  for (const SoftReading* r : {&ha, &hb}) {
    const Verdict alone = Weigh(r->llr, 1.0, 0x00E0, 20000, 0x0100);
    EXPECT_FALSE(alone.found && alone.probability >= kAcceptProbability);
  }
}

}  // namespace
}  // namespace velmora::reader

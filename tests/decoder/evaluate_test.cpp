// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/evaluate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/tape_tables.h"
#include "support/z80_builder.h"
#include "z1013/z1013_file.h"

namespace velmora {
namespace {

using test::BlockData;
using test::HalfWaveTape;

// Packs the header bytes from test::Z80Header into sixteen words, low byte first, the order in
// which file bytes are rebuilt further down. The same value can so be put on tape with Block(224,
// ...) and compared with Slot(0) afterwards.
std::array<uint16_t, 16> HeaderWords(uint16_t load, uint16_t end) {
  test::Z80Program p;
  p.load = load;
  p.end = end;
  p.start = load;
  const std::vector<uint8_t> bytes = test::Z80Header(p);
  std::array<uint16_t, 16> words{};
  for (int i = 0; i < 16; ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return words;
}

// Each test gets a fresh fixture, so changed settings and installed tapes do not leak from one
// test to the next. Within a test they stay, which is why loops clear the log before evaluating
// again and expect the verdict in log.back().
struct EvaluateFixture : ::testing::Test {
  HeadlessPlatform platform;
  Session s{platform};
  DecodeSettings settings;  // 2 MHz, with header, no trace
  std::vector<std::string> log;
  EvaluateFixture() {
    s.StatusListener = [this](const std::string& text) { log.push_back(text); };
  }
  // Tape a goes to table 0, channel A, and tape b to table 1, channel B. The one-argument form
  // puts the same signal on both, so a block spoilt there has no good copy to fall back on.
  void Install(const HalfWaveTape& a, const HalfWaveTape& b) {
    test::InstallTable(s, 0, a.counts);
    test::InstallTable(s, 1, b.counts);
  }
  void Install(const HalfWaveTape& both) { Install(both, both); }
  // A slot is the sixteen words of one block. When a header was read it takes slot 0 and data
  // block b stands in slot b + 1; without one, data block b stands in slot b.
  std::array<uint16_t, 16> Slot(int index) const {
    std::array<uint16_t, 16> words{};
    for (int i = 0; i < 16; ++i) words[i] = static_cast<uint16_t>(s.state.Words[16 * index + i].Value());
    return words;
  }
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  // Matches the beginning of a line, because rfind with position 0 can succeed at the very start
  // alone. Logged above wants the whole line, entries included.
  bool ListShown(const char* start) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }
};

// A recording of a program at 0x0100 with `blocks` data blocks.
HalfWaveTape Recording(int blocks, uint16_t load = 0x0100) {
  // The end address is inclusive: four blocks from 0x0100 give 0x0100 + 128 - 1 = 0x017F. Block
  // numbers are the addresses of their data, 32 apart. The closing leader half-wave gives the last
  // checksum bit something to follow it.
  HalfWaveTape t;
  t.Leader(52).Block(224, HeaderWords(load, static_cast<uint16_t>(load + 32 * blocks - 1))).Leader(52);
  for (int b = 0; b < blocks; ++b) t.Block(static_cast<uint16_t>(load + 32 * b), BlockData(static_cast<uint16_t>(b)));
  return t.Leader(1);
}

TEST_F(EvaluateFixture, CleanRecordingWithAndWithoutTheTick) {
  for (int tick : {1, 0}) {
    SCOPED_TRACE("HeaderBox " + std::to_string(tick));
    log.clear();
    Install(Recording(4));
    settings.WithHeader = tick == 1;
    EvaluateWave(s, settings);
    EXPECT_EQ(s.state.WordCount, 16 * 5);
    EXPECT_EQ(Slot(0), HeaderWords(0x0100, 0x017F));
    for (int b = 0; b < 4; ++b) EXPECT_EQ(Slot(b + 1), BlockData(static_cast<uint16_t>(b)));
    EXPECT_FALSE(ListShown(kUnreadableListStart));
    EXPECT_FALSE(ListShown(kChannelBListStart));
    EXPECT_EQ(log.back(), "File OK!!!");
    // Expected in the unticked round too: the first block on the tape is a header block, and it is
    // taken as one whatever WithHeader says.
    EXPECT_EQ(s.form.HeaderBox.Value, 1);
  }
}

// What the evaluation is told, it does, whatever the controls show; and its
// result holds the words, the header and the verdict the log ends with.
TEST_F(EvaluateFixture, SettingsInResultOut) {
  struct Case {
    const char* what;
    DecodeSettings settings;
    bool spoil_a;  // block 0120 with a wrong checksum on channel A: the trace has something to say
    bool ok;
    bool header;
    // Data blocks without the header: the four-block recording gives 4 although five slots are
    // filled.
    int32_t blocks_read;
  };
  // The settings start with ClockMHz, WithHeader and Trace. In the last row the base limits are
  // about twice those for 2 MHz, a LeaderLimit of 56 instead of 29 for example, so not even the
  // header block is found.
  const Case cases[] = {
      {"2 MHz, with header", {2, true, false, 0}, false, true, true, 4},
      {"2 MHz, with header, trace", {2, true, true, 0}, true, true, true, 4},
      {"2 MHz, with header, no trace", {2, true, false, 0}, true, true, true, 4},
      // the first block read is the header block: it is taken as one
      {"2 MHz, without header", {2, false, false, 0}, false, true, true, 4},
      {"1 MHz thresholds on a 2 MHz tape", {1, true, false, 0}, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    HalfWaveTape a;
    a.Leader(52).Block(224, HeaderWords(0x0100, 0x017F)).Leader(52);
    for (int b = 0; b < 4; ++b) {
      const auto number = static_cast<uint16_t>(0x0100 + 32 * b);
      // The third argument goes on tape in place of the computed checksum. Number and data still
      // read back, but the sum does not match, so the reader has to turn to channel B.
      if (c.spoil_a && number == 0x0120) a.Block(number, BlockData(static_cast<uint16_t>(b)), 0x0000);
      else a.Block(number, BlockData(static_cast<uint16_t>(b)));
    }
    Install(a.Leader(1), Recording(4));
    // the controls say otherwise in every respect
    SelectOption(s.form.Option3, c.settings.ClockMHz == 1 ? 1 : 0);
    s.form.HeaderBox.Value = c.settings.WithHeader ? 0 : 1;
    s.form.DebugA.Value = c.settings.Trace ? 0 : 1;
    const DecodeResult r = EvaluateWave(s, c.settings);
    EXPECT_EQ(r.Ok, c.ok);
    EXPECT_EQ(log.back(), r.Verdict());
    EXPECT_EQ(r.BlocksRead, c.blocks_read);
    EXPECT_EQ(r.Header.has_value(), c.header);
    EXPECT_EQ(Logged("Block 0120 will searched in channel B!"), c.spoil_a && c.settings.Trace);
    // A ListedBlock holds the number sought, then the number read. Both are 0120 here because the
    // damage is in the checksum. The list is expected with and without the trace; the trace
    // decides about the log line alone.
    const std::vector<ListedBlock> from_b = c.spoil_a ? std::vector<ListedBlock>{{0x0120, 0x0120}} : std::vector<ListedBlock>{};
    EXPECT_EQ(r.ChannelB, from_b);
    // The sizes must agree before the loop, which uses one index for both word lists.
    ASSERT_EQ(r.Words.size(), static_cast<size_t>(s.state.WordCount));
    for (size_t i = 0; i < r.Words.size(); ++i) ASSERT_EQ(r.Words[i].Value(), s.state.Words[i].Value()) << i;
    if (c.ok) {
      ASSERT_EQ(r.Words.size(), 16u * 5);
      EXPECT_EQ(Slot(0), HeaderWords(0x0100, 0x017F));
      EXPECT_EQ(r.Header->LoadAddress, 0x0100);
      EXPECT_EQ(r.Header->EndAddress, 0x017F);
      EXPECT_TRUE(r.Unreadable.empty());
    } else {
      // A header that was not found is listed under 224, the number of the header block, so the
      // list cannot be empty in this branch.
      EXPECT_EQ(r.Unreadable.front().Sought, 224);
    }
  }
}

// The length is end - load + 1 = 0x01FF - 0x0200 + 1 = 0, so no data block is wanted. Block 0x0200
// on the tape stays unread, the header's 16 words are the whole result, and that still counts as
// OK.
TEST_F(EvaluateFixture, EndBelowLoadReadsNoDataBlock) {
  HalfWaveTape t;
  t.Leader(52).Block(224, HeaderWords(0x0200, 0x01FF)).Leader(52).Block(0x0200, BlockData(1)).Leader(1);
  Install(t);
  EvaluateWave(s, settings);
  EXPECT_EQ(s.state.WordCount, 16);
  EXPECT_EQ(log.back(), "File OK!!!");
}

// Without a header there is no end address to stop at; the end of the table has to end the pass,
// and it must not be counted as a fourth block.
TEST_F(EvaluateFixture, OpenPassTakesBlocksInTapeOrderAndStopsAtTheEnd) {
  HalfWaveTape t;
  t.Leader(52).Block(0, BlockData(0)).Block(32, BlockData(1)).Block(64, BlockData(2)).Leader(1);
  Install(t);
  settings.WithHeader = false;
  EvaluateWave(s, settings);
  EXPECT_EQ(s.state.WordCount, 48);  // no empty slot for the end of the table
  for (int b = 0; b < 3; ++b) EXPECT_EQ(Slot(b), BlockData(static_cast<uint16_t>(b)));
  EXPECT_EQ(log.back(), "File OK!!!");
}

// This pass seeks 0000, so the entry reads 0000/0020: sought 0, found 0x20. Both channels carry
// the damage, hence the bad verdict.
TEST_F(EvaluateFixture, OpenPassDoesNotHideABlockWithAWrongChecksum) {
  HalfWaveTape t;
  t.Leader(52).Block(0, BlockData(0)).Block(32, BlockData(1), 0x0000).Block(64, BlockData(2)).Leader(1);
  Install(t);
  settings.WithHeader = false;
  EvaluateWave(s, settings);
  EXPECT_TRUE(Logged(std::string(kUnreadableListStart) + "0000/0020, "));
  EXPECT_EQ(log.back(), "File is not OK!!!");
}

// "With Header" unticked, a recording without a header block: its first
// block, spoilt, is reported like any later one.
TEST_F(EvaluateFixture, UntickedASpoiltFirstBlockIsReported) {
  // The number sought is 0000 in both cases. A spoilt block that reads as 0000 matches it and is
  // listed as copied; one that reads as 4000 does not match and is listed as unreadable. Neither
  // gives a good file.
  struct Case {
    uint16_t number;  // as the spoilt block reads
    std::string line;
  };
  const Case cases[] = {
      {0x0000, std::string(kCopiedListStart) + "0000/0000, "},
      {0x4000, std::string(kUnreadableListStart) + "0000/4000, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    log.clear();
    HalfWaveTape t;
    t.Leader(52).Block(c.number, BlockData(0), 0x0000).Block(0, BlockData(1)).Block(0, BlockData(2)).Leader(1);
    Install(t);
    settings.WithHeader = false;
    EvaluateWave(s, settings);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(log.back(), "File is not OK!!!");
    EXPECT_FALSE(s.state.HeaderInFirstSlot);
    // saved without a header, the blocks read are all in the file
    const std::vector<uint8_t> file = Z1013FileBytes(s.state, false);
    // Guards the subtraction of 64 in the loop below.
    ASSERT_GE(file.size(), 64u);
    for (int b = 0; b < 2; ++b) {
      const std::array<uint16_t, 16> data = BlockData(static_cast<uint16_t>(b + 1));
      // Counted from the end of the file, where the two good blocks are the last 64 bytes: the
      // first at size - 64, the second at size - 32. What stands before them does not matter here.
      const size_t at = file.size() - 64 + 32 * b;
      for (int i = 0; i < 16; ++i) EXPECT_EQ(file[at + 2 * i] | (file[at + 2 * i + 1] << 8), data[i]);
    }
  }
}

// Numbers rise by 32 from a first block that is not 0000. After 0x1040 the next would be 0x1060;
// the recording ends there, so it must be neither listed as unreadable nor given a slot.
TEST_F(EvaluateFixture, ContinuationPassEndsWithTheRecording) {
  HalfWaveTape t;
  t.Leader(52).Block(0x1000, BlockData(0)).Block(0x1020, BlockData(1)).Block(0x1040, BlockData(2)).Leader(1);
  Install(t);
  settings.WithHeader = false;
  EvaluateWave(s, settings);
  EXPECT_EQ(s.state.WordCount, 48);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(Slot(b), BlockData(static_cast<uint16_t>(b)));
  EXPECT_FALSE(ListShown(kUnreadableListStart));
  EXPECT_EQ(log.back(), "File OK!!!");
}

// Channel A's copy of block 0x0160 is spoiled in one of three ways; what the
// report says depends on what channel B still holds.
TEST_F(EvaluateFixture, DamagedBlocksAndWhatTheReportSays) {
  struct Case {
    const char* name;
    bool spoil_b;
    bool lose_leader;  // else: a wrong checksum
    std::string list_line;
    const char* verdict;
    std::vector<ListedBlock> channel_b, copied, unreadable;  // the result's lists
    int32_t blocks_read;
  };
  // With a wrong checksum on both channels the number still matches, so the words are kept as a
  // copy but not counted: 7 blocks read. With the leader lost, the search for 0160 runs on to the
  // next block, hence 0160/0180.
  const Case cases[] = {
      {"channel A only", false, false, std::string(kChannelBListStart) + "0160/0160, ", "File OK!!!",
       {{0x0160, 0x0160}}, {}, {}, 8},
      {"both, checksum", true, false, std::string(kCopiedListStart) + "0160/0160, ", "File is not OK!!!",
       {}, {{0x0160, 0x0160}}, {}, 7},
      {"both, leader lost", true, true, std::string(kUnreadableListStart) + "0160/0180, ", "File is not OK!!!",
       {}, {}, {{0x0160, 0x0180}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    auto build = [&](bool spoil) {
      HalfWaveTape t;
      t.Leader(52).Block(224, HeaderWords(0x0100, 0x01FF)).Leader(52);
      for (int b = 0; b < 8; ++b) {
        const auto number = static_cast<uint16_t>(0x0100 + 32 * b);
        if (spoil && number == 0x0160) {
          if (c.lose_leader) {
            // Leader half-waves of 20 counts stay below the base LeaderLimit of 29 at 2 MHz, so
            // this block is passed over. The count goes back to 32 afterwards, or the following
            // blocks would be lost as well.
            t.leader_count = 20;
            t.Block(number, BlockData(static_cast<uint16_t>(b)));
            t.leader_count = 32;
          } else {
            t.Block(number, BlockData(static_cast<uint16_t>(b)), 0x0000);
          }
        } else {
          t.Block(number, BlockData(static_cast<uint16_t>(b)));
        }
      }
      return t.Leader(1);
    };
    Install(build(true), build(c.spoil_b));
    const DecodeResult r = EvaluateWave(s, settings);
    EXPECT_TRUE(Logged(c.list_line));
    EXPECT_EQ(log.back(), c.verdict);
    EXPECT_EQ(r.Verdict(), std::string(c.verdict));
    EXPECT_EQ(r.ChannelB, c.channel_b);
    EXPECT_EQ(r.Copied, c.copied);
    EXPECT_EQ(r.Unreadable, c.unreadable);
    EXPECT_TRUE(r.Corrected.empty());
    EXPECT_EQ(r.BlocksRead, c.blocks_read);
    // One header and eight data slots in every case: a block that could not be read still takes up
    // its slot, so later blocks keep their places.
    EXPECT_EQ(s.state.WordCount, 16 * 9);
    if (!c.lose_leader) {
      EXPECT_EQ(Slot(4), BlockData(3));  // read on B, or its copy
    } else {
      EXPECT_EQ(Slot(4), BlockData(4));  // the later block stands in its slot ...
      EXPECT_EQ(Slot(5), BlockData(4));  // ... and in its own
    }
    // The last block in its own slot shows that the reader was back in step after the damage.
    EXPECT_EQ(Slot(8), BlockData(7));
  }
}

// The first program lost its last blocks; the next one on the tape starts at
// the same address, so its blocks carry the numbers still wanted. On one
// track the next program's header is damaged as well.
TEST_F(EvaluateFixture, AProgramCutShortTakesNoBlockOfTheNextOne) {
  auto build = [](bool damage_second_header) {
    HalfWaveTape t;
    t.Leader(52).Block(224, HeaderWords(0x0100, 0x01FF)).Leader(52);
    // Five of the eight blocks the header promises, 0x0100 to 0x0180. Missing are 0x01A0, 0x01C0
    // and 0x01E0, numbers which the second program also uses.
    for (int b = 0; b < 5; ++b) t.Block(static_cast<uint16_t>(0x0100 + 32 * b), BlockData(static_cast<uint16_t>(b)));
    t.Leader(80);
    if (damage_second_header) {
      t.leader_count = 20;
      t.Block(224, HeaderWords(0x0100, 0x01FF));
      t.leader_count = 32;
    } else {
      t.Block(224, HeaderWords(0x0100, 0x01FF));
    }
    t.Leader(52);
    // The second program's data starts at pattern 100, so a block taken from it by mistake can be
    // told from the first program's block of the same number.
    for (int b = 0; b < 8; ++b)
      t.Block(static_cast<uint16_t>(0x0100 + 32 * b), BlockData(static_cast<uint16_t>(100 + b)));
    return t.Leader(1);
  };
  // In the second round channel A shows no readable second header, and the intact one on channel B
  // has to be enough to keep the next program's blocks out.
  for (const bool damaged_on_a : {false, true}) {
    SCOPED_TRACE(damaged_on_a ? "second header lost on channel A" : "second header on both channels");
    log.clear();
    Install(build(damaged_on_a), build(false));
    EvaluateWave(s, settings);
    EXPECT_EQ(s.state.WordCount, 16 * 9);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(Slot(b + 1), BlockData(static_cast<uint16_t>(b)));
    for (int b = 5; b < 8; ++b) EXPECT_NE(Slot(b + 1), BlockData(static_cast<uint16_t>(100 + b))) << "slot " << b + 1;
    const auto unreadable = std::find_if(log.begin(), log.end(), [](const std::string& l) {
      return l.rfind(kUnreadableListStart, 0) == 0;
    });
    ASSERT_NE(unreadable, log.end());
    // The slash ties the match to the number sought, whatever number was read in its place.
    for (const char* number : {"01A0/", "01C0/", "01E0/"}) EXPECT_NE(unreadable->find(number), std::string::npos);
    EXPECT_FALSE(ListShown(kChannelBListStart));
    EXPECT_FALSE(ListShown(kCopiedListStart));
    EXPECT_EQ(log.back(), "File is not OK!!!");
  }
}

// A plain save (every block 0000) read with "With Header" unticked ends where
// the next program's header block begins.
TEST_F(EvaluateFixture, APlainSaveEndsAtTheNextProgram) {
  // All three blocks carry number 0000, so numbers cannot tell where the save ends. The 224 block
  // has to do it: 48 words are three slots, with nothing of the second program behind them.
  HalfWaveTape t;
  t.Leader(52).Block(0, BlockData(0)).Block(0, BlockData(1)).Block(0, BlockData(2)).Leader(80);
  t.Block(224, HeaderWords(0x0100, 0x013F)).Leader(52).Block(0x0100, BlockData(7)).Block(0x0120, BlockData(8));
  Install(t.Leader(1));
  settings.WithHeader = false;
  EvaluateWave(s, settings);
  EXPECT_EQ(s.state.WordCount, 48);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(Slot(b), BlockData(static_cast<uint16_t>(b)));
  EXPECT_EQ(log.back(), "File OK!!!");
}

TEST_F(EvaluateFixture, AHeaderBlockRecordedTwiceIsNoNewProgram) {
  HalfWaveTape t;
  // The same header follows itself before any data block. In the cut-short recording above an
  // equal header comes after data blocks, and there it does end the program.
  t.Leader(52).Block(224, HeaderWords(0x0100, 0x015F)).Leader(20).Block(224, HeaderWords(0x0100, 0x015F)).Leader(52);
  for (int b = 0; b < 3; ++b) t.Block(static_cast<uint16_t>(0x0100 + 32 * b), BlockData(static_cast<uint16_t>(b)));
  Install(t.Leader(1));
  EvaluateWave(s, settings);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(Slot(b + 1), BlockData(static_cast<uint16_t>(b)));
  EXPECT_EQ(log.back(), "File OK!!!");
}

TEST_F(EvaluateFixture, UnreadableHeaderIsNotOk) {
  HalfWaveTape t;
  // Set before the lead-in, so neither the 52 half-waves nor the block's own leader reach the base
  // LeaderLimit, and the header is not found on either channel.
  t.leader_count = 20;
  t.Leader(52).Block(224, HeaderWords(0x0100, 0x011F));
  t.leader_count = 32;
  Install(t.Leader(1));
  EvaluateWave(s, settings);
  EXPECT_TRUE(Logged("File without Z1013-Header!"));
  EXPECT_TRUE(Logged("Header not readable!"));
  EXPECT_EQ(log.back(), "File is not OK!!!");
}

TEST_F(EvaluateFixture, ChannelWithMoreLeadInNoiseKeepsItsLastBlock) {
  HalfWaveTape noisy;
  // Counts run from 5 to 11, all far below a leader half-wave, so the noise moves the recording
  // some 3000 entries back without looking like a block.
  for (int i = 0; i < 3000; ++i) noisy.counts.push_back(static_cast<int16_t>(5 + i % 7));
  HalfWaveTape clean = Recording(4);
  noisy.counts.insert(noisy.counts.end(), clean.counts.begin() + 1, clean.counts.end());
  // channel B has fewer half-waves, and no useful signal at all
  HalfWaveTape silent;
  // Channel B ends where the clean recording would, well before the last block of the shifted
  // channel A. If A were read only up to B's last index, that block would be missing.
  silent.counts.resize(clean.counts.size(), 5);
  Install(noisy, silent);
  EvaluateWave(s, settings);
  EXPECT_EQ(Slot(4), BlockData(3));
  EXPECT_EQ(log.back(), "File OK!!!");
}

TEST_F(EvaluateFixture, WordBufferNeverOverflows) {
  HalfWaveTape t;
  t.Leader(52);
  // 4001 blocks would need 64016 words, more than the buffer holds. Each has a correct checksum
  // and number 0, so nothing else on the tape ends the pass early. The last argument keeps the
  // leaders down to five half-waves.
  for (int b = 0; b < 4001; ++b) t.Block(0, BlockData(static_cast<uint16_t>(b % 7)), std::nullopt, 5);
  Install(t.Leader(1));
  settings.WithHeader = false;
  EvaluateWave(s, settings);
  EXPECT_LE(s.state.WordCount, kWordCells);
  EXPECT_TRUE(Logged("Word buffer is full! Evaluation stopped."));
  EXPECT_EQ(log.back(), "File is not OK!!!");
}

// Three results: 0 for a header, -2 for a block 224 without the marker, -1 when no block 224 turns
// up.
TEST_F(EvaluateFixture, ReadHeaderBlockResults) {
  Install(Recording(1));
  EXPECT_EQ(ReadHeaderBlock(s, settings), 0);
  EXPECT_EQ(s.state.WordCount, 16);
  EXPECT_EQ(s.form.FeldBeginn.Text, "0100");
  HalfWaveTape wrong_label;
  std::array<uint16_t, 16> header = HeaderWords(0x0100, 0x011F);
  // With the low byte first, 0x0043 puts 0x43 into byte 12 and 0x00 into byte 13, the marker's
  // place. Block computes the checksum over the changed words, so the block reads well and the
  // marker alone is wrong.
  header[6] = 0x0043;  // first marker byte not 0xD3
  Install(wrong_label.Leader(52).Block(224, header).Leader(1));
  EXPECT_EQ(ReadHeaderBlock(s, settings), -2);
  HalfWaveTape none;
  Install(none.Leader(52).Block(0x0100, BlockData(1)).Leader(1));
  EXPECT_EQ(ReadHeaderBlock(s, settings), -1);
  EXPECT_EQ(s.state.WordCount, 16);
  // The field must be emptied, or the 0100 of the first header would still be shown for a tape
  // that has none.
  EXPECT_EQ(s.form.FeldBeginn.Text, "");
}

}  // namespace
}  // namespace velmora

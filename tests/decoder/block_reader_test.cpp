// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/block_reader.h"

#include <gtest/gtest.h>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/tape_tables.h"

namespace velmora {
namespace {

using test::BlockData;
using test::HalfWaveTape;
using test::InstallTable;

struct ReaderFixture : ::testing::Test {
  HeadlessPlatform platform;
  Session s{platform};

  // Reads one block with the base thresholds from the start of `tape`.
  int16_t ReadFirst(const HalfWaveTape& tape, int32_t p = 0) {
    InstallTable(s, 0, tape.counts);
    s.state.ReadPos = 0;
    return TryReadBlock(s, p);
  }
  std::array<uint16_t, 16> WordsAt(int32_t p) const {
    std::array<uint16_t, 16> words{};
    for (int i = 0; i < 16; ++i) words[i] = static_cast<uint16_t>(s.state.Words[p + i].Value());
    return words;
  }
};

TEST_F(ReaderFixture, ThresholdsFollowTheClockAndTheOffsets) {
  struct Case {
    int clock_mhz;
    int32_t leader_offset, sync_offset, bit_offset;
    int32_t leader, sync, bit;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 56, 100, 34}, {2, 0, 0, 0, 29, 56, 19}, {4, 0, 0, 0, 14, 29, 7},
      {2, -2, -2, 0, 27, 54, 19}, {1, 0, 0, 2, 56, 100, 36},
  };
  for (const Case& c : cases) {
    s.state.Decoding.ClockMHz = c.clock_mhz;
    SetSyncLimits(s, c.leader_offset, c.sync_offset);
    SetBitLimit(s, c.bit_offset);
    EXPECT_EQ(s.state.LeaderLimit, c.leader);
    EXPECT_EQ(s.state.SyncLimit, c.sync);
    EXPECT_EQ(s.state.BitLimit, c.bit);
  }
  // with no clock chosen the thresholds stay as they were
  s.state.Decoding.ClockMHz = 0;
  SetSyncLimits(s, 5, 5);
  SetBitLimit(s, 5);
  EXPECT_EQ(s.state.LeaderLimit, 56);
  EXPECT_EQ(s.state.SyncLimit, 100);
  EXPECT_EQ(s.state.BitLimit, 36);
}

TEST_F(ReaderFixture, CleanBlocksReadBackAtBothClocks) {
  struct Case {
    int clock_mhz;
    HalfWaveTape tape;
  };
  for (Case c : {Case{2, HalfWaveTape{}}, Case{1, HalfWaveTape::At1MHz()}}) {
    s.state.Decoding.ClockMHz = c.clock_mhz;
    c.tape.Leader(52).Block(224, BlockData(1)).Leader(52).Block(0x3000, BlockData(2)).Block(0x3020, BlockData(3));
    InstallTable(s, 0, c.tape.counts);
    s.state.ReadPos = 0;
    const int32_t numbers[] = {224, 0x3000, 0x3020};
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(TryReadBlock(s, 16 * b), -1);
      EXPECT_FALSE(s.state.TableEnded);
      EXPECT_EQ(s.state.BlockRead, numbers[b]);
      EXPECT_EQ(WordsAt(16 * b), BlockData(static_cast<uint16_t>(b + 1)));
    }
    // the table's end: -1 as well, but told apart, and nothing changed
    EXPECT_EQ(TryReadBlock(s, 48), -1);
    EXPECT_TRUE(s.state.TableEnded);
    EXPECT_EQ(s.state.BlockRead, 0x3020);
  }
}

TEST_F(ReaderFixture, LastChecksumBitAtTheVeryEndOfTheRecording) {
  // Bit 15 of the last checksum: a 1 has no half-wave after it (half the bit
  // threshold stands in), a 0 is decided by looking one pair ahead.
  for (uint16_t top : {0x0000, 0x8000}) {
    std::array<uint16_t, 16> data{};
    data[0] = static_cast<uint16_t>(top + 0x0123);
    const uint16_t number = 0x0100;
    ASSERT_EQ(test::Checksum(number, data) & 0x8000, top);
    HalfWaveTape tape;
    tape.Leader(30).Block(number, data);
    EXPECT_EQ(ReadFirst(tape), -1) << "bit 15 = " << (top >> 15);
    EXPECT_FALSE(s.state.TableEnded);
  }
}

// Bit 15 of a checksum is looked at together with the pair after it: when
// that pair is shorter than a sync pair (no leader follows yet), the bit's
// own pair counts 8 less. Which bit the block's checksum needs tells whether
// the reader shifted by exactly that much.
TEST_F(ReaderFixture, LastChecksumBitLooksOnePairAhead) {
  struct Case {
    int16_t first, second, after;
    bool one;  // how bit 15 must be read
  };
  const Case cases[] = {
      {13, 14, 8, false},  // 27 - 8 = 19: not above the bit threshold
      {14, 14, 8, true},   // 28 - 8 = 20: above it
      {10, 10, 50, true},  // the pair ahead (60) is no short pair: 20 stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.second) + ", then " + std::to_string(c.after));
    const uint16_t number = 0x0100;
    std::array<uint16_t, 16> data = BlockData(11);
    const uint16_t rest = static_cast<uint16_t>(test::Checksum(number, data) & 0x7FFF);
    data[0] = static_cast<uint16_t>(data[0] + ((c.one ? 0x8000 : 0) | rest) - test::Checksum(number, data));
    const uint16_t checksum = test::Checksum(number, data);
    ASSERT_EQ((checksum & 0x8000) != 0, c.one);
    HalfWaveTape tape;
    tape.Leader(30).Bit(true).Bit(true).Word(number);
    for (uint16_t v : data) tape.Word(v);
    for (int bit = 0; bit < 15; ++bit) tape.Bit((checksum >> bit) & 1);
    tape.Counts({c.first, c.second, c.after}).Leader(10);
    EXPECT_EQ(ReadFirst(tape), -1);
    EXPECT_EQ(s.state.BlockRead, number);
  }
}

TEST_F(ReaderFixture, ALongHalfWaveForAZeroBitSpoilsTheChecksumOnly) {
  HalfWaveTape tape;
  tape.Leader(30);
  tape.Bit(true).Bit(true).Word(0x0200);
  std::array<uint16_t, 16> data = BlockData(9);
  data[3] &= 0xFFFE;  // bit 0 of word 3 is a 0 on tape ...
  const uint16_t checksum = test::Checksum(0x0200, data);
  for (int i = 0; i < 16; ++i) {
    if (i == 3) {
      tape.Bit(true);  // ... but sounds as one long half-wave
      for (int bit = 1; bit < 16; ++bit) tape.Bit((data[i] >> bit) & 1);
    } else {
      tape.Word(data[i]);
    }
  }
  tape.Word(checksum).Leader(10);
  EXPECT_EQ(ReadFirst(tape), 0);
  EXPECT_EQ(s.state.BlockRead, 0x0200);
  std::array<uint16_t, 16> altered = data;
  altered[3] |= 1;
  EXPECT_EQ(WordsAt(0), altered);
}

// Where exactly the thresholds cut: a count equal to LeaderLimit is no leader
// half-wave, a pair equal to SyncLimit restarts the sync, a pair equal to
// BitLimit is a 0. Each case is written so that the other reading would land
// on another block or misread the bits.
TEST_F(ReaderFixture, ThresholdEdges) {
  const auto decoy = BlockData(5);
  const auto wanted = BlockData(6);
  {
    SCOPED_TRACE("count equal to LeaderLimit");
    HalfWaveTape tape;
    tape.Counts({32, 32, 32, 29}).Block(0x0500, decoy, std::nullopt, 0).Leader(8).Block(0x0600, wanted);
    EXPECT_EQ(ReadFirst(tape), -1);
    EXPECT_EQ(s.state.BlockRead, 0x0600);
  }
  {
    SCOPED_TRACE("three leaders, a short one, then one more");
    HalfWaveTape tape;
    tape.Counts({32, 32, 32, 8, 32}).Block(0x0500, decoy, std::nullopt, 0).Leader(8).Block(0x0600, wanted);
    EXPECT_EQ(ReadFirst(tape), -1);
    EXPECT_EQ(s.state.BlockRead, 0x0600);
  }
  {
    SCOPED_TRACE("pair sum equal to SyncLimit");
    HalfWaveTape tape;
    tape.Leader(8).Counts({28, 28, 16, 16}).Word(0x0600);
    for (uint16_t v : wanted) tape.Word(v);
    tape.Word(test::Checksum(0x0600, wanted));
    EXPECT_EQ(ReadFirst(tape), -1);
    EXPECT_EQ(s.state.BlockRead, 0x0600);
    HalfWaveTape below;  // 28 + 27 counts as a short pair: the sync ends a half-wave early
    below.Leader(8).Counts({28, 27, 16, 16}).Word(0x0600);
    for (uint16_t v : wanted) below.Word(v);
    below.Word(test::Checksum(0x0600, wanted));
    const int16_t r = ReadFirst(below);
    EXPECT_FALSE(r == -1 && s.state.BlockRead == 0x0600);
  }
  {
    SCOPED_TRACE("pair sum equal to BitLimit");
    for (int16_t second : {10, 11}) {
      HalfWaveTape tape;
      tape.Leader(30).Bit(true).Bit(true).Counts({9, second});  // bit 0 of the number
      for (int bit = 1; bit < 16; ++bit) tape.Bit((0x0600 >> bit) & 1);
      for (uint16_t v : wanted) tape.Word(v);
      tape.Word(test::Checksum(0x0600, wanted)).Leader(10);
      const int16_t r = ReadFirst(tape);
      if (second == 10) {
        EXPECT_EQ(r, -1);  // 9 + 10 = 19: a 0
        EXPECT_EQ(s.state.BlockRead, 0x0600);
      } else {
        EXPECT_FALSE(r == -1 && s.state.BlockRead == 0x0600);  // 20: taken for a 1
      }
    }
  }
}

TEST_F(ReaderFixture, SyncSearchStartsWithTheCountLeftByTheLastCall) {
  // With only four leader half-waves the first pair of the sync search pairs
  // the previous call's last count with the first sync half-wave.
  HalfWaveTape tape;
  tape.Leader(4).Bit(true).Bit(true).Word(0x0700);
  const auto data = BlockData(7);
  for (uint16_t v : data) tape.Word(v);
  tape.Word(test::Checksum(0x0700, data)).Leader(10);
  InstallTable(s, 0, tape.counts);
  for (int16_t stale : {8, 40}) {
    s.state.ReadPos = 0;
    s.state.Pair[1] = stale;
    const int16_t r = TryReadBlock(s, 0);
    if (stale == 8) {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(s.state.BlockRead, 0x0700);
    } else {
      EXPECT_FALSE(r == -1 && s.state.BlockRead == 0x0700);
    }
  }
}

TEST_F(ReaderFixture, TheEndOfTheTableLeavesEverythingAsItWas) {
  HalfWaveTape tape;
  tape.Leader(30).Block(0x0100, BlockData(1));
  InstallTable(s, 0, tape.counts);
  s.state.BlockRead = 0x4321;
  s.state.Words[0] = DataWord{0x11, 0x22};
  s.form.Von.Text = "von";
  s.form.Block[0].Text = "block";
  s.state.ReadPos = s.state.HalfWaveLast[0] - 1;
  EXPECT_EQ(TryReadBlock(s, 0), -1);
  EXPECT_TRUE(s.state.TableEnded);
  EXPECT_EQ(s.state.ReadPos, s.state.HalfWaveLast[0]);
  EXPECT_EQ(s.state.BlockRead, 0x4321);
  EXPECT_EQ(s.state.Words[0].Value(), 0x2211);
  EXPECT_EQ(s.form.Von.Text, "von");
  EXPECT_EQ(s.form.Block[0].Text, "block");
}

TEST_F(ReaderFixture, ALeaderJustBeforeTheEndIsNoBlock) {
  // Behind the table there are only zeros; read as bits they would make a
  // block numbered 0 of zeros with a matching checksum.
  HalfWaveTape tape;
  tape.Leader(30).Block(0x0100, BlockData(1)).Leader(10);
  InstallTable(s, 0, tape.counts);
  s.state.ReadPos = 0;
  ASSERT_EQ(TryReadBlock(s, 0), -1);
  s.state.Words[16] = DataWord{0x55, 0x66};
  EXPECT_EQ(TryReadBlock(s, 16), -1);
  EXPECT_TRUE(s.state.TableEnded);
  EXPECT_EQ(s.state.BlockRead, 0x0100);
  EXPECT_EQ(s.state.Words[16].Value(), 0x6655);
}

TEST_F(ReaderFixture, EachChannelEndsAtItsOwnLastIndex) {
  HalfWaveTape longer;
  longer.Counts({5, 7, 5, 9, 6, 5, 7}).Leader(30).Block(0x0100, BlockData(1)).Block(0x0120, BlockData(2));
  HalfWaveTape shorter;
  shorter.Leader(30).Block(0x0100, BlockData(1));
  InstallTable(s, 0, longer.counts);
  InstallTable(s, 1, shorter.counts);
  s.state.Channel = 0;
  s.state.ReadPos = 0;
  ASSERT_EQ(TryReadBlock(s, 0), -1);
  EXPECT_EQ(TryReadBlock(s, 16), -1);
  EXPECT_FALSE(s.state.TableEnded);
  EXPECT_EQ(s.state.BlockRead, 0x0120);
}

TEST_F(ReaderFixture, TargetsBeyond32752AndTheBufferEnd) {
  HalfWaveTape tape;
  tape.Leader(30).Block(0x0100, BlockData(4));
  EXPECT_EQ(ReadFirst(tape, 40000), -1);
  EXPECT_FALSE(s.state.TableEnded);
  EXPECT_EQ(WordsAt(40000), BlockData(4));
  // a slot that does not fit into the word buffer is not read at all
  EXPECT_EQ(ReadFirst(tape, kWordCells - 15), -1);
  EXPECT_TRUE(s.state.TableEnded);
}

TEST_F(ReaderFixture, NoClockSelectedFromTheStartStillEnds) {
  // all thresholds 0: every count is a leader, no pair is below the sync limit
  s.state.Decoding.ClockMHz = 0;
  HalfWaveTape tape;
  tape.Leader(30).Block(0x0100, BlockData(1));
  EXPECT_EQ(ReadFirst(tape), -1);
  EXPECT_TRUE(s.state.TableEnded);
}

}  // namespace
}  // namespace velmora

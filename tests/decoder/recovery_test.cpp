// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/tape_tables.h"

namespace velmora {
namespace {

using test::BlockData;
using test::Checksum;
using test::HalfWaveTape;

constexpr uint16_t kWanted = 0x0300;

// Block `number` whose bit 0 of data word 2 (a 0) sounds as two half-waves of
// 10: one sample too long for the base bit threshold of 19.
HalfWaveTape& SlightlyLongZero(HalfWaveTape& tape, uint16_t number) {
  std::array<uint16_t, 16> data = BlockData(number);
  data[2] &= 0xFFFE;
  tape.Leader(21).Bit(true).Bit(true).Word(number);
  for (int i = 0; i < 16; ++i) {
    if (i != 2) {
      tape.Word(data[i]);
      continue;
    }
    tape.Counts({10, 10});
    for (int bit = 1; bit < 16; ++bit) tape.Bit((data[i] >> bit) & 1);
  }
  return tape.Word(Checksum(number, data));
}

// Three leader half-waves (too few for a leader, enough to end the last bit
// as a leader would), then short counts.
HalfWaveTape Filler(HalfWaveTape tape, int short_counts) {
  tape.Leader(3);
  tape.counts.insert(tape.counts.end(), static_cast<size_t>(short_counts), 8);
  return tape;
}

// Leader half-waves of 28: one sample short of the base leader threshold, so
// only the search with the leader offset -2 finds the block. Two of them make
// a pair of 56, which must not count as a sync pair.
constexpr int16_t kWeakLeader = 28;

// `value` (bits 8, 9 and 10: 0, 1, 1) with bits 8 and 9 sounding as 10, 8, 8:
// a bit threshold of 18 or more reads 0 and 1 there, the lowest one (17) 1
// and 0, that is `value` - 0x0100; either reading ends in step.
HalfWaveTape& AmbiguousWord(HalfWaveTape& tape, uint16_t value) {
  for (int bit = 0; bit < 8; ++bit) tape.Bit((value >> bit) & 1);
  tape.Counts({10, 8, 8});
  for (int bit = 10; bit < 16; ++bit) tape.Bit((value >> bit) & 1);
  return tape;
}

struct RecoveryCase {
  const char* name;
  std::function<HalfWaveTape()> tape;
  int32_t e;
  int32_t start;  // ReadPos at the call; -1: the end of the tape's first block
  int16_t result;
  int32_t block_read;                  // what stands in BlockRead afterwards
  std::vector<std::string> traces;     // lines that must be in the log, in order
  std::string corrected;               // CorrectedList afterwards
  int invalid_lines = 0;               // "Invalid blocknumber:" lines
};

struct RecoveryFixture : ::testing::TestWithParam<RecoveryCase> {
  HeadlessPlatform platform;
  Session s{platform};
  std::vector<std::string> log;
  RecoveryFixture() {
    s.state.Decoding.Trace = true;
    s.StatusListener = [this](const std::string& text) { log.push_back(text); };
    s.state.Header.LoadAddress = 0x0100;
    s.state.Header.EndAddress = 0x0FFF;
    s.state.BlockExpected = kWanted;
  }
};

TEST_P(RecoveryFixture, ReadSavePaths) {
  const RecoveryCase& c = GetParam();
  if (c.e != 0) s.state.BlockExpected = c.e;
  const HalfWaveTape tape = c.tape();
  test::InstallTable(s, 0, tape.counts);
  s.state.ReadPos = c.start;
  EXPECT_EQ(ReadSave(s, 16, c.e), c.result);
  EXPECT_EQ(s.state.BlockRead, c.block_read);
  auto at = log.begin();
  for (const std::string& line : c.traces) {
    at = std::find_if(at, log.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; });
    EXPECT_NE(at, log.end()) << "missing trace line: " << line;
  }
  EXPECT_EQ(s.state.CorrectedList, c.corrected);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("Invalid blocknumber:", 0) == 0; }),
            c.invalid_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RecoveryFixture,
    ::testing::Values(
        RecoveryCase{"RetryWithBitOffsetRepairs",
                     [] {
                       HalfWaveTape t;
                       t.Leader(30);
                       return SlightlyLongZero(t, kWanted).Leader(10);
                     },
                     kWanted, 0, -1, kWanted,
                     {"Begin Corr-reading block 0300/0300", "Try impulsevalue with 1 in block 0300 is all OK!",
                      "Corrected reading OK!"},
                     ""},
        RecoveryCase{"WrongChecksumNothingRepairs",
                     [] {
                       HalfWaveTape t;
                       return t.Leader(30).Block(kWanted, BlockData(kWanted), 0x1234).Leader(10);
                     },
                     kWanted, 0, 0, kWanted, {"Tolerance block 0300/0300 not possible"}, ""},
        RecoveryCase{"MissedBlockNextOneRead",
                     [] {
                       HalfWaveTape t;
                       t.leader_count = 20;  // the leader is lost
                       t.Leader(30).Block(kWanted, BlockData(1));
                       t.leader_count = 32;
                       return t.Block(kWanted + 32, BlockData(2)).Leader(10);
                     },
                     kWanted, 0, 0, kWanted + 32,
                     {"Block expected: 0300 / is: 0320", "ReadSave: Blocknr. to high!", "PI: 0"}, ""},
        RecoveryCase{"LaterBlockPlus192",
                     [] {
                       HalfWaveTape t;
                       return t.Leader(30).Block(kWanted + 192, BlockData(3)).Leader(10);
                     },
                     kWanted, 0, 0, kWanted + 192, {"Block expected: 0300 / is: 03C0"}, "", 5},
        RecoveryCase{"LaterBlockPlus224PassedOver",
                     [] {
                       HalfWaveTape t;
                       return t.Leader(30).Block(kWanted + 224, BlockData(3)).Leader(10);
                     },
                     kWanted, 0, 0, kWanted + 224,
                     {"Checksum error", "Blocknumber for block 0300to high:03E0",
                      "ReadBlockSave4: Blocknumber to high! -> BufferBegin"},
                     "", 6},
        RecoveryCase{"StartUnder500ReReadsFromZero",
                     [] {
                       HalfWaveTape t;
                       return Filler(t.Block(kWanted, BlockData(4)), 600);
                     },
                     kWanted, 480, -1, kWanted,
                     {"Begin SearchBlock 0300", "Try limit with -2 / -2 in block 0300 is OK!", "Now OK!"},
                     "0300, "},
        RecoveryCase{"StartOver500MissesABlockBehindIt",
                     [] {
                       HalfWaveTape t;
                       return Filler(t.Block(kWanted, BlockData(4)), 600);
                     },
                     kWanted, 530, 0, 0, {"Block 0300: No synchronisation detected!", "Not identified!"}, ""},
        RecoveryCase{"AnyBlockTakesTheFirstRightOne",
                     [] {
                       HalfWaveTape t;
                       return t.Leader(30)
                           .Block(0x0500, BlockData(5), 0x0000)
                           .Block(0x0600, BlockData(6))
                           .Leader(10);
                     },
                     0, 0, -1, 0x0600, {}, ""},
        // The search lowers the sync threshold with the leader threshold:
        // with a higher one the pairs of the weak leader would end the sync
        // inside the leader.
        RecoveryCase{"WeakLeaderFoundWithTheLowerSyncLimit",
                     [] {
                       HalfWaveTape t;
                       t.leader_count = kWeakLeader;
                       return Filler(t.Block(kWanted, BlockData(4), std::nullopt, 30), 40);
                     },
                     kWanted, 0, -1, kWanted,
                     {"Begin SearchBlock 0300", "Try limit with -2 / -2 in block 0300 is OK!", "Now OK!"},
                     "0300, "},
        // The correction stage's first re-read takes block 0600 for a lower
        // one; the recovery goes round again from just after it and finds
        // the next copy of 0600.
        RecoveryCase{"LowerBlockSendsTheRecoveryRoundAgain",
                     [] {
                       constexpr uint16_t kAmbiguous = 0x0600;
                       HalfWaveTape t;
                       t.leader_count = kWeakLeader;
                       t.Leader(30).Bit(true).Bit(true);
                       AmbiguousWord(t, kAmbiguous);
                       for (int i = 0; i < 16; ++i) t.Word(0);
                       AmbiguousWord(t, kAmbiguous);  // the checksum, right in either reading
                       t.Leader(3).counts.insert(t.counts.end(), 300, 8);
                       return Filler(t.Block(kAmbiguous, BlockData(7), std::nullopt, 30), 40);
                     },
                     0x0600, 0, -1, 0x0600,
                     {"CorrectionBlock: Blocknumber to small.", "ReadSave: Blocknr. to small!", "Now OK!"},
                     "0600, "},
        RecoveryCase{"RetryComparesWithBlockExpectedNotE",
                     [] {
                       HalfWaveTape t;
                       t.Leader(30);
                       return SlightlyLongZero(t, 0).Leader(10);
                     },
                     0, 0, 0, 0, {"Tolerance block 0300/0000 not possible"}, ""}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

TEST_F(RecoveryFixture, WrongChecksumKeepsTheCopyAndStepsPastIt) {
  HalfWaveTape tape;
  tape.Leader(30).Block(kWanted, BlockData(kWanted), 0x1234);
  const int32_t after_block = tape.size() - 1;
  tape.Leader(10);
  test::InstallTable(s, 0, tape.counts);
  s.state.ReadPos = 0;
  s.state.BackupSaved = false;
  ASSERT_EQ(ReadSave(s, 16, kWanted), 0);
  EXPECT_TRUE(s.state.BackupSaved);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.state.BackupBlock[i].Value(), BlockData(kWanted)[i]);
  // just after the bad copy, so the next block is looked for from there
  EXPECT_GE(s.state.ReadPos, after_block);
  EXPECT_LE(s.state.ReadPos, after_block + 2);
}

// Each re-read of the correction stage meets block 0300 with a wrong
// checksum; its first re-read (bit offset -2) reads word 3 differently from
// the later ones. The copy kept is that of the first re-read.
TEST_F(RecoveryFixture, CorrectionKeepsTheCopyOfItsFirstReRead) {
  constexpr uint16_t kWord3 = 0x0655;
  HalfWaveTape tape;
  tape.leader_count = kWeakLeader;
  tape.Leader(30).Bit(true).Bit(true).Word(kWanted);
  for (int i = 0; i < 16; ++i) {
    if (i == 3) {
      AmbiguousWord(tape, kWord3);
    } else {
      tape.Word(BlockData(2)[i]);
    }
  }
  tape.Word(0x1234);  // wrong in either reading
  tape = Filler(tape, 40);
  test::InstallTable(s, 0, tape.counts);
  s.state.ReadPos = 0;
  s.state.BackupSaved = false;
  EXPECT_EQ(ReadSave(s, 16, kWanted), 0);
  ASSERT_TRUE(s.state.BackupSaved);
  EXPECT_EQ(s.state.BackupBlock[3].Value(), kWord3 - 0x0100);
  EXPECT_EQ(s.state.Words[16 + 3].Value(), kWord3);  // what the last re-read gave
  EXPECT_EQ(s.state.BackupBlock[4].Value(), BlockData(2)[4]);
}

TEST_F(RecoveryFixture, NothingAfterTheStartIsTheEndOfTheTape) {
  HalfWaveTape tape;
  tape.Leader(30).Block(0x0100, BlockData(1)).Leader(40);
  test::InstallTable(s, 0, tape.counts);
  s.state.ReadPos = tape.size() - 30;
  EXPECT_EQ(ReadSave(s, 16, 0), 0);
  EXPECT_TRUE(s.state.TapeEnded);
  // a block that is there but damaged is not the end of the tape
  HalfWaveTape damaged;
  damaged.Leader(30).Block(kWanted, BlockData(1), 0x0001).Leader(10);
  test::InstallTable(s, 0, damaged.counts);
  s.state.ReadPos = 0;
  EXPECT_EQ(ReadSave(s, 16, kWanted), 0);
  EXPECT_FALSE(s.state.TapeEnded);
}

}  // namespace
}  // namespace velmora

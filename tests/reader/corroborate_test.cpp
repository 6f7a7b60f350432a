// SPDX-License-Identifier: GPL-3.0-or-later
// A block accepted from one track stands against the other track's reading,
// and against the same track read with other timing, only where that
// reading, itself consistent, does not say otherwise.
#include "reader/corroborate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::reader {
namespace {

using Llr = std::array<float, kBlockBits + 1>;
using Words = std::array<uint16_t, kBlockWords>;

Words BlockWords(uint16_t number, uint32_t seed) {
  Words w{};
  w[0] = number;
  uint32_t sum = number;
  for (int i = 1; i <= 16; ++i) {
    seed = seed * 1103515245u + 12345u;
    w[i] = static_cast<uint16_t>(seed >> 12);
    sum += w[i];
  }
  w[17] = static_cast<uint16_t>(sum);
  return w;
}

// The cell decisions for the words, each as sure as `level`.
Llr Sure(const Words& w, float level) {
  Llr l{};
  float g = 1;
  l[0] = level;
  for (int k = 0; k < kBlockBits; ++k) {
    if ((w[k / 16] >> (k % 16)) & 1) g = -g;
    l[k + 1] = g * level;
  }
  return l;
}

// Two cells whose flips leave the checksum right: another block the sum cannot tell from this one.
std::pair<int, int> CancellingPair(const Words& w) {
  const Llr l = Sure(w, 1);
  for (int i = 20; i <= kBlockBits; ++i)
    for (int j = i + 2; j <= kBlockBits; ++j) {
      Llr m = l;
      m[i] = -m[i];
      m[j] = -m[j];
      if (ChecksumRight(WordsOf(m))) return {i, j};
    }
  return {0, 0};
}

TEST(Corroborate, AReadingOfOneTrackStandsUnlessTheOtherConsistentlySaysOtherwise) {
  const Words truth = BlockWords(0x2000, 7);
  ASSERT_TRUE(ChecksumRight(truth));
  const auto [i, j] = CancellingPair(truth);
  ASSERT_GT(i, 0);
  // track B is sure of the block with both cells misread, if less sure there
  Llr b = Sure(truth, 40);
  b[i] = -b[i] / 2;
  b[j] = -b[j] / 2;
  const Words misread = WordsOf(b);
  ASSERT_TRUE(ChecksumRight(misread));
  ASSERT_NE(misread, truth);

  struct Case {
    const char* name;
    Llr a;
    bool stands;
  };
  Llr weak_there = Sure(truth, 30);
  weak_there[i] = weak_there[i] > 0 ? 1.0f : -1.0f;
  weak_there[j] = weak_there[j] > 0 ? 1.0f : -1.0f;
  Llr slipped = Sure(truth, 30);
  for (int k = 100; k <= kBlockBits; k += 3) slipped[k] = -slipped[k];
  Llr a_repaired = Sure(truth, 30);
  a_repaired[5] = -1.5f;  // one weak cell misread: a cheap repair gives the truth
  Llr a_dear = Sure(truth, 30);
  a_dear[5] = -12.0f;  // a sure cell misread: only a dear repair makes it consistent
  const std::vector<Case> cases{
      {"track A sure of the truth", Sure(truth, 30), false},
      {"track A sure of the truth after a cheap repair", a_repaired, false},
      {"track A reads what B reads", Sure(misread, 30), true},
      {"track A unsure where they differ", weak_there, true},
      {"track A slipped", slipped, true},
      {"track A consistent only after a dear repair", a_dear, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventResult r;
    r.accepted = true;
    r.tracks = kTrackB;
    r.how = BlockHow::AsRead;
    r.verdict = Weigh(b);
    ASSERT_TRUE(r.verdict.found);
    ASSERT_EQ(r.verdict.words, misread);
    r.candidates.push_back({c.a, kTrackA, BlockHow::AsRead, 1.0});
    r.candidates.push_back({b, kTrackB, BlockHow::AsRead, 1.0});
    EXPECT_EQ(Corroborated(r), c.stands);
    EXPECT_EQ(KeepIfCorroborated(r), c.stands);
    EXPECT_EQ(r.accepted, c.stands);
    EXPECT_EQ(r.how == BlockHow::Missing, !c.stands);
  }
}

TEST(Corroborate, AReadingStandsAgainstTheSameTrackReadWithOtherTimingUnlessThatConsistentlySaysOtherwise) {
  // track B accepted, its block misread in a cancelling pair of cells; the
  // same track read again from another start or the other way along the tape
  const Words truth = BlockWords(0x2400, 3);
  const auto [i, j] = CancellingPair(truth);
  ASSERT_GT(i, 0);
  Llr b = Sure(truth, 30);
  b[i] = -b[i] / 2;
  b[j] = -b[j] / 2;
  const Words misread = WordsOf(b);
  ASSERT_TRUE(ChecksumRight(misread));
  Llr unsure = Sure(truth, 30);
  for (int k = 1; k <= kBlockBits; ++k) unsure[k] = unsure[k] > 0 ? 0.3f : -0.3f;
  Llr slipped = Sure(truth, 30);
  for (int k = 100; k <= kBlockBits; k += 3) slipped[k] = -slipped[k];
  struct Case {
    const char* name;
    Llr other;
    uint8_t tracks;
    bool second_opinion;
    bool stands;
  };
  const std::vector<Case> cases{
      {"read again, sure of the truth", Sure(truth, 30), kTrackB, false, false},
      {"read again, the same words", Sure(misread, 30), kTrackB, false, true},
      {"read again, unsure of everything", unsure, kTrackB, false, true},
      {"read again, slipped", slipped, kTrackB, false, true},
      {"its dropouts weighed otherwise: the same cells again", Sure(truth, 30), kTrackB, true, true},
      {"both tracks weighed together", Sure(truth, 30), kTrackA | kTrackB, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventResult r;
    r.accepted = true;
    r.tracks = kTrackB;
    r.how = BlockHow::AsRead;
    r.verdict = Weigh(b);
    ASSERT_EQ(r.verdict.words, misread);
    r.candidates.push_back({b, kTrackB, BlockHow::AsRead, 1.0});
    Candidate other{c.other, c.tracks, BlockHow::Backwards, 1.0};
    other.second_opinion = c.second_opinion;
    r.candidates.push_back(other);
    EXPECT_EQ(Corroborated(r), c.stands);
  }
}

TEST(Corroborate, ReadingsOfBothTracksAndBlocksNotAcceptedAreLeftAlone) {
  const Words truth = BlockWords(0x3020, 9);
  EventResult r;
  r.accepted = true;
  r.tracks = kTrackA | kTrackB;
  r.verdict = Weigh(Sure(truth, 40));
  // a reading of one of its own tracks is the same signal again, whatever it says
  r.candidates.push_back({Sure(BlockWords(0x3020, 10), 60), kTrackA, BlockHow::AsRead, 1.0});
  r.candidates.push_back({Sure(truth, 40), kTrackA | kTrackB, BlockHow::Combined, 1.0});
  EXPECT_TRUE(Corroborated(r));
  EventResult missing;
  missing.candidates = r.candidates;
  EXPECT_TRUE(Corroborated(missing));
  EXPECT_FALSE(KeepIfCorroborated(missing));
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// A block read with the number its place calls for was not read from a
// wrong start, so its slip is ruled out; a dropout's cells weighed by the
// leader's noise are another matter: the number says nothing of how sure
// they may be, and such an opinion keeps the odds of its own reading.
TEST(Reweigh, TheNumberItsPlaceCallsForRulesOutASlipButVouchesForNoSecondOpinion) {
  const Words truth = BlockWords(0x3000, 11);
  Llr l = Sure(truth, 40);
  // a few unsure cells, right as read: a lucky match stays just too likely
  // for a reading whose slip is not ruled out
  for (int k : {40, 57, 74, 91, 108, 125}) l[k] = l[k] > 0 ? 0.5f : -0.5f;
  const Verdict unsure = Weigh(l, 1.0, uint16_t{0x3000});
  ASSERT_TRUE(unsure.found);
  ASSERT_EQ(unsure.words, truth);
  ASSERT_LT(unsure.probability, kAcceptProbability);
  ASSERT_GE(Weigh(l, 1e-3, uint16_t{0x3000}).probability, kAcceptProbability);
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "second opinion" : "reading as it is");
    EventResult r;
    r.candidates.push_back({l, kTrackA, BlockHow::AsRead, 1.0, second});
    EXPECT_EQ(Reweigh(r, 0x3000), !second);
    EXPECT_EQ(r.accepted, !second);
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// Knowing its number, two readings of one block each sure enough of other
// words: one of them is wrong however sure it is, and nothing tells which.
TEST(Reweigh, ReadingsSureOfOtherWordsLeaveTheBlockUnread) {
  const Words truth = BlockWords(0x3400, 5);
  const auto [i, j] = CancellingPair(truth);
  ASSERT_GT(i, 0);
  Llr other = Sure(truth, 40);
  other[i] = -other[i];
  other[j] = -other[j];
  ASSERT_TRUE(ChecksumRight(WordsOf(other)));
  ASSERT_EQ(WordsOf(other)[0], 0x3400);
  struct Case {
    const char* name;
    Llr second;
    bool read;
  };
  for (const Case& c : {Case{"both readings agree", Sure(truth, 30), true}, Case{"they disagree", other, false}}) {
    SCOPED_TRACE(c.name);
    EventResult r;
    r.candidates.push_back({Sure(truth, 40), kTrackA, BlockHow::AsRead, 1.0});
    r.candidates.push_back({c.second, kTrackA, BlockHow::Backwards, 1.0});
    EXPECT_EQ(Reweigh(r, 0x3400), c.read);
    if (c.read) {
      EXPECT_EQ(r.verdict.words, truth);
    }
  }
}

}  // namespace
}  // namespace velmora::reader

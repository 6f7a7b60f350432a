// SPDX-License-Identifier: GPL-3.0-or-later
// The probability rule: a block is taken only when the chance that it is
// right, given its checksum and how sure each decision was, is 0.9999 or
// more; a repair that makes the checksum right is weighed against every
// other way to make it right and against a lucky match.
#include "reader/verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace velmora::reader {
namespace {

std::array<uint16_t, kBlockWords> Block(uint16_t number, uint32_t seed) {
  std::array<uint16_t, kBlockWords> w{};
  std::mt19937 r(seed);
  w[0] = number;
  uint32_t sum = number;
  for (int i = 1; i <= 16; ++i) {
    w[i] = static_cast<uint16_t>(r());
    sum += w[i];
  }
  w[17] = static_cast<uint16_t>(sum);
  return w;
}

// The LLRs of a reading that decides `words`, each g as sure as `mag` says.
std::array<float, kBlockBits + 1> Reading(const std::array<uint16_t, kBlockWords>& words,
                                          const std::function<float(int)>& mag) {
  std::array<float, kBlockBits + 1> llr{};
  int g = 1;
  llr[0] = 1e4f;
  for (int k = 0; k < kBlockBits; ++k) {
    if ((words[k / 16] >> (k % 16)) & 1) g = -g;
    llr[k + 1] = static_cast<float>(g) * mag(k + 1);
  }
  return llr;
}

TEST(Verify, TakesASureReadingAsItIs) {
  const auto w = Block(0x1000, 1);
  const Verdict v = Weigh(Reading(w, [](int) { return 30.0f; }));
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.words, w);
  EXPECT_EQ(v.bits_changed, 0);
  EXPECT_GE(v.probability, kAcceptProbability);
}

TEST(Verify, RepairsTheOneUnsureDecisionThatMakesTheChecksumRight) {
  const auto w = Block(0x1020, 2);
  auto llr = Reading(w, [](int) { return 30.0f; });
  llr[100] = -0.6f * (llr[100] > 0 ? 1 : -1);  // decided wrong, but barely
  ASSERT_NE(WordsOf(llr), w);
  const Verdict v = Weigh(llr);
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.words, w);
  EXPECT_EQ(v.bits_changed, 2);  // a g flipped toggles the bits on both sides of it
  EXPECT_GE(v.probability, kAcceptProbability);
}

TEST(Verify, RefusesWhatMatchesOnlyByChance) {
  struct Case {
    const char* name;
    std::function<void(std::array<float, kBlockBits + 1>&)> damage;
  };
  const auto w = Block(0x2000, 3);
  const std::vector<Case> cases{
      // noise: every decision unsure, and the checksum happens to be right
      {"all unsure", [](auto& llr) { for (int i = 1; i <= kBlockBits; ++i) llr[i] = llr[i] > 0 ? 0.4f : -0.4f; }},
      // a dropout: 30 cells of nothing, the rest sure; right as read, but
      // so would be many other fillings of the hole
      {"a hole", [](auto& llr) { for (int i = 120; i < 150; ++i) llr[i] = llr[i] > 0 ? 0.05f : -0.05f; }},
      // the checksum is made right only by flipping sure decisions
      {"too many flips", [](auto& llr) {
         for (int i : {40, 90, 170}) llr[i] = -llr[i] * 0.3f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto llr = Reading(w, [](int) { return 30.0f; });
    c.damage(llr);
    const Verdict v = Weigh(llr);
    EXPECT_LT(v.probability, kAcceptProbability);
  }
}

TEST(Verify, AnUnsureRepairIsRefusedWhenAnotherEquallyCheapOneExists) {
  // flipping g[k] toggles bits k-1 and k: flipping g[5] in word 1 and g[5]
  // in word 3 changes the sum by opposite amounts when the bits differ
  const auto w = Block(0x3000, 4);
  auto llr = Reading(w, [](int) { return 30.0f; });
  // find two g, in different words and at the same place within them, whose
  // flips change the sum by exactly opposite amounts: both weak, both wrong
  // together would still match
  int a = -1, b = -1;
  for (int i = 16 + 2; i < 16 * 8 && a < 0; ++i) {
    for (int j = i + 16; j < 16 * 17; j += 16) {
      const auto bit = [&](int k) { return (w[k / 16] >> (k % 16)) & 1; };
      // g index i toggles bits i-1 and i
      if (bit(i - 1) != bit(j - 1) && bit(i) != bit(j) && (i % 16) > 0) {
        a = i;
        b = j;
        break;
      }
    }
  }
  ASSERT_GE(a, 0);
  llr[a] = llr[a] > 0 ? 0.3f : -0.3f;
  llr[b] = llr[b] > 0 ? 0.3f : -0.3f;
  const Verdict v = Weigh(llr);
  // as read it is right, but flipping both is right too and nearly as likely
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.words, w);
  EXPECT_LT(v.probability, kAcceptProbability);
}

TEST(Verify, TheExpectedNumberIsFixedFirstAndMayRuleTheReadingOut) {
  const auto w = Block(0x4000, 5);
  auto llr = Reading(w, [](int) { return 30.0f; });
  for (int i = 1; i <= 16; ++i) llr[i] = llr[i] > 0 ? 0.2f : -0.2f;  // the number unsure
  EXPECT_LT(Weigh(llr).probability, kAcceptProbability);
  const Verdict known = Weigh(llr, 1.0, uint16_t{0x4000});
  ASSERT_TRUE(known.found);
  EXPECT_EQ(known.words, w);
  EXPECT_GE(known.probability, kAcceptProbability);
  // another number would need sure decisions flipped: not this block
  const auto sure = Reading(w, [](int) { return 30.0f; });
  EXPECT_FALSE(Weigh(sure, 1.0, uint16_t{0x4020}).found);
}

TEST(Verify, AKnownSecondWordIsFixedWithTheNumber) {
  // a header whose number and load address are unsure: known both, it is
  // sure; a load address that sure decisions contradict rules it out
  auto w = Block(0x00E0, 8);
  w[1] = 0x3000;
  uint32_t sum = 0;
  for (int i = 0; i < 17; ++i) sum += w[i];
  w[17] = static_cast<uint16_t>(sum);
  auto llr = Reading(w, [](int) { return 30.0f; });
  for (int i = 1; i <= 32; ++i) llr[i] = llr[i] > 0 ? 0.2f : -0.2f;
  EXPECT_LT(Weigh(llr, 1.0, uint16_t{0x00E0}).probability, kAcceptProbability);
  const Verdict known = Weigh(llr, 1.0, uint16_t{0x00E0}, 20000, uint16_t{0x3000});
  ASSERT_TRUE(known.found);
  EXPECT_EQ(known.words, w);
  EXPECT_GE(known.probability, kAcceptProbability);
  const auto sure = Reading(w, [](int) { return 30.0f; });
  EXPECT_FALSE(Weigh(sure, 1.0, uint16_t{0x00E0}, 20000, uint16_t{0x3100}).found);
}

TEST(Verify, EveryOtherReadingTriedIsAnotherChanceOfLuck) {
  const auto w = Block(0x5000, 6);
  const auto llr = Reading(w, [](int) { return 30.0f; });
  // the odds of a slip the LLRs cannot show, times the readings tried
  EXPECT_GE(Weigh(llr, 1.0).probability, kAcceptProbability);
  EXPECT_LT(Weigh(llr, 20.0).probability, kAcceptProbability);
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// Two misread cell boundaries whose bit errors cancel in the checksum: the
// reading's checksum is right, yet it is wrong. Equal bits of two words
// (16·m cells apart) cancel, so such a pair is no lucky one-in-65536 match:
// unsure, it is no proof; sure, it is what the tape says.
TEST(Verify, APairOfErrorsThatCancelInTheChecksumIsNoProof) {
  struct Case {
    const char* name;
    int apart;       // cells between the two misread boundaries
    float sure;      // how sure the wrong decisions were
    bool accepted;
  };
  const std::vector<Case> cases{
      {"32 cells apart, unsure", 32, 5.0f, false},
      {"16 cells apart, unsure", 16, 5.5f, false},
      {"80 cells apart, unsure", 80, 4.5f, false},
      {"32 cells apart, sure", 32, 14.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto truth = Block(0x2000, 7);
    const std::array<float, kBlockBits + 1> right = Reading(truth, [](int) { return 14.0f; });
    // the first pair of boundaries that far apart whose errors cancel
    std::array<float, kBlockBits + 1> llr{};
    bool found = false;
    for (int a = 1; a + c.apart <= kBlockBits && !found; ++a) {
      llr = right;
      for (const int i : {a, a + c.apart}) llr[i] = -llr[i] * (c.sure / 14.0f);
      found = ChecksumRight(WordsOf(llr));
    }
    ASSERT_TRUE(found);
    ASSERT_NE(WordsOf(llr), truth);
    const Verdict v = Weigh(llr);
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.probability >= kAcceptProbability, c.accepted) << v.probability;
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// A dropout leaves a run of cells next to unknown, too many flip sets to try
// one by one. Within 16 bits the sum checksum still tells every pattern
// apart, so the run is repaired for sure; a run over more than 16 bit places
// lets other patterns meet it too, and is not.
TEST(Verify, ARunOfUnsureCellsIsWeighedByEveryFlipSetOfIt) {
  struct Case {
    const char* name;
    int first, cells;  // the run of unsure g
    bool accepted;
  };
  const std::vector<Case> cases{
      {"15 cells inside one word", 33, 15, true},
      {"20 cells over two words", 25, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto truth = Block(0x3000, 8);
    auto llr = Reading(truth, [&](int i) {
      return i >= c.first && i < c.first + c.cells ? 0.2f + 0.05f * static_cast<float>((i * 7) % 11) : 30.0f;
    });
    for (const int i : {c.first + 1, c.first + 5, c.first + 9}) llr[i] = -llr[i];
    ASSERT_NE(WordsOf(llr), truth);
    // so many sets cost less than the repair's bound that the search is cut short
    const Verdict v = Weigh(llr, 1e-7, std::nullopt, 2000);
    ASSERT_TRUE(v.found);
    const bool accepted = v.probability >= kAcceptProbability;
    EXPECT_EQ(accepted, c.accepted) << v.probability;
    if (accepted) {
      EXPECT_EQ(v.words, truth);
    }
  }
}

// The terms a watcher is told are the ones the verdict is made of: the odds
// against it are their sum, and the slip term follows the odds given.
std::vector<std::pair<Verdict, VerdictTerms>> watched;
void Keep(const Verdict& v, const VerdictTerms& t) { watched.push_back({v, t}); }

TEST(Verify, AWatcherIsToldTheTermsEachVerdictIsMadeOf) {
  const auto w = Block(0x1040, 5);
  auto llr = Reading(w, [](int i) { return i % 29 == 0 ? 2.5f : 30.0f; });
  llr[60] = -0.8f * (llr[60] > 0 ? 1 : -1);
  watched.clear();
  WatchVerdicts(&Keep);
  const Verdict once = Weigh(llr, 1.0);
  const Verdict thrice = Weigh(llr, 3.0);
  WatchVerdicts(nullptr);
  (void)Weigh(llr, 1.0);
  ASSERT_EQ(watched.size(), 2u);
  ASSERT_TRUE(once.found);
  EXPECT_EQ(once.words, w);
  for (const auto& [v, t] : watched) {
    EXPECT_FALSE(t.cut_short);
    EXPECT_GT(t.slip, 0);
    EXPECT_NEAR(v.probability, 1 / (1 + t.others + t.untried + t.slip), 1e-12);
  }
  EXPECT_EQ(watched[0].first.probability, once.probability);
  EXPECT_NEAR(watched[1].second.slip, 3 * watched[0].second.slip, 1e-9 * watched[1].second.slip);
  EXPECT_EQ(watched[1].second.untried, watched[0].second.untried);
  EXPECT_LT(thrice.probability, once.probability);
}

}  // namespace
}  // namespace velmora::reader

// SPDX-License-Identifier: GPL-3.0-or-later
// A block read again is weighed with every reading tried before it, and a
// reading timed from a block end the signal did not show gets no help from
// the number its place calls for: begun a cell off there, it misreads the
// block's last cells and reads the number, last, right all the same.
#include "reader/read_again.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora::reader {
namespace {

using Llr = std::array<float, kBlockBits + 1>;
using Words = std::array<uint16_t, kBlockWords>;

Words BlockWords(uint16_t number, uint32_t seed) {
  std::mt19937 rnd(seed);
  Words w{};
  w[0] = number;
  uint32_t sum = number;
  for (int i = 1; i <= 16; ++i) sum += w[i] = static_cast<uint16_t>(rnd());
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

// The block's last two cells misread sure (a backward reading begun a cell
// off), and a data cell misread weakly where turning it back over leaves the
// checksum right: the cheap repair gives a wrong block. 0 where none fits.
int WeakPartner(const Words& truth, Llr& out) {
  Llr l = Sure(truth, 30);
  l[kBlockBits] = -l[kBlockBits];
  l[kBlockBits - 1] = -l[kBlockBits - 1];
  for (int w = 40; w < 260; ++w) {
    Llr m = l;
    m[w] = -m[w];
    if (!ChecksumRight(WordsOf(m))) continue;
    m[w] = m[w] > 0 ? -0.15f : 0.15f;  // read weakly the other way
    // and a few cells unsure, right as read, as in the dropout beside it
    for (int k = w + 2; k < w + 8; ++k) m[k] = m[k] > 0 ? 0.6f : -0.6f;
    out = m;
    return w;
  }
  return 0;
}

TEST(ReadAgain, TheNumberVouchesForNoReadingTimedFromAGuessedEnd) {
  const Words truth = BlockWords(0x1E60, 4);
  Llr misread{};
  ASSERT_GT(WeakPartner(truth, misread), 0);
  const Verdict wrong = Weigh(misread, 1e-3, uint16_t{0x1E60});
  ASSERT_TRUE(wrong.found);
  ASSERT_NE(wrong.words, truth);
  // sure enough once a slip is ruled out, not before
  ASSERT_GE(wrong.probability, kAcceptProbability);
  ASSERT_LT(Weigh(misread, 1.0, uint16_t{0x1E60}).probability, kAcceptProbability);
  struct Case {
    const char* name;
    Llr llr;
    BlockHow how;
    bool end_guessed, read;
  };
  const std::vector<Case> cases{
      {"backwards from the end found in the signal", misread, BlockHow::Backwards, false, true},
      {"backwards from a guessed end", misread, BlockHow::Backwards, true, false},
      {"spliced and summed from a guessed end", misread, BlockHow::Combined, true, false},
      {"right, backwards from a guessed end", Sure(truth, 30), BlockHow::Backwards, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventResult r;
    r.candidates.push_back({c.llr, kTrackB, c.how, 1.0, false, c.end_guessed});
    EXPECT_EQ(Reweigh(r, 0x1E60), c.read);
    EXPECT_EQ(r.accepted, c.read);
  }
}

// A reading accepted with odds that hold for the readings of its own ladder
// and the cheap repair of a cancelling pair of cells.
struct Marginal {
  Llr llr{};
  double tries = 0;  // the readings tried after which it is no longer sure enough
};
Marginal MarginalReading(const Words& truth) {
  const Llr sure = Sure(truth, 30);
  for (int i = 20; i <= kBlockBits; ++i)
    for (int j = i + 2; j <= kBlockBits; ++j) {
      Llr m = sure;
      m[i] = -m[i];
      m[j] = -m[j];
      if (!ChecksumRight(WordsOf(m))) continue;
      // weaker cells there make the pair a likelier lucky match
      for (float level = 8; level > 1; level -= 0.25f) {
        Llr l = sure;
        l[i] = l[i] > 0 ? level : -level;
        l[j] = l[j] > 0 ? level : -level;
        const Verdict one = Weigh(l, 1.0);
        if (!one.found || one.words != truth || one.probability < kAcceptProbability) break;
        for (int n : {4, 16, 64})
          if (Weigh(l, n).probability < kAcceptProbability) return {l, static_cast<double>(n)};
      }
      return {};
    }
  return {};
}

TEST(ReadAgain, AReadingAgainStandsOnlyWithEveryReadingTriedBefore) {
  const Words truth = BlockWords(0x2040, 9);
  const Marginal m = MarginalReading(truth);
  ASSERT_GT(m.tries, 0);
  std::mt19937 rnd(5);
  // readings that slipped: sure of cells that fit no checksum, each its own
  std::vector<Candidate> slipped;
  for (int k = 0; k < static_cast<int>(m.tries); ++k) {
    Llr l = Sure(truth, 30);
    for (int i = 100 + k % 40; i <= kBlockBits; i += 2 + static_cast<int>(rnd() % 5)) l[i] = -l[i];
    slipped.push_back({l, kTrackA, BlockHow::AsRead, 1.0});
  }
  // the same track sure of the truth but a cancelling pair: consistent, other words
  Llr other = Sure(truth, 30);
  for (int i = 20, found = 0; i <= kBlockBits && !found; ++i)
    for (int j = i + 2; j <= kBlockBits && !found; ++j) {
      Llr t = other;
      t[i] = -t[i];
      t[j] = -t[j];
      if (ChecksumRight(WordsOf(t)) && WordsOf(t)[0] == truth[0]) other = t, found = 1;
    }
  ASSERT_NE(WordsOf(other), truth);
  struct Case {
    const char* name;
    std::vector<Candidate> first;
    bool stands;
  };
  const std::vector<Case> cases{
      {"nothing tried before", {}, true},
      {"one reading tried before that slipped", {slipped[0]}, true},
      {"as many tried before as its odds bear", slipped, false},
      {"the same track consistently read otherwise", {{other, kTrackA, BlockHow::AsRead, 1.0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventResult first;
    first.candidates = c.first;
    EventResult again;
    again.candidates.push_back({m.llr, kTrackA, BlockHow::Backwards, 1.0});
    again.taken = 0;
    again.accepted = true;
    again.tracks = kTrackA;
    again.how = BlockHow::Backwards;
    again.verdict = Weigh(m.llr, 1.0);
    const EventResult joined = JoinReadings(first, again);
    EXPECT_EQ(joined.accepted, c.stands);
    EXPECT_EQ(joined.candidates.size(), c.first.size() + 1);
    if (c.stands) {
      EXPECT_EQ(joined.verdict.words, truth);
      EXPECT_EQ(joined.taken, static_cast<int>(c.first.size()));
    } else {
      EXPECT_EQ(joined.how, BlockHow::Missing);
    }
  }
}

}  // namespace
}  // namespace velmora::reader

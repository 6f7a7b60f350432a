// SPDX-License-Identifier: GPL-3.0-or-later
// A block read again is weighed with every reading tried before it, and a
// reading timed from a block end the signal did not show gets no help from
// the number its place calls for: begun a cell off there, it misreads the
// block's last cells and reads the number, last, right all the same.
#include "reader/read_again.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "reader/leaders.h"
#include "reader/scan.h"
#include "support/tape_sim.h"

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

// Where a tape's cells begin against its leaders' ends: the blocks read
// tell it per track, and the starts moved by it lie at the cells. Starts a
// fraction of a half-wave early (as a filter that moves the leader's low
// tone leaves them) are measured back; a few blocks, or starts heard only in
// the leader band, tell nothing; a high-pass moves the leader's end
// crossing ahead of the cells.
struct ShiftTape {
  Recording rec;
  std::vector<Event> events;
  std::vector<EventResult> results;
  double leader = 0;
  CellGeometry geometry;
};

ShiftTape MakeShiftTape(double highpass) {
  constexpr int kRate = 22050, kClock = 2, kBlocks = 8;
  ShiftTape t;
  test::TapeSegment seg;
  seg.timing = test::EncoderTiming(kClock);
  for (int k = 0; k < kBlocks; ++k) {
    test::TapeBlock b;
    b.number = static_cast<uint16_t>(0x2000 + 32 * k);
    for (int i = 0; i < 16; ++i) b.words[i] = static_cast<uint16_t>(0x3C5Au * (i + 7) + 0x1F3Du * k);
    seg.blocks.push_back(b);
  }
  std::vector<test::TapeChannel> decks(2);
  for (uint32_t c = 0; c < 2; ++c) {
    decks[c].seed = 7 + c;
    decks[c].noise_rms = 600;
    decks[c].highpass_hz = highpass;
  }
  test::Transport tr;
  tr.skew_s = 60e-6;
  for (const auto& s : test::RecordTape(test::TapeHalfWaves({seg}), kRate, tr, decks)) t.rec.channels.push_back({s, {}});
  t.rec.sample_rate = kRate;
  std::vector<std::vector<BlockStart>> starts;
  for (const ChannelSamples& ch : t.rec.channels)
    starts.push_back(FindBlockStarts(ScanChunk(ch, kRate, 0, static_cast<int64_t>(ch.size())), kClock, kRate));
  t.geometry = {seg.timing.long_s / seg.timing.leader_s, seg.timing.short_s / seg.timing.leader_s};
  t.leader = seg.timing.leader_s * kRate;
  t.events = PairStarts(starts, 2 * t.geometry.long_ratio * t.leader);
  // every block read, with its true words
  for (size_t k = 0; k < t.events.size() && k < seg.blocks.size(); ++k) {
    const test::TapeBlock& b = seg.blocks[k];
    EventResult r;
    r.accepted = true;
    r.verdict.found = true;
    r.verdict.words[0] = b.number;
    std::copy(b.words.begin(), b.words.end(), r.verdict.words.begin() + 1);
    r.verdict.words[17] = test::BlockChecksum(b);
    t.results.push_back(r);
  }
  return t;
}

TEST(ReadAgain, StartsMoveToWhereTheBlocksReadPutTheirCells) {
  const ShiftTape clean = MakeShiftTape(0);
  ASSERT_EQ(clean.events.size(), 8u);
  ASSERT_EQ(clean.results.size(), 8u);
  struct Case {
    const char* name;
    std::array<double, 2> early;  // each track's starts moved ahead, in leader half-waves
    int read;                     // blocks read, of the first ones
    bool band_a;                  // track A's starts from the leader band only
    std::array<bool, 2> known;
  };
  const std::vector<Case> cases{
      {"starts at the leaders' ends", {0, 0}, 8, false, {false, false}},
      {"A a fifth early, B a tenth", {0.2, 0.1}, 8, false, {true, true}},
      {"B a quarter early, four blocks read", {0, 0.25}, 4, false, {false, false}},
      {"A early but heard in the leader band only", {0.2, 0.15}, 8, true, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShiftTape t = clean;
    for (Event& e : t.events)
      for (size_t ch = 0; ch < 2; ++ch) {
        ASSERT_TRUE(e.at[ch].has_value());
        e.at[ch]->x -= c.early[ch] * t.leader;
        e.at[ch]->from_band = ch == 0 && c.band_a;
      }
    for (size_t k = static_cast<size_t>(c.read); k < t.results.size(); ++k) t.results[k].accepted = false;
    const std::array<std::optional<double>, 2> shift = MeasureStartShift(t.rec, t.events, t.results, t.geometry);
    for (size_t ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(shift[ch].has_value(), c.known[ch]) << "track " << ch;
      if (shift[ch]) {
        EXPECT_NEAR(*shift[ch], c.early[ch], 0.04) << "track " << ch;
      }
    }
    // the starts moved lie where the leaders' ends were seen before
    for (size_t k = 0; k < t.events.size(); ++k) {
      Event e = t.events[k];
      EXPECT_EQ(ShiftStarts(e, shift), c.known[0] || c.known[1]);
      for (size_t ch = 0; ch < 2; ++ch)
        if (c.known[ch]) {
          EXPECT_NEAR(e.at[ch]->x, clean.events[k].at[ch]->x, 0.05 * t.leader);
        }
    }
  }
  // a deck's high-pass at 300 Hz: the cells begin after the leader's end crossing
  const ShiftTape coupled = MakeShiftTape(300);
  const std::array<std::optional<double>, 2> shift =
      MeasureStartShift(coupled.rec, coupled.events, coupled.results, coupled.geometry);
  for (size_t ch = 0; ch < 2; ++ch) {
    ASSERT_TRUE(shift[ch].has_value()) << "track " << ch;
    EXPECT_GT(*shift[ch], 0) << "track " << ch;
  }
}

}  // namespace
}  // namespace velmora::reader

// SPDX-License-Identifier: GPL-3.0-or-later
// The event reading stage on short tapes drawn by the simulator: the ladder
// of readings gives a block's words when its start is where the leaders
// stage put it, and again when a dropout over the sync moved that start and
// only the tape's pace tells where the block ends; a block whose checksum
// was sent wrong is never accepted, on one track or two.
#include "reader/event_read.h"

#include <gtest/gtest.h>

#include <cmath>

#include "reader/leaders.h"
#include "reader/read_again.h"
#include "reader/scan.h"
#include "support/tape_sim.h"

namespace velmora::reader {
namespace {

struct Tape {
  Recording rec;
  std::vector<Crossings> crossings;
  std::vector<Event> events;
  ReadContext ctx;
  std::vector<test::TapeBlock> blocks;
  std::vector<double> sync_at;  // per block: where its sync begins on track A, in samples
  double pause = 0;             // the silence after each block, in samples
};

std::array<uint16_t, kBlockWords> WordsOfBlock(const test::TapeBlock& b) {
  std::array<uint16_t, kBlockWords> w{};
  w[0] = b.number;
  std::copy(b.words.begin(), b.words.end(), w.begin() + 1);
  w[17] = test::BlockChecksum(b);
  return w;
}

// Three data blocks of the machine's timing (a pause after each), on one
// track or two, with `dropouts` on track A; block 1 may be sent with a wrong
// checksum.
Tape MakeTape(int tracks, int clock, const std::vector<test::Dropout>& dropouts, bool wrong_checksum = false) {
  Tape t;
  test::TapeSegment seg;
  seg.timing = test::MachineTiming(clock);
  seg.timing.first_leader = 200;
  for (uint16_t k = 0; k < 3; ++k) {
    test::TapeBlock b;
    b.number = static_cast<uint16_t>(0x2000 + 32 * k);
    for (int i = 0; i < 16; ++i) b.words[i] = static_cast<uint16_t>(0x6A09u * (i + 3) + 0x3C6Eu * k);
    seg.blocks.push_back(b);
  }
  if (wrong_checksum) {
    seg.wrong_checksum_of = 0x2020;
    seg.checksum_xor = 0x0104;
  }
  seg.pause_before_s = 0.2;
  t.blocks = seg.blocks;
  std::vector<size_t> first;
  const std::vector<double> hw = test::TapeHalfWaves({seg}, &first);
  const int rate = 44100;
  std::vector<test::TapeChannel> decks(tracks);
  for (int c = 0; c < tracks; ++c) {
    decks[c].seed = static_cast<uint32_t>(11 + c);
    decks[c].noise_rms = 150;
    decks[c].lowpass_hz = 6000;
    decks[c].highpass_hz = 100;
    decks[c].lead_in_s = 0.1;
  }
  decks[0].dropouts = dropouts;
  std::vector<std::vector<double>> edges;
  const auto x = test::RecordTape(hw, rate, {}, decks, 12000, &edges);
  t.rec.sample_rate = rate;
  for (const auto& s : x) t.rec.channels.push_back({s, {}});
  for (size_t f : first) t.sync_at.push_back(edges[0][f - 1]);
  t.pause = seg.timing.pause_s * rate;

  std::vector<std::vector<BlockStart>> starts;
  for (const ChannelSamples& ch : t.rec.channels) {
    t.crossings.push_back(ScanChunk(ch, rate, 0, static_cast<int64_t>(ch.size())));
    starts.push_back(FindBlockStarts(t.crossings.back(), clock, rate));
  }
  std::vector<const Crossings*> cp;
  std::vector<const std::vector<BlockStart>*> sp;
  for (size_t c = 0; c < t.crossings.size(); ++c) {
    cp.push_back(&t.crossings[c]);
    sp.push_back(&starts[c]);
    t.ctx.crossings[c] = &t.crossings[c];
  }
  t.ctx.recording = &t.rec;
  t.ctx.clock = clock;
  t.ctx.geometry = MeasureGeometry(cp, sp);
  const double leader = seg.timing.leader_s * rate;
  t.events = PairStarts(starts, 2 * t.ctx.geometry.long_ratio * leader);
  return t;
}

// The event whose start lies nearest to block k's sync.
const Event* EventOf(const Tape& t, size_t k) {
  const Event* best = nullptr;
  for (const Event& e : t.events)
    if (!best || std::fabs(e.time - t.sync_at[k]) < std::fabs(best->time - t.sync_at[k])) best = &e;
  return best;
}

TEST(EventRead, ReadsEachBlockWhereTheLeadersPutIt) {
  for (int tracks : {1, 2}) {
    for (int clock : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << tracks << " tracks, " << clock << " MHz");
      const Tape t = MakeTape(tracks, clock, {});
      ASSERT_EQ(t.events.size(), 3u);
      for (size_t k = 0; k < 3; ++k) {
        const EventResult r = ReadEvent(t.ctx, t.events[k], k + 1 < 3 ? &t.events[k + 1] : nullptr);
        EXPECT_TRUE(r.accepted) << "block " << k;
        EXPECT_EQ(r.verdict.words, WordsOfBlock(t.blocks[k])) << "block " << k;
        EXPECT_GE(r.verdict.probability, kAcceptProbability);
      }
    }
  }
}

TEST(EventRead, APacedEndReadsABlockWhoseStartADropoutMoved) {
  // a deep dropout over block 1's sync and first cells: its start as the
  // leaders stage would misplace it, well inside the leader
  for (int clock : {2, 4}) {
    SCOPED_TRACE(testing::Message() << clock << " MHz");
    const Tape probe = MakeTape(1, clock, {});
    const double sync_s = (probe.sync_at[1] - 0.1 * 44100) / 44100;
    const double cell_s = test::MachineTiming(clock).long_s;
    Tape t = MakeTape(1, clock, {{sync_s - 6 * cell_s, 10 * cell_s, 0.002}});
    const Event* next = EventOf(t, 2);
    ASSERT_NE(next, nullptr);
    ASSERT_LT(std::fabs(next->time - t.sync_at[2]), 2 * cell_s * 44100);
    Event e = *EventOf(t, 0);  // the block before: its leader and polarity
    BlockStart moved = *e.at[0];
    const double leader = test::MachineTiming(clock).leader_s * 44100;
    // an even number of leader half-waves early keeps the start's polarity
    moved.x = t.sync_at[1] - 8 * leader;
    e.at = {moved, std::nullopt};
    e.time = moved.x;

    // the pause as the blocks read show it: from a block's end to where the
    // leaders stage sees the next leader begin
    ASSERT_EQ(probe.events.size(), 3u);
    const EventResult first = ReadEvent(probe.ctx, probe.events[0], &probe.events[1]);
    ASSERT_TRUE(first.accepted);
    t.ctx.pause = probe.events[1].at[0]->leader_start - first.end_x;
    ASSERT_GT(t.ctx.pause, 0);
    EventResult r = ReadEvent(t.ctx, e, next);
    // the dropout took the number's first bits: its place tells them
    if (!r.accepted) Reweigh(r, 0x2020);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.verdict.words, WordsOfBlock(t.blocks[1]));
    EXPECT_EQ(r.how == BlockHow::Backwards || r.how == BlockHow::Repaired, true) << static_cast<int>(r.how);
  }
}

TEST(EventRead, NeverAcceptsABlockSentWithAWrongChecksum) {
  for (int tracks : {1, 2}) {
    for (int clock : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << tracks << " tracks, " << clock << " MHz");
      Tape t = MakeTape(tracks, clock, {}, true);
      t.ctx.pause = t.pause;
      const Event* e = EventOf(t, 1);
      ASSERT_NE(e, nullptr);
      const EventResult r = ReadEvent(t.ctx, *e, EventOf(t, 2));
      EXPECT_FALSE(r.accepted);
      EXPECT_EQ(r.how, BlockHow::Missing);
      // nor when its number is known from its place
      EventResult again = r;
      EXPECT_FALSE(Reweigh(again, 0x2020));
      // its neighbours read as ever
      const EventResult n = ReadEvent(t.ctx, *EventOf(t, 2), nullptr);
      EXPECT_TRUE(n.accepted);
      EXPECT_EQ(n.verdict.words, WordsOfBlock(t.blocks[2]));
    }
  }
}

// A first look at a block (its forward readings alone) is the ladder's own
// first rungs: read up the whole ladder after it, the readings the look
// made are dropped once, so that every reading tried is counted exactly
// once, and the block reads as the whole ladder read alone reads it. The
// doubt of the forward readings, looked at without the checksum, tells a
// block in a dropout from clean ones.
TEST(EventRead, AForwardLookIsTheLaddersFirstRungsCountedOnce) {
  struct LookCase {
    const char* what;
    int tracks;
    int clock;
    double dropout_at;  // where in block 1 a deep dropout lies, share of the block; < 0: none
    bool wrong_checksum;
  };
  const LookCase cases[] = {
      {"one track, clean", 1, 2, -1, false},
      {"two tracks, clean", 2, 4, -1, false},
      {"one track, a dropout mid-block", 1, 2, 0.5, false},
      {"two tracks, a dropout mid-block", 2, 1, 0.5, false},
      {"one track, a checksum sent wrong", 1, 2, -1, true},
      {"two tracks, a checksum sent wrong", 2, 1, -1, true},
  };
  int past_the_look = 0;  // events read on after a look that took nothing
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<test::Dropout> drops;
    if (c.dropout_at >= 0) {
      const Tape probe = MakeTape(c.tracks, c.clock, {});
      const double from = (probe.sync_at[1] - 0.1 * 44100) / 44100;
      const double block_s = 290 * test::MachineTiming(c.clock).long_s;
      drops.push_back({from + c.dropout_at * block_s, 12 * test::MachineTiming(c.clock).long_s, 0.02});
    }
    const Tape t = MakeTape(c.tracks, c.clock, drops, c.wrong_checksum);
    ASSERT_EQ(t.events.size(), 3u);
    // the look's doubt: the cells the forward readings are expected to hold
    // wrong, a few in a deep dropout, next to none in clean signal
    std::array<double, 3> doubt{};
    for (size_t k = 0; k < 3; ++k) doubt[k] = ForwardDoubt(t.ctx, t.events[k], k + 1 < 3 ? &t.events[k + 1] : nullptr);
    EXPECT_LT(doubt[0], 0.1);
    EXPECT_LT(doubt[2], 0.1);
    if (c.dropout_at >= 0 && c.tracks == 1) {
      EXPECT_GT(doubt[1], 1.0);
    } else {
      EXPECT_LT(doubt[1], 0.1);
    }
    for (size_t k = 0; k < t.events.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "event " << k);
      const Event* next = k + 1 < t.events.size() ? &t.events[k + 1] : nullptr;
      const EventResult look = ReadEvent(t.ctx, t.events[k], next, Readings::Forward);
      const EventResult whole = ReadEvent(t.ctx, t.events[k], next);
      ASSERT_LE(look.candidates.size(), whole.candidates.size());
      for (size_t i = 0; i < look.candidates.size(); ++i) {
        EXPECT_EQ(look.candidates[i].llr, whole.candidates[i].llr) << "reading " << i;
        EXPECT_NE(look.candidates[i].how, BlockHow::Backwards) << "reading " << i;
      }
      if (look.accepted) {
        EXPECT_TRUE(whole.accepted);
        EXPECT_EQ(look.verdict.words, whole.verdict.words);
        EXPECT_EQ(look.candidates.size(), whole.candidates.size());
        continue;
      }
      if (whole.candidates.size() > look.candidates.size()) ++past_the_look;
      const EventResult joined = JoinReadings(look, DropRepeated(whole, look));
      ASSERT_EQ(joined.candidates.size(), whole.candidates.size());
      for (size_t i = 0; i < joined.candidates.size(); ++i)
        EXPECT_EQ(joined.candidates[i].llr, whole.candidates[i].llr) << "reading " << i;
      EXPECT_EQ(joined.accepted, whole.accepted);
      EXPECT_EQ(joined.taken, whole.taken);
      if (whole.accepted) {
        EXPECT_EQ(joined.verdict.words, whole.verdict.words);
      }
      if (c.wrong_checksum && k == 1) {
        EXPECT_FALSE(joined.accepted);
      }
    }
  }
  // the cases hold blocks the look does not read
  EXPECT_GT(past_the_look, 0);
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// A leader broken by a click or a dropout shows an end where no block
// begins; read as cells, the leader gives a block of zeros whose checksum
// is right. Such a start is no block; a block's own start is one.
TEST(EventRead, AStartInsideALeaderIsNoBlock) {
  for (int tracks : {1, 2}) {
    SCOPED_TRACE(tracks);
    const Tape t = MakeTape(tracks, 2, {});
    const Event* e = EventOf(t, 0);
    ASSERT_NE(e, nullptr);
    const EventResult real = ReadEvent(t.ctx, *e, e + 1 < t.events.data() + t.events.size() ? e + 1 : nullptr);
    EXPECT_FALSE(real.inside_leader);
    EXPECT_TRUE(real.accepted);
    // the same start moved back into the first leader (200 half-waves long)
    Event early = *e;
    for (auto& at : early.at)
      if (at) at->x -= 120 * at->leader;
    early.time -= 120 * (early.at[0] ? early.at[0]->leader : early.at[1]->leader);
    const EventResult inside = ReadEvent(t.ctx, early, e);
    EXPECT_TRUE(inside.inside_leader);
    EXPECT_FALSE(inside.accepted);
  }
}

// A forward and a backward reading that both lost the signal over cells
// 120-127: the splice joins them inside that stretch, the forward reading
// before it, the backward one after it. A backward reading begun a half-wave
// off reads its first cells wrong and sure, and nothing else looks at them:
// such a splice must not be trusted; one that slipped in the dropout is
// wrong before it all the way, and the splice leaves that part out.
TEST(EventRead, ASpliceIsNotTrustedWhereOneDirectionStartedOffItsPlace) {
  BlockReading fw, bw;
  for (int i = 0; i <= kBlockBits; ++i) fw.llr[i] = bw.llr[i] = (i * 7 % 5 < 2) ? -30.0f : 30.0f;
  for (int i = 120; i < 128; ++i) {
    fw.weakness[i] = bw.weakness[i] = 1.0f;
    fw.llr[i] = 0.2f;
    bw.llr[i] = -0.3f;
  }
  struct Case {
    const char* name;
    std::vector<int> backward_wrong;  // sure cells the backward reading turns over
    bool trusted;
  };
  const std::vector<Case> cases{
      {"agree outside the dropout", {}, true},
      {"disagree only inside it", {122, 125}, true},
      {"the backward reading's first cells wrong", {286, 287, 288}, false},
      // the backward reading slipped in the dropout: wrong all the way on
      {"the backward reading wrong before the dropout", {3, 20, 45, 60, 90, 117}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockReading b = bw;
    for (int i : c.backward_wrong) b.llr[i] = -b.llr[i];
    std::array<float, kBlockBits + 1> out{};
    EXPECT_EQ(Splice(fw, b, out), c.trusted);
    // the join: the forward reading before the stretch, the backward after it
    EXPECT_EQ(out[60] > 0, fw.llr[60] > 0);
    EXPECT_EQ(out[287] > 0, b.llr[287] > 0);
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// A dropout over cells 140-147 of one track, read forwards and backwards.
// The plain readings barely decide those cells, so their agreement (which
// rules a slip out) says nothing of them; a second opinion sure of them
// keeps the ruling only where the other direction's second opinion reads
// them the same way and fairly surely. A backward opinion sure of buried
// cells the forward reading did not hear at all made a wrong block.
TEST(EventRead, ASecondOpinionKeepsTheRulingOnlyWhereTheOtherDirectionBacksItsBuriedCells) {
  using Llrs = std::array<float, kBlockBits + 1>;
  Llrs plain{};
  for (int i = 0; i <= kBlockBits; ++i) plain[i] = (i * 7 % 5 < 2) ? -30.0f : 30.0f;
  for (int i = 140; i < 148; ++i) plain[i] = plain[i] > 0 ? 0.3f : -0.3f;
  Llrs second = plain;
  for (int i = 140; i < 148; ++i) second[i] = plain[i] > 0 ? 40.0f : -40.0f;
  struct Case {
    const char* name;
    float other_buried;   // the other direction's second opinion on the buried cells, the same way as ours
    int other_cell = -1;  // a cell it reads as `other_value` instead
    float other_value = 0;
    bool backed;
  };
  const std::vector<Case> cases{
      {"the other direction sure of them too", 6.0f, -1, 0, true},
      {"fairly sure of them", 1.4f, -1, 0, true},
      {"it heard nothing there", 0.2f, -1, 0, false},
      {"one of them the other way", 6.0f, 143, -6.0f, false},
      {"one of them barely heard", 6.0f, 146, 0.3f, false},
      // a cell the plain reading was sure of already is the agreement's to vouch for
      {"a cell outside the dropout it barely hears", 6.0f, 20, 0.1f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Llrs other = plain;
    for (int i = 140; i < 148; ++i) other[i] = plain[i] > 0 ? c.other_buried : -c.other_buried;
    if (c.other_cell >= 0) other[c.other_cell] = plain[c.other_cell] > 0 ? c.other_value : -c.other_value;
    EXPECT_EQ(SecondOpinionBacked(plain, second, other), c.backed);
  }
  // a second opinion no surer than its plain reading anywhere needs no backing
  EXPECT_TRUE(SecondOpinionBacked(plain, plain, Llrs{}));
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// A forward reading that slipped by a half-wave and stayed so ends that far
// from where the block's end is heard (the crossing into the pause after
// it), and begun a cell off it ends a cell off; one read right ends there.
// A start off its place that the timing made up for ends there too, with
// its first cells wrong: the number read right as well must vouch for it.
TEST(EventRead, AForwardReadingEndsWhereTheEndIsHeardOnlyWhereItsTimingHeld) {
  struct Case {
    double moved;  // the start moved by this many short half-waves
    int heard;     // 1: ends where heard, 0: not, -1: either
  };
  const std::vector<Case> cases{{0, 1}, {2, 0}, {4, 0}, {-2, -1}, {-4, -1}};
  for (int clock : {1, 2}) {
    const Tape t = MakeTape(1, clock, {});
    ASSERT_EQ(t.events.size(), 3u);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << clock << " MHz, moved " << c.moved);
      Event e = t.events[1];
      e.at[0]->x += c.moved * t.ctx.geometry.short_ratio * e.at[0]->leader;
      const EventResult r = ReadEvent(t.ctx, e, &t.events[2]);
      ASSERT_FALSE(r.candidates.empty());
      const Candidate& forward = r.candidates.front();
      EXPECT_EQ(forward.how, BlockHow::AsRead);
      EXPECT_EQ(forward.eps, 1.0);  // nothing ruled out on its own
      if (c.heard >= 0) {
        EXPECT_EQ(forward.end_heard, c.heard == 1);
      }
      const std::array<uint16_t, kBlockWords> words = WordsOf(forward.llr);
      if (forward.end_heard && words[0] == t.blocks[1].number) {
        EXPECT_EQ(words, WordsOfBlock(t.blocks[1]));
      }
    }
  }
}

// What the number as read adds to what else ruled a slip out: a ruling of
// the reading's own timing counts for more with it, two tracks agreeing
// (one timing seen twice) do not, and a dropout's second opinion or a plain
// save's 0000 gain nothing from the number.
VerdictTerms g_last;
void KeepLast(const Verdict&, const VerdictTerms& terms) { g_last = terms; }

TEST(EventRead, TheNumberAsReadAddsToARulingOfTheReadingsOwnTiming) {
  struct Case {
    const char* name;
    SlipRuling ruling;
    bool end_heard, second_opinion;
    uint16_t number;
    SlipRuling told;
  };
  const std::vector<Case> cases{
      {"nothing else", SlipRuling::None, false, false, 0x2020, SlipRuling::Number},
      {"its end heard where timed", SlipRuling::None, true, false, 0x2020, SlipRuling::NumberAndEnd},
      {"the directions agree", SlipRuling::DirectionsAgree, false, false, 0x2020, SlipRuling::NumberAndAgree},
      {"a trusted splice", SlipRuling::Splice, false, false, 0x2020, SlipRuling::NumberAndAgree},
      {"two tracks agree", SlipRuling::TracksAgree, false, false, 0x2020, SlipRuling::Number},
      {"two tracks agree, end heard", SlipRuling::TracksAgree, true, false, 0x2020, SlipRuling::NumberAndEnd},
      {"a second opinion", SlipRuling::None, true, true, 0x2020, SlipRuling::None},
      {"a plain save's 0000", SlipRuling::None, true, false, 0x0000, SlipRuling::None},
  };
  WatchVerdicts(&KeepLast);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TapeBlock b;
    b.number = c.number;
    for (int i = 0; i < 16; ++i) b.words[i] = static_cast<uint16_t>(0x4F1Bu * (i + 1));
    const std::array<uint16_t, kBlockWords> words = WordsOfBlock(b);
    Candidate cand;
    cand.llr[0] = 1e4f;
    for (int k = 0; k < kBlockBits; ++k) {
      const bool bit = (words[k / 16] >> (k % 16)) & 1;
      cand.llr[k + 1] = (bit ? -1.0f : 1.0f) * (cand.llr[k] >= 0 ? 30.0f : -30.0f);
    }
    cand.tracks = kTrackA;
    cand.ruling = c.ruling;
    cand.eps = SlipOddsOf(c.ruling);
    cand.end_heard = c.end_heard;
    cand.second_opinion = c.second_opinion;
    EventResult r;
    r.candidates.push_back(cand);
    g_last = {};
    EXPECT_TRUE(Reweigh(r, c.number));
    EXPECT_EQ(r.verdict.words, words);
    EXPECT_EQ(g_last.ruling, c.told);
    EXPECT_DOUBLE_EQ(g_last.eps, SlipOddsOf(c.told));
  }
  WatchVerdicts(nullptr);
  EXPECT_LT(SlipOddsOf(SlipRuling::NumberAndEnd), SlipOddsOf(SlipRuling::Number));
}

}  // namespace
}  // namespace velmora::reader

// SPDX-License-Identifier: GPL-3.0-or-later
// Reading one block every way there is: each track alone, both weighed
// together, backwards from the block's end; a block sent wrong is refused
// with its readings kept, and a block whose number is lost reads once its
// place tells the number.
#include "reader/event_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/tape_sim.h"

namespace velmora::reader {
namespace {

constexpr int kRate = 44100;

struct Tape {
  Recording rec;
  std::vector<Crossings> crossings;
  std::vector<Event> events;
  ReadContext ctx;
  std::vector<test::TapeBlock> blocks;
  std::vector<double> syncs;  // where each block's leader ends, in seconds of the recording
};

// Four blocks of a program at 2 MHz (our encoder's timing) on two tracks,
// each track with its own dropouts; the block numbered `wrong` is sent
// with a wrong checksum.
std::unique_ptr<Tape> Record(const std::array<std::vector<test::Dropout>, 2>& dropouts, uint16_t wrong = 0xFFFF) {
  auto tape = std::make_unique<Tape>();
  test::TapeSegment seg;
  seg.timing = test::EncoderTiming(2);
  seg.pause_before_s = 0.1;
  for (int k = 0; k < 4; ++k) {
    test::TapeBlock b;
    b.number = static_cast<uint16_t>(0x4000 + 32 * k);
    for (int i = 0; i < 16; ++i) b.words[i] = static_cast<uint16_t>(0x6D2Bu * (i + 1) ^ (k << 9));
    seg.blocks.push_back(b);
  }
  seg.wrong_checksum_of = wrong;
  seg.checksum_xor = 0x0101;
  tape->blocks = seg.blocks;
  const std::vector<double> hw = test::TapeHalfWaves({seg});
  const test::TapeTiming& t = seg.timing;
  const double block = 2 * t.long_s + 288 * (t.long_s + 2 * t.short_s) / 2;
  double at = 0.2 + 0.1 + t.first_leader * t.leader_s;  // lead-in, pause, the first leader
  for (int k = 0; k < 4; ++k, at += block + t.block_leader * t.leader_s) tape->syncs.push_back(at);
  std::vector<test::TapeChannel> decks(2);
  for (int c = 0; c < 2; ++c) {
    decks[c].seed = static_cast<uint32_t>(21 + c);
    decks[c].noise_rms = 400;
    decks[c].lead_in_s = 0.2;
    decks[c].dropouts = dropouts[c];
  }
  tape->rec.sample_rate = kRate;
  for (auto& x : test::RecordTape(hw, kRate, {}, decks)) tape->rec.channels.push_back({x, {}});
  std::vector<std::vector<BlockStart>> starts;
  for (const ChannelSamples& ch : tape->rec.channels) {
    tape->crossings.push_back(ScanChunk(ch, kRate, 0, static_cast<int64_t>(ch.size())));
    starts.push_back(FindBlockStarts(tape->crossings.back(), 2, kRate));
  }
  std::vector<const Crossings*> cp{&tape->crossings[0], &tape->crossings[1]};
  std::vector<const std::vector<BlockStart>*> sp{&starts[0], &starts[1]};
  tape->ctx.recording = &tape->rec;
  tape->ctx.clock = 2;
  tape->ctx.geometry = MeasureGeometry(cp, sp);
  tape->ctx.crossings = {cp[0], cp[1]};
  tape->events = PairStarts(starts, 2 * tape->ctx.geometry.long_ratio * t.leader_s * kRate);
  return tape;
}

// The event whose start lies nearest the block's sync.
const Event* EventOf(const Tape& tape, size_t k) {
  const Event* best = nullptr;
  for (const Event& e : tape.events)
    if (!best || std::fabs(e.time / kRate - tape.syncs[k]) < std::fabs(best->time / kRate - tape.syncs[k])) best = &e;
  return best && std::fabs(best->time / kRate - tape.syncs[k]) < 0.005 ? best : nullptr;
}

std::array<uint16_t, kBlockWords> WordsOfBlock(const test::TapeBlock& b) {
  std::array<uint16_t, kBlockWords> w{};
  w[0] = b.number;
  std::copy(b.words.begin(), b.words.end(), w.begin() + 1);
  w[17] = test::BlockChecksum(b);
  return w;
}

TEST(EventReadByPlace, EachBlockReadsTheWayItsSignalAllows) {
  // block 1 (0x4020): what is done to its signal, and which reading must give it
  const double cell = (test::EncoderTiming(2).long_s + 2 * test::EncoderTiming(2).short_s) / 2;
  struct Hole {
    double from_cell = 0, cells = 0, depth = 1;  // from the block's sync, in cells
  };
  struct Case {
    const char* name;
    Hole a, b;       // on each track
    uint8_t tracks;  // that the accepted reading came from; 0: any
  };
  const std::vector<Case> cases{
      {"clean", {}, {}, 0},
      {"track A gone over the whole block", {-4, 300, 0.0}, {}, kTrackB},
      {"track B gone over the whole block", {}, {-4, 300, 0.0}, kTrackA},
      {"both tracks weak in different places", {40, 30, 0.05}, {180, 30, 0.05}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Tape> probe = Record({});
    std::array<std::vector<test::Dropout>, 2> holes;
    // the simulator's dropouts count from the signal's start, after its lead-in
    for (int track = 0; track < 2; ++track) {
      const Hole& h = track == 0 ? c.a : c.b;
      if (h.cells > 0) holes[track].push_back({probe->syncs[1] - 0.2 + h.from_cell * cell, h.cells * cell, h.depth});
    }
    const std::unique_ptr<Tape> tape = Record(holes);
    for (size_t k = 0; k < tape->blocks.size(); ++k) {
      SCOPED_TRACE(k);
      const Event* e = EventOf(*tape, k);
      ASSERT_NE(e, nullptr);
      const Event* next = e + 1 < tape->events.data() + tape->events.size() ? e + 1 : nullptr;
      const EventResult r = ReadEvent(tape->ctx, *e, next);
      ASSERT_TRUE(r.accepted);
      EXPECT_EQ(r.verdict.words, WordsOfBlock(tape->blocks[k]));
      EXPECT_GE(r.verdict.probability, kAcceptProbability);
      EXPECT_NE(r.how, BlockHow::Missing);
      if (k == 1 && c.tracks) {
        EXPECT_EQ(r.tracks, c.tracks);
      }
      if (k != 1 || (c.a.cells == 0 && c.b.cells == 0)) {
        EXPECT_EQ(r.how, BlockHow::AsRead);
      }
    }
  }
}

TEST(EventReadByPlace, ABlockSentWrongIsRefusedWithItsReadingsKept) {
  const std::unique_ptr<Tape> tape = Record({}, 0x4040);
  const Event* e = EventOf(*tape, 2);
  ASSERT_NE(e, nullptr);
  EventResult r = ReadEvent(tape->ctx, *e, e + 1 < tape->events.data() + tape->events.size() ? e + 1 : nullptr);
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.how, BlockHow::Missing);
  EXPECT_FALSE(r.candidates.empty());
  // knowing its number changes nothing: its checksum is still wrong
  EXPECT_FALSE(Reweigh(r, 0x4040));
  EXPECT_FALSE(r.accepted);
}

TEST(EventReadByPlace, ABlockWhoseNumberIsLostReadsWhenItsPlaceTellsIt) {
  // both tracks gone over the block number's cells
  const std::unique_ptr<Tape> probe = Record({});
  const double cell = (test::EncoderTiming(2).long_s + 2 * test::EncoderTiming(2).short_s) / 2;
  const test::TapeTiming t = test::EncoderTiming(2);
  const test::Dropout d{probe->syncs[2] - 0.2 + 2 * t.long_s + 3 * cell, 9 * cell, 0.0};
  const std::unique_ptr<Tape> tape = Record({std::vector<test::Dropout>{d}, std::vector<test::Dropout>{d}});
  const Event* e = EventOf(*tape, 2);
  ASSERT_NE(e, nullptr);
  const Event* next = e + 1 < tape->events.data() + tape->events.size() ? e + 1 : nullptr;
  const EventResult first = ReadEvent(tape->ctx, *e, next);
  ASSERT_FALSE(first.accepted);
  // a number its place does not call for gives nothing; the right one gives the block
  EventResult wrong = first;
  EXPECT_FALSE(Reweigh(wrong, 0x7A60));
  EventResult right = first;
  ASSERT_TRUE(Reweigh(right, 0x4040));
  EXPECT_EQ(right.verdict.words, WordsOfBlock(tape->blocks[2]));
  EXPECT_GE(right.verdict.probability, kAcceptProbability);
}

}  // namespace
}  // namespace velmora::reader

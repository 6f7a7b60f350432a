// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips through the tape-channel simulator: programs written with the
// encoder's or the machine's timing, recorded at other rates, off speed,
// with dropouts on both tracks, several programs on one tape, and read back
// by the whole pipeline.
#include "reader/tape_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

test::Z80Program MakeProgram(uint16_t load, size_t bytes, uint32_t seed, const std::string& name = "TEST") {
  test::Z80Program p;
  p.load = load;
  p.end = static_cast<uint16_t>(load + bytes - 1);
  p.start = load;
  p.name = name;
  p.data = test::PatternBytes(bytes, seed);
  return p;
}

test::TapeChannel Deck(uint32_t seed, double noise, double lowpass = 0, double highpass = 0) {
  test::TapeChannel c;
  c.seed = seed;
  c.noise_rms = noise;
  c.lowpass_hz = lowpass;
  c.highpass_hz = highpass;
  c.lead_in_s = 0.3;
  return c;
}

Recording ToRecording(const std::vector<std::vector<int16_t>>& tracks, int rate) {
  Recording r;
  r.sample_rate = rate;
  for (const auto& t : tracks) r.channels.push_back({t, {}});
  return r;
}

std::vector<uint8_t> FileOf(const Program& p) {
  std::vector<uint8_t> out(p.header.begin(), p.header.end());
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

struct TripCase {
  const char* name;
  int clock = 2;
  bool machine = false;
  int rate = 44100;
  test::Transport transport;
  std::vector<test::Dropout> dropouts;  // on both tracks
  double noise = 300;
  double lowpass = 0;
  int tracks = 2;
};

TripCase Trip(const char* name, int clock, bool machine, int rate, int tracks = 2) {
  TripCase c;
  c.name = name;
  c.clock = clock;
  c.machine = machine;
  c.rate = rate;
  c.tracks = tracks;
  return c;
}

test::TapeSegment Segment(std::vector<test::TapeBlock> blocks, const test::TapeTiming& timing, double pause = 0) {
  test::TapeSegment s;
  s.blocks = std::move(blocks);
  s.timing = timing;
  s.pause_before_s = pause;
  return s;
}

TEST(TapeReader, ReadsProgramsBackThroughTheChannel) {
  std::vector<TripCase> cases;
  cases.push_back(Trip("2 MHz at 22.05 kHz", 2, false, 22050));
  cases.push_back(Trip("2 MHz at 48 kHz", 2, false, 48000));
  cases.push_back(Trip("1 MHz at 96 kHz, machine timing", 1, true, 96000));
  cases.push_back(Trip("4 MHz at 44.1 kHz", 4, false, 44100));
  cases.push_back(Trip("4 MHz machine timing, mono", 4, true, 44100, 1));
  {
    TripCase c = Trip("8 % fast with wow", 2, false, 44100);
    c.transport.speed = 1.08;
    c.transport.wow = 0.008;
    c.transport.skew_s = 40e-6;
    cases.push_back(c);
  }
  {
    TripCase c = Trip("8 % slow, 1 MHz machine timing", 1, true, 44100);
    c.transport.speed = 0.92;
    c.transport.flutter = 0.004;
    cases.push_back(c);
  }
  {
    // 3 ms holes on both tracks, once a second, none at the same place
    TripCase c = Trip("dropouts on both tracks", 2, false, 44100);
    c.noise = 600;
    c.lowpass = 6000;
    for (double t = 0.9; t < 6.0; t += 1.0) c.dropouts.push_back({t, 0.003, 0.02});
    cases.push_back(c);
  }
  {
    // one track only, and holes in it: a dropout's cells are weighed by the
    // noise the leader shows, the machine's pauses end its blocks
    TripCase c = Trip("mono machine tape with dropouts", 4, true, 44100, 1);
    c.noise = 1070;
    c.lowpass = 4500;
    for (double t = 0.8; t < 4.0; t += 0.9) c.dropouts.push_back({t, 0.002, 0.1});
    cases.push_back(c);
  }
  for (const TripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Z80Program program = MakeProgram(0x1000, 32 * 24, 7, "ROUND TRIP");
    test::TapeSegment seg =
        Segment(test::ProgramBlocks(program), c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock));
    if (c.machine) seg.timing.first_leader = 600;  // shorter than the machine's, to keep the test quick
    std::vector<test::TapeChannel> decks{Deck(1, c.noise, c.lowpass), Deck(2, c.noise, c.lowpass)};
    decks.resize(c.tracks);
    // the holes of track B fall between those of track A
    for (const test::Dropout& d : c.dropouts) {
      decks[0].dropouts.push_back(d);
      if (c.tracks > 1) decks[1].dropouts.push_back({d.start_s + 0.45, d.length_s, d.depth});
    }
    const auto tracks = test::RecordTape(test::TapeHalfWaves({seg}), c.rate, c.transport, decks);
    const TapeReport rep = ReadTape(ToRecording(tracks, c.rate));
    ASSERT_EQ(rep.programs.size(), 1u);
    const Program& p = rep.programs[0];
    EXPECT_TRUE(p.complete);
    EXPECT_TRUE(p.has_header);
    EXPECT_EQ(p.clock_mhz, c.clock);
    EXPECT_EQ(FileOf(p), test::Z80File(program));
    EXPECT_EQ(p.name, "ROUND TRIP      ");
    EXPECT_EQ(p.load_address, 0x1000);
    EXPECT_EQ(p.blocks.size(), 25u);
    // the speed is measured against the machine's own timing
    const double nominal = 1.54e-3 / c.clock / seg.timing.leader_s;
    EXPECT_NEAR(p.speed, c.transport.speed * nominal, 0.03);
    // the report's positions are the recording's
    for (const BlockReport& b : p.blocks) EXPECT_NEAR(b.seconds, b.sample / static_cast<double>(c.rate), 1e-6);
  }
}

TEST(TapeReader, FindsEveryProgramAndKeepsTheirBlocksApart) {
  // the first program is cut short; the second loads at the same address,
  // so its blocks carry the numbers the first one misses
  const test::Z80Program first = MakeProgram(0x2000, 32 * 12, 1, "FIRST");
  const test::Z80Program second = MakeProgram(0x2000, 32 * 12, 2, "SECOND");
  const test::Z80Program third = MakeProgram(0x4000, 32 * 3, 3, "THIRD");
  test::TapeSegment a = Segment(test::ProgramBlocks(first), test::EncoderTiming(2));
  a.blocks.resize(1 + 7);  // header and 7 of 12 data blocks
  test::TapeSegment b = Segment(test::ProgramBlocks(second), test::EncoderTiming(2), 1.5);
  test::TapeSegment c = Segment(test::ProgramBlocks(third), test::EncoderTiming(2), 1.0);
  test::Transport tr;
  tr.skew_s = 60e-6;  // the tracks out of step
  const auto tracks = test::RecordTape(test::TapeHalfWaves({a, b, c}), 44100, tr, {Deck(3, 200), Deck(4, 200)});
  const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
  ASSERT_EQ(rep.programs.size(), 3u);
  const Program& p1 = rep.programs[0];
  EXPECT_EQ(p1.name.substr(0, 5), "FIRST");
  EXPECT_FALSE(p1.complete);
  ASSERT_EQ(p1.blocks.size(), 13u);
  for (size_t k = 1; k < p1.blocks.size(); ++k) {
    EXPECT_EQ(p1.blocks[k].number, 0x2000 + 32 * (k - 1));
    EXPECT_EQ(p1.blocks[k].how == BlockHow::Missing, k > 7) << k;
  }
  // the first 7 blocks are the first program's, the rest zeros, nothing of the second
  std::vector<uint8_t> expect(first.data.begin(), first.data.begin() + 7 * 32);
  expect.resize(12 * 32, 0);
  EXPECT_EQ(p1.data, expect);
  // a missing block says where it should have been: after the last one read
  EXPECT_GT(p1.blocks[8].sample, p1.blocks[7].sample);
  EXPECT_LT(p1.blocks[8].sample, rep.programs[1].first_sample);
  EXPECT_TRUE(rep.programs[1].complete);
  EXPECT_EQ(FileOf(rep.programs[1]), test::Z80File(second));
  EXPECT_TRUE(rep.programs[2].complete);
  EXPECT_EQ(FileOf(rep.programs[2]), test::Z80File(third));
  EXPECT_LT(rep.programs[0].last_sample, rep.programs[1].first_sample);
}

TEST(TapeReader, AProgramWhoseHeaderIsLostLendsNoBlocksToTheOneBefore) {
  // the second program's header does not read (its checksum is wrong) and
  // its leaders are all short: its blocks still are not the first one's
  const test::Z80Program first = MakeProgram(0x2000, 32 * 10, 1, "FIRST");
  const test::Z80Program second = MakeProgram(0x2000, 32 * 10, 2, "SECOND");
  test::TapeSegment a = Segment(test::ProgramBlocks(first), test::EncoderTiming(2));
  a.blocks.resize(1 + 4);
  test::TapeSegment b = Segment(test::ProgramBlocks(second), test::EncoderTiming(2), 0.5);
  b.timing.first_leader = 21;
  b.wrong_checksum_of = 224;
  b.checksum_xor = 0x0100;
  const auto tracks = test::RecordTape(test::TapeHalfWaves({a, b}), 44100, {}, {Deck(5, 200), Deck(6, 200)});
  const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
  ASSERT_GE(rep.programs.size(), 2u);
  const Program& p1 = rep.programs[0];
  EXPECT_FALSE(p1.complete);
  std::vector<uint8_t> expect(first.data.begin(), first.data.begin() + 4 * 32);
  expect.resize(10 * 32, 0);
  EXPECT_EQ(p1.data, expect);
  for (size_t k = 5; k < p1.blocks.size(); ++k) EXPECT_EQ(p1.blocks[k].how, BlockHow::Missing);
  // the second program's blocks, without their header
  const Program& p2 = rep.programs[1];
  EXPECT_FALSE(p2.has_header);
  EXPECT_FALSE(p2.complete);
  EXPECT_EQ(p2.data, second.data);
}

TEST(TapeReader, PlainSaveIsAProgramWithoutHeaderInTapeOrder) {
  const test::Z80Program program = MakeProgram(0x1000, 32 * 10, 5);
  test::TapeSegment seg = Segment(test::ProgramBlocks(program, true), test::MachineTiming(2, true));
  seg.timing.first_leader = 500;
  const auto tracks = test::RecordTape(test::TapeHalfWaves({seg}), 44100, {}, {Deck(5, 200)});
  const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
  ASSERT_EQ(rep.programs.size(), 1u);
  const Program& p = rep.programs[0];
  EXPECT_FALSE(p.has_header);
  EXPECT_TRUE(p.complete);
  EXPECT_EQ(p.data, program.data);
  ASSERT_EQ(p.blocks.size(), 10u);
  for (const BlockReport& b : p.blocks) EXPECT_EQ(b.number, 0);
}

TEST(TapeReader, PassesOverWhatIsNotTapeSignal) {
  // hiss, a burst of tones like speech or music, clicks: no program, no block
  const int rate = 44100;
  std::vector<int16_t> x(rate * 4);
  uint32_t r = 9;
  for (size_t i = 0; i < x.size(); ++i) {
    r = r * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / rate;
    double v = ((r >> 16) % 2001) - 1000.0;
    if (t > 1 && t < 2.5) v += 8000 * std::sin(2 * std::numbers::pi * (300 + 200 * std::sin(7 * t)) * t);
    if (i % 9000 == 0) v += 20000;
    x[i] = static_cast<int16_t>(v);
  }
  const TapeReport rep = ReadTape(ToRecording({x, x}, rate));
  EXPECT_TRUE(rep.programs.empty());
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

TEST(TapeReader, ABlockSentWithAWrongChecksumIsNotMadeRight) {
  // the checksum as sent differs from the words' sum: the only "repairs" are
  // sure decisions flipped, which the probability rule refuses; the block is
  // reported missing and the program not complete
  for (uint16_t wrong : {uint16_t{0x0001}, uint16_t{0x8000}, uint16_t{0x0300}}) {
    SCOPED_TRACE(wrong);
    const test::Z80Program program = MakeProgram(0x3000, 32 * 6, 11, "CHECKSUM");
    test::TapeSegment seg = Segment(test::ProgramBlocks(program), test::EncoderTiming(2));
    seg.wrong_checksum_of = 0x3040;
    seg.checksum_xor = wrong;
    const auto tracks = test::RecordTape(test::TapeHalfWaves({seg}), 44100, {}, {Deck(7, 400), Deck(8, 400)});
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), 1u);
    const Program& p = rep.programs[0];
    EXPECT_FALSE(p.complete);
    ASSERT_EQ(p.blocks.size(), 7u);
    for (const BlockReport& b : p.blocks) EXPECT_EQ(b.how == BlockHow::Missing, b.number == 0x3040) << b.number;
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

TEST(TapeReader, RecordingsWithNothingOnThemGiveNoPrograms) {
  struct Case {
    const char* name;
    double rate;
    std::vector<int16_t> samples;
  };
  std::vector<Case> cases{{"empty", 44100, {}}, {"a few samples", 8000, std::vector<int16_t>(5, 100)},
                          {"silence", 192000, std::vector<int16_t>(192000, 0)},
                          {"full-scale DC", 22050, std::vector<int16_t>(30000, 32767)}};
  // a square wave of leader half-waves only: a leader that never ends in a block
  std::vector<int16_t> leader(44100 * 2);
  for (size_t i = 0; i < leader.size(); ++i) leader[i] = ((i / 34) % 2) ? 12000 : -12000;
  cases.push_back({"leader without blocks", 44100, leader});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording r;
    r.sample_rate = c.rate;
    r.channels.push_back({c.samples, {}});
    const TapeReport rep = ReadTape(r);
    EXPECT_TRUE(rep.programs.empty());
    EXPECT_EQ(rep.sample_count, static_cast<int64_t>(c.samples.size()));
  }
  EXPECT_TRUE(ReadTape(Recording{}).programs.empty());
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

TEST(TapeReader, AHeaderLostInADropoutIsFoundAgainFromTheBlockAfterIt) {
  // one track, the machine's timing: a dropout wipes the header's load
  // address; the first data block, read, tells that address and that this
  // is its header, and with both known the rest of the header is sure
  for (const int clock : {1, 2}) {
    SCOPED_TRACE(clock);
    const test::Z80Program program = MakeProgram(0x2400, 32 * 8, 21, "HEADER");
    test::TapeSegment seg = Segment(test::ProgramBlocks(program), test::MachineTiming(clock));
    seg.timing.first_leader = 300;
    const test::TapeTiming& t = seg.timing;
    const double cell = (t.long_s + 2 * t.short_s) / 2;
    test::TapeChannel deck = Deck(31, 500);
    // from the header's leader, its sync and its cells 15 to 31 (the load address)
    deck.dropouts.push_back({300 * t.leader_s + 2 * t.long_s + 15 * cell, 17 * cell, 0.02});
    const auto tracks = test::RecordTape(test::TapeHalfWaves({seg}), 44100, {}, {deck});
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), 1u);
    const Program& p = rep.programs[0];
    EXPECT_TRUE(p.has_header);
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(FileOf(p), test::Z80File(program));
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// One track, dropouts over two blocks running, each from its leader to its
// number's first cells: neither leader's end is heard, and the second block
// follows one that did not read. The blocks read around them keep the
// tape's pace, which tells where each begins.
TEST(TapeReader, BlocksWhoseStartsADropoutHidesAreFoundByTheTapesPace) {
  struct Case {
    const char* name;
    int clock;
    bool machine;
    std::vector<size_t> hidden;  // the blocks whose leader's end and sync are wiped
  };
  const Case cases[] = {
      {"encoder, 2 MHz", 2, false, {5, 6}},
      {"machine, 2 MHz", 2, true, {6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Z80Program program = MakeProgram(0x3000, 32 * 10, 77, "PACE");
    test::TapeSegment seg =
        Segment(test::ProgramBlocks(program), c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock));
    if (c.machine) seg.timing.first_leader = 400;
    const test::TapeTiming& t = seg.timing;
    const double cell = (t.long_s + 2 * t.short_s) / 2;
    std::vector<size_t> first;
    const std::vector<double> hw = test::TapeHalfWaves({seg}, &first);
    test::TapeChannel deck = Deck(41, 400, 6000);
    for (const size_t b : c.hidden) {
      double at = 0;
      for (size_t j = 0; j < first[b]; ++j) at += std::fabs(hw[j]);
      // from 6 leader half-waves before the sync to the number's first cells
      deck.dropouts.push_back({at - 6 * t.leader_s, 6 * t.leader_s + 2 * t.long_s + 4 * cell, 0.01});
    }
    const auto tracks = test::RecordTape(hw, 44100, {}, {deck});
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), 1u);
    const Program& p = rep.programs[0];
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(FileOf(p), test::Z80File(program));
  }
}

}  // namespace
}  // namespace velmora::reader

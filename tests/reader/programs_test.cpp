// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the programs of a whole tape: tapes as people have them, with
// programs of several clocks, tiny ones, ranges that cover the header's
// number, plain saves with stretches wiped out, and speech between them.
#include "reader/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "reader/stream.h"
#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

test::Z80Program MakeProgram(uint16_t load, size_t bytes, uint32_t seed, const std::string& name) {
  test::Z80Program p;
  p.load = load;
  p.end = static_cast<uint16_t>(load + bytes - 1);
  p.start = load;
  p.name = name;
  p.data = test::PatternBytes(bytes, seed);
  return p;
}

test::TapeSegment Segment(const test::Z80Program& p, const test::TapeTiming& timing, double pause,
                          bool plain = false) {
  test::TapeSegment s;
  s.blocks = test::ProgramBlocks(p, plain);
  s.timing = timing;
  s.pause_before_s = pause;
  return s;
}

test::TapeChannel Deck(uint32_t seed, double noise) {
  test::TapeChannel c;
  c.seed = seed;
  c.noise_rms = noise;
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

// The program of that header name on the report, or null.
const Program* Named(const TapeReport& rep, const std::string& name) {
  for (const Program& p : rep.programs)
    if (p.has_header && p.name.rfind(name, 0) == 0) return &p;
  return nullptr;
}

TEST(TapePrograms, ProgramsOfEveryClockOnOneTapeAreAllFound) {
  struct Case {
    const char* name;
    std::vector<int> clocks;
    bool machine;
    int tracks;
  };
  const std::vector<Case> cases{
      {"1, 2, 4 MHz, our encoder", {1, 2, 4}, false, 2},
      {"4, 1, 2 MHz, the machine's timing", {4, 1, 2}, true, 2},
      {"2, 4, 1, 4 MHz, one track", {2, 4, 1, 4}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::TapeSegment> segs;
    std::vector<test::Z80Program> progs;
    for (size_t k = 0; k < c.clocks.size(); ++k) {
      const test::Z80Program p = MakeProgram(static_cast<uint16_t>(0x1000 + 0x400 * k), 32 * 6,
                                             static_cast<uint32_t>(k + 3), "CLOCK" + std::to_string(k));
      test::TapeTiming t = c.machine ? test::MachineTiming(c.clocks[k]) : test::EncoderTiming(c.clocks[k]);
      if (c.machine) t.first_leader = 400;
      segs.push_back(Segment(p, t, 0.8));
      progs.push_back(p);
    }
    std::vector<test::TapeChannel> decks{Deck(1, 300), Deck(2, 300)};
    decks.resize(c.tracks);
    const auto tracks = test::RecordTape(test::TapeHalfWaves(segs), 44100, {}, decks);
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), progs.size());
    for (size_t k = 0; k < progs.size(); ++k) {
      SCOPED_TRACE(k);
      const Program& p = rep.programs[k];
      EXPECT_EQ(p.clock_mhz, c.clocks[k]);
      EXPECT_TRUE(p.complete);
      EXPECT_EQ(FileOf(p), test::Z80File(progs[k]));
      if (k > 0) {
        EXPECT_GT(p.first_sample, rep.programs[k - 1].last_sample);
      }
    }
  }
}

TEST(TapePrograms, ProgramsOfOneToThreeBytesReadAtEveryClock) {
  for (const int clock : {1, 2, 4}) {
    for (const bool machine : {false, true}) {
      for (size_t bytes = 1; bytes <= 3; ++bytes) {
        SCOPED_TRACE(std::to_string(clock) + " MHz, machine " + std::to_string(machine) + ", " +
                     std::to_string(bytes) + " bytes");
        const test::Z80Program p =
            MakeProgram(0x0100, bytes, static_cast<uint32_t>(clock * 10 + bytes), "TINY");
        test::TapeTiming t = machine ? test::MachineTiming(clock) : test::EncoderTiming(clock);
        if (machine) t.first_leader = 300;
        const auto tracks = test::RecordTape(test::TapeHalfWaves({Segment(p, t, 0.1)}), 44100, {}, {Deck(3, 150)});
        const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
        ASSERT_EQ(rep.programs.size(), 1u);
        EXPECT_TRUE(rep.programs[0].complete);
        EXPECT_EQ(rep.programs[0].clock_mhz, clock);
        const std::vector<uint8_t> file = FileOf(rep.programs[0]);
        // the tape carries a whole block; the program's own bytes lead it
        ASSERT_EQ(file.size(), 64u);
        const std::vector<uint8_t> want = test::Z80File(p);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin()));
      }
    }
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

TEST(TapePrograms, ADataBlockNumbered00E0IsDataOfTheProgramWhoseRangeCoversIt) {
  struct Case {
    const char* name;
    uint16_t load;
    size_t bytes;
    bool machine;
  };
  const std::vector<Case> cases{
      {"00E0 in the middle", 0x0080, 32 * 8, false},
      {"00E0 the first data block", 0x00E0, 32 * 5, false},
      {"00E0 the last data block", 0x0020, 32 * 8, true},
      {"00E0 in the middle, the machine's timing", 0x00C0, 32 * 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Z80Program first = MakeProgram(c.load, c.bytes, 41, "LOW");
    const test::Z80Program second = MakeProgram(0x2000, 32 * 3, 42, "AFTER");
    test::TapeTiming t = c.machine ? test::MachineTiming(2) : test::EncoderTiming(2);
    if (c.machine) t.first_leader = 300;
    const auto tracks = test::RecordTape(test::TapeHalfWaves({Segment(first, t, 0.2), Segment(second, t, 0.8)}),
                                         44100, {}, {Deck(5, 200), Deck(6, 200)});
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), 2u);
    EXPECT_TRUE(rep.programs[0].complete);
    EXPECT_EQ(FileOf(rep.programs[0]), test::Z80File(first));
    EXPECT_TRUE(rep.programs[1].complete);
    EXPECT_EQ(FileOf(rep.programs[1]), test::Z80File(second));
  }
}

// A header read wrong but with its checksum right can come out numbered
// 0000, a plain save of one block as far as the tape tells, with its own
// program's data after it. That save is not whole; a true plain save before
// a program with its header is.
TEST(TapePrograms, ABlock0000WhereAHeaderStandsIsNoWholePlainSave) {
  const test::Z80Program plain_data = MakeProgram(0x0000, 32 * 3, 51, "");
  const test::Z80Program program = MakeProgram(0x3000, 32 * 4, 52, "AFTER");
  for (const int clock : {1, 2}) {
    SCOPED_TRACE(clock);
    const test::TapeTiming t = test::MachineTiming(clock);
    // the header numbered 0000, its checksum sent to match, and the
    // program's long leader before its first data block
    const test::TapeSegment whole = Segment(program, t, 0.2);
    std::vector<test::TapeSegment> wrong(2, whole);
    wrong[0].blocks.resize(1);
    wrong[0].blocks[0].number = 0x0000;
    wrong[1].blocks.erase(wrong[1].blocks.begin());
    wrong[1].pause_before_s = t.pause_s;
    // a plain save, then the program with its header
    std::vector<test::TapeSegment> right{Segment(plain_data, t, 0.2, true), Segment(program, t, 0.8)};
    for (const bool header_wrong : {true, false}) {
      SCOPED_TRACE(header_wrong ? "header numbered 0000" : "a plain save before a program");
      const auto tracks = test::RecordTape(test::TapeHalfWaves(header_wrong ? wrong : right), 44100, {},
                                           {Deck(7, 200), Deck(8, 200)});
      const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
      ASSERT_EQ(rep.programs.size(), 2u);
      EXPECT_TRUE(rep.programs[0].plain);
      EXPECT_NE(rep.programs[0].complete, header_wrong);
      EXPECT_NE(rep.programs[1].complete, header_wrong);
      EXPECT_EQ(rep.programs[1].has_header, !header_wrong);
    }
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

TEST(TapePrograms, APlainSaveWithAStretchWipedCountsTheBlocksLostByItsPace) {
  struct Case {
    const char* name;
    double from_block;  // where the wiped stretch begins, in blocks after the first block's sync
    double blocks;      // how long it is, in blocks
    int tracks;
  };
  const std::vector<Case> cases{
      {"two blocks in the middle", 6.3, 2.0, 2},
      {"one block, one track", 9.1, 0.9, 1},
      {"about two and a half blocks", 3.6, 2.5, 1},
      {"the first block", -0.02, 1.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = 16;
    const test::Z80Program program = MakeProgram(0x1000, 32 * count, 61, "");
    test::TapeSegment seg = Segment(program, test::MachineTiming(2, true), 0.2, true);
    seg.timing.first_leader = 400;
    const test::TapeTiming& t = seg.timing;
    // one block with its leader and pause, from sync to sync
    const double cell = (t.long_s + 2 * t.short_s) / 2;
    const double block = t.block_leader * t.leader_s + 2 * t.long_s + 288 * cell + t.pause_s;
    const double first_sync = 0.2 + t.first_leader * t.leader_s;
    std::vector<test::TapeChannel> decks{Deck(71, 300), Deck(72, 300)};
    decks.resize(c.tracks);
    for (test::TapeChannel& d : decks) d.dropouts.push_back({first_sync + c.from_block * block, c.blocks * block, 0.0});
    const auto tracks = test::RecordTape(test::TapeHalfWaves({seg}), 44100, {}, decks);
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), 1u);
    const Program& p = rep.programs[0];
    EXPECT_TRUE(p.plain);
    EXPECT_FALSE(p.complete);
    ASSERT_EQ(p.blocks.size(), static_cast<size_t>(count));
    // the blocks read are the save's, in their places; the missing ones lie in the wiped stretch
    const double wiped_from = 0.3 + first_sync + c.from_block * block, wiped_to = wiped_from + c.blocks * block;
    for (size_t k = 0; k < p.blocks.size(); ++k) {
      SCOPED_TRACE(k);
      const BlockReport& b = p.blocks[k];
      const double sync = 0.3 + first_sync + static_cast<double>(k) * block;
      EXPECT_NEAR(b.seconds, sync, 0.25 * block);
      if (b.how == BlockHow::Missing) {
        // its data or its leader in it
        EXPECT_GT(b.seconds + block, wiped_from);
        EXPECT_LT(b.seconds - 0.15 * block, wiped_to);
      } else {
        EXPECT_TRUE(std::equal(p.data.begin() + 32 * k, p.data.begin() + 32 * (k + 1), program.data.begin() + 32 * k));
      }
    }
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// What people record between programs, drawn into a stretch of samples: a
// voice (glottal pulses of 100-200 Hz through two formants that move from
// syllable to syllable, syllables of 0.15-0.3 s), music (notes of a few
// harmonics, each held and decaying), and clicks.
enum class Noise { Voice, Music, Clicks };

class Between {
 public:
  explicit Between(uint32_t seed) : state_(seed) {}

  void Draw(Noise kind, std::vector<int16_t>& track, int rate, size_t from, size_t to) {
    std::vector<double> y(to - from, 0.0);
    if (kind == Noise::Voice) Voice(y, rate);
    if (kind == Noise::Music) Music(y, rate);
    if (kind == Noise::Clicks)
      for (size_t i = Uniform(0, 0.05) * rate; i < y.size(); i += static_cast<size_t>(Uniform(0.05, 0.4) * rate))
        y[i] = Uniform(-1, 1) > 0 ? 22000 : -22000;
    for (size_t i = 0; i < y.size() && from + i < track.size(); ++i)
      track[from + i] = static_cast<int16_t>(std::clamp(track[from + i] + y[i], -32767.0, 32767.0));
  }

 private:
  double Uniform(double lo, double hi) {
    state_ = state_ * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24);
  }

  // A two-pole resonator at f with bandwidth bw, run over x in place.
  static void Resonate(std::vector<double>& x, size_t a, size_t b, double f, double bw, int rate) {
    const double r = std::exp(-std::numbers::pi * bw / rate), c = 2 * r * std::cos(2 * std::numbers::pi * f / rate);
    double y1 = 0, y2 = 0;
    for (size_t i = a; i < b; ++i) {
      const double v = (1 - r) * x[i] + c * y1 - r * r * y2;
      y2 = y1;
      y1 = v;
      x[i] = v;
    }
  }

  void Voice(std::vector<double>& y, int rate) {
    size_t at = 0;
    while (at < y.size()) {
      const size_t len = std::min(y.size() - at, static_cast<size_t>(Uniform(0.15, 0.3) * rate));
      const double f0 = Uniform(100, 200), glide = Uniform(-0.3, 0.3);
      std::vector<double> src(len, 0.0), f1(len), f2(len);
      for (double t = 0; t < static_cast<double>(len) / rate;)
        src[static_cast<size_t>(t * rate)] = 1.0, t += 1 / (f0 * (1 + glide * t));
      // a fricative now and then: noise in place of the pulses
      if (Uniform(0, 1) < 0.25)
        for (double& v : src) v = 0.3 * Uniform(-1, 1);
      f1 = src;
      f2 = src;
      Resonate(f1, 0, len, Uniform(300, 800), 90, rate);
      Resonate(f1, 0, len, Uniform(300, 800), 90, rate);
      Resonate(f2, 0, len, Uniform(900, 2300), 150, rate);
      Resonate(f2, 0, len, Uniform(900, 2300), 150, rate);
      double peak = 1e-9;
      for (size_t i = 0; i < len; ++i) peak = std::max(peak, std::fabs(f1[i] + 0.6 * f2[i]));
      const double gain = Uniform(10000, 20000) / peak;
      for (size_t i = 0; i < len; ++i) {
        const double env = std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(len));
        y[at + i] = gain * env * (f1[i] + 0.6 * f2[i]);
      }
      at += len + static_cast<size_t>(Uniform(0.02, 0.12) * rate);
    }
  }

  void Music(std::vector<double>& y, int rate) {
    size_t at = 0;
    while (at < y.size()) {
      const size_t len = std::min(y.size() - at, static_cast<size_t>(Uniform(0.2, 0.5) * rate));
      const double f = 220 * std::pow(2.0, std::floor(Uniform(0, 24)) / 12), level = Uniform(4000, 9000);
      for (size_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (int h = 1; h <= 4; ++h) v += std::sin(2 * std::numbers::pi * f * h * t) / h;
        y[at + i] = level * std::exp(-3 * t) * v;
      }
      at += len;
    }
  }

  uint32_t state_;
};

TEST(TapePrograms, SpeechMusicAndClicksBetweenProgramsArePassedOver) {
  struct Case {
    const char* name;
    Noise noise;
    int clock;
    bool machine;
    int tracks;
  };
  const std::vector<Case> cases{
      {"a spoken title, 2 MHz, our encoder", Noise::Voice, 2, false, 2},
      {"a spoken title, 1 MHz, the machine's timing, one track", Noise::Voice, 1, true, 1},
      {"a spoken title, 4 MHz, the machine's timing", Noise::Voice, 4, true, 2},
      {"a spoken title, 2 MHz, the machine's timing, one track", Noise::Voice, 2, true, 1},
      {"music, 1 MHz, our encoder", Noise::Music, 1, false, 2},
      {"music, 2 MHz, the machine's timing, one track", Noise::Music, 2, true, 1},
      {"clicks, 4 MHz, our encoder, one track", Noise::Clicks, 4, false, 1},
  };
  const int rate = 44100;
  const double gap = 3.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::TapeSegment> segs;
    std::vector<test::Z80Program> progs;
    for (size_t k = 0; k < 3; ++k) {
      const test::Z80Program p = MakeProgram(static_cast<uint16_t>(0x2000 + 0x300 * k), 32 * (3 + 2 * k),
                                             static_cast<uint32_t>(c.clock * 7 + k), "SPOKEN" + std::to_string(k));
      test::TapeTiming t = c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock);
      if (c.machine) t.first_leader = 500;
      segs.push_back(Segment(p, t, gap));
      progs.push_back(p);
    }
    const std::vector<double> hw = test::TapeHalfWaves(segs);
    std::vector<test::TapeChannel> decks{Deck(81, 500), Deck(82, 500)};
    decks.resize(c.tracks);
    // the sound is on the tape: drawn into the clean signal, then worn with it
    const auto clean = test::RecordTape(hw, rate, {}, {test::TapeChannel{}});
    std::vector<int16_t> mixed = clean[0];
    Between between(static_cast<uint32_t>(c.clock * 100 + c.tracks));
    double t = 0;
    for (const double h : hw) {
      if (h < 0 && -h >= 1.0)
        between.Draw(c.noise, mixed, rate, static_cast<size_t>((t + 0.1) * rate), static_cast<size_t>((t - h) * rate));
      t += std::fabs(h);
    }
    std::vector<std::vector<int16_t>> tracks;
    for (test::TapeChannel& d : decks) {
      d.lowpass_hz = 6000;
      d.highpass_hz = 100;
      tracks.push_back(test::SimulateChannel(mixed, d, rate));
    }
    // read whole, and as scan reads a file: through the stream's segments
    const Recording rec = ToRecording(tracks, rate);
    for (const TapeReport& rep : {ReadTape(rec), ReadTapeInSegments(rec)}) {
      for (size_t k = 0; k < progs.size(); ++k) {
        SCOPED_TRACE(k);
        const Program* p = Named(rep, progs[k].name);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->complete);
        EXPECT_EQ(FileOf(*p), test::Z80File(progs[k]));
      }
      // nothing the sound made up is taken for a program
      for (const Program& p : rep.programs) EXPECT_TRUE(p.has_header && p.complete) << p.name;
    }
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

TEST(TapePrograms, BlocksLostFromAHeaderProgramArePlacedByThePaceOfItsTape) {
  // the machine's short leaders and pauses, or our encoder's: a long stretch
  // wiped out, each missing block listed where it lay
  struct Case {
    const char* name;
    bool machine;
    int clock;
    int from, count;  // the data blocks wiped
  };
  const std::vector<Case> cases{
      {"the machine's timing, 2 MHz", true, 2, 4, 22},
      {"the machine's timing, 1 MHz, the last blocks", true, 1, 14, 16},
      {"our encoder, 4 MHz", false, 4, 3, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = 30;
    const test::Z80Program program = MakeProgram(0x3000, 32 * count, 91, "PACED");
    test::TapeSegment seg = Segment(program, c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock), 0.2);
    if (c.machine) seg.timing.first_leader = 400;
    const test::TapeTiming& t = seg.timing;
    const double cell = (t.long_s + 2 * t.short_s) / 2;
    const double block = 2 * t.long_s + 288 * cell;  // sync to end
    const double after_first = t.first_leader * t.leader_s;
    const double after_next = t.pause_s + t.block_leader * t.leader_s;
    // the sync of data block k, in seconds of the recording (0.3 s lead-in)
    const double header_sync = 0.3 + 0.2 + after_first;
    auto sync = [&](int k) { return header_sync + block + after_first + t.pause_s + k * (block + after_next); };
    std::vector<test::TapeChannel> decks{Deck(93, 200), Deck(94, 200)};
    const double wipe_from = sync(c.from) - 0.3 - 0.4 * after_next, wipe_to = sync(c.from + c.count) - 0.3 - 0.6 * after_next;
    for (test::TapeChannel& d : decks) d.dropouts.push_back({wipe_from, wipe_to - wipe_from, 0.0});
    const auto tracks = test::RecordTape(test::TapeHalfWaves({seg}), 44100, {}, decks);
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), 1u);
    const Program& p = rep.programs[0];
    EXPECT_FALSE(p.complete);
    ASSERT_EQ(p.blocks.size(), static_cast<size_t>(count + 1));
    int missing = 0;
    for (int k = 0; k < count; ++k) {
      SCOPED_TRACE(k);
      const BlockReport& b = p.blocks[static_cast<size_t>(k + 1)];
      EXPECT_EQ(b.number, 0x3000 + 32 * k);
      const bool wiped = k >= c.from && k < c.from + c.count;
      EXPECT_EQ(b.how == BlockHow::Missing, wiped);
      missing += b.how == BlockHow::Missing;
      EXPECT_NEAR(b.seconds, sync(k), 0.15 * (block + after_next));
    }
    EXPECT_EQ(missing, c.count);
  }
}

// A header whose data blocks were all lost, and after it another program
// whose header was lost: the second program's long leader is no first data
// block of the first (it stands far from where that would), and its blocks,
// some numbered within the first's range, are not the first's.
TEST(TapePrograms, AHeaderWhoseBlocksWereLostTakesNoneOfTheNextProgram) {
  const test::Z80Program first = MakeProgram(0x1500, 32 * 5, 61, "FIRST");
  const test::Z80Program second = MakeProgram(0x1200, 32 * 31, 62, "SECOND");
  const std::vector<test::TapeSegment> segs{Segment(first, test::EncoderTiming(2), 0.2),
                                            Segment(second, test::EncoderTiming(2), 1.0)};
  std::vector<size_t> sync_at;
  const std::vector<double> hw = test::TapeHalfWaves(segs, &sync_at);
  ASSERT_EQ(sync_at.size(), 6u + 32u);
  auto sync = [&](size_t k) {
    double t = 0;
    for (size_t i = 0; i < sync_at[k]; ++i) t += std::fabs(hw[i]);
    return t;
  };
  const double block = sync(2) - sync(1);
  std::vector<test::TapeChannel> decks{Deck(63, 200), Deck(64, 200)};
  for (test::TapeChannel& d : decks) {
    // the first program's data blocks from their syncs on, and the second's header
    d.dropouts.push_back({sync(1) - 0.002, sync(5) + block - sync(1), 0.0});
    d.dropouts.push_back({sync(6) - 0.002, 0.6 * block, 0.0});
  }
  const auto tracks = test::RecordTape(hw, 44100, {}, decks);
  const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
  const Program* p = Named(rep, "FIRST");
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->complete);
  size_t lost = 0;
  for (const BlockReport& b : p->blocks) lost += b.how == BlockHow::Missing;
  EXPECT_EQ(lost, 5u);
  for (const Program& q : rep.programs) EXPECT_FALSE(q.complete) << q.name;
  // the second program's blocks make a program of their own
  const auto second_blocks = std::find_if(rep.programs.begin(), rep.programs.end(), [](const Program& q) {
    return !q.has_header && !q.blocks.empty() && q.blocks.front().number == 0x1200;
  });
  EXPECT_NE(second_blocks, rep.programs.end());
}

// A program whose header is lost keeps its blocks numbered by address: one
// of them sent wrong is missing where its neighbours' numbers put it.
// Blocks lost from a program whose header is gone: one read wrong (its
// start is there), or three wiped with their leaders (nothing but the
// numbers either side tells of them). Either way each is missing at its
// number, and the bytes after stay at their addresses.
TEST(TapePrograms, BlocksLostFromAProgramWithoutHeaderAreNumberedByTheirNeighbours) {
  const test::Z80Program program = MakeProgram(0x3000, 32 * 8, 17, "NO HEADER");
  struct Case {
    const char* what;
    bool wipe;  // blocks 3-5 wiped, leaders and all; else block 3 sent with a wrong checksum
    std::vector<size_t> lost;
  };
  const Case cases[] = {{"a block read wrong", false, {3}}, {"three blocks wiped", true, {3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TapeSegment seg = Segment(program, test::EncoderTiming(2), 0.2);
    if (!c.wipe) {
      seg.wrong_checksum_of = 0x3060;
      seg.checksum_xor = 0x0F0F;
    }
    std::vector<test::TapeChannel> decks{Deck(31, 200), Deck(32, 200)};
    // the header block wiped out on both tracks (its sync 0.3 s lead-in, the pause and the first leader on)
    const test::TapeTiming& t = seg.timing;
    const double header_sync = 0.2 + t.first_leader * t.leader_s;
    for (test::TapeChannel& d : decks) d.dropouts.push_back({header_sync + 0.01, 0.08, 0.0});
    for (test::TapeChannel& d : decks) d.lead_in_s = 0.3;
    if (c.wipe) {
      // where the blocks lie, from a reading of the tape without the wipe
      // (a dropout's time is the tape's, without the lead-in)
      const auto clean = test::RecordTape(test::TapeHalfWaves({seg}), 44100, {}, decks);
      const TapeReport first = ReadTape(ToRecording(clean, 44100));
      ASSERT_EQ(first.programs.size(), 1u);
      const std::vector<BlockReport>& b = first.programs[0].blocks;
      ASSERT_EQ(b.size(), 8u);
      const double period = static_cast<double>(b[3].sample - b[2].sample) / 44100;
      const double from = static_cast<double>(b[2].sample) / 44100 - 0.3 + 0.9 * period;
      const double to = static_cast<double>(b[6].sample) / 44100 - 0.3 - 0.3 * period;
      for (test::TapeChannel& d : decks) d.dropouts.push_back({from, to - from, 0.0});
    }
    const auto tracks = test::RecordTape(test::TapeHalfWaves({seg}), 44100, {}, decks);
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), 1u);
    const Program& p = rep.programs[0];
    ASSERT_FALSE(p.has_header);
    EXPECT_FALSE(p.complete);
    ASSERT_EQ(p.blocks.size(), 8u);
    ASSERT_EQ(p.data.size(), program.data.size());
    for (size_t k = 0; k < p.blocks.size(); ++k) {
      SCOPED_TRACE(k);
      const bool lost = std::find(c.lost.begin(), c.lost.end(), k) != c.lost.end();
      EXPECT_EQ(p.blocks[k].number, 0x3000 + 32 * k);
      EXPECT_EQ(p.blocks[k].how == BlockHow::Missing, lost);
      if (!lost) {
        EXPECT_TRUE(std::equal(p.data.begin() + 32 * k, p.data.begin() + 32 * (k + 1), program.data.begin() + 32 * k));
      }
    }
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// Blocks whose checksums are sent wrong: block signal that reads as no
// block. One segment each, so that every one of them is sent wrong; the
// first with a short leader, as in the middle of a program whose start is lost.
std::vector<test::TapeSegment> Unreadable(uint16_t first_number, int count, const test::TapeTiming& timing,
                                          double pause) {
  std::vector<test::TapeSegment> out;
  for (int k = 0; k < count; ++k) {
    test::TapeSegment s;
    s.timing = timing;
    s.timing.first_leader = timing.block_leader;
    s.pause_before_s = k == 0 ? pause : timing.pause_s;
    test::TapeBlock b;
    b.number = static_cast<uint16_t>(first_number + 32 * k);
    for (int i = 0; i < 16; ++i) b.words[i] = static_cast<uint16_t>(0x1111 * (i + 1) + k);
    s.blocks.push_back(b);
    s.wrong_checksum_of = b.number;
    s.checksum_xor = 0x5A5A;
    out.push_back(s);
  }
  return out;
}

TEST(TapePrograms, BlockSignalThatGaveNoProgramIsReportedWhereItLies) {
  struct Case {
    const char* name;
    bool stray_first;  // the stray blocks before the first program, else between the two
    bool machine;
  };
  const std::vector<Case> cases{
      {"between two programs, our encoder", false, false},
      {"between two programs, the machine's timing", false, true},
      {"before the first program", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TapeTiming t = c.machine ? test::MachineTiming(2) : test::EncoderTiming(2);
    if (c.machine) t.first_leader = 400;
    const test::Z80Program one = MakeProgram(0x1000, 32 * 3, 101, "ONE"), two = MakeProgram(0x2000, 32 * 2, 102, "TWO");
    const int strays = 3;
    std::vector<test::TapeSegment> segs;
    if (!c.stray_first) segs.push_back(Segment(one, t, 0.8));
    for (test::TapeSegment& s : Unreadable(0x5000, strays, t, c.stray_first ? 0.5 : 0.8)) segs.push_back(s);
    if (c.stray_first) segs.push_back(Segment(one, t, 0.8));
    segs.push_back(Segment(two, t, 0.8));
    const std::vector<double> hw = test::TapeHalfWaves(segs);
    // where the stray run lies, from its first leader to its last block's
    // end, in seconds of the recording (0.3 s of lead-in)
    double from = -1, to = -1, t0 = 0.3;
    for (const test::TapeSegment& s : segs) {
      double len = -0.01;  // each list closes with a half-wave of 10 ms
      for (const double h : test::TapeHalfWaves({s})) len += std::fabs(h);
      const bool stray = s.blocks[0].number >= 0x5000;
      if (stray && from < 0) from = t0 + s.pause_before_s;
      if (stray) to = t0 + len;
      t0 += len;
    }
    std::vector<test::TapeChannel> decks{Deck(103, 200), Deck(104, 200)};
    const auto tracks = test::RecordTape(hw, 44100, {}, decks);
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), 2u);
    EXPECT_EQ(FileOf(rep.programs[0]), test::Z80File(one));
    EXPECT_EQ(FileOf(rep.programs[1]), test::Z80File(two));
    EXPECT_TRUE(rep.programs[0].complete && rep.programs[1].complete);
    const auto stray = std::find_if(rep.strays.begin(), rep.strays.end(),
                                    [](const StrayReport& s) { return s.kind == StrayReport::Kind::Blocks; });
    ASSERT_NE(stray, rep.strays.end());
    EXPECT_EQ(stray->blocks, strays);
    EXPECT_NEAR(stray->seconds, from, 0.05);
    EXPECT_NEAR(static_cast<double>(stray->last_sample) / 44100, to, 0.05);
  }
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// A header a dropout hides from the crossings at its leader's end and
// sync, read only once the leader's tone is listened for: the blocks read
// after it are still its program's.
TEST(TapePrograms, AHeaderReadLateTakesTheBlocksReadAfterIt) {
  struct Case {
    const char* name;
    int clock;
    double depth;     // of the dropout, a factor on the level
    double seconds;   // its length, from four leader half-waves before the header's sync
  };
  const std::vector<Case> cases{
      {"1 MHz, -20 dB for 7 ms", 1, 0.1, 0.007},
      {"2 MHz, -30 dB for 3 ms", 2, 0.03, 0.003},
      {"4 MHz, -30 dB for 3 ms", 4, 0.03, 0.003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Z80Program program = MakeProgram(0x1B00, 32 * 12, 5, "LATE");
    test::TapeSegment seg = Segment(program, test::MachineTiming(c.clock), 0.2);
    seg.timing.first_leader = 1500;
    std::vector<size_t> sync_at;
    const std::vector<double> hw = test::TapeHalfWaves({seg}, &sync_at);
    double header_sync = 0;
    for (size_t i = 0; i < sync_at[0]; ++i) header_sync += std::fabs(hw[i]);
    test::TapeChannel deck = Deck(7, 400);
    deck.dropouts.push_back({header_sync - 4 * seg.timing.leader_s, c.seconds, c.depth});
    const auto tracks = test::RecordTape(hw, 44100, {}, {deck});
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    ASSERT_EQ(rep.programs.size(), 1u);
    EXPECT_TRUE(rep.programs[0].complete);
    EXPECT_EQ(FileOf(rep.programs[0]), test::Z80File(program));
  }
}

// The same program saved twice (a fix between the saves, the start moved):
// the first save's data blocks wiped out, the second's header and its first
// data block's long leader but its last half-waves. The second's blocks fit
// the first header's range, yet stand a whole program too far from it to be
// its blocks: nothing is complete.
TEST(TapePrograms, BlocksThatFitAHeadersRangeButNotItsPlaceAreNotItsProgram) {
  struct Case {
    const char* name;
    int clock;
    bool machine;
    double kept;  // half-waves of the second save's first data leader left
  };
  const std::vector<Case> cases{
      {"1 MHz, our encoder, 10 half-waves left", 1, false, 10},
      {"2 MHz, the machine's timing, 25 left", 2, true, 25},
      {"4 MHz, the machine's timing, 10 left", 4, true, 10},
      {"4 MHz, our encoder, 25 left", 4, false, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Z80Program first = MakeProgram(0x1000, 32 * 6, 5, "TWICE");
    test::Z80Program second = MakeProgram(0x1000, 32 * 6, 6, "TWICE");
    second.start = 0x1010;
    test::TapeTiming t = c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock);
    if (c.machine) t.first_leader = 400;
    std::vector<size_t> sync_at;
    const std::vector<double> hw = test::TapeHalfWaves({Segment(first, t, 0.2), Segment(second, t, 0.8)}, &sync_at);
    ASSERT_EQ(sync_at.size(), 14u);
    auto sync = [&](size_t k) {
      double s = 0;
      for (size_t i = 0; i < sync_at[k]; ++i) s += std::fabs(hw[i]);
      return s;
    };
    const double block = sync(2) - sync(1);
    test::TapeChannel deck = Deck(7, 200);
    deck.dropouts.push_back({sync(1) - 0.002, sync(6) + block - sync(1), 0.0});
    const double from = sync(7) - 0.4, to = sync(8) - c.kept * t.leader_s;
    deck.dropouts.push_back({from, to - from, 0.0});
    const auto tracks = test::RecordTape(hw, 44100, {}, {deck});
    const TapeReport rep = ReadTape(ToRecording(tracks, 44100));
    for (const Program& p : rep.programs) EXPECT_FALSE(p.complete) << p.name;
    const Program* p = Named(rep, "TWICE");
    ASSERT_NE(p, nullptr);
    for (size_t k = 1; k < p->blocks.size(); ++k) EXPECT_EQ(p->blocks[k].how, BlockHow::Missing) << k;
    // the second save's blocks, read, make a program of their own
    const auto rest = std::find_if(rep.programs.begin(), rep.programs.end(), [](const Program& q) {
      return !q.has_header && q.blocks.size() == 6 && q.load_address == 0x1000;
    });
    ASSERT_NE(rest, rep.programs.end());
    EXPECT_TRUE(std::equal(second.data.begin(), second.data.end(), rest->data.begin()));
  }
}

}  // namespace
}  // namespace velmora::reader

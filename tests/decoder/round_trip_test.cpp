// SPDX-License-Identifier: GPL-3.0-or-later
// Whole roads through the program: a .z80 file becomes a tape signal and a
// WAV file, the WAV file (clean, or passed through the tape-channel
// simulator) is loaded and decoded, and the program saved again.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/user_flows.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

using test::ClockOption;
using test::Decoded;

test::Z80Program Program(uint16_t load, int blocks, uint32_t seed) {
  test::Z80Program p;
  p.load = load;
  p.end = static_cast<uint16_t>(load + 32 * blocks - 1);
  p.start = load;
  p.name = "RT" + std::to_string(seed);
  p.data = test::PatternBytes(static_cast<size_t>(32 * blocks), seed);
  return p;
}

// The clean tape signal of a program, as Z1013->Wave makes it.
std::vector<int16_t> CleanSignal(const test::TempDir& dir, const test::Z80Program& program, int mhz) {
  HeadlessPlatform platform;
  Session s{platform};
  const std::string z80 = dir.File("in.z80");
  test::WriteFile(z80, test::Z80File(program));
  platform.QueueFileName(z80);
  Click(s, Command::LoadFile);
  SelectOption(s.form.Option3, ClockOption(mhz));
  Click(s, Command::Z1013ToWave);
  return s.state.ChannelA;
}

TEST(RoundTrip, ProgramsComeBackAtOneAndTwoMHz) {
  const test::Z80Program programs[] = {Program(0x0100, 1, 1), Program(0x3000, 5, 2), Program(0xF000, 128, 3),
                                       Program(0x0000, 3, 4)};
  for (int mhz : {1, 2}) {
    for (const test::Z80Program& program : programs) {
      SCOPED_TRACE(std::to_string(mhz) + " MHz, load " + std::to_string(program.load));
      test::TempDir dir;
      // Save File writes the generated signal as a WAV file
      HeadlessPlatform platform;
      Session s{platform};
      test::WriteFile(dir.File("in.z80"), test::Z80File(program));
      platform.QueueFileName(dir.File("in.z80"));
      Click(s, Command::LoadFile);
      SelectOption(s.form.Option3, ClockOption(mhz));
      Click(s, Command::Z1013ToWave);
      platform.QueueFileName(dir.File("tape.wav"));
      Click(s, Command::SaveFile);

      const Decoded d = test::DecodeWavFile(dir, dir.File("tape.wav"), mhz);
      EXPECT_EQ(d.verdict, "File OK!!!");
      EXPECT_EQ(d.program, test::Z80File(program));
    }
  }
}

struct DamageCase {
  const char* name;
  int mhz;
  test::TapeChannel a;
  test::TapeChannel b;
  int bits = 16;
  int channels = 2;
  bool must_be_exact = true;
  const char* expect_line = nullptr;  // a report line that must appear
};

test::TapeChannel Deck(uint32_t seed, double noise, double speed, double lowpass, double highpass) {
  test::TapeChannel c;
  c.seed = seed;
  c.noise_rms = noise;
  c.speed = speed;
  c.lowpass_hz = lowpass;
  c.highpass_hz = highpass;
  c.gain = 0.6;
  c.lead_in_s = 0.5;
  return c;
}

// The monitor's plain save has no header block and numbers every block 0000.
// With "With Header" unticked every block reaches the saved file: read by the
// classic chain when it can, by the tape reader when the machine's own timing
// defeats it. A first block spoilt on both tracks is reported by the classic
// chain, and its verdict says so.
TEST(RoundTrip, PlainSaveWithoutHeaderKeepsEveryBlock) {
  struct Case {
    const char* name;
    int mhz;
    bool machine;
    int tracks;
    double dropout_s;  // on both tracks, this far into the first block; 0: none
    ReaderChoice reader = ReaderChoice::Auto;
  };
  const Case cases[] = {
      {"our timing, stereo, 2 MHz", 2, false, 2, 0},
      {"machine timing, mono, 1 MHz", 1, true, 1, 0},
      {"machine timing, stereo, 2 MHz", 2, true, 2, 0},
      {"first block spoilt, 2 MHz", 2, false, 2, 0.02, ReaderChoice::Classic},
      {"mono, first block spoilt, 1 MHz", 1, false, 1, 0.03, ReaderChoice::Classic},
  };
  test::Z80Program program = Program(0x0000, 12, 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::TapeSegment segment;
    segment.blocks = test::ProgramBlocks(program, true);
    segment.timing = c.machine ? test::MachineTiming(c.mhz, true) : test::EncoderTiming(c.mhz);
    segment.timing.first_leader = 2000;
    std::vector<test::TapeChannel> decks = {Deck(21, 200, 1.0, 12000, 30), Deck(22, 200, 1.0, 12000, 30)};
    decks.resize(static_cast<size_t>(c.tracks));
    const double first_block_s = segment.timing.first_leader * segment.timing.leader_s;
    for (test::TapeChannel& d : decks) {
      if (c.dropout_s > 0) d.dropouts = {{first_block_s + c.dropout_s, 0.002, 0.0}};
    }
    const auto tracks = test::RecordTape(test::TapeHalfWaves({segment}), 44100, test::Transport{}, decks);
    test::WavLayout layout;
    layout.channels = c.tracks;
    const std::vector<int64_t> frames = c.tracks == 2 ? test::Interleave(tracks[0], tracks[1])
                                                      : std::vector<int64_t>(tracks[0].begin(), tracks[0].end());
    test::WriteFile(dir.File("plain.wav"), test::BuildWav(layout, frames));

    const Decoded d = test::DecodeWavFile(dir, dir.File("plain.wav"), c.mhz, false, c.reader);
    if (c.dropout_s == 0) {
      EXPECT_EQ(d.verdict, "File OK!!!");
      EXPECT_EQ(d.program, program.data);
      EXPECT_EQ(std::any_of(d.log.begin(), d.log.end(),
                            [](const std::string& l) { return l.rfind("Tape reader:", 0) == 0; }),
                c.machine && c.mhz == 1);
      continue;
    }
    EXPECT_EQ(d.verdict, "File is not OK!!!");
    EXPECT_TRUE(std::any_of(d.log.begin(), d.log.end(), [](const std::string& l) {
      return l.rfind("Not readable blocks: 0000/", 0) == 0 || l.rfind("Blocks from a copy with checksum error: 0000/", 0) == 0;
    }));
    // the blocks after it are all there, in tape order, at the end of the file
    ASSERT_GE(d.program.size(), 32u * 11);
    EXPECT_TRUE(std::equal(program.data.end() - 32 * 11, program.data.end(), d.program.end() - 32 * 11));
  }
}

TEST(RoundTrip, ThroughATapeChannel) {
  std::vector<DamageCase> cases;
  cases.push_back({"mild deck, 2 MHz", 2, Deck(1, 200, 1.01, 12000, 30), Deck(2, 200, 1.01, 12000, 30)});
  cases.push_back({"mild deck, 1 MHz", 1, Deck(3, 300, 0.985, 8000, 60), Deck(4, 300, 0.985, 8000, 60)});
  cases.push_back({"worn deck, 2 MHz", 2, Deck(5, 900, 1.03, 7000, 100), Deck(6, 900, 1.03, 7000, 100)});
  {
    DamageCase c{"inverted with DC and hum", 2, Deck(7, 300, 1.0, 10000, 50), Deck(8, 300, 1.0, 10000, 50)};
    c.a.invert = c.b.invert = true;
    c.a.dc = c.b.dc = 1500;
    c.a.hum = c.b.hum = 400;
    cases.push_back(c);
  }
  {
    // louder hiss on A gives its table other counts than B's, and a dropout
    // sends a block to B: the position must be carried over by the samples
    DamageCase c{"channels count differently", 2, Deck(9, 1500, 1.0, 10000, 50), Deck(10, 200, 1.0, 10000, 50)};
    c.a.lead_in_s = c.b.lead_in_s = 1.5;
    c.a.dropouts = {{2.5, 0.05, 0.0}};
    c.expect_line = "Blocks from channel B: ";
    cases.push_back(c);
  }
  {
    DamageCase c{"dropout on channel A", 2, Deck(11, 200, 1.0, 12000, 30), Deck(12, 200, 1.0, 12000, 30)};
    c.a.dropouts = {{1.6, 0.05, 0.0}};
    c.expect_line = "Blocks from channel B: ";
    cases.push_back(c);
  }
  {
    DamageCase c{"8-bit mono", 2, Deck(13, 150, 1.0, 12000, 30), {}};
    c.bits = 8;
    c.channels = 1;
    cases.push_back(c);
  }
  {
    DamageCase c{"dropout on both channels", 2, Deck(14, 200, 1.0, 12000, 30), Deck(15, 200, 1.0, 12000, 30)};
    c.a.dropouts = c.b.dropouts = {{1.6, 0.05, 0.0}};
    c.must_be_exact = false;
    cases.push_back(c);
  }
  {
    DamageCase c{"hiss as loud as the signal", 2, Deck(16, 9000, 1.0, 6000, 100), Deck(17, 9000, 1.0, 6000, 100)};
    c.must_be_exact = false;
    cases.push_back(c);
  }

  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const test::Z80Program program = Program(0x2000, 24, 42);
    const std::vector<int16_t> clean = CleanSignal(dir, program, c.mhz);
    const std::vector<int16_t> a = test::SimulateChannel(clean, c.a);
    const std::vector<int16_t> b = c.channels == 2 ? test::SimulateChannel(clean, c.b) : std::vector<int16_t>{};
    test::WavLayout layout;
    layout.channels = c.channels;
    layout.bits = c.bits;
    std::vector<int64_t> frames = c.channels == 2 ? test::Interleave(a, b) : std::vector<int64_t>(a.begin(), a.end());
    if (c.bits == 8) {
      for (int64_t& v : frames) v = std::clamp<int64_t>(v / 256 + 128, 0, 255);
    }
    test::WriteFile(dir.File("tape.wav"), test::BuildWav(layout, frames));

    const Decoded d = test::DecodeWavFile(dir, dir.File("tape.wav"), c.mhz);
    const bool exact = d.program == test::Z80File(program);
    if (c.must_be_exact) {
      EXPECT_TRUE(exact);
      EXPECT_EQ(d.verdict, "File OK!!!");
    }
    // whatever the damage: "File OK!!!" only for the right program
    if (d.verdict == "File OK!!!") {
      EXPECT_TRUE(exact);
    }
    if (c.expect_line) {
      EXPECT_TRUE(std::any_of(d.log.begin(), d.log.end(),
                              [&](const std::string& l) { return l.rfind(c.expect_line, 0) == 0; }));
    }
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Channel A's lead-in crosses the mid level every 7 samples, channel B's
// every 1000: the same place on tape stands at very different indices in the
// two tables, and a block lost on A must still be found on B.
TEST(RoundTrip, ChannelBIsSearchedAtTheSamePlaceOnTape) {
  test::TempDir dir;
  const test::Z80Program program = Program(0x2000, 12, 9);
  const std::vector<int16_t> clean = CleanSignal(dir, program, 2);
  auto lead_in = [](int run) {
    std::vector<int16_t> v;
    for (int i = 0; i < 44100; ++i) v.push_back((i / run) % 2 ? 3000 : -3000);
    return v;
  };
  std::vector<int16_t> a = lead_in(7);
  std::vector<int16_t> b = lead_in(1000);
  a.insert(a.end(), clean.begin(), clean.end());
  b.insert(b.end(), clean.begin(), clean.end());
  const size_t hole = 44100 + clean.size() / 2;
  std::fill(a.begin() + hole, a.begin() + hole + 2000, 0);

  test::WriteFile(dir.File("tape.wav"), test::BuildWav(test::WavLayout{}, test::Interleave(a, b)));
  const Decoded d = test::DecodeWavFile(dir, dir.File("tape.wav"), 2);
  EXPECT_EQ(d.verdict, "File OK!!!");
  EXPECT_EQ(d.program, test::Z80File(program));
  EXPECT_TRUE(std::any_of(d.log.begin(), d.log.end(),
                          [](const std::string& l) { return l.rfind("Blocks from channel B: ", 0) == 0; }));
}

}  // namespace
}  // namespace velmora

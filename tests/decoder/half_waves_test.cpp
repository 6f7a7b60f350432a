// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/half_waves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "encoder/generate.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/z80_builder.h"
#include "z1013/z1013_file.h"

namespace velmora {
namespace {

struct CountRun {
  int16_t count;
  int32_t times;
  bool operator==(const CountRun&) const = default;
};
std::ostream& operator<<(std::ostream& os, const CountRun& r) { return os << "{" << r.count << ", " << r.times << "}"; }

std::vector<CountRun> RunLengths(const std::vector<int16_t>& table) {
  std::vector<CountRun> runs;
  for (int16_t v : table) {
    if (!runs.empty() && runs.back().count == v) {
      ++runs.back().times;
    } else {
      runs.push_back({v, 1});
    }
  }
  return runs;
}

// A square wave from index 0: `runs` runs of `length` samples, low first.
std::vector<int16_t> SquareWave(int length, int runs, int16_t amplitude = 10000) {
  std::vector<int16_t> samples;
  for (int r = 0; r < runs; ++r) samples.insert(samples.end(), length, r % 2 == 0 ? -amplitude : amplitude);
  return samples;
}

struct ScanFixture : ::testing::Test {
  HeadlessPlatform platform;
  Session s{platform};
  std::vector<std::string> log;

  ScanFixture() {
    s.StatusListener = [this](const std::string& text) { log.push_back(text); };
  }
  // Scans one channel buffer completely, as loading would.
  const std::vector<int16_t>& Scan(const std::vector<int16_t>& buffer, int channel = 0, int32_t centre = 0) {
    s.state.SampleCursor = 0;
    s.state.SampleLimit = static_cast<int32_t>(buffer.size());
    s.state.Channel = channel;
    EXPECT_TRUE(ReadSwingFileKumm_One(s, buffer, centre));
    return s.state.HalfWaves[channel];
  }
};

TEST_F(ScanFixture, SteadySquareWavesGiveGoldenTables) {
  struct Case {
    int length;
    int runs;
    std::vector<CountRun> expected;
    int32_t last;
  };
  // The first half-wave counts its run in full, every later one a sample less:
  // the sample that ends a half-wave belongs to none.
  const Case cases[] = {
      {9, 10, {{9, 1}, {8, 9}}, 9},
      {17, 10, {{17, 1}, {16, 9}}, 9},
      // six is the least that is measured right, but each half-wave then takes
      // seven samples with the one that ends it: every sixth run is swallowed
      {6, 12, {{6, 11}}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("runs of " + std::to_string(c.length));
    log.clear();
    EXPECT_EQ(RunLengths(Scan(SquareWave(c.length, c.runs))), c.expected);
    EXPECT_EQ(s.state.HalfWaveLast[0], c.last);
    EXPECT_EQ(log.back(), " OK.");
  }
}

TEST_F(ScanFixture, RunsShorterThanSixSamplesAreMiscounted) {
  // Five samples are skipped unseen, so runs of 4 merge: 6, 9, 6, 6, 9, ...
  const std::vector<CountRun> runs = RunLengths(Scan(SquareWave(4, 40)));
  ASSERT_GE(runs.size(), 6u);
  EXPECT_EQ(std::vector<CountRun>(runs.begin(), runs.begin() + 6), (std::vector<CountRun>{{6, 1}, {9, 1}, {6, 2}, {9, 1}, {6, 2}, {9, 1}}));
  EXPECT_LT(s.state.HalfWaveLast[0], 40 - 1);  // half-waves were lost
}

TEST_F(ScanFixture, SilenceGivesFivesAndTheComplaint) {
  const std::vector<int16_t>& table = Scan(std::vector<int16_t>(60, 0));
  // each count-5 half-wave takes six samples; the sixty run out at the 11th
  EXPECT_EQ(RunLengths(table), (std::vector<CountRun>{{5, 11}}));
  EXPECT_EQ(log.back(), "ReadSwingFileKumm_One: Not valid Z1013-Wave-File! Must be recorded with 44 kHz.");
}

TEST_F(ScanFixture, TheToBoxTellsWhichSideTheScanEndedOn) {
  // ends inside a high run: the box keeps SampleLimit
  Scan(SquareWave(9, 10));
  EXPECT_EQ(s.form.Bis.Text, "90");
  // ends inside a low run: the box shows the last index
  Scan(SquareWave(9, 11));
  EXPECT_EQ(s.form.Bis.Text, "10");
}

TEST_F(ScanFixture, CountsAreCappedAt32000) {
  std::vector<int16_t> buffer = SquareWave(9, 4);
  buffer.insert(buffer.end(), 40000, -10000);
  buffer.insert(buffer.end(), 9, 10000);
  const std::vector<int16_t>& table = Scan(buffer);
  EXPECT_EQ(*std::max_element(table.begin(), table.end()), 32000);
}

TEST_F(ScanFixture, ScanStaysInsideABufferShorterThanTheLimit) {
  const std::vector<int16_t> buffer = SquareWave(9, 10);
  s.state.SampleCursor = 0;
  s.state.SampleLimit = 1000000;  // e.g. a wrong nPoints caption
  s.state.Channel = 0;
  ReadSwingFileKumm_One(s, buffer);
  EXPECT_EQ(RunLengths(s.state.HalfWaves[0]).front(), (CountRun{9, 1}));
  EXPECT_LE(s.state.HalfWaveLast[0], 10);
}

TEST_F(ScanFixture, TableGrowsPastAMillionHalfWaves) {
  // 1.2 million half-waves: more than a fixed table of 1000001 entries holds
  const std::vector<int16_t>& table = Scan(SquareWave(7, 1200000));
  EXPECT_EQ(s.state.HalfWaveLast[0], 1200000 - 1);
  EXPECT_EQ(RunLengths(table), (std::vector<CountRun>{{7, 1}, {6, 1200000 - 1}}));
}

TEST_F(ScanFixture, UnsignedEightBitSamplesScanLikeCentredOnes) {
  std::vector<int16_t> signed_wave = SquareWave(9, 10, 100);
  std::vector<int16_t> unsigned_wave = signed_wave;
  for (int16_t& v : unsigned_wave) v = static_cast<int16_t>(v + 128);
  const std::vector<int16_t> expected = Scan(signed_wave);
  s.state.WaveInfo.BitsPerSample = 8;
  EXPECT_EQ(ScanCentre(s, unsigned_wave), 128);
  EXPECT_EQ(Scan(unsigned_wave, 0, ScanCentre(s, unsigned_wave)), expected);
  // once normalised, the samples are centred and taken as they are
  EXPECT_EQ(ScanCentre(s, signed_wave), 0);
  s.state.WaveInfo.BitsPerSample = 16;
  EXPECT_EQ(ScanCentre(s, unsigned_wave), 0);
}

struct BuildFixture : ScanFixture {};

TEST_F(BuildFixture, BothChannelsKeepTheirOwnLastIndex) {
  s.state.ChannelA = SquareWave(9, 30);
  s.state.ChannelB = SquareWave(9, 20);
  s.state.SampleLimit = 270;
  s.state.WaveInfo.Channels = 2;
  BuildHalfWaveTables(s);
  EXPECT_EQ(s.state.HalfWaveLast[0], 29);
  EXPECT_EQ(s.state.HalfWaveLast[1], 19);
  EXPECT_EQ(s.state.Channel, 0);
  EXPECT_EQ(s.state.ReadPos, -1);
  EXPECT_EQ(log, (std::vector<std::string>{"Buffer 0 is filling with timecodes.", " OK.",
                                           "Buffer 1 is filling with timecodes.", " OK."}));
}

TEST_F(BuildFixture, MonoRecordingDoesNotBlameChannelB) {
  s.state.ChannelA = SquareWave(9, 30);
  s.state.ChannelB = std::vector<int16_t>(270, 0);
  s.state.SampleLimit = 270;
  s.state.WaveInfo.Channels = 1;
  BuildHalfWaveTables(s);
  EXPECT_EQ(s.state.HalfWaveLast[0], 29);
  EXPECT_EQ(s.state.HalfWaveLast[1], -1);
  EXPECT_TRUE(s.state.HalfWaves[1].empty());
  for (const std::string& line : log) EXPECT_EQ(line.find("Not valid"), std::string::npos) << line;
}

// The generator's signal, scanned over all its samples, holds only the counts
// of its three half-wave lengths, and the first leader after a block, which
// is a sample shorter.
TEST_F(ScanFixture, GeneratedSignalHoldsOnlyItsOwnCounts) {
  struct Case {
    size_t option;
    std::set<int16_t> counts;
  };
  const Case cases[] = {{1, {8, 16, 32, 31}}, {0, {16, 32, 64, 63}}};
  test::Z80Program program;
  program.load = 0x0100;
  program.end = 0x01FF;
  program.data = test::PatternBytes(256, 7);
  const std::vector<uint8_t> bytes = test::Z80File(program);
  for (const Case& c : cases) {
    SCOPED_TRACE("option " + std::to_string(c.option));
    for (size_t i = 0; i < bytes.size() / 2; ++i) s.state.Words[i] = DataWord{bytes[2 * i], bytes[2 * i + 1]};
    s.state.WordCount = static_cast<int32_t>(bytes.size() / 2);
    ParseZ1013Header(s);
    SelectOption(s.form.Option3, c.option);
    GenerateWave(s);
    const std::vector<int16_t> signal = s.state.ChannelA;
    const std::vector<int16_t>& table = Scan(signal);
    std::set<int16_t> seen(table.begin(), table.end() - 1);  // the last one is cut by the end
    EXPECT_EQ(seen, c.counts);
  }
}

// Signals for cutting the scan into pieces: tape-like half-waves of many
// lengths with noise, level changes and pauses, made from a fixed seed.
struct PieceSignal {
  const char* name;
  std::vector<int16_t> samples;
  int32_t centre;
};

std::vector<int16_t> NoisyTape(uint32_t seed, size_t length, int noise, int pause_every, int pause_length) {
  uint32_t x = seed;
  auto random = [&x](int n) {
    x = x * 1664525u + 1013904223u;
    return static_cast<int>((x >> 8) % static_cast<uint32_t>(n));
  };
  std::vector<int16_t> samples;
  samples.reserve(length);
  int side = 1;
  int half_waves = 0;
  while (samples.size() < length) {
    const bool pause = pause_every > 0 && ++half_waves % pause_every == 0;
    const int run = pause ? pause_length : 3 + random(40);
    const int level = pause ? 0 : side * (500 + random(9000));
    for (int i = 0; i < run && samples.size() < length; ++i) {
      samples.push_back(static_cast<int16_t>(std::clamp(level + random(2 * noise + 1) - noise, -32768, 32767)));
    }
    side = -side;
  }
  return samples;
}

std::vector<int16_t> EightBit(std::vector<int16_t> samples) {
  for (int16_t& v : samples) v = static_cast<int16_t>(128 + v / 256);
  return samples;
}

void ExpectSameScan(const HalfWaveScan& got, const HalfWaveScan& whole) {
  EXPECT_EQ(got.table, whole.table);
  EXPECT_EQ(got.marks, whole.marks);
  EXPECT_EQ(got.cursor, whole.cursor);
  EXPECT_EQ(got.level_min, whole.level_min);
  EXPECT_EQ(got.level_max, whole.level_max);
  EXPECT_EQ(got.level_mid, whole.level_mid);
  EXPECT_EQ(got.end_of_samples, whole.end_of_samples);
  EXPECT_EQ(got.ended_in_half_wave, whole.ended_in_half_wave);
  EXPECT_EQ(got.ended_low, whole.ended_low);
}

TEST(HalfWaveScanPieces, EveryCutGivesTheScanOfOnePiece) {
  const std::vector<PieceSignal> signals = {
      {"clean", NoisyTape(1, 200000, 0, 0, 0), 0},
      {"noisy", NoisyTape(2, 200000, 3000, 0, 0), 0},
      {"pauses longer than a count holds", NoisyTape(3, 300000, 200, 400, 40000), 0},
      {"short pauses", NoisyTape(4, 150000, 50, 25, 300), 0},
      {"eight-bit bytes", EightBit(NoisyTape(5, 120000, 800, 97, 2000)), 128},
      {"square wave", SquareWave(17, 9000), 0},
      {"silence", std::vector<int16_t>(100000, 0), 0},
      {"one long half-wave", std::vector<int16_t>(70000, -20), 0},
      {"a few samples", {5, -5, 5, -5, 5, -5, 5}, 0},
  };
  for (const PieceSignal& sig : signals) {
    SCOPED_TRACE(sig.name);
    const int64_t n = static_cast<int64_t>(sig.samples.size());
    for (int64_t from : {int64_t{0}, int64_t{3}, n / 3}) {
      for (int64_t limit : {n, n - 1, std::min(n, n / 2 + 7)}) {
        if (limit < 0) continue;
        const HalfWaveScan whole = ScanHalfWaves(sig.samples.data(), from, limit, sig.centre, 1);
        ASSERT_FALSE(whole.table.empty());
        // pieces of many half-waves, of a few, and of less than one
        for (int pieces : {2, 3, 7, 64, 999, static_cast<int>(std::max<int64_t>(limit / 8, 1)), 0}) {
          SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(limit) + ", " +
                       std::to_string(pieces) + " pieces");
          ExpectSameScan(ScanHalfWaves(sig.samples.data(), from, limit, sig.centre, pieces), whole);
        }
      }
    }
  }
}

// Each mark is the sample at which its half-wave begins, also after a
// half-wave longer than a count can hold.
TEST(HalfWaveScanPieces, MarksStandWhereTheirHalfWavesBegin) {
  struct Case {
    const char* name;
    int pause;  // samples of the low level before the square wave, 0: none
  };
  for (const Case c : {Case{"square wave", 0}, Case{"after a long pause", 40000}, Case{"after a short pause", 300}}) {
    SCOPED_TRACE(c.name);
    constexpr int kRun = 10;
    std::vector<int16_t> samples(static_cast<size_t>(c.pause), -10000);
    const std::vector<int16_t> square = SquareWave(kRun, 600);
    // the square wave starts low; after a pause it starts high
    samples.insert(samples.end(), square.begin() + (c.pause > 0 ? kRun : 0), square.end());
    // where half-wave i begins: the first one ends with the first sample of
    // the other level, which belongs to none; every later one takes a run
    const int64_t first = c.pause > 0 ? c.pause : kRun;
    auto begins = [&](int64_t i) {
      if (i == 0) return int64_t{0};
      return first + 1 + (i - 1) * kRun;
    };
    for (int pieces : {1, 5, 40}) {
      const HalfWaveScan scan =
          ScanHalfWaves(samples.data(), 0, static_cast<int64_t>(samples.size()), 0, pieces);
      ASSERT_GT(scan.marks.size(), 10u);
      EXPECT_EQ(scan.marks.size(), (scan.table.size() + kHalfWaveMarkStep - 1) / kHalfWaveMarkStep);
      for (size_t k = 0; k < scan.marks.size(); ++k)
        EXPECT_EQ(scan.marks[k], begins(static_cast<int64_t>(k) * kHalfWaveMarkStep)) << "mark " << k;
    }
  }
}

}  // namespace
}  // namespace velmora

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

}  // namespace
}  // namespace velmora

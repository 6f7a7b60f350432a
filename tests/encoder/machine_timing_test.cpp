// SPDX-License-Identifier: GPL-3.0-or-later
// Tape signals at the Z1013's own half-wave lengths: edges inside samples,
// placed from the running clock count, leaders as in the classic signal.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "encoder/generate.h"
#include "session/session.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/user_flows.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"
#include "z1013/z1013_file.h"

namespace velmora {
namespace {

constexpr double kRate = 44100.0;
constexpr int16_t kAmplitude = 30000;

using test::ClockOption;

std::vector<int16_t> Signal(const std::vector<uint8_t>& file, int mhz, TapeTiming timing) {
  HeadlessPlatform platform;
  Session s{platform};
  SelectOption(s.form.Option3, ClockOption(mhz));
  s.state.WordCount = StoreFileWords(file, s.state.Words);
  ParseZ1013Header(s);
  GenerateWave(s, timing);
  EXPECT_EQ(s.state.ChannelA, s.state.ChannelB);
  EXPECT_EQ(s.state.ChannelA.size(), static_cast<size_t>(s.state.WaveInfo.SampleCount) + 1);
  return s.state.ChannelA;
}

// Every change of level, in samples from the start of the signal. A sample
// between the two levels holds an edge inside it: the share of the old
// level tells where.
struct Edge {
  double at;
  bool whole;
};
std::vector<Edge> Edges(const std::vector<int16_t>& v) {
  std::vector<Edge> edges;
  if (v.empty()) return edges;
  int32_t level = v[0];
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] == level) continue;
    if (v[i] == -level) {
      edges.push_back({static_cast<double>(i), true});
    } else {
      const double before = (static_cast<double>(v[i]) / level + 1.0) / 2.0;
      edges.push_back({static_cast<double>(i) + before, false});
    }
    level = -level;
  }
  return edges;
}

// What the machine's save routine writes, in clock cycles, from the start
// of the sync to the end of the checksum: two sync half-waves of 788 and
// 776, a 1 bit of 759, a 0 bit of 380 and 383, and between the words a
// little work that lengthens the first half-wave of the next one.
std::vector<int64_t> MachineBlockCycles(int32_t number, const std::vector<int32_t>& data) {
  std::vector<int64_t> cycles = {788, 776};
  std::vector<int32_t> words = {number};
  words.insert(words.end(), data.begin(), data.end());
  int32_t sum = number;
  for (int32_t w : data) sum = (sum + w) & 0xFFFF;
  words.push_back(sum);
  for (size_t k = 0; k < words.size(); ++k) {
    const int64_t extra = k == 0 ? 0 : k == 1 ? -1 : k == 17 ? 4 : 12;
    for (int bit = 0; bit < 16; ++bit) {
      const int64_t first = bit == 0 ? extra : 0;
      if ((words[k] >> bit) & 1) {
        cycles.push_back(759 + first);
      } else {
        cycles.push_back(380 + first);
        cycles.push_back(383);
      }
    }
  }
  return cycles;
}

std::vector<int32_t> DataWords(const std::vector<uint8_t>& file, size_t block) {
  std::vector<int32_t> words;
  for (size_t k = 0; k < 16; ++k) {
    const size_t at = 32 * block + 2 * k;
    words.push_back(file[at] + 256 * file[at + 1]);
  }
  return words;
}

// One block of all ones (every data half-wave long) and one of a pattern.
test::Z80Program TwoBlocks() {
  std::vector<uint8_t> data(32, 0xFF);
  const std::vector<uint8_t> pattern = test::PatternBytes(32, 21);
  data.insert(data.end(), pattern.begin(), pattern.end());
  return {0x1000, 0x103F, 0x1000, 'C', "EDGES", data};
}

// Every edge of a block's bits lies where the running clock count puts it,
// from the leader's last edge on: no error adds up along the block, and
// the level alone (a comparator at 0) never strays a sample from it.
TEST(MachineTiming, EdgesFollowTheClockWithoutDrift) {
  const test::Z80Program program = TwoBlocks();
  const std::vector<uint8_t> file = test::Z80File(program);
  for (int mhz : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(mhz) + " MHz");
    const std::vector<int16_t> signal = Signal(file, mhz, TapeTiming::Machine);
    const std::vector<Edge> edges = Edges(signal);
    const double leader_min = CountsForClock(mhz).LeaderHalf - 0.5;

    size_t k = 0;
    int blocks = 0;
    for (size_t b = 0; b < 3; ++b) {
      SCOPED_TRACE(b);
      // skip the leader: half-waves of a leader's length
      double last = k > 0 ? edges[k - 1].at : 0.0;
      while (k < edges.size() && edges[k].at - last >= leader_min) last = edges[k++].at;
      ASSERT_LT(k, edges.size());
      ASSERT_TRUE(edges[k - 1].whole) << "a leader ends on a whole sample";
      const double origin = edges[k - 1].at;
      const int32_t number = b == 0 ? 224 : program.load + 32 * static_cast<int32_t>(b - 1);
      const std::vector<int64_t> cycles = MachineBlockCycles(number, DataWords(file, b));
      int64_t total = 0;
      double worst = 0, worst_level = 0;
      for (int64_t c : cycles) {
        total += c;
        const double expected = origin + static_cast<double>(total) * kRate / (mhz * 1e6);
        ASSERT_LT(k, edges.size());
        worst = std::max(worst, std::abs(edges[k].at - expected));
        // where a comparator sees it: the first sample past the level's middle
        const double seen = std::floor(edges[k].at + 0.5);
        worst_level = std::max(worst_level, std::abs(seen - expected));
        ++k;
      }
      EXPECT_LT(worst, 1e-3);
      EXPECT_LE(worst_level, 0.5 + 1e-3);
      ++blocks;
    }
    EXPECT_EQ(blocks, 3);
  }
}

// The machine's lengths at 44100 Hz: its save routine's clock cycles per
// half-wave over the clock (a 1 bit, and the two halves of a 0 bit).
TEST(MachineTiming, HalfWaveLengthsAreTheMachines) {
  const std::vector<uint8_t> file = test::Z80File(TwoBlocks());
  struct Case {
    int mhz;
    double long_half, short_pair;
  } cases[] = {{1, 33.47, 33.65}, {2, 16.74, 16.82}, {4, 8.37, 8.41}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mhz);
    const std::vector<Edge> edges = Edges(Signal(file, c.mhz, TapeTiming::Machine));
    // the all-ones block: the data words between their first half-waves
    std::vector<double> lengths;
    for (size_t k = 1; k < edges.size(); ++k) lengths.push_back(edges[k].at - edges[k - 1].at);
    size_t longs = 0;
    for (double l : lengths) {
      if (std::abs(l - c.long_half) < 0.01) ++longs;
    }
    EXPECT_GT(longs, 200u);
    size_t shorts = 0;
    for (size_t k = 0; k + 1 < lengths.size(); ++k) {
      if (lengths[k] < c.long_half * 0.75 && std::abs(lengths[k] + lengths[k + 1] - c.short_pair) < 0.01) ++shorts;
    }
    EXPECT_GT(shorts, 100u);
  }
}

// The leaders and everything before the first sync are the classic signal's;
// only the bits are timed anew.
TEST(MachineTiming, LeadersStayAsTheClassicSignalWritesThem) {
  const std::vector<uint8_t> file = test::Z80File(TwoBlocks());
  for (int mhz : {1, 2, 4}) {
    SCOPED_TRACE(mhz);
    const std::vector<int16_t> classic = Signal(file, mhz, TapeTiming::Classic);
    const std::vector<int16_t> machine = Signal(file, mhz, TapeTiming::Machine);
    const HalfWaveCounts c = CountsForClock(mhz);
    const size_t lead_in = static_cast<size_t>((kLeadInHalfWaves + kBlockLeaderHalfWaves) * (c.LeaderHalf + 1) - 1);
    ASSERT_GT(machine.size(), lead_in);
    EXPECT_TRUE(std::equal(classic.begin(), classic.begin() + static_cast<std::ptrdiff_t>(lead_in), machine.begin()));
    EXPECT_NE(classic, machine);

    // after a block: one leader half-wave between LeaderHalf and
    // LeaderHalf + 1 long (it starts inside a sample), the others LeaderHalf + 1
    const std::vector<Edge> edges = Edges(machine);
    int after_block = 0, whole = 0;
    for (size_t k = 1; k < edges.size(); ++k) {
      const double l = edges[k].at - edges[k - 1].at;
      if (l < c.LeaderHalf - 0.5) continue;
      const double before = edges[k - 1].at - (k >= 2 ? edges[k - 2].at : 0.0);
      if (before < c.LeaderHalf - 0.5) {
        EXPECT_GE(l, c.LeaderHalf);
        EXPECT_LE(l, c.LeaderHalf + 1);
        ++after_block;
      } else {
        EXPECT_EQ(l, c.LeaderHalf + 1) << k;
        ++whole;
      }
    }
    EXPECT_EQ(after_block, 3) << "after the header block, the first data block and the last";
    EXPECT_EQ(whole, 2 * kLeadInHalfWaves - 2 + 3 * kBlockLeaderHalfWaves - 1);
    // the last sample closes the final leader half-wave, as in the classic signal
    EXPECT_EQ(machine.back(), -machine[machine.size() - 2]);
  }
}

TEST(MachineTiming, ClassicIsTheDefault) {
  const std::vector<uint8_t> file = test::Z80File(TwoBlocks());
  HeadlessPlatform platform;
  Session s{platform};
  s.state.WordCount = StoreFileWords(file, s.state.Words);
  ParseZ1013Header(s);
  GenerateWave(s);
  const std::vector<int16_t> by_default = s.state.ChannelA;
  EXPECT_EQ(by_default, Signal(file, 2, TapeTiming::Classic));
  s.settings.Timing = TapeTiming::Machine;
  GenerateWave(s);
  EXPECT_EQ(s.state.ChannelA, Signal(file, 2, TapeTiming::Machine));
}

// Z1013->Wave with machine timing, Save File, then Load File and Wave->Z1013
// on the recording, as a user would; clean and through a mild tape channel.
test::Decoded DecodeRecording(const test::TempDir& dir, const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                              int mhz) {
  test::WriteFile(dir.File("tape.wav"), test::BuildWav(test::WavLayout{}, test::Interleave(a, b)));
  return test::DecodeWavFile(dir, dir.File("tape.wav"), mhz);
}

TEST(MachineTiming, DecodedByTheClassicDecoder) {
  const test::Z80Program program{0x3000, 0x33FF, 0x3000, 'C', "MACHINE", test::PatternBytes(1024, 77)};
  const std::vector<uint8_t> file = test::Z80File(program);
  for (int mhz : {1, 2}) {
    for (bool deck : {false, true}) {
      SCOPED_TRACE(std::to_string(mhz) + " MHz" + (deck ? ", through a tape channel" : ", clean"));
      test::TempDir dir;
      std::vector<int16_t> a = Signal(file, mhz, TapeTiming::Machine);
      std::vector<int16_t> b = a;
      if (deck) {
        test::TapeChannel c;
        c.speed = 1.02;
        c.lowpass_hz = 9000;
        c.highpass_hz = 40;
        c.noise_rms = 300;
        c.gain = 0.7;
        c.lead_in_s = 0.3;
        a = test::SimulateChannel(a, c);
        c.seed = 2;
        b = test::SimulateChannel(b, c);
      }
      const test::Decoded d = DecodeRecording(dir, a, b, mhz);
      EXPECT_EQ(d.verdict, "File OK!!!");
      EXPECT_EQ(d.program, file);
    }
  }
}

// The classic decoder counts no half-wave below six samples, so no 4 MHz
// signal reaches it; the blocks are read here from the edges by their
// length in clock cycles, as the machine tells them apart.
TEST(MachineTiming, BlocksReadFromTheEdgesAtEachClock) {
  const test::Z80Program program{0x8000, 0x80FF, 0x8000, 'C', "CYCLES", test::PatternBytes(256, 5)};
  const std::vector<uint8_t> file = test::Z80File(program);
  for (int mhz : {1, 2, 4}) {
    SCOPED_TRACE(mhz);
    const std::vector<Edge> edges = Edges(Signal(file, mhz, TapeTiming::Machine));
    std::vector<int64_t> cycles;
    for (size_t k = 1; k < edges.size(); ++k) {
      cycles.push_back(std::llround((edges[k].at - edges[k - 1].at) * mhz * 1e6 / kRate));
    }
    enum Kind { Short, Long, Leader };
    auto kind = [](int64_t t) { return t < 570 ? Short : t < 1150 ? Long : Leader; };
    std::vector<std::vector<int32_t>> blocks;
    size_t i = 0;
    while (i < cycles.size()) {
      if (kind(cycles[i]) != Leader) {
        ++i;
        continue;
      }
      while (i < cycles.size() && kind(cycles[i]) == Leader) ++i;
      if (i + 2 > cycles.size()) break;
      i += 2;  // sync
      std::vector<int32_t> words;
      for (int w = 0; w < 18 && i < cycles.size(); ++w) {
        int32_t v = 0;
        for (int bit = 0; bit < 16 && i < cycles.size(); ++bit) {
          if (kind(cycles[i]) == Long) {
            v |= 1 << bit;
            ++i;
          } else {
            i += 2;
          }
        }
        words.push_back(v);
      }
      blocks.push_back(words);
    }
    ASSERT_EQ(blocks.size(), 1u + 8u);
    for (size_t b = 0; b < blocks.size(); ++b) {
      SCOPED_TRACE(b);
      ASSERT_EQ(blocks[b].size(), 18u);
      const int32_t number = b == 0 ? 224 : program.load + 32 * static_cast<int32_t>(b - 1);
      EXPECT_EQ(blocks[b][0], number);
      const std::vector<int32_t> data = DataWords(file, b);
      int32_t sum = number;
      for (size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(blocks[b][k + 1], data[k]);
        sum = (sum + data[k]) & 0xFFFF;
      }
      EXPECT_EQ(blocks[b][17], sum);
    }
  }
}

TEST(MachineTiming, EdgeSamplesStayWithinTheAmplitude) {
  const std::vector<uint8_t> file = test::Z80File(TwoBlocks());
  for (int mhz : {1, 2, 4}) {
    const std::vector<int16_t> v = Signal(file, mhz, TapeTiming::Machine);
    size_t between = 0;
    for (int16_t x : v) {
      ASSERT_LE(std::abs(x), kAmplitude);
      if (std::abs(x) != kAmplitude) ++between;
    }
    EXPECT_GT(between, 500u) << mhz;
  }
}

}  // namespace
}  // namespace velmora

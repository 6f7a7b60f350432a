// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/generate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/z80_builder.h"
#include "z1013/z1013_file.h"

namespace velmora {
namespace {

// A half-wave as it stands in the signal: its sample value and its length.
struct HalfWave {
  int16_t value;
  int32_t length;
};

// Golden tables are in run-length form over the half-wave lengths.
struct LengthRun {
  int32_t length;
  int32_t count;
  bool operator==(const LengthRun&) const = default;
};

std::ostream& operator<<(std::ostream& os, const LengthRun& r) {
  return os << "{" << r.length << ", " << r.count << "}";
}

std::vector<HalfWave> HalfWaves(const std::vector<int16_t>& samples) {
  std::vector<HalfWave> runs;
  for (int16_t v : samples) {
    if (!runs.empty() && runs.back().value == v) {
      ++runs.back().length;
    } else {
      runs.push_back({v, 1});
    }
  }
  return runs;
}

std::vector<LengthRun> LengthRuns(const std::vector<HalfWave>& runs) {
  std::vector<LengthRun> out;
  for (const HalfWave& r : runs) {
    if (!out.empty() && out.back().length == r.length) {
      ++out.back().count;
    } else {
      out.push_back({r.length, 1});
    }
  }
  return out;
}

struct TapeBlock {
  int32_t number = 0;
  std::vector<int32_t> data;
  int32_t checksum = 0;
};

// Reads the blocks back from the half-waves by their lengths alone: a
// reader of our own, so that the generator is checked against the format
// and not against itself.
std::vector<TapeBlock> ReadBlocks(const std::vector<HalfWave>& runs, int mhz) {
  const HalfWaveCounts c = CountsForClock(mhz);
  const int32_t short_long = (c.ShortHalf + c.LongHalf) / 2 + 1;
  const int32_t long_leader = (c.LongHalf + c.LeaderHalf) / 2 + 1;
  std::vector<TapeBlock> blocks;
  size_t i = 0;
  auto is_leader = [&](size_t k) { return runs[k].length >= long_leader; };
  auto is_long = [&](size_t k) { return runs[k].length >= short_long && runs[k].length < long_leader; };
  while (i < runs.size()) {
    if (!is_leader(i)) {
      ++i;
      continue;
    }
    while (i < runs.size() && is_leader(i)) ++i;
    if (i + 2 > runs.size() || !is_long(i) || !is_long(i + 1)) break;
    i += 2;
    std::vector<int32_t> words;
    for (int w = 0; w < 18 && i < runs.size(); ++w) {
      int32_t v = 0;
      for (int bit = 0; bit < 16; ++bit) {
        if (i >= runs.size()) return blocks;
        if (is_long(i)) {
          v |= 1 << bit;
          ++i;
        } else {
          i += 2;  // a 0 bit: two short half-waves
        }
      }
      words.push_back(v);
    }
    if (words.size() < 18) break;
    blocks.push_back({words[0], std::vector<int32_t>(words.begin() + 1, words.begin() + 17), words[17]});
  }
  return blocks;
}

struct Fixture {
  HeadlessPlatform platform;
  Session s{platform};

  void SetClock(int mhz) { SelectOption(s.form.Option3, mhz == 1 ? 0 : mhz == 2 ? 1 : 2); }
  // Puts the file's bytes into the word buffer as a load does, header parsed.
  void Program(const std::vector<uint8_t>& file) {
    s.state.WordCount = StoreFileWords(file, s.state.Words);
    ParseZ1013Header(s);
  }
  const std::vector<int16_t>& A() const { return s.state.ChannelA; }
};

// The 32-byte file of zeros: the header block alone, numbered 224 and
// carrying zeros, with the sum 224.
TEST(GenerateWave, ZeroFileGoldenSignalAt2MHz) {
  Fixture fx;
  fx.Program(std::vector<uint8_t>(32, 0));
  GenerateWave(fx.s);

  const WorkingState& st = fx.s.state;
  ASSERT_EQ(st.WaveInfo.SampleCount, 9336);
  ASSERT_EQ(fx.A().size(), 9337u);
  EXPECT_EQ(st.ChannelB, st.ChannelA);
  EXPECT_EQ(fx.s.form.Von.Text, "1716");
  EXPECT_EQ(fx.s.form.Bis.Text, "7620");
  EXPECT_EQ(fx.s.form.Block[0].Text, "00E0");
  EXPECT_EQ(fx.A().front(), -30000);
  EXPECT_EQ(fx.A().back(), 0);

  const std::vector<HalfWave> runs = HalfWaves(fx.A());
  const std::vector<LengthRun> golden = {
      {32, 1}, {33, 51},              // lead-in, the first half-wave one sample short
      {33, 21},                       // the block's leader
      {17, 2},                        // sync: two 1 bits
      {9, 10}, {17, 3}, {9, 16},      // 224 = bits 0 0 0 0 0 1 1 1 0 0 0 0 0 0 0 0
      {9, 512},                       // 16 zero words
      {9, 10}, {17, 3}, {9, 16},      // the sum, 224 again
      {32, 1}, {33, 51},              // lead-out; its first half-wave starts on the taken-back sample
      {1, 1},                         // the sample that closes the last half-wave
      {1, 1},                         // and the final 0
  };
  std::vector<LengthRun> merged;
  for (const LengthRun& r : golden) {
    if (!merged.empty() && merged.back().length == r.length) {
      merged.back().count += r.count;
    } else {
      merged.push_back(r);
    }
  }
  EXPECT_EQ(LengthRuns(runs), merged);
  // half-waves alternate in sign, starting negative
  for (size_t k = 0; k + 1 < runs.size(); ++k) {
    ASSERT_EQ(std::abs(runs[k].value), 30000) << k;
    ASSERT_EQ(runs[k].value, k % 2 == 0 ? -30000 : 30000) << k;
  }
  EXPECT_EQ(runs[runs.size() - 2].value, 30000);
  EXPECT_EQ(runs.back().value, 0);
}

TEST(GenerateWave, ZeroFileLengthPerClock) {
  struct Case {
    int mhz;
    int32_t samples;
    const char* from;
    const char* to;
  } cases[] = {{1, 17976, "3380", "14596"}, {2, 9336, "1716", "7620"}, {4, 4444, "884", "3560"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mhz);
    Fixture fx;
    fx.SetClock(c.mhz);
    fx.Program(std::vector<uint8_t>(32, 0));
    GenerateWave(fx.s);
    EXPECT_EQ(fx.s.state.WaveInfo.SampleCount, c.samples);
    EXPECT_EQ(fx.s.state.SampleCursor, c.samples);
    EXPECT_EQ(fx.A().size(), static_cast<size_t>(c.samples) + 1);
    EXPECT_EQ(fx.s.state.ChannelB.size(), fx.A().size());
    EXPECT_EQ(fx.s.form.Von.Text, c.from);
    EXPECT_EQ(fx.s.form.Bis.Text, c.to);
    EXPECT_EQ(fx.A().back(), 0);
  }
}

// The index of the last sample as the format prescribes it, counted from
// the bits: a half-wave of count c advances the write position by c + 1,
// every block ends one sample back, and a signal with data blocks closes with
// one more leader half-wave and steps back once more.
int32_t ExpectedSampleCount(const std::vector<TapeBlock>& blocks, int mhz) {
  const HalfWaveCounts c = CountsForClock(mhz);
  auto word_samples = [&](int32_t v) {
    const int32_t ones = std::popcount(static_cast<uint32_t>(v));
    return ones * (c.LongHalf + 1) + (16 - ones) * 2 * (c.ShortHalf + 1);
  };
  int32_t total = 2 * 52 * (c.LeaderHalf + 1);
  for (const TapeBlock& b : blocks) {
    total += 21 * (c.LeaderHalf + 1) + 2 * (c.LongHalf + 1) + word_samples(b.number) + word_samples(b.checksum);
    for (int32_t v : b.data) total += word_samples(v);
    total -= 1;
  }
  if (blocks.size() > 1) total += c.LeaderHalf;
  return total;
}

TEST(GenerateWave, DataBlocksCarryTheProgram) {
  struct Case {
    const char* what;
    test::Z80Program program;
    size_t blocks;
  } cases[] = {
      {"three full blocks", {0x1000, 0x105F, 0x1000, 'C', "HELLO", test::PatternBytes(96, 3)}, 3},
      // the end address lies inside the fifth block; the file is padded to whole blocks
      {"end inside the last block", {0x3000, 0x3085, 0x3000, 'C', "PARTIAL", test::PatternBytes(160, 9)}, 5},
      {"one block of ones", {0x0100, 0x011F, 0x0100, 'B', "ONES", std::vector<uint8_t>(32, 0xFF)}, 1},
  };
  for (const Case& c : cases) {
    for (int mhz : {1, 2, 4}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(mhz) + " MHz");
      Fixture fx;
      fx.SetClock(mhz);
      const std::vector<uint8_t> file = test::Z80File(c.program);
      fx.Program(file);
      GenerateWave(fx.s);

      const std::vector<HalfWave> runs = HalfWaves(fx.A());
      const std::vector<TapeBlock> blocks = ReadBlocks(runs, mhz);
      ASSERT_EQ(blocks.size(), c.blocks + 1);
      for (size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(b);
        const int32_t number = b == 0 ? 224 : c.program.load + 32 * static_cast<int32_t>(b - 1);
        EXPECT_EQ(blocks[b].number, number);
        int32_t sum = number;
        for (int k = 0; k < 16; ++k) {
          const size_t at = 32 * b + 2 * k;
          EXPECT_EQ(blocks[b].data[k], file[at] + 256 * file[at + 1]);
          sum = (sum + blocks[b].data[k]) % 65536;
        }
        EXPECT_EQ(blocks[b].checksum, sum);
      }
      const HalfWaveCounts hc = CountsForClock(mhz);
      EXPECT_EQ(fx.s.state.WaveInfo.SampleCount, ExpectedSampleCount(blocks, mhz));
      // after the last checksum comes one whole leader half-wave, then the
      // sample that closes it, which is the last one of the signal
      ASSERT_GE(runs.size(), 3u);
      EXPECT_EQ(runs.back().length, 1);
      EXPECT_EQ(runs[runs.size() - 2].length, hc.LeaderHalf);
      EXPECT_EQ(runs.back().value, -runs[runs.size() - 2].value);
      EXPECT_NE(runs.back().value, 0);
      // leader half-waves: LeaderHalf right after a block, LeaderHalf + 1 elsewhere
      for (size_t k = 1; k + 1 < runs.size(); ++k) {
        if (runs[k].length < hc.LeaderHalf) continue;
        const bool after_block = runs[k - 1].length < hc.LeaderHalf;
        ASSERT_EQ(runs[k].length, after_block ? hc.LeaderHalf : hc.LeaderHalf + 1) << k;
      }
      EXPECT_EQ(runs.front().length, hc.LeaderHalf);
    }
  }
}

TEST(GenerateWave, ChecksumWrapsAt16Bits) {
  Fixture fx;
  std::vector<uint8_t> data(32, 0);
  data[0] = 0x40;
  fx.Program(test::Z80File({0xFFE0, 0xFFFF, 0xFFE0, 'C', "WRAP", data}));
  GenerateWave(fx.s);
  const std::vector<TapeBlock> blocks = ReadBlocks(HalfWaves(fx.A()), 2);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].number, 0xFFE0);
  EXPECT_EQ(blocks[1].checksum, 0x0020);
  EXPECT_EQ(fx.s.form.Block[0].Text, "FFE0");
}

TEST(GenerateWave, LoadAddressAboveEndSendsTheHeaderOnly) {
  Fixture fx;
  fx.Program(test::Z80File({0x2000, 0x1FFF, 0x2000, 'C', "BACKWARDS", test::PatternBytes(64)}));
  GenerateWave(fx.s);
  const std::vector<TapeBlock> blocks = ReadBlocks(HalfWaves(fx.A()), 2);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].number, 224);
  EXPECT_EQ(fx.A().back(), 0) << "a signal without data blocks ends on a 0 sample";
}

TEST(GenerateWave, ShortLastBlockSendsTheBufferAsItStands) {
  Fixture fx;
  for (int i = 0; i < 64; ++i) fx.s.state.Words[i] = DataWord{0x5A, 0xA5};  // left from before
  // header and 20 words, the end address on the last of them: the second
  // block has 4 words of the file and 12 old ones
  fx.Program(test::Z80File({0x0100, 0x0127, 0x0100, 'C', "SHORT", std::vector<uint8_t>(40, 0x11)}));
  GenerateWave(fx.s);
  const std::vector<TapeBlock> blocks = ReadBlocks(HalfWaves(fx.A()), 2);
  ASSERT_EQ(blocks.size(), 3u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(blocks[2].data[k], k < 4 ? 0x1111 : 0xA55A) << k;
}

TEST(GenerateWave, WholeAddressRangeOfABigBuffer) {
  // as an evaluation can leave it: more words than any file gives
  Fixture fx;
  fx.SetClock(4);
  auto& w = fx.s.state.Words;
  for (int32_t i = 0; i < kWordCells; ++i) w[i] = DataWord{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
  fx.s.state.WordCount = kWordCells;
  fx.s.state.Header.LoadAddress = 0;
  fx.s.state.Header.EndAddress = 0xFFFF;
  GenerateWave(fx.s);
  const std::vector<TapeBlock> blocks = ReadBlocks(HalfWaves(fx.A()), 4);
  ASSERT_EQ(blocks.size(), 1u + 2048u);
  EXPECT_EQ(blocks.back().number, 0xFFE0);
  // the last block's first word index, 32768, lies beyond a 16-bit loop count
  for (int k = 0; k < 16; ++k) EXPECT_EQ(blocks.back().data[k], 32768 + k);
}

TEST(GenerateWave, GrowingKeepsWhatWasWritten) {
  // at 1 MHz two data blocks fit the first 50000 samples and six do not; the
  // shorter signal, which ends where the third block's leader would start,
  // must stand unchanged at the start of the longer one
  // the same header for both; the shorter file simply ends after two blocks
  // (without the marker, so that it is not sent on with zeros to the end)
  auto signal = [](size_t blocks, int32_t& limit) {
    Fixture fx;
    fx.SetClock(1);
    std::vector<uint8_t> file = test::Z80File({0x4000, 0x40BF, 0x4000, 'C', "GROW", test::PatternBytes(32 * blocks, 5)});
    file[15] = 0;
    fx.Program(file);
    GenerateWave(fx.s);
    limit = fx.s.state.SampleLimit;
    return fx.s.state.ChannelA;
  };
  int32_t small_limit = 0, big_limit = 0;
  const std::vector<int16_t> small = signal(2, small_limit);
  const std::vector<int16_t> big = signal(6, big_limit);
  ASSERT_GT(small.size(), 35000u);
  ASSERT_LT(small.size(), 50001u);
  ASSERT_GT(big.size(), 50001u);
  EXPECT_EQ(small_limit, 50000);
  EXPECT_EQ(big_limit, 100000);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), big.begin()));
}

TEST(GenerateWave, AmplitudeIsLimitedTo16Bits) {
  struct Case {
    const char* text;
    int32_t used;
    bool message;
  } cases[] = {
      {"30000", 30000, false}, {"32767", 32767, false},  {"32768", 32767, true},
      {"40000", 32767, true},  {"-32767", -32767, false}, {"-32768", -32767, true},
      {"-40000", -32767, true}, {"1000.5", 1000, false},   {"1001.5", 1002, false},
      {"abc", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Fixture fx;
    fx.s.form.Amplitude.Text = c.text;
    fx.Program(std::vector<uint8_t>(32, 0));
    GenerateWave(fx.s);
    EXPECT_EQ(fx.s.state.PeakMax, c.used);
    EXPECT_EQ(fx.platform.messages.size(), c.message ? 1u : 0u);
    EXPECT_EQ(fx.A().front(), -c.used);
    EXPECT_EQ(*std::max_element(fx.A().begin(), fx.A().end()), std::abs(c.used));
  }
}

TEST(GenerateWave, DescribesTheWaveAndShowsIt) {
  Fixture fx;
  WorkingState& st = fx.s.state;
  st.WaveInfo.FmtPosition = 13;
  st.WaveInfo.DataPosition = 47;
  st.WaveInfo.DataLength = 999;
  st.Riff.Size = 4242;
  SelectOption(fx.s.form.Option1, 0);
  SelectOption(fx.s.form.Option2, 0);
  // a loaded recording leaves long, non-zero channels behind
  st.ChannelA.assign(300000, 1234);
  st.ChannelB.assign(300000, 1234);
  fx.Program(test::Z80File({0x1000, 0x101F, 0x1000, 'C', "INFO", test::PatternBytes(32)}));
  GenerateWave(fx.s);

  const WaveInfoRecord& w = st.WaveInfo;
  EXPECT_EQ(w.ChunkId, "fmt ");
  EXPECT_EQ(w.FmtLength, 18);
  EXPECT_EQ(w.FormatTag, 1);
  EXPECT_EQ(w.Channels, 2);
  EXPECT_EQ(w.SamplesPerSec, 44100);
  EXPECT_EQ(w.AvgBytesPerSec, 176400);
  EXPECT_EQ(w.BlockAlign, 4);
  EXPECT_EQ(w.BitsPerSample, 16);
  EXPECT_EQ(w.FmtPosition, 13);
  EXPECT_EQ(w.DataPosition, 47);
  EXPECT_EQ(w.DataLength, 999);
  EXPECT_EQ(st.ChannelA.size(), static_cast<size_t>(w.SampleCount) + 1);
  EXPECT_EQ(st.ChannelB, st.ChannelA);
  EXPECT_EQ(std::count(st.ChannelA.begin(), st.ChannelA.end(), int16_t{1234}), 0);

  const Form1& f = fx.s.form;
  EXPECT_EQ(f.Label2[1].Caption, std::to_string(w.SampleCount));
  EXPECT_EQ(f.Label2[0].Caption, "2");
  EXPECT_EQ(f.Label2[2].Caption, "16");
  EXPECT_EQ(f.Label2[4].Caption, "4242");
  EXPECT_EQ(f.Label2[5].Caption, "44100");
  EXPECT_EQ(f.Label2[6].Caption, "18");
  EXPECT_TRUE(f.Option1[1].Value);
  EXPECT_TRUE(f.Option2[1].Value);
  EXPECT_FALSE(f.Option2[0].Value);
}

TEST(GenerateWave, BoxesShowEachBlockWhileEventsRun) {
  Fixture fx;
  fx.Program(test::Z80File({0x1000, 0x105F, 0x1000, 'C', "EVENTS", test::PatternBytes(96)}));
  std::vector<std::string> seen;
  fx.platform.OnDoEvents = [&] {
    const std::string& b = fx.s.form.Block[0].Text;
    if (seen.empty() || seen.back() != b) seen.push_back(b);
  };
  const int before = fx.platform.do_events;
  ASSERT_TRUE(Click(fx.s, Command::Z1013ToWave));
  EXPECT_EQ(fx.platform.do_events - before, 4 * 17);
  EXPECT_EQ(seen, (std::vector<std::string>{"00E0", "1000", "1020", "1040"}));
  EXPECT_TRUE(fx.s.form.nachWave.Enabled);
  EXPECT_TRUE(fx.s.form.CPlot.Enabled);
}

// A header whose end address lies past the data: the machine loads up to
// the end address, so the missing blocks go out as zeros and the log says so.
TEST(GenerateWave, ZerosAreSentUpToTheEndAddress) {
  struct Case {
    const char* what;
    test::Z80Program program;
    size_t data_blocks;     // sent after the header block
    size_t zeros_from;      // first byte of the data area that goes out as 0
    const char* log_line;   // nullptr: nothing added
  } cases[] = {
      {"short by one block", {0x1000, 0x107F, 0x1000, 'C', "SHORT", test::PatternBytes(96, 4)}, 4, 96,
       "32 bytes of zeros added up to the end address 107F"},
      {"short by half a block", {0x2000, 0x202F, 0x2000, 'C', "HALF", test::PatternBytes(40, 5)}, 2, 40,
       "8 bytes of zeros added up to the end address 202F"},
      {"no data at all", {0x0100, 0x013F, 0x0100, 'C', "EMPTY", {}}, 2, 0,
       "64 bytes of zeros added up to the end address 013F"},
      {"data reach the end", {0x1000, 0x105F, 0x1000, 'C', "FULL", test::PatternBytes(96, 6)}, 3, 96, nullptr},
      {"end inside the data", {0x1000, 0x1040, 0x1000, 'C', "LONGER", test::PatternBytes(96, 7)}, 3, 96, nullptr},
  };
  for (const Case& c : cases) {
    for (int mhz : {1, 2, 4}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(mhz) + " MHz");
      Fixture fx;
      fx.SetClock(mhz);
      // a longer program loaded before leaves its words behind the new ones
      for (int i = 0; i < 200; ++i) fx.s.state.Words[i] = DataWord{0x77, 0x66};
      std::vector<std::string> log;
      fx.s.StatusListener = [&](const std::string& line) { log.push_back(line); };
      const std::vector<uint8_t> file = test::Z80File(c.program);
      fx.Program(file);
      log.clear();
      const std::vector<DataWord> words_before = fx.s.state.Words;
      const int32_t count_before = fx.s.state.WordCount;
      GenerateWave(fx.s);

      if (c.log_line) {
        EXPECT_EQ(log, std::vector<std::string>{c.log_line});
      } else {
        EXPECT_TRUE(log.empty());
      }
      const std::vector<TapeBlock> blocks = ReadBlocks(HalfWaves(fx.A()), mhz);
      ASSERT_EQ(blocks.size(), c.data_blocks + 1);
      for (size_t b = 1; b < blocks.size(); ++b) {
        SCOPED_TRACE(b);
        const int32_t number = c.program.load + 32 * static_cast<int32_t>(b - 1);
        EXPECT_EQ(blocks[b].number, number);
        int32_t sum = number;
        for (int k = 0; k < 16; ++k) {
          const size_t at = 32 * (b - 1) + 2 * k;  // in the data area
          int32_t expected = 0;
          if (at < c.zeros_from) {
            expected = c.program.data[at] + 256 * c.program.data[at + 1];
          } else if (!c.log_line) {
            expected = 0x6677;  // past the end address the buffer goes out as it stands
          }
          EXPECT_EQ(blocks[b].data[k], expected) << k;
          sum = (sum + blocks[b].data[k]) % 65536;
        }
        EXPECT_EQ(blocks[b].checksum, sum);
      }
      // the program itself is left as it was
      EXPECT_EQ(fx.s.state.WordCount, count_before);
      for (size_t i = 0; i < words_before.size(); ++i) {
        ASSERT_EQ(fx.s.state.Words[i].Value(), words_before[i].Value()) << i;
      }
    }
  }
}

// Without the marker the addresses are not a header's; nothing is added.
TEST(GenerateWave, NoZerosWithoutTheHeaderMarker) {
  test::Z80Program program{0x1000, 0x10FF, 0x1000, 'C', "NOMARK", test::PatternBytes(64, 8)};
  for (size_t wrong : {13u, 14u, 15u}) {
    SCOPED_TRACE(wrong);
    Fixture fx;
    std::vector<std::string> log;
    fx.s.StatusListener = [&](const std::string& line) { log.push_back(line); };
    std::vector<uint8_t> file = test::Z80File(program);
    file[wrong] = 0;
    fx.Program(file);
    log.clear();
    GenerateWave(fx.s);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ReadBlocks(HalfWaves(fx.A()), 2).size(), 3u);
  }
}

TEST(PaddingBytes, CountsFromTheDataToTheEndAddress) {
  struct Case {
    int32_t load, end, words;
    int32_t bytes;
  } cases[] = {
      {0x1000, 0x107F, 16 + 48, 32}, {0x1000, 0x105F, 16 + 48, 0}, {0x1000, 0x1000, 16, 1},
      {0x0000, 0xFFFF, 16, 65536},   {0x2000, 0x1FFF, 16, 0},      {0x1000, 0x1000, 17, 0},
      {0x1000, 0x1002, 17, 1},       {0x1000, 0x1000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.load) + "-" + std::to_string(c.end) + ", " + std::to_string(c.words) + " words");
    Z1013State z;
    z.Header.LoadAddress = c.load;
    z.Header.EndAddress = c.end;
    z.Header.Marker = {211, 211, 211, 0};
    z.WordCount = c.words;
    EXPECT_EQ(PaddingBytes(z), c.bytes);
    z.Header.Marker[1] = 0;
    EXPECT_EQ(PaddingBytes(z), 0);
  }
}

// A whole address space of zeros still fits the buffer: 2048 blocks.
TEST(GenerateWave, HeaderAloneForTheWholeAddressSpace) {
  Fixture fx;
  fx.SetClock(4);
  fx.Program(test::Z80File({0x0000, 0xFFFF, 0x0000, 'C', "ALL", {}}));
  GenerateWave(fx.s);
  const std::vector<TapeBlock> blocks = ReadBlocks(HalfWaves(fx.A()), 4);
  ASSERT_EQ(blocks.size(), 1u + 2048u);
  EXPECT_EQ(blocks.back().number, 0xFFE0);
  EXPECT_EQ(blocks.back().checksum, 0xFFE0);
}

}  // namespace
}  // namespace velmora

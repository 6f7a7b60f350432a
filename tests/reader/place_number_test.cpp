// SPDX-License-Identifier: GPL-3.0-or-later
// A block's number told by its place among the blocks read, where no header
// bounds them yet: the first data block's number wiped out, and the
// header's load address too, so that each of the two needs the other.
#include <gtest/gtest.h>

#include <cmath>

#include "reader/tape_reader.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

// Where half-wave `i` begins, in seconds into the signal.
double At(const std::vector<double>& hw, size_t i) {
  double t = 0;
  for (size_t k = 0; k < i; ++k) t += std::fabs(hw[k]);
  return t;
}

// The half-waves a word takes: one per 1 bit, two per 0 bit.
size_t HalfWavesOf(uint16_t word) {
  size_t n = 0;
  for (int k = 0; k < 16; ++k) n += ((word >> k) & 1) ? 1 : 2;
  return n;
}

TEST(PlaceNumber, AFirstDataBlockWhoseNumberIsWipedTellsItsHeaderWipedToo) {
  // each wipe as deep as it takes for the first data block not to read by itself
  const struct {
    int clock;
    double depth;
  } cases[] = {{1, 0.02}, {2, 0.04}};
  for (const auto& [clock, depth] : cases) {
    SCOPED_TRACE(clock);
    test::Z80Program program;
    program.load = 0x2400;
    program.end = 0x2400 + 32 * 6 - 1;
    program.name = "PLACED";
    program.data = test::PatternBytes(32 * 6, 5);
    test::TapeSegment seg;
    seg.blocks = test::ProgramBlocks(program);
    seg.timing = test::MachineTiming(clock);
    seg.timing.first_leader = 300;
    std::vector<size_t> first;
    const std::vector<double> hw = test::TapeHalfWaves({seg}, &first);
    test::TapeChannel deck;
    deck.seed = 31;
    deck.noise_rms = 500;
    deck.lead_in_s = 0.3;
    // after each block's sync (two 1 bits): the header's number, then its
    // load address; the first data block's number but its first bits (the
    // cells' timing settles on them)
    const size_t load_from = first[0] + 2 + HalfWavesOf(0x00E0);
    const size_t load_to = load_from + HalfWavesOf(program.load);
    const size_t number_from = first[1] + 2 + 4, number_to = first[1] + 2 + HalfWavesOf(program.load);
    deck.dropouts.push_back({At(hw, load_from), At(hw, load_to) - At(hw, load_from), depth});
    deck.dropouts.push_back({At(hw, number_from), At(hw, number_to) - At(hw, number_from), depth});
    const auto tracks = test::RecordTape(hw, 44100, {}, {deck});
    Recording rec;
    rec.sample_rate = 44100;
    rec.channels.push_back({tracks[0], {}});
    ReaderOptions o;
    o.threads = 1;
    const TapeReport rep = ReadTape(rec, o);
    ASSERT_EQ(rep.programs.size(), 1u);
    const Program& p = rep.programs[0];
    EXPECT_TRUE(p.has_header);
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.load_address, program.load);
    EXPECT_EQ(p.data, program.data);
  }
}

}  // namespace
}  // namespace velmora::reader

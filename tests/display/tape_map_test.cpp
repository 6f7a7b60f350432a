// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/tape_map.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using reader::BlockHow;

reader::BlockReport Block(uint16_t number, int64_t sample, BlockHow how, uint8_t tracks) {
  reader::BlockReport b;
  b.number = number;
  b.sample = sample;
  b.seconds = sample / 44100.0;
  b.how = how;
  b.tracks = tracks;
  return b;
}

// Ten seconds of tape: a program with a header block and five data blocks
// read in every way there is, half a second apart.
reader::TapeReport Tape() {
  reader::TapeReport r;
  r.sample_rate = 44100;
  r.sample_count = 441000;
  reader::Program p;
  p.has_header = true;
  p.first_sample = 44100;
  p.last_sample = 44100 * 4;
  p.clock_mhz = 2;
  const BlockHow hows[] = {BlockHow::AsRead, BlockHow::AsRead, BlockHow::Combined, BlockHow::Repaired,
                           BlockHow::Backwards, BlockHow::Missing};
  const uint8_t tracks[] = {reader::kTrackA, reader::kTrackB, reader::kTrackA | reader::kTrackB, reader::kTrackA,
                            reader::kTrackB, 0};
  for (int i = 0; i < 6; ++i)
    p.blocks.push_back(Block(i == 0 ? 224 : static_cast<uint16_t>(0x100 + 32 * i), 44100 + 22050 * i, hows[i],
                             tracks[i]));
  r.programs.push_back(p);
  return r;
}

TEST(TapeMap, EachBlockOnTheRowsOfItsChannelsInTheColourOfHowItWasRead) {
  const reader::TapeReport tape = Tape();
  const TapeMapLayout layout;
  const RgbImage image = DrawTapeMap(tape, 2, layout);
  ASSERT_EQ(image.width, layout.width);
  ASSERT_EQ(image.height, layout.height);
  ASSERT_EQ(image.rgb.size(), 3u * image.width * image.height);
  // looked at in the middle of each row, a little way into each block
  auto at = [&](int block, int row) {
    const int x = layout.Column(tape.programs[0].blocks[block].sample + 2000, tape.sample_count);
    return image.At(x, layout.row_top[row] + layout.row_height / 2);
  };
  const uint32_t none = kTapeMapTapeTime;
  struct Expect {
    uint32_t a, b;
  };
  const Expect expected[] = {
      {TapeMapColour(BlockHow::AsRead), none},
      {none, TapeMapColour(BlockHow::AsRead)},
      {TapeMapColour(BlockHow::Combined), TapeMapColour(BlockHow::Combined)},
      {TapeMapColour(BlockHow::Repaired), none},
      {none, TapeMapColour(BlockHow::Backwards)},
      {TapeMapColour(BlockHow::Missing), TapeMapColour(BlockHow::Missing)},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(at(i, 0), expected[i].a);
    EXPECT_EQ(at(i, 1), expected[i].b);
  }
  // the header block carries a dark strip on top, the others do not
  const int x0 = layout.Column(44100 + 2000, tape.sample_count);
  const int x1 = layout.Column(44100 + 22050 + 2000, tape.sample_count);
  EXPECT_EQ(image.At(x0, layout.row_top[0] + 1), kTapeMapHeaderMark);
  EXPECT_EQ(image.At(x1, layout.row_top[1] + 1), TapeMapColour(BlockHow::AsRead));
  // between two blocks the row stays empty
  const int gap = layout.Column(44100 + 22050 - 500, tape.sample_count);
  EXPECT_EQ(image.At(gap, layout.row_top[0] + 5), none);
  // the colours are told apart
  for (BlockHow a : {BlockHow::AsRead, BlockHow::Combined, BlockHow::Repaired, BlockHow::Backwards})
    EXPECT_NE(TapeMapColour(a), TapeMapColour(BlockHow::Missing));
}

TEST(TapeMap, AMonoRecordingHasOneRowWithAllItsBlocks) {
  const reader::TapeReport tape = Tape();
  const TapeMapLayout layout;
  const RgbImage image = DrawTapeMap(tape, 1, layout);
  const int x = layout.Column(44100 + 22050 + 2000, tape.sample_count);  // read on "B" only
  EXPECT_EQ(image.At(x, layout.row_top[0] + layout.row_height / 2), TapeMapColour(BlockHow::AsRead));
  EXPECT_EQ(image.At(x, layout.row_top[1] + layout.row_height / 2), kTapeMapBackground);
}

TEST(TapeMap, NothingFoundIsAnEmptyTimeline) {
  reader::TapeReport empty;
  empty.sample_rate = 22050;
  empty.sample_count = 22050 * 3;
  const TapeMapLayout layout;
  const RgbImage image = DrawTapeMap(empty, 2, layout);
  for (int x = layout.left; x < layout.width - layout.right; x += 37)
    EXPECT_EQ(image.At(x, layout.row_top[1] + 3), kTapeMapTapeTime) << x;
}

// The tape's stretch from 1.5 s to 2.5 s across the width: the header block
// at 1.0 s is off the map, the blocks at 1.5 s and 2.0 s fill it.
TEST(TapeMap, AViewShowsItsStretchAcrossTheWholeWidth) {
  const reader::TapeReport tape = Tape();
  TapeMapLayout layout;
  layout.view_first = 66150;
  layout.view_last = 110250;
  const int64_t n = tape.sample_count;
  EXPECT_EQ(layout.Column(layout.view_first, n), layout.left);
  EXPECT_EQ(layout.Column(layout.view_last, n), layout.width - layout.right - 1);
  // outside the view lands on its edges
  EXPECT_EQ(layout.Column(0, n), layout.left);
  EXPECT_EQ(layout.Column(n, n), layout.width - layout.right - 1);
  // SampleAt undoes Column to within a pixel's worth of samples
  const int64_t per_pixel = (layout.view_last - layout.view_first) / (layout.width - layout.left - layout.right) + 1;
  for (int64_t sample : {int64_t{66150}, int64_t{80000}, int64_t{99999}, int64_t{110250}})
    EXPECT_NEAR(static_cast<double>(layout.SampleAt(layout.Column(sample, n), n)), static_cast<double>(sample),
                static_cast<double>(per_pixel)) << sample;

  const RgbImage image = DrawTapeMap(tape, 2, layout);
  const int mid_a = layout.row_top[0] + layout.row_height / 2, mid_b = layout.row_top[1] + layout.row_height / 2;
  // block 1 (from 1.5 s, on B) and block 2 (from 2.0 s, on both)
  EXPECT_EQ(image.At(layout.Column(66150 + 2000, n), mid_b), TapeMapColour(BlockHow::AsRead));
  EXPECT_EQ(image.At(layout.Column(66150 + 2000, n), mid_a), kTapeMapTapeTime);
  EXPECT_EQ(image.At(layout.Column(88200 + 2000, n), mid_a), TapeMapColour(BlockHow::Combined));
  // the stretch spans 1000 pixels and more: block 1 takes a good part of it
  EXPECT_GT(layout.Column(66150 + 17640, n) - layout.left, 300);
  // no header strip: the header block is not in the view
  EXPECT_NE(image.At(layout.left + 1, layout.row_top[0] + 1), kTapeMapHeaderMark);
}

TEST(TapeMap, APixelNamesTheBlockDrawnThere) {
  const reader::TapeReport tape = Tape();
  const reader::Program& p = tape.programs[0];
  struct Case {
    const char* name;
    TapeMapLayout layout;
  };
  TapeMapLayout zoomed;
  zoomed.view_first = 88200;
  zoomed.view_last = 132300;
  for (const Case& c : {Case{"whole tape", TapeMapLayout{}}, Case{"zoomed", zoomed}}) {
    SCOPED_TRACE(c.name);
    const int64_t n = tape.sample_count;
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      const SampleSpan span = BlockSpan(p, i, tape.sample_rate);
      if (span.last <= c.layout.ViewFirst(n) || span.first >= c.layout.ViewLast(n)) continue;
      const int row = p.blocks[i].tracks & reader::kTrackA || p.blocks[i].how == BlockHow::Missing ? 0 : 1;
      const int x = (c.layout.Column(std::max(span.first, c.layout.ViewFirst(n)), n) +
                     c.layout.Column(std::min(span.last, c.layout.ViewLast(n)), n)) / 2;
      BlockHit hit;
      ASSERT_TRUE(BlockAtPixel(tape, 2, c.layout, x, c.layout.row_top[row] + 3, hit)) << i;
      EXPECT_EQ(hit.program, 0u);
      EXPECT_EQ(hit.block, i);
      // the other row holds it only when both channels gave it
      BlockHit other;
      const bool both = (p.blocks[i].tracks & reader::kTrackA) && (p.blocks[i].tracks & reader::kTrackB);
      const bool shown = BlockAtPixel(tape, 2, c.layout, x, c.layout.row_top[1 - row] + 3, other);
      EXPECT_EQ(shown, both || p.blocks[i].how == BlockHow::Missing) << i;
    }
    // above the rows and between blocks nothing is hit
    BlockHit none;
    EXPECT_FALSE(BlockAtPixel(tape, 2, c.layout, c.layout.width / 2, c.layout.axis_top + 4, none));
  }
  // a block's span ends at the next block or, for the last, at the program's end
  EXPECT_LE(BlockSpan(p, 0, tape.sample_rate).last, p.blocks[1].sample);
  EXPECT_EQ(BlockSpan(p, p.blocks.size() - 1, tape.sample_rate).last, p.last_sample);
}

TEST(TapeMap, AZoomedTimeScaleCountsInTenthsOfASecond) {
  const reader::TapeReport tape = Tape();
  TapeMapLayout layout;
  layout.view_first = 44100;
  layout.view_last = 66150;  // half a second
  const RgbImage zoomed = DrawTapeMap(tape, 2, layout);
  const RgbImage whole = DrawTapeMap(tape, 2, TapeMapLayout{});
  auto ticks = [&](const RgbImage& image) {
    int count = 0;
    for (int x = layout.left; x < layout.width - layout.right; ++x)
      count += image.At(x, layout.axis_top + 3) != kTapeMapBackground;
    return count;
  };
  // ten seconds get a tick a second or so, half a second still several
  EXPECT_GE(ticks(whole), 5);
  EXPECT_LE(ticks(whole), 13);
  EXPECT_GE(ticks(zoomed), 3);
  // a tick on the view's first sample, 1.0 s
  EXPECT_NE(zoomed.At(layout.left, layout.axis_top + 3), kTapeMapBackground);
}

// Three takes read together: a row for each, a block on the rows of the
// takes that gave it, its place taken from its time (the takes' samples are
// their own), and the image taller by the third row.
TEST(TapeMap, AReadingOfSeveralTakesHasARowPerTake) {
  reader::TapeReport tape = Tape();
  tape.takes = 3;
  const uint32_t takes[] = {1u, 2u, 4u, 3u, 6u, 0u};
  for (size_t i = 0; i < 6; ++i) tape.programs[0].blocks[i].takes = takes[i];
  const TapeMapLayout layout;
  const RgbImage image = DrawTapeMap(tape, 1, layout);
  TapeMapLayout drawn = layout;
  drawn.rows = 3;
  ASSERT_EQ(image.height, drawn.Height());
  ASSERT_GT(drawn.Height(), layout.height);
  for (size_t i = 0; i < 6; ++i) {
    const reader::BlockReport& b = tape.programs[0].blocks[i];
    const int x = layout.Column(b.sample + 2000, tape.sample_count);
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE("block " + std::to_string(i) + " row " + std::to_string(row));
      const bool on = b.how == BlockHow::Missing || ((takes[i] >> row) & 1u);
      EXPECT_EQ(image.At(x, drawn.RowTop(row) + layout.row_height / 2), on ? TapeMapColour(b.how) : kTapeMapTapeTime);
    }
  }
  // the click finds a block on the row of its take only
  const int x = layout.Column(tape.programs[0].blocks[2].sample + 2000, tape.sample_count);
  BlockHit hit;
  EXPECT_TRUE(BlockAtPixel(tape, 1, layout, x, drawn.RowTop(2) + 3, hit));
  EXPECT_EQ(hit.block, 2u);
  EXPECT_FALSE(BlockAtPixel(tape, 1, layout, x, drawn.RowTop(0) + 3, hit));
}

}  // namespace
}  // namespace velmora

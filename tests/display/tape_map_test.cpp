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

}  // namespace
}  // namespace velmora

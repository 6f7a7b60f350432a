// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The map of a tape: its timeline with every block the tape reader found,
// coloured by how it was read, one row per channel, the programs as bands
// above and a time scale below. A pure drawing onto an RGB image.
#include <cstdint>
#include <vector>

#include "reader/tape_reader.h"

namespace velmora {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows from the top, no padding

  uint32_t At(int x, int y) const {  // 0xRRGGBB
    const size_t i = 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
};

// The colour of a block read in this way.
uint32_t TapeMapColour(reader::BlockHow how);
inline constexpr uint32_t kTapeMapBackground = 0xFFFFFF;  // outside the rows
inline constexpr uint32_t kTapeMapTapeTime = 0xEDEDED;    // a row where no block is
inline constexpr uint32_t kTapeMapHeaderMark = 0x202020;  // strip on top of a header block

// Where things stand on the map, so that a viewer (and a test) can find them.
// Rows beyond two (a reading of several takes, a row each) stand one row
// pitch lower each, the axis and the height with them.
struct TapeMapLayout {
  int width = 1200;
  int left = 26;           // the channel letters stand before it
  int right = 10;
  int programs_top = 4;    // the band of the programs, their names in it
  int programs_height = 14;
  int row_top[2] = {22, 56};
  int row_height = 28;
  int axis_top = 90;
  int height = 110;
  int rows = 2;
  int RowTop(int r) const { return row_top[0] + r * (row_top[1] - row_top[0]); }
  int AxisTop() const { return axis_top + Extra(); }
  int Height() const { return height + Extra(); }
  int Extra() const { return (rows > 2 ? rows - 2 : 0) * (row_top[1] - row_top[0]); }
  // The stretch of tape across the width, in samples; view_last 0 (or not
  // after view_first): to the end of the recording. Zoom and scroll set it.
  int64_t view_first = 0;
  int64_t view_last = 0;
  // Pixel column of a sample of a recording of `samples` samples; samples
  // outside the view land on its edges.
  int Column(int64_t sample, int64_t samples) const;
  // The sample under pixel column x (the inverse of Column).
  int64_t SampleAt(int x, int64_t samples) const;
  // The stretch shown: [first, last).
  int64_t ViewFirst(int64_t samples) const;
  int64_t ViewLast(int64_t samples) const;
};

// Where block i of a program lies on the tape, in samples from the start:
// from its sync on, to its end (the next block's start, the program's end
// after the last one, or the usual block length on this tape).
struct SampleSpan {
  int64_t first = 0;
  int64_t last = 0;  // not included
};
SampleSpan BlockSpan(const reader::Program& p, size_t i, double sample_rate);

// The block drawn at pixel (x, y), as program and block index; false when
// none is there.
struct BlockHit {
  size_t program = 0;
  size_t block = 0;
};
bool BlockAtPixel(const reader::TapeReport& report, int channels, const TapeMapLayout& layout, int x, int y,
                  BlockHit& hit);

// The rows of the map: one per take of a reading of several, else one per
// channel (1 or 2).
int TapeMapRows(const reader::TapeReport& report, int channels);

// `channels`: 1 or 2, the rows drawn (a row per take instead for several).
RgbImage DrawTapeMap(const reader::TapeReport& report, int channels, const TapeMapLayout& layout = {});

}  // namespace velmora

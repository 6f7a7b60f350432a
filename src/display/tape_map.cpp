// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/tape_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

namespace velmora {

namespace {

// Paints the report of a tape reading as an RGB picture and finds the block under a given pixel.
// Drawing and lookup share the same steps: TapeMapRows fixes the rows, Span gives a block's
// stretch in samples, OnRow picks its rows and Column turns samples into pixel columns. A change
// to one of these therefore moves both. The layout is copied before its row count is set, so the
// caller's stays as it was, and nothing is kept between calls.
constexpr uint32_t kFrame = 0x808080;
constexpr uint32_t kText = 0x303030;
constexpr uint32_t kProgramWithHeader = 0x3B4C7A;
constexpr uint32_t kProgramWithout = 0x3A8C8C;


// 3 x 5 pixel glyphs, one row a number (bit 2 the leftmost column), for the
// few characters the map writes.
struct Glyph {
  char c;
  std::array<uint8_t, 5> rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'A', {2, 5, 7, 5, 5}},
    {'B', {6, 5, 6, 5, 6}}, {'.', {0, 0, 0, 0, 2}},
};

struct Canvas {
  RgbImage& image;
  // Pixels outside the image are dropped, so callers may paint past an edge, as the label of a
  // tick near the right end does.
  void Put(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    const size_t i = 3 * (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x));
    image.rgb[i] = static_cast<uint8_t>(colour >> 16);
    image.rgb[i + 1] = static_cast<uint8_t>(colour >> 8);
    image.rgb[i + 2] = static_cast<uint8_t>(colour);
  }
  void Fill(int x0, int y0, int x1, int y1, uint32_t colour) {  // x1, y1 not included
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) Put(x, y, colour);
  }
  // Each character takes a cell of 4 * scale pixels, three for the glyph and one as a gap, so
  // "1:05" is 16 wide at scale 1. A character without a glyph leaves its cell blank.
  void Text(int x, int y, const std::string& text, uint32_t colour, int scale = 1) {
    for (char c : text) {
      for (const Glyph& g : kGlyphs) {
        if (g.c != c) continue;
        for (int r = 0; r < 5; ++r)
          for (int k = 0; k < 3; ++k)
            if ((g.rows[r] >> (2 - k)) & 1) Fill(x + k * scale, y + r * scale, x + (k + 1) * scale, y + (r + 1) * scale, colour);
      }
      x += 4 * scale;
    }
  }
};

// How long one block lasts on this tape: the usual distance from one block
// to the next, or, with too few blocks to tell, what the clock gives.
int64_t BlockLength(const reader::Program& p, double sample_rate) {
  std::vector<int64_t> steps;
  for (size_t i = 1; i < p.blocks.size(); ++i) {
    const int64_t d = p.blocks[i].sample - p.blocks[i - 1].sample;
    // Blocks at the same or an earlier position say nothing about the length and are left out.
    if (d > 0) steps.push_back(d);
  }
  if (!steps.empty()) {
    // The median is hardly moved by a few long pauses, and nth_element finds it without a full
    // sort. Four fifths of it leaves a gap between evenly spaced blocks: distances of 5000, 90000
    // and 5100 give 5100, hence 4080.
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return std::max<int64_t>(1, steps[steps.size() / 2] * 4 / 5);
  }
  // Scales 0.11 s at 2 MHz inversely with clock and speed: at 44100 samples a second about 4851
  // samples for 2 MHz, twice that for 1 MHz. The floor of 0.1 keeps a zero speed out of the
  // division. The result can be 0 at a very low rate, so the callers enforce at least one sample.
  const int clock = p.clock_mhz > 0 ? p.clock_mhz : 2;
  return static_cast<int64_t>(sample_rate * 0.11 * 2 / clock / std::max(p.speed, 0.1));
}

// "m:ss", with tenths when the ticks stand closer than a second
std::string Clock(int64_t tenths, bool show_tenths) {
  // 754 tenths become "1:15", or "1:15.4" with tenths shown.
  const int64_t seconds = tenths / 10;
  const std::string s = std::to_string(seconds % 60);
  std::string text = std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" + s : s);
  if (show_tenths) text += "." + std::to_string(tenths % 10);
  return text;
}

}  // namespace

uint32_t TapeMapColour(reader::BlockHow how) {
  switch (how) {
    case reader::BlockHow::AsRead: return 0x2CA02C;
    case reader::BlockHow::Combined: return 0x1F77B4;
    case reader::BlockHow::Repaired: return 0xFF9F1C;
    case reader::BlockHow::Backwards: return 0x9467BD;
    case reader::BlockHow::Missing: return 0xD62728;
  }
  // Reached only by a value without a case above, which comes out black.
  return 0x000000;
}

int64_t TapeMapLayout::ViewFirst(int64_t samples) const {
  return std::clamp<int64_t>(view_first, 0, std::max<int64_t>(samples - 1, 0));
}

int64_t TapeMapLayout::ViewLast(int64_t samples) const {
  const int64_t first = ViewFirst(samples);
  if (view_last <= first) return std::max(samples, first + 1);
  // The end is at least one sample after the start, even for an empty recording, because Column
  // divides by the difference.
  return std::max(std::min(view_last, samples), first + 1);
}

int TapeMapLayout::Column(int64_t sample, int64_t samples) const {
  const int span = std::max(width - left - right, 1);
  if (samples <= 0) return left;
  const int64_t first = ViewFirst(samples), last = ViewLast(samples);
  const double x = static_cast<double>(std::clamp<int64_t>(sample, first, last) - first) /
                   static_cast<double>(last - first);
  // The end of the view lands on the last column itself, not one past it. With the default layout
  // span is 1164, so columns run from 26 to 1189, and a sample halfway along gives 26 + 581 = 607.
  return left + static_cast<int>(x * (span - 1));
}

int64_t TapeMapLayout::SampleAt(int x, int64_t samples) const {
  const int span = std::max(width - left - right, 1);
  const int64_t first = ViewFirst(samples), last = ViewLast(samples);
  // Columns in the margins count as the nearest edge of the view.
  const double f = std::clamp(static_cast<double>(x - left) / std::max(span - 1, 1), 0.0, 1.0);
  return first + static_cast<int64_t>(std::llround(f * static_cast<double>(last - first)));
}

SampleSpan BlockSpan(const reader::Program& p, size_t i, double sample_rate) {
  SampleSpan span;
  if (i >= p.blocks.size()) return span;
  span.first = p.blocks[i].sample;
  const int64_t usual = BlockLength(p, sample_rate);
  if (i + 1 < p.blocks.size()) {
    // The usual length caps the span, so a pause after a block is not coloured as part of it:
    // starts at 10000 and 60000 with a usual length of 4000 end the first at 14000.
    span.last = std::min(p.blocks[i + 1].sample, span.first + usual);
  } else {
    span.last = p.last_sample > span.first ? p.last_sample : span.first + usual;
  }
  // Two blocks at the same position would otherwise give an empty span.
  span.last = std::max(span.last, span.first + 1);
  return span;
}

int TapeMapRows(const reader::TapeReport& report, int channels) {
  if (report.takes > 1) return report.takes;
  return channels >= 2 ? 2 : 1;
}

namespace {

// Whether a block stands on row r: a missing block on every row; otherwise
// on the rows of the takes that gave it, or of the tracks it came from (a
// mono recording's blocks on its one row).
bool OnRow(const reader::TapeReport& report, const reader::BlockReport& b, int r, int rows) {
  if (b.how == reader::BlockHow::Missing) return true;
  // Bit r stands for row r: a value of 5 puts the block on rows 0 and 2.
  if (report.takes > 1) return (b.takes >> r) & 1u;
  const uint8_t track = r == 0 ? reader::kTrackA : reader::kTrackB;
  return rows < 2 || (b.tracks & track) != 0;
}

// Where block i stands: the blocks of several takes each at its own place
// in time (a take's samples are its own), the usual length long.
SampleSpan Span(const reader::TapeReport& report, const reader::Program& p, size_t i) {
  if (report.takes <= 1) return BlockSpan(p, i, report.sample_rate);
  SampleSpan span;
  span.first = static_cast<int64_t>(std::llround(p.blocks[i].seconds * report.sample_rate));
  span.last = span.first + std::max<int64_t>(BlockLength(p, report.sample_rate), 1);
  return span;
}

}  // namespace

bool BlockAtPixel(const reader::TapeReport& report, int channels, const TapeMapLayout& base, int x, int y,
                  BlockHit& hit) {
  TapeMapLayout layout = base;
  layout.rows = TapeMapRows(report, channels);
  int row = -1;
  for (int r = 0; r < layout.rows; ++r) {
    // A y between two rows matches none, and the lookup then fails with hit left untouched.
    if (y >= layout.RowTop(r) && y < layout.RowTop(r) + layout.row_height) row = r;
  }
  if (row < 0) return false;
  const int64_t samples = std::max<int64_t>(report.sample_count, 1);
  for (size_t n = 0; n < report.programs.size(); ++n) {
    const reader::Program& p = report.programs[n];
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      if (!OnRow(report, p.blocks[i], row, layout.rows)) continue;
      const SampleSpan span = Span(report, p, i);
      const int bx0 = layout.Column(span.first, samples);
      const int bx1 = std::max(layout.Column(span.last, samples), bx0 + 1);
      if (x >= bx0 && x < bx1) {
        hit = {n, i};
        return true;
      }
    }
  }
  return false;
}

RgbImage DrawTapeMap(const reader::TapeReport& report, int channels, const TapeMapLayout& base) {
  TapeMapLayout layout = base;
  layout.rows = TapeMapRows(report, channels);
  RgbImage image;
  image.width = layout.width;
  image.height = layout.Height();
  // White has three equal bytes, so one fill value sets the whole background.
  image.rgb.assign(3 * static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0xFF);
  Canvas canvas{image};
  const int rows = layout.rows;
  const int64_t samples = std::max<int64_t>(report.sample_count, 1);
  // Column returns the last column itself while Fill excludes its right end, hence the + 1.
  const int x0 = layout.Column(0, samples), x1 = layout.Column(samples, samples) + 1;

  for (int r = 0; r < rows; ++r) {
    const int top = layout.RowTop(r);
    canvas.Fill(x0, top, x1, top + layout.row_height, kTapeMapTapeTime);
    // several takes are numbered, the tracks of one lettered
    const std::string label = report.takes > 1 ? std::to_string(r + 1) : (r == 0 ? "A" : "B");
    canvas.Text(6, top + layout.row_height / 2 - 5, label, kText, 2);
  }

  for (size_t n = 0; n < report.programs.size(); ++n) {
    const reader::Program& p = report.programs[n];
    // Column clamps to the view, so a program outside it would leave a stray mark on the edge
    // column. Blocks are skipped below for the same reason.
    if (p.last_sample < layout.ViewFirst(samples) || p.first_sample >= layout.ViewLast(samples)) continue;
    canvas.Fill(layout.Column(p.first_sample, samples), layout.programs_top,
                layout.Column(p.last_sample, samples) + 1, layout.programs_top + layout.programs_height,
                p.has_header ? kProgramWithHeader : kProgramWithout);
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      const reader::BlockReport& b = p.blocks[i];
      const SampleSpan span = Span(report, p, i);
      if (span.last <= layout.ViewFirst(samples) || span.first >= layout.ViewLast(samples)) continue;
      const int bx0 = layout.Column(span.first, samples);
      // A block narrower than a pixel still gets one column, so that it stays visible on a long
      // tape.
      const int bx1 = std::max(layout.Column(span.last, samples), bx0 + 1);
      for (int r = 0; r < rows; ++r) {
        if (!OnRow(report, b, r, rows)) continue;
        const int top = layout.RowTop(r);
        canvas.Fill(bx0, top, bx1, top + layout.row_height, TapeMapColour(b.how));
        // Must follow the fill of the block, which would cover the strip.
        if (p.has_header && i == 0) canvas.Fill(bx0, top, bx1, top + 4, kTapeMapHeaderMark);
      }
    }
  }

  // the time scale over the stretch shown: a tick every so many seconds,
  // about one per hundred pixels
  const double rate = std::max(report.sample_rate, 1.0);
  const double from = static_cast<double>(layout.ViewFirst(samples)) / rate;
  const double to = static_cast<double>(layout.ViewLast(samples)) / rate;
  const int ticks = std::clamp((layout.width - layout.left - layout.right) / 100, 2, 12);
  // steps in tenths of a second, so that a zoomed map keeps its scale
  int64_t step = 1;
  // Takes the first step that needs no more than `ticks` intervals: 300 s at the default width
  // allows 11, so 150 tenths (20 intervals) fails and 300 (10 intervals) gives a tick every 30 s.
  // Beyond the longest step the ticks simply grow more numerous.
  for (int64_t s : {1, 2, 5, 10, 20, 50, 100, 150, 300, 600, 1200, 3000, 6000, 12000, 18000, 36000}) {
    step = s;
    if ((to - from) * 10 / static_cast<double>(s) <= ticks) break;
  }
  canvas.Fill(x0, layout.AxisTop(), x1, layout.AxisTop() + 1, kFrame);
  const int64_t last_tenth = static_cast<int64_t>(std::floor(to * 10));
  // Starts at the first multiple of the step inside the view: from 12.3 s with a step of 50
  // tenths, 2.46 rounds up to 3, so the first tick is at 15 s.
  for (int64_t t = static_cast<int64_t>(std::ceil(from * 10 / static_cast<double>(step))) * step; t <= last_tenth;
       t += step) {
    const int x = layout.Column(static_cast<int64_t>(std::llround(static_cast<double>(t) * rate / 10)), samples);
    canvas.Fill(x, layout.AxisTop(), x + 1, layout.AxisTop() + 5, kFrame);
    canvas.Text(x + 2, layout.AxisTop() + 7, Clock(t, step < 10), kText);
  }
  return image;
}

}  // namespace velmora

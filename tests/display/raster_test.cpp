// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/raster.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Checks line drawing in two ways: small cases against hand-drawn pictures, and seeded random
// segments and polylines against a plain step-by-step reference. Both sides draw into a Canvas,
// whose Picture text is what gets compared, so a mismatch prints as two readable images. The rule
// under test is half-open: a segment paints its start and leaves out its end, which lets joined
// segments share a point without painting it twice.
constexpr uint32_t kInk = 0xff000000u;

struct Canvas {
  // c points into the storage of pixels, so pixels has to be declared first and must not be
  // resized afterwards.
  Canvas(int w, int h) : pixels(static_cast<size_t>(w) * h, 0), c{pixels.data(), w, h, w} {}
  std::vector<uint32_t> pixels;
  PixelCanvas c;
  std::string Picture() const {
    std::string out;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) out += pixels[y * c.width + x] ? '#' : '.';
      out += '\n';
    }
    return out;
  }
};

struct SegmentCase {
  const char* name;
  PlotPoint a, b;
  const char* picture;  // 6 x 4
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class Segments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(Segments, CoverTheirStartButNotTheirEnd) {
  Canvas canvas(6, 4);
  DrawSegment(canvas.c, GetParam().a, GetParam().b, kInk);
  EXPECT_EQ(canvas.Picture(), GetParam().picture);
}

// Shallow, (0,0) to (4,2), takes 4 steps with rows 0, 1, 1, 2; the end at column 4 stays blank.
// Clipped fills column 5 too, because its end lies beyond the canvas.
INSTANTIATE_TEST_SUITE_P(Raster, Segments,
                         ::testing::Values(SegmentCase{"Down", {1, 0}, {1, 3},
                                                       ".#....\n.#....\n.#....\n......\n"},
                                           SegmentCase{"Up", {1, 3}, {1, 0},
                                                       "......\n.#....\n.#....\n.#....\n"},
                                           SegmentCase{"Shallow", {0, 0}, {4, 2},
                                                       "#.....\n.##...\n...#..\n......\n"},
                                           SegmentCase{"Steep", {0, 0}, {1, 3},
                                                       "#.....\n#.....\n.#....\n......\n"},
                                           SegmentCase{"Backwards", {5, 3}, {1, 3},
                                                       "......\n......\n......\n..####\n"},
                                           SegmentCase{"Empty", {2, 2}, {2, 2},
                                                       "......\n......\n......\n......\n"},
                                           SegmentCase{"Clipped", {-3, 1}, {20, 1},
                                                       "......\n######\n......\n......\n"},
                                           SegmentCase{"FarOutside", {4, -100000}, {4, 100000},
                                                       "....#.\n....#.\n....#.\n....#.\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The slow way: every step of the segment, kept only when it is on the canvas.
void ReferenceSegment(Canvas& canvas, PlotPoint a, PlotPoint b) {
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy), n = std::max(adx, ady);
  // Equal end points give n = 0, so nothing is drawn and the divisions by 2 * n are never reached.
  for (int64_t t = 0; t < n; ++t) {
    int64_t x, y;
    if (ady >= adx) {
      y = a.y + (dy < 0 ? -t : t);
      // Rounds t * adx / n to the nearest column, halves away from the start. The sign is applied
      // after the division, so mirrored segments round alike. Steep has adx 1 and n 3: t = 1 gives
      // 5 / 6 = 0, t = 2 gives 7 / 6 = 1.
      x = a.x + (dx < 0 ? -1 : 1) * ((2 * t * adx + n) / (2 * n));
    } else {
      x = a.x + (dx < 0 ? -t : t);
      y = a.y + (dy < 0 ? -1 : 1) * ((2 * t * ady + n) / (2 * n));
    }
    if (x >= 0 && y >= 0 && x < canvas.c.width && y < canvas.c.height) canvas.pixels[y * canvas.c.width + x] = kInk;
  }
}

TEST(Raster, ClippedSegmentsMatchEveryStep) {
  std::mt19937 rng(7);
  // Reaches past all four sides of the 40 x 30 canvas, so segments enter, leave, cross or miss it.
  std::uniform_int_distribution<int> coord(-60, 100);
  for (int round = 0; round < 2000; ++round) {
    PlotPoint a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
    Canvas fast(40, 30), slow(40, 30);
    DrawSegment(fast.c, a, b, kInk);
    ReferenceSegment(slow, a, b);
    ASSERT_EQ(fast.Picture(), slow.Picture()) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
  }
}

// Polylines shaped like plotted recordings: many points per column, repeats,
// steps back and excursions beyond the canvas.
std::vector<PlotPoint> RandomCurve(std::mt19937& rng, int count) {
  std::uniform_int_distribution<int> step(0, 9), row(-8, 40), jump(0, 3);
  std::vector<PlotPoint> points;
  int x = -3;
  for (int i = 0; i < count; ++i) {
    const int s = step(rng);
    if (s == 0) x += jump(rng);
    if (s == 1) x -= 1;
    // x moves only when s is 0 or 1, so s == 2 repeats the previous point exactly, an empty
    // segment.
    const int y = (s == 2 && !points.empty()) ? points.back().y : row(rng);
    points.push_back({x, y});
  }
  return points;
}

TEST(Raster, PolylineDrawsTheSamePixelsAsItsSegments) {
  std::mt19937 rng(11);
  for (int round = 0; round < 500; ++round) {
    // Lengths run from 1 to 120; a single point has no segment and must leave the canvas blank.
    const auto points = RandomCurve(rng, 1 + round % 120);
    Canvas fast(50, 32), slow(50, 32);
    DrawPolyline(fast.c, points.data(), static_cast<int>(points.size()), kInk);
    for (size_t i = 0; i + 1 < points.size(); ++i) ReferenceSegment(slow, points[i], points[i + 1]);
    ASSERT_EQ(fast.Picture(), slow.Picture()) << "round " << round;
  }
}

TEST(Raster, PolylineLeavesOutItsLastPointAndRunsOfOneRow) {
  Canvas canvas(6, 4);
  const PlotPoint same_row[] = {{2, 2}, {2, 2}, {2, 2}};
  DrawPolyline(canvas.c, same_row, 3, kInk);
  EXPECT_EQ(canvas.Picture(), "......\n......\n......\n......\n");
  // Row 3 is painted by the last segment, which starts there; the repeated point adds nothing.
  const PlotPoint column[] = {{3, 0}, {3, 3}, {3, 3}, {3, 2}};
  DrawPolyline(canvas.c, column, 4, kInk);
  EXPECT_EQ(canvas.Picture(), "...#..\n...#..\n...#..\n...#..\n");
  Canvas ends(6, 4);
  // Here no segment leaves (0,3), so row 3 stays blank.
  const PlotPoint hook[] = {{0, 1}, {0, 3}, {0, 3}};
  DrawPolyline(ends.c, hook, 3, kInk);
  EXPECT_EQ(ends.Picture(), "......\n#.....\n#.....\n......\n");
}

}  // namespace
}  // namespace velmora

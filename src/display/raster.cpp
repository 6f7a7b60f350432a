// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/raster.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {

namespace {

void FillColumn(PixelCanvas& c, int x, int64_t y_lo, int64_t y_hi, uint32_t colour) {
  if (x < 0 || x >= c.width) return;
  y_lo = std::max<int64_t>(y_lo, 0);
  y_hi = std::min<int64_t>(y_hi, c.height - 1);
  uint32_t* p = c.pixels + y_lo * c.stride + x;
  for (int64_t y = y_lo; y <= y_hi; ++y, p += c.stride) *p = colour;
}

// Steps t of [0, n) for which start + t * dir lies in [0, size).
void ClipSteps(int64_t start, int dir, int64_t size, int64_t n, int64_t& t_lo, int64_t& t_hi) {
  if (dir > 0) {
    t_lo = std::max<int64_t>(0, -start);
    t_hi = std::min<int64_t>(n, size - start);
  } else {
    t_lo = std::max<int64_t>(0, start - size + 1);
    t_hi = std::min<int64_t>(n, start + 1);
  }
}

}  // namespace

void DrawPixel(PixelCanvas& c, int x, int y, uint32_t colour) {
  if (x >= 0 && y >= 0 && x < c.width && y < c.height) c.pixels[static_cast<int64_t>(y) * c.stride + x] = colour;
}

void DrawSegment(PixelCanvas& c, PlotPoint a, PlotPoint b, uint32_t colour) {
  const int64_t dx = static_cast<int64_t>(b.x) - a.x;
  const int64_t dy = static_cast<int64_t>(b.y) - a.y;
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const int64_t n = std::max(adx, ady);
  if (n == 0) return;
  // Step t along the major axis moves the minor one by t * minor / n, rounded
  // half up; the closed form lets the clipping start at the first visible step.
  int64_t t_lo, t_hi;
  if (ady >= adx) {
    if (dx == 0) {
      const int64_t y_end = a.y + sy * (n - 1);
      FillColumn(c, a.x, std::min<int64_t>(a.y, y_end), std::max<int64_t>(a.y, y_end), colour);
      return;
    }
    ClipSteps(a.y, sy, c.height, n, t_lo, t_hi);
    for (int64_t t = t_lo; t < t_hi; ++t) {
      const int64_t x = a.x + sx * ((2 * t * adx + n) / (2 * n));
      if (x >= 0 && x < c.width) c.pixels[(a.y + sy * t) * c.stride + x] = colour;
    }
  } else {
    ClipSteps(a.x, sx, c.width, n, t_lo, t_hi);
    for (int64_t t = t_lo; t < t_hi; ++t) {
      const int64_t y = a.y + sy * ((2 * t * ady + n) / (2 * n));
      if (y >= 0 && y < c.height) c.pixels[y * c.stride + a.x + sx * t] = colour;
    }
  }
}

void DrawPolyline(PixelCanvas& c, const PlotPoint* p, int count, uint32_t colour) {
  int i = 0;
  while (i + 1 < count) {
    const int x = p[i].x;
    if (p[i + 1].x != x) {
      DrawSegment(c, p[i], p[i + 1], colour);
      ++i;
      continue;
    }
    // Segments i .. j-1 stand in column x. Each covers its start and the
    // pixels up to its end; a zero-length one covers nothing. Their union is
    // the span of the starts of the non-empty ones, stretched towards the
    // run's last point without reaching it.
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    int j = i;
    while (j + 1 < count && p[j + 1].x == x) {
      if (p[j + 1].y != p[j].y) {
        lo = std::min<int64_t>(lo, p[j].y);
        hi = std::max<int64_t>(hi, p[j].y);
      }
      ++j;
    }
    if (lo <= hi) {
      const int64_t last = p[j].y;
      if (last < lo) lo = last + 1;
      if (last > hi) hi = last - 1;
      FillColumn(c, x, lo, hi, colour);
    }
    i = j;
  }
}

}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One-pixel lines into a plain 32-bit pixel buffer, as the curve boxes draw
// them: a segment covers its first point but not its last, so a polyline
// leaves out its final point and zero-length segments draw nothing. No
// antialiasing.
#include <cstdint>

#include "session/platform.h"

namespace velmora {

struct PixelCanvas {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // pixels from one row to the next
};

void DrawPixel(PixelCanvas& canvas, int x, int y, uint32_t colour);
// From a (drawn) to b (not drawn); clipped to the canvas.
void DrawSegment(PixelCanvas& canvas, PlotPoint a, PlotPoint b, uint32_t colour);
// The same pixels as DrawSegment over every pair of neighbours, but runs of
// points in one pixel column are filled as one vertical span, so a long
// recording squeezed into a few hundred columns costs one pass over its points.
void DrawPolyline(PixelCanvas& canvas, const PlotPoint* points, int count, uint32_t colour);

}  // namespace velmora

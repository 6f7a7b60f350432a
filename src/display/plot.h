// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The waveform plot of the main window: the scale of the curve boxes and
// the drawing of both channels.
#include <cstdint>
#include <string>

#include "state/controls.h"

namespace velmora {
struct Session;
struct Form1;

// Sets OffsetX, OffsetY, ScaleX and ScaleY of the form from the box's size,
// the Amplitude box and PlotCount.
void fact(Form1& f, const PictureBox& pic);
// Pixel column of step x and pixel row of sample value y, after fact.
int32_t xxc(const Form1& f, double x);
int32_t yyc(const Form1& f, double y);
// Draws the range From..To of both channels; fname is only tested for existence.
void plot_wave(Session& s, const std::string& fname);
// Draws the last plot again at the boxes' present size (ScaleWidth and
// ScaleHeight), from the samples held now; false when there is none to draw.
bool RedrawPlot(Session& s);

// Longest point list handed to one Polyline call, and the piece length used
// for longer curves.
inline constexpr int kPolylineLimit = 16384;
inline constexpr int kPolylinePiece = 16000;

}  // namespace velmora

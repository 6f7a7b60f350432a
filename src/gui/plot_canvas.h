// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kept image of a curve box and the drawing calls on it. The window's
// curve boxes and the offscreen rendering of the command line share it, so
// both draw the very same pixels.
#include <QColor>
#include <QImage>

#include "session/platform.h"

namespace velmora::gui {

// Background of a curve box: Picture1 white, Picture2 the colour of active
// title-bar text.
QColor CurveBoxBackground(CurveBox box);
// The colour the curves are drawn in.
QColor CurvePenColour();

class PlotCanvas {
 public:
  PlotCanvas(const QColor& background, int width, int height);

  // Keeps the drawing where it still fits; new area takes the background.
  void Resize(int width, int height);
  void Cls();
  void PSet(int x, int y);
  void Polyline(const PlotPoint* points, int count);
  const QImage& image() const { return image_; }

 private:
  QColor background_;
  QImage image_;
};

}  // namespace velmora::gui

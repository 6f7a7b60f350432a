// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/plot_image_platform.h"

#include <QPainter>

namespace velmora::gui {

namespace {
// Passes the drawing calls of the curve boxes to HeadlessPlatform first and then repeats them on a
// PlotCanvas for each box, from which Composed builds one picture.
constexpr int kGap = 4;
}

PlotImagePlatform::PlotImagePlatform(const Form1& form)
    : boxes_{PlotCanvas(CurveBoxBackground(CurveBox::Picture1), form.Picture1.ScaleWidth,
                        form.Picture1.ScaleHeight),
             PlotCanvas(CurveBoxBackground(CurveBox::Picture2), form.Picture2.ScaleWidth,
                        form.Picture2.ScaleHeight)} {}

void PlotImagePlatform::Cls(CurveBox box) {
  HeadlessPlatform::Cls(box);
  canvas(box).Cls();
}

void PlotImagePlatform::PSet(CurveBox box, int x, int y) {
  HeadlessPlatform::PSet(box, x, y);
  canvas(box).PSet(x, y);
}

void PlotImagePlatform::Polyline(CurveBox box, const PlotPoint* points, int count) {
  HeadlessPlatform::Polyline(box, points, count);
  canvas(box).Polyline(points, count);
}

// The canvases are drawn on directly, so there is nothing to bring up to date here.
void PlotImagePlatform::Refresh(CurveBox box) { HeadlessPlatform::Refresh(box); }

QImage PlotImagePlatform::Composed() const {
  const QImage& a = image(CurveBox::Picture1);
  const QImage& b = image(CurveBox::Picture2);
  // Boxes 200 and 100 high give 200 + 4 + 100 = 304 rows; beside a narrower box the grey fill
  // stays visible.
  QImage out(std::max(a.width(), b.width()), a.height() + kGap + b.height(), QImage::Format_RGB32);
  out.fill(QColor(0xc0, 0xc0, 0xc0));
  QPainter painter(&out);
  painter.drawImage(0, 0, a);
  painter.drawImage(0, a.height() + kGap, b);
  painter.end();
  return out;
}

}  // namespace velmora::gui

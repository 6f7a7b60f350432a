// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/plot_canvas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "display/raster.h"

namespace velmora::gui {

namespace {

// Draws the curves into a kept 32-bit image. PSet and Polyline wrap the image's memory in a
// short-lived PixelCanvas and leave the pixels to the raster routines, while Resize and Cls work
// on the image itself.
PixelCanvas CanvasOf(QImage& image) {
  // bits() detaches a shared copy first, so drawing never reaches an image handed out earlier
  auto* pixels = reinterpret_cast<uint32_t*>(image.bits());
  // The stride is counted in pixels, and an RGB32 pixel takes 4 bytes: 2560 bytes per line become
  // 640.
  return PixelCanvas{pixels, image.width(), image.height(), static_cast<int>(image.bytesPerLine() / 4)};
}

}  // namespace

QColor CurveBoxBackground(CurveBox box) {
  if (box == CurveBox::Picture1) return Qt::white;
  // The palette needs a QGuiApplication; under a plain QCoreApplication the cast gives null and
  // Picture2 turns white.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
  }
  return Qt::white;
}

QColor CurvePenColour() { return Qt::black; }

PlotCanvas::PlotCanvas(const QColor& background, int width, int height)
    : background_(background),
      image_(std::max(1, width), std::max(1, height), QImage::Format_RGB32) {
  image_.fill(background_);
}

void PlotCanvas::Resize(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (width == image_.width() && height == image_.height()) return;
  // A new QImage is uninitialised, so the background goes down before the old picture.
  QImage resized(width, height, QImage::Format_RGB32);
  resized.fill(background_);
  QPainter painter(&resized);
  painter.drawImage(0, 0, image_);
  painter.end();
  image_ = resized;
}

void PlotCanvas::Cls() { image_.fill(background_); }

void PlotCanvas::PSet(int x, int y) {
  PixelCanvas c = CanvasOf(image_);
  DrawPixel(c, x, y, CurvePenColour().rgb());
}

void PlotCanvas::Polyline(const PlotPoint* points, int count) {
  if (count < 2) return;
  PixelCanvas c = CanvasOf(image_);
  DrawPolyline(c, points, count, CurvePenColour().rgb());
}

}  // namespace velmora::gui

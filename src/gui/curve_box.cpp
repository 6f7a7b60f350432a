#include "gui/curve_box.h"

#include <QPainter>
#include <QPolygon>

namespace velmora::gui {

CurveBoxWidget::CurveBoxWidget(const QColor& background, QWidget* parent)
    : QWidget(parent), background_(background) {
  image_ = QImage(1, 1, QImage::Format_RGB32);
  image_.fill(background_);
}

void CurveBoxWidget::Cls() { image_.fill(background_); }

void CurveBoxWidget::PSet(int x, int y) {
  if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height()) image_.setPixelColor(x, y, Qt::black);
}

void CurveBoxWidget::Polyline(const PlotPoint* points, int count) {
  if (count < 2) return;
  QPolygon polygon(count);
  for (int i = 0; i < count; ++i) polygon.setPoint(i, points[i].x, points[i].y);
  QPainter painter(&image_);
  painter.setPen(QPen(Qt::black, 1));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.drawPolyline(polygon);
}

void CurveBoxWidget::RefreshBox() { update(); }

void CurveBoxWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, image_);
}

void CurveBoxWidget::resizeEvent(QResizeEvent*) {
  if (width() == image_.width() && height() == image_.height()) return;
  QImage grown(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  grown.fill(background_);
  QPainter painter(&grown);
  painter.drawImage(0, 0, image_);
  image_ = grown;
}

}  // namespace velmora::gui

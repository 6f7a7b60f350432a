// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/curve_box.h"

#include <QPaintEvent>
#include <QPainter>

namespace velmora::gui {

CurveBoxWidget::CurveBoxWidget(const QColor& background, QWidget* parent)
    : QWidget(parent), canvas_(background, 1, 1) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Every drawing call schedules a repaint: the kept image shows up at the next
// processing of events, as the boxes with a kept drawing did.
void CurveBoxWidget::Cls() {
  canvas_.Cls();
  update();
}

void CurveBoxWidget::PSet(int x, int y) {
  canvas_.PSet(x, y);
  update();
}

void CurveBoxWidget::Polyline(const PlotPoint* points, int count) {
  canvas_.Polyline(points, count);
  update();
}

void CurveBoxWidget::RefreshBox() { repaint(); }

void CurveBoxWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.drawImage(event->rect(), canvas_.image(), event->rect());
}

void CurveBoxWidget::resizeEvent(QResizeEvent*) { canvas_.Resize(width(), height()); }

}  // namespace velmora::gui

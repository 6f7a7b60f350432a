// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A curve box: keeps its drawing in an image and paints that image, so it
// redraws itself after being covered.
#include <QWidget>

#include "gui/plot_canvas.h"
#include "session/platform.h"

namespace velmora::gui {

class CurveBoxWidget : public QWidget {
  Q_OBJECT
 public:
  CurveBoxWidget(const QColor& background, QWidget* parent = nullptr);

  void Cls();
  void PSet(int x, int y);
  void Polyline(const PlotPoint* points, int count);
  void RefreshBox();
  const QImage& image() const { return canvas_.image(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  PlotCanvas canvas_;
};

}  // namespace velmora::gui

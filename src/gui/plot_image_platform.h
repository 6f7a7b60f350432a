// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A headless platform whose curve boxes are images: the command line plots
// into it and saves what the window would show.
#include <QImage>
#include <array>

#include "gui/plot_canvas.h"
#include "session/form1.h"
#include "commands/headless_platform.h"

namespace velmora::gui {

class PlotImagePlatform : public HeadlessPlatform {
 public:
  // Boxes of the sizes the form gives its picture boxes.
  explicit PlotImagePlatform(const Form1& form);

  void Cls(CurveBox box) override;
  void PSet(CurveBox box, int x, int y) override;
  void Polyline(CurveBox box, const PlotPoint* points, int count) override;
  void Refresh(CurveBox box) override;

  const QImage& image(CurveBox box) const { return canvas(box).image(); }
  // Picture1 above Picture2 with a narrow strip between, as they stand in the window.
  QImage Composed() const;

 private:
  PlotCanvas& canvas(CurveBox box) { return boxes_[static_cast<size_t>(box)]; }
  const PlotCanvas& canvas(CurveBox box) const { return boxes_[static_cast<size_t>(box)]; }
  std::array<PlotCanvas, 2> boxes_;
};

}  // namespace velmora::gui

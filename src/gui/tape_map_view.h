// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tape map on screen and as a PNG file.
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "commands/tape_reading.h"
#include "display/tape_map.h"

class QScrollBar;

namespace velmora {
struct Session;
}

namespace velmora::gui {

QImage ToQImage(const RgbImage& image);

// The map with the programs' names over their bands, and, with `legend`,
// a key to the colours below it (for the PNG, which has no window around it).
QImage RenderTapeMap(const reader::TapeReport& report, int channels, const TapeMapLayout& layout, bool legend);

// The map as a widget: the whole tape at first; the wheel with Ctrl, the
// + and - keys and ZoomBy() zoom around a point, the scroll bar (or the
// wheel alone) moves along the tape, a click on a block reports it.
class TapeMapWidget : public QWidget {
  Q_OBJECT
 public:
  using BlockClicked = std::function<void(const reader::Program&, size_t block)>;
  TapeMapWidget(TapeReading reading, BlockClicked clicked, QWidget* parent = nullptr);

  const TapeReading& reading() const { return reading_; }
  // A newer reading of the same tape (one that grows while it records):
  // the zoom stays, the view follows the tape's end when it showed it.
  void SetReading(TapeReading reading);
  // The layout as drawn at the present width, zoom and place.
  TapeMapLayout Layout() const;
  // factor > 1 zooms in, around pixel column `x` (the centre when < 0).
  void ZoomBy(double factor, int x = -1);
  void ShowWholeTape();
  double Zoom() const { return zoom_; }
  void SetScrollBar(QScrollBar* bar);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  QSize sizeHint() const override;

 private:
  int64_t Samples() const;
  int64_t Shown() const;  // samples across the width
  void SetFirst(int64_t first);
  void UpdateScrollBar();

  TapeReading reading_;
  BlockClicked clicked_;
  double zoom_ = 1.0;
  int64_t first_ = 0;
  QScrollBar* bar_ = nullptr;
};

// Reads the loaded recording with the tape reader (on a worker, with
// progress and Cancel) and shows its map in a window of its own (object name
// "TapeMap"), as a command: nothing happens while another command runs. A
// click on a block sets From and To to it and plots it.
void ShowTapeMap(QWidget* parent, Session& s, const std::function<void(const std::function<void()>&)>& run_in_window);
// The same window for a reading at hand (object name `name`), titled after
// `recording`; its map widget.
TapeMapWidget* ShowTapeMapWindow(QWidget* parent, Session& s, TapeReading reading, const std::string& recording,
                                 const char* name,
                                 const std::function<void(const std::function<void()>&)>& run_in_window);

}  // namespace velmora::gui

// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/tape_map_view.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "commands/tape_map_commands.h"
#include "session/session.h"

namespace velmora::gui {

namespace {

// Shows the reading of a tape as a picture that can be zoomed, scrolled and clicked. RenderTapeMap
// turns a report and a layout into an image; TapeMapWidget paints it for the part in view, and
// ShowTapeMapWindow sets the widget in a dialog with buttons and a scroll bar. The view is held in
// first_ and zoom_, from which Shown and Layout are worked out on demand, so painting and hit
// testing agree. Changes of view end in SetFirst, which clamps the position, updates the bar and
// asks for a repaint.
QColor Rgb(uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// "NAME" or the load address of a program without header
QString BandText(const reader::Program& p) {
  if (!p.has_header) return QStringLiteral("(no header)");
  // Without a NUL, find gives npos and substr keeps the whole name.
  std::string name = p.name.substr(0, p.name.find('\0'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // the Z1013's names are Latin-1
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void PaintNames(QPainter& painter, const reader::TapeReport& report, const TapeMapLayout& layout) {
  QFont font = painter.font();
  font.setPixelSize(std::max(layout.programs_height - 3, 6));
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // An empty report counts as one sample, so the length given to the layout stays above zero.
  const int64_t samples = std::max<int64_t>(report.sample_count, 1);
  for (const reader::Program& p : report.programs) {
    // Skips programs wholly outside the view; last_sample still belongs to the program, while
    // ViewLast is already past the view.
    if (p.last_sample < layout.ViewFirst(samples) || p.first_sample >= layout.ViewLast(samples)) continue;
    const int x0 = layout.Column(p.first_sample, samples);
    const int x1 = layout.Column(p.last_sample, samples) + 1;
    // Leaves 2 pixels free on each side: columns 100 to 149 give x0 = 100 and x1 = 150, so the
    // text gets 46 pixels from 102 on. A very narrow program gets width 0 and shows no name.
    const QRect band(x0 + 2, layout.programs_top, std::max(x1 - x0 - 4, 0), layout.programs_height);
    // a name that does not fit the band is cut, not spread over its neighbours
    painter.save();
    painter.setClipRect(band);
    painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, BandText(p));
    painter.restore();
  }
}

struct KeyEntry {
  uint32_t colour;
  const char* text;
};

constexpr int kLegendHeight = 22;

}  // namespace

// The row length is passed along because the buffer's rows are packed at 3 bytes a pixel, while
// QImage would otherwise expect rows aligned to 4 bytes.
QImage ToQImage(const RgbImage& image) {
  // copied, so the QImage does not point into the buffer
  return QImage(image.rgb.data(), image.width, image.height, 3 * image.width, QImage::Format_RGB888).copy();
}

// The names are painted over the finished map; the legend gets 22 extra rows below it, so map
// coordinates are the same with and without it.
QImage RenderTapeMap(const reader::TapeReport& report, int channels, const TapeMapLayout& layout, bool legend) {
  const QImage map = ToQImage(DrawTapeMap(report, channels, layout));
  QImage image(map.width(), map.height() + (legend ? kLegendHeight : 0), QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.drawImage(0, 0, map);
  PaintNames(painter, report, layout);
  if (legend) {
    const KeyEntry entries[] = {
        {TapeMapColour(reader::BlockHow::AsRead), "read as it is"},
        {TapeMapColour(reader::BlockHow::Combined), "both channels or takes"},
        {TapeMapColour(reader::BlockHow::Repaired), "repaired"},
        {TapeMapColour(reader::BlockHow::Backwards), "read backwards"},
        {TapeMapColour(reader::BlockHow::Missing), "missing"},
        {kTapeMapHeaderMark, "header block (strip)"},
        {0x3B4C7A, "program with header"},
        {0x3A8C8C, "without header"},
    };
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    int x = layout.left;
    const int y = map.height() + 4;
    for (const KeyEntry& e : entries) {
      painter.fillRect(x, y, 12, 12, Rgb(e.colour));
      painter.setPen(Qt::black);
      const QString text = QString::fromLatin1(e.text);
      painter.drawText(x + 16, y + 11, text);
      // 16 covers the 12 pixel box and its gap, 14 the space to the next entry: a text 60 wide
      // moves x on by 90.
      x += 16 + painter.fontMetrics().horizontalAdvance(text) + 14;
    }
  }
  return image;
}

TapeMapWidget::TapeMapWidget(TapeReading reading, BlockClicked clicked, QWidget* parent)
    : QWidget(parent), reading_(std::move(reading)), clicked_(std::move(clicked)) {
  setObjectName("TapeMapPicture");
  // Without a focus policy the widget would get no key presses; this one takes the focus by Tab
  // and by click.
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(300, Layout().Height());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TapeMapWidget::SetReading(TapeReading reading) {
  // Must be worked out on the old reading. A zoomed view that stood at the end follows a growing
  // tape, while one further back keeps its first sample.
  const bool at_end = first_ + Shown() >= Samples();
  reading_ = std::move(reading);
  if (zoom_ > 1.0 && at_end) first_ = Samples() - Shown();
  SetFirst(first_);
}

QSize TapeMapWidget::sizeHint() const { return QSize(1200, Layout().Height()); }

int64_t TapeMapWidget::Samples() const { return std::max<int64_t>(reading_.report.sample_count, 1); }

int64_t TapeMapWidget::Shown() const {
  // At zoom 4 a tape of 1,000,000 samples shows 250,000. The lower bound of 1 keeps the view from
  // becoming empty.
  return std::max<int64_t>(static_cast<int64_t>(std::llround(static_cast<double>(Samples()) / zoom_)), 1);
}

TapeMapLayout TapeMapWidget::Layout() const {
  TapeMapLayout layout;
  // A widget narrower than its margins still gets a plot area 2 pixels wide.
  layout.width = std::max(width(), layout.left + layout.right + 2);
  layout.view_first = first_;
  layout.view_last = first_ + Shown();
  layout.rows = TapeMapRows(reading_.report, reading_.channels);
  return layout;
}

void TapeMapWidget::SetFirst(int64_t first) {
  // The last start allowed leaves a full view: with 1000 samples and 250 shown, first_ runs from 0
  // to 750.
  first_ = std::clamp<int64_t>(first, 0, std::max<int64_t>(Samples() - Shown(), 0));
  UpdateScrollBar();
  update();
}

// Zooms about widget column x, or about the middle when x is negative. The anchor sample has to be
// taken from the old layout, before zoom_ changes.
void TapeMapWidget::ZoomBy(double factor, int x) {
  const TapeMapLayout before = Layout();
  const int at = x < 0 ? width() / 2 : x;
  const int64_t anchor = before.SampleAt(at, Samples());
  // down to about a tenth of a second across the width: a block's bits show
  const double most = std::max(1.0, static_cast<double>(Samples()) / (reading_.report.sample_rate / 10.0));
  zoom_ = std::clamp(zoom_ * factor, 1.0, most);
  // the sample under the pointer stays under it
  const double f = static_cast<double>(at - before.left) / std::max(before.width - before.left - before.right - 1, 1);
  // Halfway across the plot f is 0.5; with 10,000 samples now shown, the view starts 5000 before
  // the anchor. Near the ends of the tape SetFirst clamps this, and the anchor then moves from
  // under the pointer.
  SetFirst(anchor - static_cast<int64_t>(std::llround(f * static_cast<double>(Shown()))));
}

void TapeMapWidget::ShowWholeTape() {
  zoom_ = 1.0;
  SetFirst(0);
}

void TapeMapWidget::SetScrollBar(QScrollBar* bar) {
  bar_ = bar;
  connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
    // the bar counts in thousandths of the tape, so that a long tape fits an int
    const int64_t first = static_cast<int64_t>(static_cast<double>(value) / 1000.0 * static_cast<double>(Samples()));
    // A difference of up to a thousandth of the tape is within the bar's rounding and leaves
    // first_ as it is.
    if (std::llabs(first - first_) * 1000 > Samples()) SetFirst(first);
  });
  UpdateScrollBar();
}

void TapeMapWidget::UpdateScrollBar() {
  if (!bar_) return;
  // Setting range and value would emit valueChanged and feed the rounded position back into
  // SetFirst.
  const QSignalBlocker block(bar_);
  const double per = 1000.0 / static_cast<double>(Samples());
  // With 1,000,000 samples and 250,000 shown the range is 0 to 750, the page 250 and the single
  // step 25. Range plus page make up the whole tape, which gives the handle its right size.
  bar_->setRange(0, static_cast<int>(std::llround(static_cast<double>(Samples() - Shown()) * per)));
  bar_->setPageStep(std::max(1, static_cast<int>(std::llround(static_cast<double>(Shown()) * per))));
  bar_->setSingleStep(std::max(1, bar_->pageStep() / 10));
  bar_->setValue(static_cast<int>(std::llround(static_cast<double>(first_) * per)));
  bar_->setEnabled(zoom_ > 1.0);
}

void TapeMapWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, RenderTapeMap(reading_.report, reading_.channels, Layout(), false));
}

void TapeMapWidget::mousePressEvent(QMouseEvent* event) {
  BlockHit hit;
  const QPoint at = event->position().toPoint();
  // hit is read only after BlockAtPixel has reported a block; other presses go on to the base
  // class.
  if (event->button() != Qt::LeftButton ||
      !BlockAtPixel(reading_.report, reading_.channels, Layout(), at.x(), at.y(), hit)) {
    QWidget::mousePressEvent(event);
    return;
  }
  if (clicked_) clicked_(reading_.report.programs[hit.program], hit.block);
}

void TapeMapWidget::wheelEvent(QWheelEvent* event) {
  // A wheel notch counts 120, so a delta of 240 makes 2 steps.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) return;
  if (event->modifiers() & Qt::ControlModifier) {
    // Two notches up zoom by 1.5 * 1.5 = 2.25, and two down undo it unless a limit was reached.
    ZoomBy(std::pow(1.5, steps), static_cast<int>(event->position().x()));
  } else {
    // One notch moves an eighth of the view; turning the wheel up goes towards the start of the
    // tape.
    SetFirst(first_ - steps * Shown() / 8);
  }
  event->accept();
}

void TapeMapWidget::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus: ZoomBy(2.0); break;
    case Qt::Key_Minus: ZoomBy(0.5); break;
    case Qt::Key_Left: SetFirst(first_ - Shown() / 8); break;
    case Qt::Key_Right: SetFirst(first_ + Shown() / 8); break;
    // Home resets the zoom as well as the position.
    case Qt::Key_Home: ShowWholeTape(); break;
    default: QWidget::keyPressEvent(event); return;
  }
}

void TapeMapWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateScrollBar();
}

void ShowTapeMap(QWidget* parent, Session& s, const std::function<void(const std::function<void()>&)>& run_in_window) {
  TapeReading reading;
  bool read = false;
  // The reading has to be accepted as a command and also succeed; otherwise no window opens.
  if (!RunCommand(s, [&] { read = TapeMapReading(s, reading); }) || !read) return;
  ShowTapeMapWindow(parent, s, std::move(reading), s.form.LoadedFile, "TapeMap", run_in_window);
}

// Returns the map inside a dialog that deletes itself on closing, so a caller that keeps the
// pointer must notice when it goes. The session is held by reference and has to outlive the
// dialog.
TapeMapWidget* ShowTapeMapWindow(QWidget* parent, Session& s, TapeReading reading, const std::string& recording,
                                 const char* name,
                                 const std::function<void(const std::function<void()>&)>& run_in_window) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(name);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Tape Map: " + QString::fromStdString(recording));
  auto* layout = new QVBoxLayout(dialog);
  // Taken before reading is moved into the widget; the click callback keeps its own copy.
  const double rate = reading.report.sample_rate;
  auto* map = new TapeMapWidget(
      std::move(reading),
      [&s, recording, rate, run_in_window](const reader::Program& p, size_t block) {
        // p is passed on by reference, so run_in_window has to call the function before it
        // returns, not queue it.
        run_in_window([&s, recording, rate, &p, block] {
          RunCommand(s, [&] { ShowTapeBlock(s, recording, p, block, rate); });
        });
      },
      dialog);
  auto* tools = new QHBoxLayout;
  struct Tool {
    const char* name;
    const char* caption;
    std::function<void()> act;
  } tool_list[] = {{"ZoomIn", "Zoom +", [map] { map->ZoomBy(2.0); }},
                   {"ZoomOut", "Zoom -", [map] { map->ZoomBy(0.5); }},
                   {"WholeTape", "Whole tape", [map] { map->ShowWholeTape(); }}};
  for (Tool& t : tool_list) {
    auto* b = new QPushButton(QString::fromLatin1(t.caption));
    b->setObjectName(t.name);
    // Push buttons in a QDialog are auto-default, and Enter would press one of them.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, dialog, t.act);
    tools->addWidget(b);
  }
  auto* hint = new QLabel("Ctrl+wheel zooms, the wheel scrolls; a click on a block plots it.");
  tools->addWidget(hint, 1);
  layout->addLayout(tools);
  layout->addWidget(map);
  auto* bar = new QScrollBar(Qt::Horizontal);
  bar->setObjectName("TapeMapScroll");
  layout->addWidget(bar);
  map->SetScrollBar(bar);
  auto* key = new QLabel(
      "Rows A and B: the channels. Green: read as it is; blue: from both channels; orange: repaired; "
      "violet: read backwards; red: missing. Dark strip: a header block. Bands above: the programs.");
  key->setWordWrap(true);
  layout->addWidget(key);
  dialog->resize(1240, TapeMapLayout{}.height + 130);
  // show() does not block, so the main window stays usable beside the map.
  dialog->show();
  return map;
}

}  // namespace velmora::gui

#include "gui/tape_map_view.h"

#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "commands/tape_reading.h"
#include "session/session.h"

namespace velmora::gui {

QImage ToQImage(const RgbImage& image) {
  // copied, so the QImage does not point into the buffer
  return QImage(image.rgb.data(), image.width, image.height, 3 * image.width, QImage::Format_RGB888).copy();
}

void ShowTapeMap(QWidget* parent, Session& s) {
  RgbImage image;
  bool drawn = false;
  if (!RunCommand(s, [&] { drawn = TapeMapOfSession(s, image); }) || !drawn) return;

  auto* dialog = new QDialog(parent);
  dialog->setObjectName("TapeMap");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Tape Map");
  auto* layout = new QVBoxLayout(dialog);
  auto* picture = new QLabel;
  picture->setObjectName("TapeMapPicture");
  picture->setPixmap(QPixmap::fromImage(ToQImage(image)));
  auto* scroll = new QScrollArea;
  scroll->setWidget(picture);
  scroll->setMinimumHeight(image.height + 24);
  layout->addWidget(scroll);
  auto* key = new QLabel(
      "Rows A and B: the channels. Green: read as it is; blue: from both channels; orange: repaired; "
      "violet: read backwards; red: missing. Dark strip: a header block. Bands above: the programs.");
  key->setWordWrap(true);
  layout->addWidget(key);
  dialog->resize(std::min(image.width + 40, 1240), image.height + 110);
  dialog->show();
}

}  // namespace velmora::gui

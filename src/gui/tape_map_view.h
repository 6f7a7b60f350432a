#pragma once
// The tape map on screen and as a PNG file.
#include <QImage>

#include "display/tape_map.h"

class QWidget;

namespace velmora {
struct Session;
}

namespace velmora::gui {

QImage ToQImage(const RgbImage& image);

// Reads the loaded recording with the tape reader and shows its map in a
// window of its own (object name "TapeMap"), as a command: nothing happens
// while another command runs.
void ShowTapeMap(QWidget* parent, Session& s);

}  // namespace velmora::gui

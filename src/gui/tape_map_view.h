#pragma once
// The tape map on screen and as a PNG file.
#include <QImage>
#include <cstdint>
#include <vector>

#include "display/tape_map.h"

class QWidget;

namespace velmora {
struct Session;
}

namespace velmora::gui {

QImage ToQImage(const RgbImage& image);
// The image as the bytes of a PNG file (empty when it cannot be encoded).
std::vector<uint8_t> PngBytes(const RgbImage& image);

// Reads the loaded recording with the tape reader and shows its map in a
// window of its own (object name "TapeMap"), as a command: nothing happens
// while another command runs.
void ShowTapeMap(QWidget* parent, Session& s);

}  // namespace velmora::gui

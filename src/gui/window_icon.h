// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QIcon>

namespace velmora::gui {

// The program's icon (the cassette of the desktop entry), drawn from the SVG built into the
// program at the sizes window managers ask for, so no image plugin has to be installed.
QIcon ProgramWindowIcon();

}  // namespace velmora::gui

// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/window_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "gui/icon_svg.h"

namespace velmora::gui {

// Renders the SVG afresh for each size instead of scaling one picture; an SVG that does not parse
// gives a null icon.
QIcon ProgramWindowIcon() {
  QSvgRenderer svg{QByteArray(kIconSvg)};
  QIcon icon;
  if (!svg.isValid()) return icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter);
    // The painter lets go of the pixmap before the icon takes it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace velmora::gui

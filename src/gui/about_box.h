#pragma once
#include <QWidget>

namespace velmora {
struct Session;
}

namespace velmora::gui {

// Shows the about box "Info zu Velmora" over the main window.
void ShowAboutBox(QWidget* parent, Session& s);

}  // namespace velmora::gui

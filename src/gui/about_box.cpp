#include "gui/about_box.h"

#include "shell/not_built.h"

namespace velmora::gui {

void ShowAboutBox(QWidget*, Session& s) { ReportNotBuilt(s, "Info"); }

}  // namespace velmora::gui

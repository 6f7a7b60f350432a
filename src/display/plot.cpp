#include "display/plot.h"

#include "shell/not_built.h"

namespace velmora {
void CPlot_Click(Session& s) { ReportNotBuilt(s, "Plot"); }
void AllesZeichnen_Click(Session& s) { ReportNotBuilt(s, "Plot all"); }
}  // namespace velmora

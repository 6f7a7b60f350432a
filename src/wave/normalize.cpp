#include "wave/normalize.h"

#include "shell/not_built.h"

namespace velmora {
void Normalisieren_Click(Session& s) { ReportNotBuilt(s, "Normalize"); }
}  // namespace velmora

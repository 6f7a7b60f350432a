#include "encoder/generate.h"

#include "shell/not_built.h"

namespace velmora {
void GenerateWave(Session& s) { ReportNotBuilt(s, "GenerateWave"); }
}  // namespace velmora

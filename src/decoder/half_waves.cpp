#include "decoder/half_waves.h"

#include "shell/not_built.h"

namespace velmora {
void BuildHalfWaveTables(Session& s) { ReportNotBuilt(s, "BuildHalfWaveTables"); }
}  // namespace velmora

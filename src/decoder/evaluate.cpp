#include "decoder/evaluate.h"

#include "shell/not_built.h"

namespace velmora {
bool ReadHeaderBlock(Session& s) {
  ReportNotBuilt(s, "ReadHeaderBlock");
  return false;
}
void EvaluateWave(Session& s) { ReportNotBuilt(s, "EvaluateWave"); }
}  // namespace velmora

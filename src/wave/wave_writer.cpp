#include "wave/wave_writer.h"

#include "shell/not_built.h"

namespace velmora {
void SaveWave(Session& s, const std::string&) { ReportNotBuilt(s, "SaveWave"); }
}  // namespace velmora

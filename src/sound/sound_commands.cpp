#include "sound/sound_commands.h"

#include "shell/not_built.h"

namespace velmora {
void AnZ1013_Click(Session& s) { ReportNotBuilt(s, "Play Z1013"); }
void Save_Click(Session& s) { ReportNotBuilt(s, "Record Z1013"); }
}  // namespace velmora

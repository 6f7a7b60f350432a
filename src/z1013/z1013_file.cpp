#include "z1013/z1013_file.h"

#include "shell/not_built.h"

namespace velmora {
void LoadZ1013File(Session& s, const std::string&) { ReportNotBuilt(s, "LoadZ1013File"); }
bool ParseZ1013Header(Session& s) {
  ReportNotBuilt(s, "ParseZ1013Header");
  return false;
}
void SaveZ1013File(Session& s, const std::string&) { ReportNotBuilt(s, "SaveZ1013File"); }
}  // namespace velmora

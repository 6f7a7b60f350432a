#pragma once
#include <string>

namespace velmora {
struct Session;
// An operation that this build does not have yet says so in the status log.
void ReportNotBuilt(Session& s, const std::string& operation);
}  // namespace velmora

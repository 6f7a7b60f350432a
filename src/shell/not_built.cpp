/*
 * Reports an unavailable operation as an ordinary status log entry, so a StatusListener hears of
 * it too.
 */
#include "shell/not_built.h"

#include "session/session.h"
#include "session/status_log.h"

namespace velmora {
void ReportNotBuilt(Session& s, const std::string& operation) {
  ShowStatus(s, operation + ": not available in this build");
}
}  // namespace velmora

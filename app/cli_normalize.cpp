#include "cli.h"

namespace velmora::cli {

void AddNormalizeCommand(CLI::App&, int&) {}

}  // namespace velmora::cli

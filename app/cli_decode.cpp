#include "cli.h"

namespace velmora::cli {

void AddDecodeCommands(CLI::App&, int&) {}

}  // namespace velmora::cli

#include "cli.h"

namespace velmora::cli {

void AddPlotCommand(CLI::App&, int&) {}

}  // namespace velmora::cli

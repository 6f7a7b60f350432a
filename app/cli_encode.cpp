#include "cli.h"

namespace velmora::cli {

void AddEncodeCommand(CLI::App&, int&) {}

}  // namespace velmora::cli

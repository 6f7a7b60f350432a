#include "cli.h"

namespace velmora::cli {

void AddSoundCommands(CLI::App&, int&) {}

}  // namespace velmora::cli

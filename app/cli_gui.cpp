#include "cli.h"

namespace velmora::cli {

void AddGuiCommand(CLI::App&, int&) {}

int RunWindow(int, char**) {
  std::cerr << "velmora: the window is not available in this build\n";
  return kExitUnreadable;
}

}  // namespace velmora::cli

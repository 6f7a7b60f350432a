// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/settings.h"

#include <cstdlib>

namespace velmora {

// Takes the recording folder from VELMORA_RECORDING_DIR, else HOME, else the current directory; a
// variable that is set but empty counts as unset.
Settings DefaultSettings() {
  Settings s;
  if (const char* dir = std::getenv("VELMORA_RECORDING_DIR"); dir && *dir) {
    s.RecordingFolder = dir;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    s.RecordingFolder = home;
  } else {
    s.RecordingFolder = ".";
  }
  s.SysInfoPrograms = {"hardinfo", "gnome-system-monitor", "ksysguard", "lshw-gtk"};
  return s;
}

}  // namespace velmora

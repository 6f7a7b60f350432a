#pragma once
// Settings that are not controls of the window. They start at their defaults
// on every run; the command line and the environment may override them.
#include <string>
#include <vector>

namespace velmora {

struct Settings {
  // folder of the recording file "Z1013a.wav"
  std::string RecordingFolder;
  // system-information programs tried in this order by the about box
  std::vector<std::string> SysInfoPrograms;
};

Settings DefaultSettings();

}  // namespace velmora

#pragma once
// Settings that are not controls of the window. They start at their defaults
// on every run; the command line and the environment may override them.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// Which decoder Wave->Z1013 runs: the classic chain, the tape reader, or
// the classic chain and, when its verdict is not OK, the tape reader.
enum class ReaderChoice { Auto, Classic, Tape };

struct Settings {
  // folder of the recording file "Z1013a.wav"
  std::string RecordingFolder;
  // frames after which a recording stops by itself; 0: at the next click
  int64_t RecordingFrameLimit = 0;
  // system-information programs tried in this order by the about box
  std::vector<std::string> SysInfoPrograms;
  ReaderChoice Reader = ReaderChoice::Auto;
};

Settings DefaultSettings();

}  // namespace velmora

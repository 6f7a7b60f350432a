// SPDX-License-Identifier: GPL-3.0-or-later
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

// Half-wave lengths of a generated tape: Classic counts whole samples per
// clock; Machine takes the lengths the Z1013's own save routine writes.
enum class TapeTiming { Classic, Machine };

struct Settings {
  // folder of the recording file "Z1013a.wav"
  std::string RecordingFolder;
  // the whole path of the recording instead of that fixed name, when not empty
  std::string RecordingFile;
  // frames after which a recording stops by itself; 0: at the next click
  int64_t RecordingFrameLimit = 0;
  // system-information programs tried in this order by the about box
  std::vector<std::string> SysInfoPrograms;
  ReaderChoice Reader = ReaderChoice::Auto;
  // further recordings of the tape loaded, read together with it by the tape
  // reader (the classic chain reads the loaded one alone)
  std::vector<std::string> Takes;
  // timing of the signal Z1013->Wave generates
  TapeTiming Timing = TapeTiming::Classic;
};

Settings DefaultSettings();

}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the command line writes its results: the default name beside the
// input, "-o FILE" for the one file asked for, "-o DIR" for the default names
// in a folder. Which of them may replace a file that is already there is
// decided here, before any input is worked on.
#include <string>
#include <vector>

namespace velmora::cli {

// What a command writes; it decides the default name.
enum class OutputKind {
  Program,         // decode:                  NAME.z80
  BareProgram,     // decode --no-header:      NAME.bin
  Wave,            // encode:                  NAME.wav
  NormalizedWave,  // normalize:               NAME.norm.wav
  Picture,         // plot:                    NAME.png
};

// The default name of the result of `input`, in the input's folder: the
// input's file name without its last extension, then the kind's ending.
// "tape.2024.wav" -> "tape.2024.z80", "C.GAME.z80" -> "C.GAME.wav".
std::string DefaultOutputName(const std::string& input, OutputKind kind);

struct OutputTarget {
  std::string path;      // where this input's result goes (empty when refused)
  bool named = false;    // the very file named with -o: replaced when it exists
  std::string refusal;   // why this input is not worked on (the command exits 2)
};

struct OutputPlan {
  std::string error;  // the whole run is refused (exit 2); targets is then empty
  std::vector<OutputTarget> targets;  // one per input, in input order
};

// Decides every input's output. `output` is the -o value as typed ("" for
// none, "-" for standard output). A default name (beside the input or in the
// -o folder) that exists already is refused unless `force`; a name given with
// -o is the one asked for. Several inputs take no -o or a folder. An output
// that is one of the run's inputs, or the output of an earlier input, is
// refused for that input.
OutputPlan PlanOutputs(const std::vector<std::string>& inputs, const std::string& output, OutputKind kind,
                       bool force);

}  // namespace velmora::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every command that writes a file shares: the checks before anything
// is written, and where the command's own report goes.
#include <optional>
#include <string>
#include <vector>

#include "session/session.h"

#ifdef VELMORA_WITH_GUI
class QImage;
#endif

namespace velmora::cli {

// Why `output` must not be written, or nothing when it may: an empty name, or
// the same file as one of the inputs (also through another name, a symlink or
// a hard link), which the write would destroy before it is read whole.
std::optional<std::string> RefuseOutput(const std::string& output, const std::vector<std::string>& inputs);

// Whether the output file goes to standard output ("-o -", "-o /dev/stdout",
// or a name the shell has put there): the lines a command prints about its
// result then go to the log instead.
bool OnStandardOutput(const std::string& output);

// Runs one step of a flow as the window runs a click (other clicks are
// ignored meanwhile) and hands back its result.
template <typename Fn>
bool RunStep(Session& s, Fn&& fn) {
  bool result = false;
  RunCommand(s, [&] { result = fn(); });
  return result;
}

// The index of the clock option for 1, 2 or 4 MHz.
inline size_t ClockIndex(int clock) { return clock == 1 ? 0 : clock == 2 ? 1 : 2; }

#ifdef VELMORA_WITH_GUI
// Saves the picture as PNG under `path` like every other output: aside and
// renamed into place; false after a message when it was not written.
bool WritePng(Session& s, const QImage& image, const std::string& path);
#endif

}  // namespace velmora::cli

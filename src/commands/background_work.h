// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Long work of a command off the window's thread: the tape reader, the map,
// Save All. The command waits for it while the window goes on answering.
#include <memory>
#include <string>

#include "session/platform.h"

namespace velmora {
struct Session;

// Runs `work` through the platform with the commands that would change what
// it reads (the loaded samples and words, the recording file) disabled
// meanwhile and given back afterwards; false when the user cancelled it.
// `borrows`: the work looks at the session's data until it calls LetGo().
bool RunInBackground(Session& s, const std::string& what, const std::shared_ptr<Work>& work, bool borrows = false);

}  // namespace velmora

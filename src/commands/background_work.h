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
bool RunInBackground(Session& s, const std::string& what, const std::shared_ptr<Work>& work);

}  // namespace velmora

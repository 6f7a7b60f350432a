#pragma once
// The temporary files being written right now, so that SIGINT and SIGTERM can
// remove them before the program ends. This list is the program's one piece of
// process-wide state: a signal handler has no session to reach.
#include <string>

namespace velmora {

// Puts a path on the list; returns the slot to take it off again, or -1 when
// the list is full or the path too long (the file is then only removed by its
// owner, not on a signal).
int RegisterTempFile(const std::string& path);
void UnregisterTempFile(int slot);

// Installs handlers for SIGINT and SIGTERM that remove the listed files and
// then end the program with the signal as before. A signal that is ignored
// stays ignored.
void RemoveTempFilesOnSignals();

}  // namespace velmora

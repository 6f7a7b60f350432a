// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporary files being written right now, so that a signal that ends
// the program (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ) can remove them
// first. This list is the program's one piece of
// process-wide state: a signal handler has no session to reach.
#include <signal.h>

#include <string>

namespace velmora {

// Puts a path on the list; returns the slot to take it off again, or -1 when
// the list is full or the path too long (the file is then only removed by its
// owner, not on a signal).
int RegisterTempFile(const std::string& path);
void UnregisterTempFile(int slot);

// Installs handlers for those signals that remove the listed files and then
// end the program with the signal as before. A signal that is ignored stays
// ignored (a write then fails with EPIPE or EFBIG, and its owner removes the
// file).
void RemoveTempFilesOnSignals();

// While one lives, those signals wait on this thread, so that creating a
// temporary file and putting it on the list is one step: a signal between
// the two would leave the file behind.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace velmora

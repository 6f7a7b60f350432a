// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/takes_handler.h"

#include <algorithm>

#include "commands/file_dialog.h"
#include "commands/tape_reading.h"
#include "session/session.h"
#include "session/status_log.h"
#include "wave/output_file.h"
#include "wave/wave_header.h"

namespace velmora {

// Adds another recording of the tape to settings.Takes. The menu command insists on a loaded
// recording and asks for the file; AddTake does the checks on the file itself, so it can also be
// called with a path directly.
void mnuAddTake_Click(Session& s) {
  if (s.state.IsZ1013File || s.state.WaveInfo.Channels == 0) {
    s.MsgBox("Load a recording first!");
    return;
  }
  // choosing a take does not change what the loaded file is
  const bool was_z1013 = s.state.IsZ1013File;
  const std::string path = RequestFileName(s, "Add Take of the Same Tape", "wav", "", kLoadFilter);
  s.state.IsZ1013File = was_z1013;
  if (!path.empty()) AddTake(s, path);
}

bool AddTake(Session& s, const std::string& path) {
  if (!NormalFileExists(path)) {
    s.MsgBox("File not found: " + path);
    return false;
  }
  // The main recording is compared along with the takes, so neither it nor a take already listed
  // can be added again.
  std::vector<std::string> held{s.form.txtReadF.Text};
  held.insert(held.end(), s.settings.Takes.begin(), s.settings.Takes.end());
  if (std::any_of(held.begin(), held.end(), [&](const std::string& h) { return SameFile(h, path); })) {
    s.MsgBox(path + " is read already!");
    return false;
  }
  s.settings.Takes.push_back(path);
  // a reading kept from before did not have this take
  ForgetTapeReading(s);
  // The main recording counts as take 1 and the new one is already in the list, so the first one
  // added is reported as take 2.
  ShowStatus(s, "Take " + std::to_string(s.settings.Takes.size() + 1) + ": " + path +
                    " (Wave->Z1013 reads the takes together)");
  return true;
}

}  // namespace velmora

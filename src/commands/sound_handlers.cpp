// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/sound_handlers.h"

#include "commands/live_recording.h"

#include "session/session.h"
#include "sound/sound_commands.h"

namespace velmora {

// Two toggles built alike: a click that starts sets the state flag and the caption before the
// sound call and puts both back when that call fails. A click while the flag is set clears it and
// stops the sound.
void AnZ1013_Click(Session& s) {
  if (s.state.Playing) {
    s.state.Playing = false;
    s.form.AnZ1013.Caption = "AnZ1013";
    StopPlayback(s);
    return;
  }
  const std::string before = s.form.AnZ1013.Caption;
  s.state.Playing = true;
  s.form.AnZ1013.Caption = "Stopp";
  if (PlayWave(s, s.form.txtReadF.Text)) return;
  // nothing plays: a "Stopp" would promise a sound that is not there
  s.state.Playing = false;
  s.form.AnZ1013.Caption = before;
}

void Save_Click(Session& s) {
  if (s.state.Recording) {
    s.state.Recording = false;
    // StopLiveReading goes in as a callback because it belongs between the stopping of the device
    // and its closing; FinishLiveReading has to wait until StopRecording has returned.
    StopRecording(s, [&s] { StopLiveReading(s); });
    s.form.Save.Caption = "RecordZ1013";
    FinishLiveReading(s);
    return;
  }
  const std::string before = s.form.Save.Caption;
  s.state.Recording = true;
  s.form.Save.Caption = "EndRecord";
  if (StartRecording(s)) {
    if (s.ReadWhileRecording) BeginLiveReading(s);
    return;
  }
  s.state.Recording = false;
  s.form.Save.Caption = before;
}

}  // namespace velmora

#include "commands/sound_handlers.h"

#include "session/session.h"
#include "sound/sound_commands.h"

namespace velmora {

void AnZ1013_Click(Session& s) {
  if (s.state.Playing) {
    s.state.Playing = false;
    s.form.AnZ1013.Caption = "AnZ1013";
    StopPlayback(s);
    return;
  }
  s.state.Playing = true;
  s.form.AnZ1013.Caption = "Stopp";
  PlayWave(s, s.form.txtReadF.Text);
}

void Save_Click(Session& s) {
  if (s.state.Recording) {
    s.state.Recording = false;
    StopRecording(s);
    s.form.Save.Caption = "RecordZ1013";
    return;
  }
  s.state.Recording = true;
  s.form.Save.Caption = "EndRecord";
  StartRecording(s);
}

}  // namespace velmora

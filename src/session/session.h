// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One running program: its working state, the main window's model, the
// platform services and the settings. Every procedure takes the session.
#include <any>
#include <functional>
#include <string>

#include "session/form1.h"
#include "session/platform.h"
#include "state/settings.h"
#include "state/working_state.h"

namespace velmora {

class AudioDevice;

struct Session {
  explicit Session(Platform& platform_ref, Settings settings_value = DefaultSettings())
      : platform(platform_ref), settings(std::move(settings_value)) {}

  WorkingState state;
  Form1 form;
  Platform& platform;
  Settings settings;
  AudioDevice* audio = nullptr;  // the sound card, when one is attached

  // A result a flow keeps for a later command, in a type of the flows' own
  // (the tape reader's reading of the loaded recording, for the map).
  std::any KeptReading;
  // The reading of a recording under way (and of the last one, for its map).
  std::any LiveRecording;
  // Whether a recording is read as it comes in (the window's map and words);
  // the command line reads it its own way.
  bool ReadWhileRecording = true;

  // Told of every entry added to the status log (the command line prints them).
  std::function<void(const std::string&)> StatusListener;

  // A command is running (it may let events run); other commands are ignored.
  bool CommandRunning = false;

  void MsgBox(const std::string& text) { platform.MessageBox(text); }
  void DoEvents() { platform.DoEvents(); }
};

// Runs one command unless another one is running; returns false when ignored.
template <typename Fn>
bool RunCommand(Session& s, Fn&& fn) {
  if (s.CommandRunning) return false;
  s.CommandRunning = true;
  struct Reset {
    Session& s;
    ~Reset() { s.CommandRunning = false; }
  } reset{s};
  fn();
  return true;
}

}  // namespace velmora

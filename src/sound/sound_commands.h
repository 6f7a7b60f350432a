// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The operations behind Play Z1013 and Record Z1013, sent to the session's
// AudioDevice.
#include <cstdint>
#include <functional>
#include <string>

#include "sound/audio_device.h"

namespace velmora {
struct Session;

inline constexpr const char* kPlaybackAlias = "sound";
inline constexpr const char* kCaptureAlias = "capture";
inline constexpr const char* kRecordingFileName = "Z1013a.wav";

// Stops and closes an earlier playback, then opens `path` and starts it.
// Failures are shown to the user; the sound plays on by itself. False when
// nothing plays.
bool PlayWave(Session& s, const std::string& path);
// Stops and closes the playback device; returns the code of the close.
int32_t StopPlayback(Session& s);

// Opens the recording device and starts it; false (after the message) when
// nothing records.
bool StartRecording(Session& s);
// Stops the recording, saves it to the recording file and closes the device;
// `stopped` runs between the stop and the save (the device still holds all).
void StopRecording(Session& s, const std::function<void()>& stopped = {});

// The full path of the recording file in the recording folder.
std::string RecordingFilePath(const Session& s);

// Writes a recording with the program's WAV writer, leaving the session's
// own wave untouched. False when the file could not be written.
bool WriteRecordingWave(Session& s, const std::string& path, const RecordedSound& sound);

}  // namespace velmora

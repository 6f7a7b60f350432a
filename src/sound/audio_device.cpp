// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/audio_device.h"

namespace velmora {

// The path goes in unquoted, which is enough for display. Only OpenPlayback and Save use it: alias
// "sound" and path "a.wav" give "open waveaudio!a.wav alias sound".
std::string AudioCommandText(AudioVerb verb, const std::string& alias, const std::string& path) {
  switch (verb) {
    case AudioVerb::OpenPlayback: return "open waveaudio!" + path + " alias " + alias;
    case AudioVerb::Play: return "play " + alias;
    case AudioVerb::Stop: return "stop " + alias;
    case AudioVerb::Close: return "close " + alias;
    case AudioVerb::OpenRecording: return "open new type waveaudio alias " + alias;
    case AudioVerb::Record: return "record " + alias;
    case AudioVerb::Save: return "save " + alias + " " + path;
  }
  // Reached only by a value outside the enum. Without a default case, compilers can warn when a
  // new verb has no text.
  return {};
}

// The code is stored unchecked, so callers must pass a nonzero one; with kAudioOk the reply's Ok()
// would be true.
AudioReply AudioFailure(int32_t code, AudioVerb verb, const std::string& alias, const std::string& path) {
  return AudioReply{code, AudioCommandText(verb, alias, path)};
}

// Takes a plain integer, so a code outside AudioError is possible; it is named by number, as in
// "Unknown sound error 42."
std::string DescribeAudioError(int32_t code) {
  switch (code) {
    case kAudioOk: return "The command was carried out.";
    case kAudioNoDevice: return "No sound device is available.";
    case kAudioFileNotFound: return "The wave file cannot be found.";
    case kAudioFileUnreadable: return "The wave file cannot be read.";
    case kAudioUnsupportedFormat:
      return "The file is not a wave file that can be played (PCM with 8 or 16 bits per sample).";
    case kAudioAliasInUse: return "The alias is already in use by an open device.";
    case kAudioNotOpen: return "The alias does not name an open device.";
    case kAudioWrongKind: return "The command does not fit the device opened under this alias.";
    case kAudioDeviceFailed: return "The sound device refused the command.";
    case kAudioSaveFailed: return "The recording could not be written to the file.";
    default: return "Unknown sound error " + std::to_string(code) + ".";
  }
}

}  // namespace velmora

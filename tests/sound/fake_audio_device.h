// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An AudioDevice that only keeps a log of the commands it was sent, in the
// program's command vocabulary, and fails the verbs it is told to fail.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sound/audio_device.h"

namespace velmora::test {

class FakeAudioDevice : public AudioDevice {
 public:
  std::vector<std::string> sent;
  std::map<AudioVerb, int32_t> fail;  // code a verb answers with
  std::vector<std::string> played_paths;
  RecordedSound recording;            // what a save hands to the writer
  int64_t last_frame_limit = -1;

  AudioReply OpenPlayback(const std::string& alias, const std::string& path) override {
    if (auto r = Send(AudioVerb::OpenPlayback, alias, path); !r.Ok()) return r;
    if (modes_.count(alias)) return AudioFailure(kAudioAliasInUse, AudioVerb::OpenPlayback, alias, path);
    modes_[alias] = AudioMode::Stopped;
    played_paths.push_back(path);
    return {};
  }
  AudioReply Play(const std::string& alias) override { return Start(AudioVerb::Play, alias, AudioMode::Playing); }
  AudioReply OpenRecording(const std::string& alias) override {
    if (auto r = Send(AudioVerb::OpenRecording, alias); !r.Ok()) return r;
    if (modes_.count(alias)) return AudioFailure(kAudioAliasInUse, AudioVerb::OpenRecording, alias);
    modes_[alias] = AudioMode::Stopped;
    return {};
  }
  AudioReply Record(const std::string& alias, int64_t frame_limit) override {
    last_frame_limit = frame_limit;
    return Start(AudioVerb::Record, alias, AudioMode::Recording);
  }
  AudioReply Save(const std::string& alias, const std::string& path, const RecordingWriter& writer) override {
    if (auto r = Send(AudioVerb::Save, alias, path); !r.Ok()) return r;
    if (!modes_.count(alias)) return AudioFailure(kAudioNotOpen, AudioVerb::Save, alias, path);
    if (!writer(path, recording)) return AudioFailure(kAudioSaveFailed, AudioVerb::Save, alias, path);
    return {};
  }
  AudioReply Stop(const std::string& alias) override {
    if (auto r = Send(AudioVerb::Stop, alias); !r.Ok()) return r;
    auto it = modes_.find(alias);
    if (it == modes_.end()) return AudioFailure(kAudioNotOpen, AudioVerb::Stop, alias);
    it->second = AudioMode::Stopped;
    return {};
  }
  AudioReply Close(const std::string& alias) override {
    if (auto r = Send(AudioVerb::Close, alias); !r.Ok()) return r;
    if (!modes_.erase(alias)) return AudioFailure(kAudioNotOpen, AudioVerb::Close, alias);
    return {};
  }
  AudioMode Status(const std::string& alias) override {
    auto it = modes_.find(alias);
    return it == modes_.end() ? AudioMode::NotOpen : it->second;
  }
  std::string ErrorDescription(int32_t code) override { return "description of " + std::to_string(code); }

 private:
  AudioReply Send(AudioVerb verb, const std::string& alias, const std::string& path = {}) {
    sent.push_back(AudioCommandText(verb, alias, path));
    auto it = fail.find(verb);
    return it == fail.end() ? AudioReply{} : AudioFailure(it->second, verb, alias, path);
  }
  AudioReply Start(AudioVerb verb, const std::string& alias, AudioMode mode) {
    if (auto r = Send(verb, alias); !r.Ok()) return r;
    auto it = modes_.find(alias);
    if (it == modes_.end()) return AudioFailure(kAudioNotOpen, verb, alias);
    it->second = mode;
    return {};
  }
  std::map<std::string, AudioMode> modes_;
};

// A device fed by a tape deck: what the deck has played so far (Play moves
// it on) is what it has recorded, lent while it records and saved whole.
class TapeAudioDevice : public FakeAudioDevice {
 public:
  std::vector<int16_t> tape;  // interleaved stereo
  int64_t played = 0;         // frames
  int64_t Frames() const { return static_cast<int64_t>(tape.size() / 2); }
  void Play(int64_t frames) {
    played = std::min(Frames(), played + frames);
    recording.Samples.assign(tape.begin(), tape.begin() + 2 * played);
  }
  int64_t CopyRecorded(const std::string& alias, int64_t from, std::vector<int16_t>& out) override {
    if (Status(alias) == AudioMode::NotOpen || from >= played) return 0;
    out.insert(out.end(), tape.begin() + 2 * from, tape.begin() + 2 * played);
    return played - from;
  }
};

}  // namespace velmora::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/sound_commands.h"

#include <filesystem>

#include "session/session.h"
#include "wave/wave_writer.h"

namespace velmora {

namespace {

// Every command goes out without a window to notify; the boxes show that 0.
constexpr const char* kCallbackHandle = "0";

std::string Describe(Session& s, int32_t code) {
  return s.audio ? s.audio->ErrorDescription(code) : DescribeAudioError(code);
}

// The box for a failed open names the handle before the returned text.
void ReportOpenFailure(Session& s, const AudioReply& reply) {
  s.MsgBox("Error beim Open: " + std::to_string(reply.code) + " / " + kCallbackHandle + " / " + reply.text);
  s.MsgBox(Describe(s, reply.code));
}

// The later commands name the returned text before the handle.
void ReportCommandFailure(Session& s, const char* what, const AudioReply& reply) {
  s.MsgBox(std::string("Error beim ") + what + ": " + std::to_string(reply.code) + " / " + reply.text + " / " +
           kCallbackHandle);
  s.MsgBox(Describe(s, reply.code));
}

}  // namespace

int32_t StopPlayback(Session& s) {
  if (!s.audio) return kAudioNoDevice;
  s.audio->Stop(kPlaybackAlias);
  return s.audio->Close(kPlaybackAlias).code;
}

bool PlayWave(Session& s, const std::string& path) {
  // a playback left open by an earlier click, failed or not, would hold the alias
  StopPlayback(s);
  s.DoEvents();
  if (!s.audio) {
    ReportOpenFailure(s, AudioFailure(kAudioNoDevice, AudioVerb::OpenPlayback, kPlaybackAlias, path));
    return false;
  }
  AudioReply reply = s.audio->OpenPlayback(kPlaybackAlias, path);
  if (!reply.Ok()) {
    ReportOpenFailure(s, reply);
    return false;
  }
  reply = s.audio->Play(kPlaybackAlias);
  if (reply.Ok()) return true;
  ReportCommandFailure(s, "Play", reply);
  return false;
}

std::string RecordingFilePath(const Session& s) {
  if (!s.settings.RecordingFile.empty()) return s.settings.RecordingFile;
  return (std::filesystem::path(s.settings.RecordingFolder) / kRecordingFileName).string();
}

bool StartRecording(Session& s) {
  if (!s.audio) {
    ReportOpenFailure(s, AudioFailure(kAudioNoDevice, AudioVerb::OpenRecording, kCaptureAlias));
    return false;
  }
  // a recording left open (its save failed, or the window was driven oddly)
  // would hold the alias and make the new open fail
  s.audio->Stop(kCaptureAlias);
  s.audio->Close(kCaptureAlias);
  AudioReply reply = s.audio->OpenRecording(kCaptureAlias);
  if (!reply.Ok()) {
    ReportOpenFailure(s, reply);
    return false;
  }
  reply = s.audio->Record(kCaptureAlias, s.settings.RecordingFrameLimit);
  if (reply.Ok()) return true;
  ReportCommandFailure(s, "Record", reply);
  s.audio->Close(kCaptureAlias);
  return false;
}

void StopRecording(Session& s, const std::function<void()>& stopped) {
  // when the start failed the user has been told; there is nothing to save
  if (!s.audio || s.audio->Status(kCaptureAlias) == AudioMode::NotOpen) return;
  s.audio->Stop(kCaptureAlias);
  if (stopped) stopped();
  const std::string path = RecordingFilePath(s);
  AudioReply reply = s.audio->Save(kCaptureAlias, path, [&s](const std::string& p, const RecordedSound& sound) {
    return WriteRecordingWave(s, p, sound);
  });
  if (!reply.Ok()) ReportCommandFailure(s, "Save", reply);
  s.audio->Close(kCaptureAlias);
}

bool WriteRecordingWave(Session& s, const std::string& path, const RecordedSound& sound) {
  // The writer takes its samples from a session's channel buffers; a session
  // of its own keeps the wave the user has loaded as it is. Its messages still
  // reach the user through the same platform.
  Session scratch(s.platform, s.settings);
  WaveState& w = scratch.state;
  const int64_t frames = sound.Frames();
  if (frames > INT32_MAX / 4) return false;
  const int16_t channels = sound.Channels == 1 ? 1 : 2;
  WaveInfoRecord& info = w.WaveInfo;
  info.ChunkId = "fmt ";
  info.FmtLength = kWrittenFmtLength;
  info.FormatTag = 1;
  info.Channels = channels;
  info.SamplesPerSec = sound.SamplesPerSec;
  info.BlockAlign = 2 * channels;
  info.AvgBytesPerSec = sound.SamplesPerSec * info.BlockAlign;
  info.BitsPerSample = 16;
  info.SampleCount = static_cast<int32_t>(frames);
  info.DataLength = static_cast<int32_t>(frames * info.BlockAlign);

  // the writer writes frames 1 to SampleCount, as a loaded wave holds them
  w.Loaded = {};  // its channels viewed the buffers rewritten here
  w.ChannelA.assign(static_cast<size_t>(frames) + 1, 0);
  w.ChannelB.assign(static_cast<size_t>(frames) + 1, 0);
  const size_t stride = static_cast<size_t>(sound.Channels);
  for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
    w.ChannelA[i + 1] = sound.Samples[i * stride];
    w.ChannelB[i + 1] = stride > 1 ? sound.Samples[i * stride + 1] : sound.Samples[i * stride];
  }

  OutputFile file = CreateOutputFile(scratch, path);
  if (!file.IsOpen()) return false;
  const int64_t position = WriteWaveHeader(scratch, file, info);
  if (position == 0) return false;
  if (WriteWaveData(scratch, file, position, info) == 0) return false;
  return CloseOutputFile(scratch, file);
}

}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound card as the program sees it: play a wave file in the background,
// record into a file. The real device sits on PortAudio; tests may use others.
//
// The operations keep the words of the multimedia command strings the program
// was designed around ("open waveaudio!... alias sound", "play sound", ...),
// but each one takes its alias and path as separate values: a path is never
// spliced into a text that is parsed again, so blanks, quotes or the word
// "alias" inside a file name cannot change what is done.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

// Codes of the sound operations; 0 is success.
enum AudioError : int32_t {
  kAudioOk = 0,
  kAudioNoDevice = 1,           // no sound device is attached or none was found
  kAudioFileNotFound = 2,       // the wave file to play does not exist
  kAudioFileUnreadable = 3,     // the wave file cannot be read
  kAudioUnsupportedFormat = 4,  // not a PCM wave file of 8 or 16 bits
  kAudioAliasInUse = 5,         // the alias already names an open device
  kAudioNotOpen = 6,            // the alias names no open device
  kAudioWrongKind = 7,          // playing a recording or recording a playback
  kAudioDeviceFailed = 8,       // the sound system refused the stream
  kAudioSaveFailed = 9,         // the recording could not be written
};

// What one operation gave back: its code and the returned text. On failure
// the text is the command in the program's vocabulary, so an error box shows
// which command failed.
struct AudioReply {
  int32_t code = kAudioOk;
  std::string text;
  bool Ok() const { return code == kAudioOk; }
};

enum class AudioMode { NotOpen, Stopped, Playing, Recording };

// The verbs of the command vocabulary.
enum class AudioVerb { OpenPlayback, Play, Stop, Close, OpenRecording, Record, Save };

// The command text of an operation, for display only ("open waveaudio!PATH
// alias sound", "save capture PATH", ...). Nothing parses it.
std::string AudioCommandText(AudioVerb verb, const std::string& alias, const std::string& path = {});
// A failed reply naming its command.
AudioReply AudioFailure(int32_t code, AudioVerb verb, const std::string& alias, const std::string& path = {});
// The plain description of a code.
std::string DescribeAudioError(int32_t code);

// What a recording holds when it is saved: interleaved 16-bit frames.
struct RecordedSound {
  int32_t SamplesPerSec = 44100;
  int16_t Channels = 2;
  std::vector<int16_t> Samples;  // Channels values per frame
  int64_t Frames() const { return Channels > 0 ? static_cast<int64_t>(Samples.size()) / Channels : 0; }
};

// Writes a recording as a wave file; false when the file could not be written
// (the writer has told the user why).
using RecordingWriter = std::function<bool(const std::string& path, const RecordedSound& sound)>;

// Recordings are made in the format the tape decoder reads.
inline constexpr int32_t kRecordingRate = 44100;
inline constexpr int16_t kRecordingChannels = 2;

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  // Playback: "open waveaudio!PATH alias ALIAS", "play ALIAS". Play returns at
  // once; the sound goes on in the background until its end or a stop.
  virtual AudioReply OpenPlayback(const std::string& alias, const std::string& path) = 0;
  virtual AudioReply Play(const std::string& alias) = 0;

  // Recording: "open new type waveaudio alias ALIAS", "record ALIAS". Record
  // returns at once. With a frame limit the recording stops by itself after
  // that many frames (the command vocabulary's "record ALIAS to ..."); 0 means
  // until stopped.
  virtual AudioReply OpenRecording(const std::string& alias) = 0;
  virtual AudioReply Record(const std::string& alias, int64_t frame_limit = 0) = 0;
  // "save ALIAS PATH": hands what was recorded so far to the writer.
  virtual AudioReply Save(const std::string& alias, const std::string& path, const RecordingWriter& writer) = 0;

  // "stop ALIAS", "close ALIAS", for both kinds.
  virtual AudioReply Stop(const std::string& alias) = 0;
  virtual AudioReply Close(const std::string& alias) = 0;

  // "status ALIAS mode".
  virtual AudioMode Status(const std::string& alias) = 0;

  // What a recording under way holds from frame `from` on, appended to `out`
  // (interleaved); the number of frames appended. For reading while the tape
  // plays; a device that cannot tell gives nothing.
  virtual int64_t CopyRecorded(const std::string& alias, int64_t from, std::vector<int16_t>& out) {
    (void)alias;
    (void)from;
    (void)out;
    return 0;
  }

  // The description of a code, with the sound system's own words where it
  // gave some for the latest failure.
  virtual std::string ErrorDescription(int32_t code) = 0;
};

}  // namespace velmora

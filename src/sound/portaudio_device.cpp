// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/portaudio_device.h"

#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#if VELMORA_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "wave/wave_header.h"

namespace velmora {

namespace {

// Frames handed to the device per blocking call: small enough that a stop
// is heard at once, large enough to keep the worker idle most of the time.
constexpr unsigned long kChunkFrames = 1024;

#if VELMORA_HAVE_ALSA
// Installed as ALSA's error handler, so the parameter list must match the library's variadic
// handler type even though nothing is read.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif
void QuietJack(const char*) {}

// Without a configured card ALSA and JACK fill the terminal with complaints
// while PortAudio probes them. The program reports what matters itself.
void SilenceSoundLibraries() {
#if VELMORA_HAVE_ALSA
  snd_lib_error_set_handler(QuietAlsa);
#endif
  // JACK is loaded only as PortAudio's dependency, so its hooks are looked up
  // rather than linked.
  using SetHandler = void (*)(void (*)(const char*));
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    // The lookup gives null when no loaded library has the symbol, and that hook is then left
    // alone.
    if (void* fn = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<SetHandler>(fn)(QuietJack);
  }
}

// Fixed when the device is opened. Play accepts only Playback, Record and Save only Capture; Stop,
// Close and Status take both.
enum class Kind { Playback, Capture };

// One device opened under an alias. The worker thread alone uses the stream
// while it runs; the window's thread touches it only after joining.
struct OpenDevice {
  Kind kind = Kind::Playback;
  // A device enters the map only after its stream has opened, so Halt and Close use this without a
  // null check.
  PaStream* stream = nullptr;
  // Divisor in Frames, so it must never be 0; LoadPlaybackFile refuses files without channels.
  int channels = 2;
  double rate = 44100;
  std::vector<int16_t> samples;  // interleaved: what is played, or what was recorded
  std::mutex growing;            // held while a capture appends, and by readers meanwhile
  size_t played_frames = 0;      // playback position, owned by whoever runs
  // Total length in frames at which a capture ends by itself, counted over all of samples; 0 means
  // no limit.
  int64_t frame_limit = 0;
  std::thread worker;
  // Set by Halt and cleared by Start; the worker looks at it once per chunk.
  std::atomic<bool> stop_requested{false};
  // Start sets the running mode and the worker sets Stopped as its last act, so Status can read it
  // without joining.
  std::atomic<AudioMode> mode{AudioMode::Stopped};
  std::atomic<PaError> worker_error{paNoError};

  // Two channels with 2000 interleaved values make 1000 frames.
  size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
};

// Worker body for playback: blocking writes pace the loop. It ends at the last frame, on a device
// error or on a stop request; in the last case the stream is left running for Halt to abort.
void RunPlayback(OpenDevice& d) {
  const size_t total = d.Frames();
  while (d.played_frames < total && !d.stop_requested.load()) {
    const size_t n = std::min<size_t>(kChunkFrames, total - d.played_frames);
    // The position counts frames but the buffer holds single values, hence the factor channels. An
    // underflow only means there was a gap before this chunk, so playing goes on.
    PaError err = Pa_WriteStream(d.stream, d.samples.data() + d.played_frames * d.channels, n);
    if (err != paNoError && err != paOutputUnderflowed) {
      d.worker_error = err;
      break;
    }
    // Counted after the write, so a Play after Stop goes on behind the last chunk handed over.
    d.played_frames += n;
  }
  // at the natural end the device plays out what it holds before it stops
  if (!d.stop_requested.load()) Pa_StopStream(d.stream);
  d.mode = AudioMode::Stopped;
}

// Worker body for recording: appends chunk after chunk until the limit, a device error or a stop
// request.
void RunCapture(OpenDevice& d) {
  std::vector<int16_t> chunk(kChunkFrames * d.channels);
  while (!d.stop_requested.load()) {
    size_t n = kChunkFrames;
    if (d.frame_limit > 0) {
      // With a limit of 3000 frames on an empty recording the reads are 1024, 1024 and 952 frames;
      // then nothing is left and the loop ends.
      const int64_t left = d.frame_limit - static_cast<int64_t>(d.Frames());
      if (left <= 0) break;
      n = std::min<size_t>(n, static_cast<size_t>(left));
    }
    // This call blocks until n frames have arrived, so it fills a private buffer outside the lock;
    // CopyRecorded would otherwise wait for the device.
    PaError err = Pa_ReadStream(d.stream, chunk.data(), n);
    // an overflow loses input the device could not hold, but what arrived is good
    if (err != paNoError && err != paInputOverflowed) {
      d.worker_error = err;
      break;
    }
    // Appending may move the whole vector in memory, which must not happen while CopyRecorded is
    // reading it.
    const std::lock_guard<std::mutex> lock(d.growing);
    d.samples.insert(d.samples.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n * d.channels));
  }
  if (!d.stop_requested.load()) Pa_StopStream(d.stream);
  d.mode = AudioMode::Stopped;
}

// The samples of a PCM wave file, widened to 16 bits.
int32_t LoadPlaybackFile(const std::string& path, OpenDevice& d) {
  if (!NormalFileExists(path)) return kAudioFileNotFound;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return kAudioFileUnreadable;
  WaveHeaderScan scan = ParseWaveHeader(bytes, static_cast<int64_t>(bytes.size()));
  const WaveInfoRecord& info = scan.WaveInfo;
  // Only format tag 1 with 8 or 16 bits is converted below. Refusing zero channels here also keeps
  // frame_bytes from being a zero divisor.
  if (scan.result != WaveHeaderScan::Result::Ok || !scan.SawData || info.FormatTag != 1 ||
      (info.BitsPerSample != 8 && info.BitsPerSample != 16) || info.Channels <= 0 || info.SamplesPerSec <= 0) {
    return kAudioUnsupportedFormat;
  }
  const size_t width = static_cast<size_t>(info.BitsPerSample / 8);
  const size_t frame_bytes = width * static_cast<size_t>(info.Channels);
  // DataPosition counts from 1: data at position 45 starts at offset 44.
  const size_t start = static_cast<size_t>(info.DataPosition - 1);
  // A header may declare more data than the file holds, so the length is cut to the bytes present.
  const size_t length = std::min(static_cast<size_t>(info.DataLength), bytes.size() - std::min(start, bytes.size()));
  // Dividing first drops an incomplete last frame: 1003 bytes of 16-bit stereo give 250 frames, so
  // 500 values.
  const size_t values = length / frame_bytes * static_cast<size_t>(info.Channels);
  std::span<const uint8_t> data(bytes.data() + start, values * width);
  d.samples.resize(values);
  for (size_t i = 0; i < values; ++i) {
    if (width == 1) {
      // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
      // 32512.
      d.samples[i] = static_cast<int16_t>((data[i] - 128) * 256);
    } else {
      // Low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF wraps to -1 in the cast.
      d.samples[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
  }
  d.channels = info.Channels;
  d.rate = info.SamplesPerSec;
  return kAudioOk;
}

// Maps aliases to open devices. Opening creates the stream, Play and Record start one worker
// thread per device through Start, and Halt brings that worker to its end before Save or Close
// touches samples or stream.
class PortAudioDevice final : public AudioDevice {
 public:
  PortAudioDevice() {
    SilenceSoundLibraries();
    // A failure is kept rather than reported; the open calls answer with it later.
    init_error_ = Pa_Initialize();
  }

  // Closing joins each worker and closes its stream while PortAudio is still initialised.
  // Pa_Terminate may only follow a successful Pa_Initialize.
  ~PortAudioDevice() override {
    while (!devices_.empty()) Close(devices_.begin()->first);
    if (init_error_ == paNoError) Pa_Terminate();
  }

  PortAudioDevice(const PortAudioDevice&) = delete;
  PortAudioDevice& operator=(const PortAudioDevice&) = delete;

  AudioReply OpenPlayback(const std::string& alias, const std::string& path) override {
    const auto fail = [&](int32_t code) { return AudioFailure(code, AudioVerb::OpenPlayback, alias, path); };
    if (devices_.count(alias)) return fail(kAudioAliasInUse);
    if (init_error_ != paNoError) return Failed(fail(kAudioNoDevice), init_error_);
    auto d = std::make_unique<OpenDevice>();
    d->kind = Kind::Playback;
    // Loaded before the stream is opened, because the file decides the stream's channel count and
    // rate.
    if (int32_t code = LoadPlaybackFile(path, *d); code != kAudioOk) return fail(code);
    PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    if (index == paNoDevice) return fail(kAudioNoDevice);
    PaStreamParameters out{};
    out.device = index;
    out.channelCount = d->channels;
    out.sampleFormat = paInt16;
    out.suggestedLatency = Pa_GetDeviceInfo(index)->defaultHighOutputLatency;
    // The null callback selects PortAudio's blocking mode, which RunPlayback needs for
    // Pa_WriteStream.
    PaError err = Pa_OpenStream(&d->stream, nullptr, &out, d->rate, paFramesPerBufferUnspecified, paNoFlag,
                                nullptr, nullptr);
    if (err != paNoError) return Failed(fail(kAudioDeviceFailed), err);
    devices_[alias] = std::move(d);
    return {};
  }

  AudioReply Play(const std::string& alias) override {
    OpenDevice* d = Find(alias);
    if (!d) return AudioFailure(kAudioNotOpen, AudioVerb::Play, alias);
    if (d->kind != Kind::Playback) return AudioFailure(kAudioWrongKind, AudioVerb::Play, alias);
    if (d->mode == AudioMode::Playing) return {};
    // A worker that ended by itself is still joinable, and assigning a new thread over it in Start
    // would terminate the program.
    Join(*d);
    // playing again after the end starts from the beginning
    if (d->played_frames >= d->Frames()) d->played_frames = 0;
    return Start(*d, AudioVerb::Play, alias, RunPlayback);
  }

  AudioReply OpenRecording(const std::string& alias) override {
    const auto fail = [&](int32_t code) { return AudioFailure(code, AudioVerb::OpenRecording, alias); };
    if (devices_.count(alias)) return fail(kAudioAliasInUse);
    if (init_error_ != paNoError) return Failed(fail(kAudioNoDevice), init_error_);
    PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return fail(kAudioNoDevice);
    auto d = std::make_unique<OpenDevice>();
    d->kind = Kind::Capture;
    d->channels = kRecordingChannels;
    d->rate = kRecordingRate;
    PaStreamParameters in{};
    in.device = index;
    in.channelCount = d->channels;
    in.sampleFormat = paInt16;
    in.suggestedLatency = Pa_GetDeviceInfo(index)->defaultHighInputLatency;
    PaError err = Pa_OpenStream(&d->stream, &in, nullptr, d->rate, paFramesPerBufferUnspecified, paNoFlag,
                                nullptr, nullptr);
    if (err != paNoError) return Failed(fail(kAudioDeviceFailed), err);
    devices_[alias] = std::move(d);
    return {};
  }

  AudioReply Record(const std::string& alias, int64_t frame_limit) override {
    OpenDevice* d = Find(alias);
    if (!d) return AudioFailure(kAudioNotOpen, AudioVerb::Record, alias);
    if (d->kind != Kind::Capture) return AudioFailure(kAudioWrongKind, AudioVerb::Record, alias);
    if (d->mode == AudioMode::Recording) return {};
    // Joined before Frames is read, so the finished worker's last append is counted.
    Join(*d);
    // a limit counts from what is already there, as recording goes on after it
    d->frame_limit = frame_limit > 0 ? static_cast<int64_t>(d->Frames()) + frame_limit : 0;
    return Start(*d, AudioVerb::Record, alias, RunCapture);
  }

  AudioReply Save(const std::string& alias, const std::string& path, const RecordingWriter& writer) override {
    OpenDevice* d = Find(alias);
    if (!d) return AudioFailure(kAudioNotOpen, AudioVerb::Save, alias, path);
    if (d->kind != Kind::Capture) return AudioFailure(kAudioWrongKind, AudioVerb::Save, alias, path);
    // The worker must be gone before its vector is moved away below.
    Halt(*d);
    RecordedSound sound;
    sound.SamplesPerSec = static_cast<int32_t>(d->rate);
    sound.Channels = static_cast<int16_t>(d->channels);
    // lent to the writer and taken back, so a later save holds the same sound
    sound.Samples = std::move(d->samples);
    // An empty writer counts as a failed save. The samples go back before the result is looked at,
    // so a failed save keeps the recording too.
    const bool written = writer && writer(path, sound);
    d->samples = std::move(sound.Samples);
    if (!written) return AudioFailure(kAudioSaveFailed, AudioVerb::Save, alias, path);
    return {};
  }

  // The device stays open with its samples and position, so Play or Record can continue it.
  AudioReply Stop(const std::string& alias) override {
    OpenDevice* d = Find(alias);
    if (!d) return AudioFailure(kAudioNotOpen, AudioVerb::Stop, alias);
    Halt(*d);
    return {};
  }

  AudioReply Close(const std::string& alias) override {
    auto it = devices_.find(alias);
    if (it == devices_.end()) return AudioFailure(kAudioNotOpen, AudioVerb::Close, alias);
    Halt(*it->second);
    Pa_CloseStream(it->second->stream);
    devices_.erase(it);
    return {};
  }

  AudioMode Status(const std::string& alias) override {
    OpenDevice* d = Find(alias);
    return d ? d->mode.load() : AudioMode::NotOpen;
  }

  // Appends everything from frame `from` on to `out` and returns the number of frames added. With
  // 2048 stereo frames recorded, from 1000 skips 2000 values and returns 1048; a start at or past
  // the end adds nothing.
  int64_t CopyRecorded(const std::string& alias, int64_t from, std::vector<int16_t>& out) override {
    OpenDevice* d = Find(alias);
    if (!d || d->kind != Kind::Capture || from < 0) return 0;
    const std::lock_guard<std::mutex> lock(d->growing);
    const auto first = static_cast<size_t>(from) * static_cast<size_t>(d->channels);
    if (first >= d->samples.size()) return 0;
    out.insert(out.end(), d->samples.begin() + static_cast<ptrdiff_t>(first), d->samples.end());
    return static_cast<int64_t>((d->samples.size() - first) / static_cast<size_t>(d->channels));
  }

  std::string ErrorDescription(int32_t code) override {
    std::string text = DescribeAudioError(code);
    // The detail belongs to the latest failure that passed through Failed, so it is added only for
    // that failure's code.
    if (code == last_code_ && !last_detail_.empty()) text += " (" + last_detail_ + ")";
    return text;
  }

 private:
  OpenDevice* Find(const std::string& alias) {
    auto it = devices_.find(alias);
    return it == devices_.end() ? nullptr : it->second.get();
  }

  // Keeps the sound system's words for the description of this failure.
  AudioReply Failed(AudioReply reply, PaError err) {
    last_code_ = reply.code;
    last_detail_ = Pa_GetErrorText(err);
    // PortAudio's own text for this code is generic; the host system's message names the cause.
    if (err == paUnanticipatedHostError) {
      const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
      if (host && host->errorText && *host->errorText) last_detail_ += ": " + std::string(host->errorText);
    }
    return reply;
  }

  AudioReply Start(OpenDevice& d, AudioVerb verb, const std::string& alias, void (*run)(OpenDevice&)) {
    // Blocking reads and writes need a running stream, so it starts before the worker. On failure
    // no thread exists and the mode is unchanged.
    PaError err = Pa_StartStream(d.stream);
    if (err != paNoError) return Failed(AudioFailure(kAudioDeviceFailed, verb, alias), err);
    d.stop_requested = false;
    d.worker_error = paNoError;
    // Set before the thread exists; set afterwards, it could overwrite the Stopped of a worker
    // that finished quickly.
    d.mode = d.kind == Kind::Playback ? AudioMode::Playing : AudioMode::Recording;
    // The worker holds a reference, which stays valid because the map owns each device through a
    // pointer and Close joins before erasing.
    d.worker = std::thread(run, std::ref(d));
    return {};
  }

  static void Join(OpenDevice& d) {
    if (d.worker.joinable()) d.worker.join();
  }

  // Stops at once: what the device still holds is dropped, not played out.
  static void Halt(OpenDevice& d) {
    // The request must come before the join, or the join would wait for the sound's natural end.
    d.stop_requested = true;
    Join(d);
    // 0 means not stopped. A stream never started, or already stopped by its worker, is left
    // alone.
    if (Pa_IsStreamStopped(d.stream) == 0) Pa_AbortStream(d.stream);
    d.mode = AudioMode::Stopped;
  }

  PaError init_error_ = paNotInitialized;
  std::map<std::string, std::unique_ptr<OpenDevice>> devices_;
  int32_t last_code_ = kAudioOk;
  std::string last_detail_;
};

}  // namespace

std::unique_ptr<AudioDevice> MakePortAudioDevice() { return std::make_unique<PortAudioDevice>(); }

}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// velmora play FILE and velmora record [OUT.wav]: Play Z1013 and Record Z1013
// clicked on a headless session that has the sound card attached.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli.h"
#include "commands/file_dialog.h"
#include "commands/form1_handlers.h"
#include "commands/program_files.h"
#include "commands/tape_reading.h"
#include "progress.h"
#include "reader/stream.h"
#include "sound/audio_device.h"
#include "sound/sound_commands.h"
#include "state/numbers.h"
#include "wave/output_file.h"
#include "wave/wave_header.h"
#include "wave/wave_writer.h"
#if VELMORA_WITH_SOUND
#include "sound/portaudio_device.h"
#endif

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;

// Ctrl-C (and a plain kill) count as the second click on the toggle instead
// of ending the program, so a recording is still saved and the device closed.
// The signals are blocked before any sound thread exists, so every thread
// inherits that and only the waits below take them.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~StopSignals() {
    // a second Ctrl-C pressed while stopping must not kill the program now
    timespec none{0, 0};
    while (sigtimedwait(&set_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `ms` milliseconds; true when a stop was asked for.
  bool Wait(int ms) {
    timespec wait{0, static_cast<long>(ms) * 1000000L};
    return sigtimedwait(&set_, nullptr, &wait) > 0;
  }

 private:
  sigset_t set_{};
  sigset_t previous_{};
};

// A fresh folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const fs::path& parent) {
    std::string pattern = (parent / ".velmora-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  bool Made() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Length of a wave file in seconds from its header; 0 when unknown.
double WaveSeconds(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  std::error_code ec;
  const auto length = fs::file_size(path, ec);
  if (!file || ec) return 0;
  const WaveByteSource read = [&file](int64_t offset, size_t count, uint8_t* out) {
    return fseeko(file.get(), offset, SEEK_SET) == 0 && std::fread(out, 1, count, file.get()) == count;
  };
  const WaveHeaderScan scan = ParseWaveHeader(read, static_cast<int64_t>(length));
  if (scan.result != WaveHeaderScan::Result::Ok || scan.WaveInfo.SamplesPerSec <= 0) return 0;
  return static_cast<double>(scan.WaveInfo.SampleCount) / scan.WaveInfo.SamplesPerSec;
}

std::unique_ptr<AudioDevice> AttachDevice(Session& s) {
#if VELMORA_WITH_SOUND
  std::unique_ptr<AudioDevice> device = MakePortAudioDevice();
#else
  std::unique_ptr<AudioDevice> device;
#endif
  s.audio = device.get();
  return device;
}

AudioMode ModeOf(Session& s, const char* alias) { return s.audio ? s.audio->Status(alias) : AudioMode::NotOpen; }

struct PlayArgs {
  std::string file;
  int clock = 2;
  TapeTiming timing = TapeTiming::Classic;
  Loudness loudness = Loudness::Normal;
};

// Load File and Z1013->Wave on the program, then the signal saved to a
// scratch file as Save File would write it; "" when a step failed (it said why).
std::string TapeSignalFile(CliSession& cli, const PlayArgs& a, const ScratchFolder& scratch) {
  Session& s = cli.session;
  if (!RunStep(s, [&] { return LoadChosenFile(s, a.file, FileKind::Z1013); })) return {};
  SelectOption(s.form.Option3, a.clock == 1 ? 0 : a.clock == 2 ? 1 : 2);
  s.settings.Timing = a.timing;
  if (a.loudness != Loudness::Quiet) EchoStatus(s);
  Click(s, Command::Z1013ToWave);
  if (!cli.platform.messages.empty() || s.state.WaveInfo.SampleCount <= 0) return {};
  if (!scratch.Made()) {
    std::cerr << "velmora: no temporary folder for the tape signal\n";
    return {};
  }
  const std::string wave = (scratch.path() / "tape.wav").string();
  if (!SaveWave(s, wave)) return {};
  return wave;
}

int Play(const PlayArgs& a) {
  StopSignals signals;
  CliSession cli(a.loudness == Loudness::Verbose);
  Session& s = cli.session;
  if (a.loudness == Loudness::Verbose) s.form.DebugA.Value = 1;
  ScratchFolder scratch(fs::temp_directory_path());
  std::string wave = a.file;
  if (IsZ1013FileName(a.file)) {
    wave = TapeSignalFile(cli, a, scratch);
    if (wave.empty()) return kExitUnreadable;
  }
  std::unique_ptr<AudioDevice> device = AttachDevice(s);

  s.form.txtReadF.Text = wave;
  const size_t shown = cli.platform.messages.size();
  Click(s, Command::PlayZ1013);
  const bool failed = cli.platform.messages.size() != shown;
  if (!failed) {
    const double total = WaveSeconds(wave);
    // -q: no progress line either (it is drawn on a terminal only)
    ProgressReporter progress({"playing", total}, a.loudness == Loudness::Quiet ? -1 : 2);
    bool stopped = false;
    while (ModeOf(s, kPlaybackAlias) == AudioMode::Playing && !(stopped = signals.Wait(50))) progress.Update();
    // played to its end: the whole signal went out
    progress.Finish(stopped ? -1 : total);
  }
  // the second click stops and closes; a failed open or play has given the
  // button back already
  if (s.state.Playing) Click(s, Command::PlayZ1013);
  return failed ? kExitUnreadable : kExitOk;
}

struct RecordArgs {
  std::string output;
  double seconds = 0;
  std::string folder;
  bool live = false;
  bool until_complete = false;
  std::string programs;  // folder for the programs read live; empty: the current one
  bool force = false;
  Loudness loudness = Loudness::Normal;
};

// Reading while recording: what the device has recorded since the last
// look goes through the tape stream; blocks and programs are printed as they
// come, programs written as scan writes them.
class LiveReading {
 public:
  LiveReading(Session& s, const RecordArgs& a)
      : s_(s), a_(a), folder_(a.programs), stream_(kRecordingRate, kRecordingChannels, Options(a), [this](const reader::Program& p) { Program(p); },
                [](const reader::BlockReport& b) { std::cout << "Block " << BlockPlace(b) << '\n' << std::flush; }) {}

  // Feeds what the device has recorded since the last call, a second at a
  // time; with `until_complete`, no further than a complete program (a
  // device that delivers faster than the tape plays must not make the
  // reader read far past it before the recording can stop).
  void Poll(AudioDevice& device, bool until_complete = false) {
    interleaved_.clear();
    const int64_t n = device.CopyRecorded(kCaptureAlias, stream_.frames(), interleaved_);
    if (n <= 0) return;
    chunk_.sample_rate = kRecordingRate;
    chunk_.channels.resize(kRecordingChannels);
    for (int64_t from = 0; from < n; from += kRecordingRate) {
      const int64_t len = std::min<int64_t>(kRecordingRate, n - from);
      for (int c = 0; c < kRecordingChannels; ++c) {
        std::vector<int16_t> out(static_cast<size_t>(len));
        for (int64_t i = 0; i < len; ++i)
          out[static_cast<size_t>(i)] = interleaved_[static_cast<size_t>((from + i) * kRecordingChannels + c)];
        chunk_.channels[c].SetNarrow(std::move(out));
      }
      stream_.Feed(chunk_);
      if (until_complete && Complete()) return;
    }
  }
  bool Complete() const { return stream_.CompleteProgram().has_value(); }
  // The end of the recording; the exit code of what was read.
  int Finish() {
    const reader::TapeReport report = stream_.Finish();
    if (report.programs.empty()) {
      std::cout << "No program found on the tape.\n";
      worse(kExitNotOk);
    }
    return exit_code_;
  }

 private:
  static reader::StreamOptions Options(const RecordArgs& a) {
    reader::StreamOptions o;
    o.live_blocks = true;
    o.watch_complete = a.until_complete;
    o.reader.threads = 2;  // beside the recording, not over the whole machine
    return o;
  }
  void worse(int code) { exit_code_ = std::max(exit_code_, code); }
  void Program(const reader::Program& p) {
    so_far_.programs.push_back(p);
    const std::string name = ProgramFileNames(so_far_, RecordingStem(a_.output.empty() ? "Z1013a.wav" : a_.output)).back();
    const std::filesystem::path path = folder_.empty() ? std::filesystem::path(name) : std::filesystem::path(folder_) / name;
    const Written w = WriteProgram(s_, {a_.output}, a_.force, path, p, exit_code_);
    PrintProgram(std::cout, so_far_.programs.size() - 1, p, w);
    std::cout.flush();
  }

  Session& s_;
  const RecordArgs& a_;
  std::string folder_;
  reader::TapeStream stream_;
  reader::TapeReport so_far_;
  std::vector<int16_t> interleaved_;
  reader::Recording chunk_;
  int exit_code_ = kExitOk;
};

int Record(const RecordArgs& a) {
  StopSignals signals;
  const bool quiet = a.loudness == Loudness::Quiet;
  CliSession cli(a.loudness == Loudness::Verbose);
  Session& s = cli.session;
  if (!a.folder.empty()) s.settings.RecordingFolder = a.folder;
  if (a.seconds > 0) s.settings.RecordingFrameLimit = RoundHalfEven(a.seconds * kRecordingRate);

  // a named output is written as any other output: aside, then renamed over
  // it once complete, so an older file of that name survives a failed save
  if (!a.output.empty()) s.settings.RecordingFile = a.output;
  std::unique_ptr<AudioDevice> device = AttachDevice(s);

  std::optional<LiveReading> live;
  if (a.live) {
    std::error_code ec;
    if (!a.programs.empty() && !std::filesystem::is_directory(a.programs, ec)) {
      std::filesystem::create_directories(a.programs, ec);
      if (!std::filesystem::is_directory(a.programs, ec)) {
        std::cerr << "velmora: cannot use " << a.programs << " as the folder for the programs\n";
        return kExitUnreadable;
      }
    }
    live.emplace(s, a);
  }
  size_t shown = cli.platform.messages.size();
  // the live lines below are this command's own reading; the window's would
  // read the whole recording again when it stops
  s.ReadWhileRecording = false;
  Click(s, Command::RecordZ1013);
  const bool started = cli.platform.messages.size() == shown;
  if (started) {
    if (a.seconds <= 0 && !quiet) std::cerr << "velmora: recording, Ctrl-C ends it\n";
    // the live lines share stdout; no progress line between them
    std::optional<ProgressReporter> progress;
    if (!live) progress.emplace(ProgressReporter::Options{"recording", a.seconds}, quiet ? -1 : 2);
    bool stopped = false;
    while (ModeOf(s, kCaptureAlias) == AudioMode::Recording && !(stopped = signals.Wait(50))) {
      if (progress) progress->Update();
      if (live && s.audio) {
        live->Poll(*s.audio, a.until_complete);
        if (a.until_complete && live->Complete()) break;
      }
    }
    // stopped by its length: it holds all of it
    if (progress) progress->Finish(stopped || a.seconds <= 0 ? -1 : a.seconds);
    if (live && s.audio) {
      // what came before the stop is read too (a stop at a complete program
      // stops the reading there: the recording holds the rest)
      s.audio->Stop(kCaptureAlias);
      if (!(a.until_complete && live->Complete())) live->Poll(*s.audio);
    }
  }
  // a failed start has given the button back: a second click would record anew
  if (!started) return kExitUnreadable;
  shown = cli.platform.messages.size();
  Click(s, Command::RecordZ1013);
  // the save reports its own failure in a message box
  if (cli.platform.messages.size() != shown) return kExitUnreadable;
  const std::string written = RecordingFilePath(s);
  if (written != kStandardOutputName) std::cout << written << '\n';
  return live ? live->Finish() : kExitOk;
}

}  // namespace

void AddSoundCommands(CLI::App& app, int& exit_code) {
  auto* play = app.add_subcommand("play", "Play a WAV file, or the tape signal of a .z80 program, on the sound card");
  auto pa = std::make_shared<PlayArgs>();
  play->add_option("FILE", pa->file, "WAV file, or Z1013 program (a name ending in .z80)")->required();
  play->add_option("--clock", pa->clock, "clock of the target Z1013 in MHz (for a .z80 program)")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_val(2);
  AddTimingOption(*play, pa->timing);
  AddLoudnessOptions(*play, pa->loudness);
  play->callback([pa, &exit_code] {
    exit_code = Play(*pa);
    if (pa->loudness == Loudness::Quiet) std::cerr << InputLine(pa->file, "", exit_code) << '\n';
  });

  auto* record = app.add_subcommand("record", "Record from the sound card (44100 Hz, 16 bits, stereo)");
  auto ra = std::make_shared<RecordArgs>();
  auto* out = record->add_option("OUT", ra->output, "WAV file to write (default: Z1013a.wav in the recording folder)");
  // a longer recording would not fit into one WAV file as the writer makes it
  record->add_option("--seconds", ra->seconds,
                     "length of the recording in seconds, above 0 and at most 12000 (default: until Ctrl-C)")
      ->check(CLI::PositiveNumber)
      ->check(CLI::Range(0.0, 12000.0));
  record->add_option("--recording-dir", ra->folder, "folder of Z1013a.wav (default: $VELMORA_RECORDING_DIR or home)")
      ->excludes(out);
  auto* live = record->add_flag("--live", ra->live,
                                "read the tape while it records: blocks and programs are printed as they come, the "
                                "programs written as scan writes them");
  record->add_option("-o,--output", ra->programs, "with --live: folder for the programs (default: the current one)")
      ->needs(live);
  record->add_flag("--until-complete", ra->until_complete,
                   "with --live: stop once a program is complete (every block up to its end address; a plain "
                   "save when its blocks stop coming)")
      ->needs(live);
  record->add_flag("--force", ra->force, "with --live: replace program files that exist already")->needs(live);
  AddLoudnessOptions(*record, ra->loudness);
  record->callback([ra, &exit_code] { exit_code = Record(*ra); });
}

}  // namespace velmora::cli

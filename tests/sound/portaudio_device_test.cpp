// SPDX-License-Identifier: GPL-3.0-or-later
// The real sound path: PortAudio over ALSA's file plugin. What is played
// lands in $AUDIO_OUT_RAW, what is recorded comes from $AUDIO_IN_RAW (see
// asound.conf beside this file), so no sound card is needed.
#include "sound/portaudio_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "decoder/evaluate.h"
#include "encoder/generate.h"
#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "sound/sound_commands.h"
#include "sound/sound_test_support.h"
#include "support/z80_builder.h"
#include "wave/wave_writer.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

void UseFileDevices() {
  // replaces ALSA's whole configuration, so the file devices are the only ones
  setenv("ALSA_CONFIG_PATH", VELMORA_SOURCE_DIR "/tests/sound/asound.conf", 1);
}

bool WaitWhile(AudioDevice& device, const char* alias, AudioMode mode) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (device.Status(alias) == mode) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class PortAudioTest : public ::testing::Test {
 protected:
  PortAudioTest() : session(platform) {
    UseFileDevices();
    setenv("AUDIO_OUT_RAW", out_raw.c_str(), 1);
    setenv("AUDIO_IN_RAW", in_raw.c_str(), 1);
    // the input device exists only while its file does; each test writes its own later
    WriteFile(in_raw, {});
    device = MakePortAudioDevice();
    session.audio = device.get();
    session.settings.RecordingFolder = dir.path().string();
    Form_Load(session);
  }
  ~PortAudioTest() override {
    session.audio = nullptr;
    device.reset();
    unsetenv("AUDIO_OUT_RAW");
    unsetenv("AUDIO_IN_RAW");
  }

  // Load File on a generated program and Z1013->Wave, as clicked in the window.
  void GenerateTapeSignal(const Z80Program& program, int clock_index) {
    const std::string z80 = dir.File("prog.z80");
    WriteFile(z80, Z80File(program));
    platform.QueueFileName(z80);
    Click(session, Command::LoadFile);
    SelectOption(session.form.Option3, static_cast<size_t>(clock_index));
    Click(session, Command::Z1013ToWave);
    ASSERT_GT(session.state.WaveInfo.SampleCount, 0);
  }

  // Both clicks on Play Z1013 around a playback that runs to its end.
  void PlayToTheEnd(const std::string& path) {
    session.form.txtReadF.Text = path;
    Click(session, Command::PlayZ1013);
    ASSERT_TRUE(WaitWhile(*device, kPlaybackAlias, AudioMode::Playing));
    Click(session, Command::PlayZ1013);
  }

  TempDir dir;
  std::string out_raw = dir.File("out.raw");
  std::string in_raw = dir.File("in.raw");
  HeadlessPlatform platform;
  Session session;
  std::unique_ptr<AudioDevice> device;
};

Z80Program SmallProgram() {
  Z80Program p;
  p.load = 0x0300;
  p.end = 0x037F;
  p.start = 0x0300;
  p.name = "SOUNDTEST";
  p.data = PatternBytes(0x80, 7);
  return p;
}

TEST_F(PortAudioTest, PlayingAGeneratedTapeSignalSendsExactlyItsSamples) {
  GenerateTapeSignal(SmallProgram(), 1);
  const std::string wave = dir.File("tape.wav");
  SaveWave(session, wave);
  const size_t n = static_cast<size_t>(session.state.WaveInfo.SampleCount);
  const std::vector<int16_t> written = Interleave(session.state.ChannelA, session.state.ChannelB, 1, n);
  ASSERT_EQ(ReadWaveContents(wave).samples, written);

  PlayToTheEnd(wave);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(ReadFile(out_raw), SampleBytes(written));
  EXPECT_EQ(session.form.AnZ1013.Caption, "AnZ1013");
}

TEST_F(PortAudioTest, TheSecondClickStopsAPlaybackPartWay) {
  // two minutes of sound: the clockless file device needs tens of
  // milliseconds for it, far longer than the two clicks take
  const size_t frames = 120 * 44100;
  std::vector<int> values(2 * frames);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int16_t>(i * 13);
  const std::string wave = dir.File("long.wav");
  WriteFile(wave, PcmWave(2, 16, 44100, values));

  session.form.txtReadF.Text = wave;
  Click(session, Command::PlayZ1013);
  EXPECT_EQ(device->Status(kPlaybackAlias), AudioMode::Playing);
  Click(session, Command::PlayZ1013);
  EXPECT_EQ(device->Status(kPlaybackAlias), AudioMode::NotOpen);

  const std::vector<uint8_t> out = ReadFile(out_raw);
  const std::vector<uint8_t> all = ReadFile(wave);
  EXPECT_LT(out.size(), 4 * frames);
  ASSERT_LE(out.size(), all.size() - 44);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), all.begin() + 44));  // what was played is the start
}

struct FormatCase {
  const char* name;
  int channels;
  int bits;
  int rate;
  std::vector<int> values;      // as stored in the file
  std::vector<int16_t> played;  // what the device must get
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class PlaybackFormatTest : public PortAudioTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PlaybackFormatTest, SamplesReachTheDeviceAsSixteenBitValues) {
  const FormatCase& c = GetParam();
  const std::string wave = dir.File("f.wav");
  WriteFile(wave, PcmWave(c.channels, c.bits, c.rate, c.values));
  PlayToTheEnd(wave);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(ReadFile(out_raw), SampleBytes(c.played));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PlaybackFormatTest,
    ::testing::Values(FormatCase{"Stereo16", 2, 16, 44100, {1, -1, 32767, -32768, 0, 5}, {1, -1, 32767, -32768, 0, 5}},
                      FormatCase{"Mono16At22050", 1, 16, 22050, {100, -200, 300}, {100, -200, 300}},
                      FormatCase{"Mono8", 1, 8, 8000, {0, 128, 255, 129}, {-32768, 0, 32512, 256}},
                      FormatCase{"Empty", 2, 16, 44100, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortAudioTest, APathWithBlanksQuotesAndTheWordAliasPlaysThatFile) {
  const fs::path folder = dir.path() / "my tapes alias capture";
  fs::create_directories(folder);
  const std::string wave = (folder / "side \"A\" alias sound 'one'.wav").string();
  WriteFile(wave, PcmWave(2, 16, 44100, {11, 22, 33, 44, 55, 66}));
  // the names a spliced command would stop at, holding another sound
  WriteFile((dir.path() / "my").string(), PcmWave(2, 16, 44100, {9, 9}));
  WriteFile((folder / "side").string(), PcmWave(2, 16, 44100, {8, 8}));

  PlayToTheEnd(wave);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(ReadFile(out_raw), SampleBytes({11, 22, 33, 44, 55, 66}));
}

struct OpenFailureCase {
  const char* name;
  std::vector<uint8_t> contents;  // empty: no file at all
  int32_t code;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureTest : public PortAudioTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, ShowsTheOpenErrorAndItsDescriptionAndSendsNothing) {
  const OpenFailureCase& c = GetParam();
  const std::string wave = dir.File("bad tape.wav");
  if (!c.contents.empty()) WriteFile(wave, c.contents);
  session.form.txtReadF.Text = wave;
  Click(session, Command::PlayZ1013);
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[0],
            "Error beim Open: " + std::to_string(c.code) + " / 0 / open waveaudio!" + wave + " alias sound");
  EXPECT_EQ(platform.messages[1], DescribeAudioError(c.code));
  EXPECT_EQ(device->Status(kPlaybackAlias), AudioMode::NotOpen);
  EXPECT_FALSE(fs::exists(out_raw));  // the output device was never opened
  EXPECT_EQ(session.form.AnZ1013.Caption, "Play Z1013");  // nothing plays
}

std::vector<uint8_t> FloatWave() {
  std::vector<uint8_t> w = PcmWave(1, 16, 44100, {1, 2});
  w[20] = 3;  // IEEE float
  return w;
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenFailureTest,
                         ::testing::Values(OpenFailureCase{"Missing", {}, kAudioFileNotFound},
                                           OpenFailureCase{"NotAWave", {'h', 'e', 'l', 'l', 'o', '!', '!', '!', '!'},
                                                           kAudioUnsupportedFormat},
                                           OpenFailureCase{"FloatSamples", FloatWave(), kAudioUnsupportedFormat}),
                         [](const auto& info) { return std::string(info.param.name); });

// The generated signal of a program, as the sound input delivers it: frames
// from index 0, both channels.
std::vector<int16_t> TapeInput(const Session& s) {
  const size_t n = static_cast<size_t>(s.state.WaveInfo.SampleCount);
  return Interleave(s.state.ChannelA, s.state.ChannelB, 0, n);
}

TEST_F(PortAudioTest, RecordingForASetLengthHoldsTheInputAndDecodesToTheProgram) {
  const Z80Program program = SmallProgram();
  GenerateTapeSignal(program, 1);
  const std::vector<int16_t> input = TapeInput(session);
  WriteFile(in_raw, SampleBytes(input));
  const int64_t frames = static_cast<int64_t>(input.size() / 2);
  session.settings.RecordingFrameLimit = frames;

  Click(session, Command::RecordZ1013);
  EXPECT_EQ(session.form.Save.Caption, "EndRecord");
  ASSERT_TRUE(WaitWhile(*device, kCaptureAlias, AudioMode::Recording));
  Click(session, Command::RecordZ1013);
  EXPECT_EQ(session.form.Save.Caption, "RecordZ1013");
  EXPECT_TRUE(platform.messages.empty());

  const std::string recorded = dir.File("Z1013a.wav");
  WaveContents w = ReadWaveContents(recorded);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.info.SamplesPerSec, 44100);
  EXPECT_EQ(w.info.BitsPerSample, 16);
  EXPECT_EQ(w.info.Channels, 2);
  EXPECT_EQ(w.samples, input);

  // Load File and Wave->Z1013 on the recording give the program back
  HeadlessPlatform reader_platform;
  Session reader(reader_platform);
  Form_Load(reader);
  SelectOption(reader.form.Option3, 1);
  reader_platform.QueueFileName(recorded);
  Click(reader, Command::LoadFile);
  Click(reader, Command::WaveToZ1013);
  EXPECT_EQ(reader.form.FeldName.Text.substr(0, 9), "SOUNDTEST");
  ASSERT_GE(reader.state.WordCount, 16 + static_cast<int32_t>(program.data.size() / 2));
  for (size_t i = 0; i < program.data.size(); ++i) {
    const DataWord& word = reader.state.Words[16 + i / 2];
    EXPECT_EQ(i % 2 ? word.Hi : word.Lo, program.data[i]) << "byte " << i;
  }
}

TEST_F(PortAudioTest, TwoClicksOnRecordReplaceTheRecordingFile) {
  std::vector<int16_t> input;
  for (int i = 0; i < 2 * 200000; ++i) input.push_back(static_cast<int16_t>(i * 37));
  WriteFile(in_raw, SampleBytes(input));
  WriteFile(dir.File("Z1013a.wav"), std::vector<uint8_t>(100, 0x55));

  Click(session, Command::RecordZ1013);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Click(session, Command::RecordZ1013);
  EXPECT_TRUE(platform.messages.empty());

  WaveContents w = ReadWaveContents(dir.File("Z1013a.wav"));
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.info.SamplesPerSec, 44100);
  EXPECT_EQ(w.info.Channels, 2);
  // the input device has no clock, so how much arrived depends on the machine;
  // what arrived is the start of the input (beyond it the last buffers repeat)
  const size_t compared = std::min(w.samples.size(), input.size());
  EXPECT_GT(compared, 0u);
  EXPECT_TRUE(std::equal(w.samples.begin(), w.samples.begin() + static_cast<ptrdiff_t>(compared), input.begin()));
}

TEST_F(PortAudioTest, ADeviceSavesWhatItRecordedUnderItsAliasOnly) {
  WriteFile(in_raw, SampleBytes(std::vector<int16_t>(2 * 5000, 3)));
  ASSERT_TRUE(device->OpenRecording("capture").Ok());
  EXPECT_EQ(device->OpenRecording("capture").code, kAudioAliasInUse);
  EXPECT_EQ(device->Play("capture").code, kAudioWrongKind);
  EXPECT_EQ(device->Save("other", dir.File("x.wav"), nullptr).code, kAudioNotOpen);
  ASSERT_TRUE(device->Record("capture", 4000).Ok());
  ASSERT_TRUE(WaitWhile(*device, "capture", AudioMode::Recording));
  RecordedSound seen;
  auto keep = [&](const std::string&, const RecordedSound& sound) {
    seen = sound;
    return true;
  };
  EXPECT_TRUE(device->Save("capture", dir.File("x.wav"), keep).Ok());
  EXPECT_EQ(seen.Frames(), 4000);
  EXPECT_EQ(seen.SamplesPerSec, 44100);
  // a second save holds the same sound
  EXPECT_TRUE(device->Save("capture", dir.File("x.wav"), keep).Ok());
  EXPECT_EQ(seen.Frames(), 4000);
  EXPECT_EQ(device->Save("capture", dir.File("x.wav"), [](auto&, auto&) { return false; }).code, kAudioSaveFailed);
  EXPECT_TRUE(device->Close("capture").Ok());
  EXPECT_EQ(device->Close("capture").code, kAudioNotOpen);
}

// The command line, run as a user would, with the file devices.
class SoundCliTest : public ::testing::Test {
 protected:
  std::string Env() const {
    return "ALSA_CONFIG_PATH='" VELMORA_SOURCE_DIR "/tests/sound/asound.conf' AUDIO_OUT_RAW='" + out_raw +
           "' AUDIO_IN_RAW='" + in_raw + "' VELMORA_RECORDING_DIR='" + dir.path().string() + "'";
  }
  TempDir dir;
  std::string out_raw = dir.File("out.raw");
  std::string in_raw = dir.File("in.raw");
};

TEST_F(SoundCliTest, PlayingAProgramSendsTheSignalThatEncodeWrites) {
  const std::string z80 = dir.File("prog.z80");
  WriteFile(z80, Z80File(SmallProgram()));
  for (const char* clock : {"1", "4"}) {
    SCOPED_TRACE(clock);
    const std::string wave = dir.File(std::string("enc") + clock + ".wav");
    ASSERT_EQ(RunVelmora({"encode", z80, "-o", wave, "--clock", clock}).exit_code, 0);
    ProcessResult r = RunVelmora({"play", z80, "--clock", clock}, Env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(out_raw), SampleBytes(ReadWaveContents(wave).samples));
  }
}

TEST_F(SoundCliTest, PlayingAWaveFileSendsItsSamples) {
  const std::string wave = dir.File("a \"quoted\" name alias x.wav");
  WriteFile(wave, PcmWave(2, 16, 44100, {5, 6, 7, 8}));
  ProcessResult r = RunVelmora({"play", wave}, Env());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");  // nothing from ALSA or JACK either
  EXPECT_EQ(ReadFile(out_raw), SampleBytes({5, 6, 7, 8}));
}

TEST_F(SoundCliTest, PlayingAMissingFileReportsTheOpenError) {
  const std::string wave = dir.File("gone.wav");
  ProcessResult r = RunVelmora({"play", wave}, Env());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "velmora: Error beim Open: 2 / 0 / open waveaudio!" + wave +
                       " alias sound\nvelmora: The wave file cannot be found.\n");
  EXPECT_FALSE(fs::exists(out_raw));
}

TEST_F(SoundCliTest, RecordingForSomeSecondsWritesThatManyFrames) {
  std::vector<int16_t> input;
  for (int i = 0; i < 2 * 30000; ++i) input.push_back(static_cast<int16_t>(i * 101));
  WriteFile(in_raw, SampleBytes(input));

  const std::string out = dir.File("take one.wav");
  ProcessResult r = RunVelmora({"record", out, "--seconds", "0.5"}, Env());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, out + "\n");
  WaveContents w = ReadWaveContents(out);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.info.SampleCount, 22050);
  EXPECT_EQ(w.samples, std::vector<int16_t>(input.begin(), input.begin() + 2 * 22050));
  EXPECT_FALSE(fs::exists(dir.File("Z1013a.wav")));

  // without a name it goes to the recording folder under the fixed name
  const fs::path other = dir.path() / "other";
  fs::create_directories(other);
  r = RunVelmora({"record", "--seconds", "0.25", "--recording-dir", other.string()}, Env());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadWaveContents((other / "Z1013a.wav").string()).info.SampleCount, 11025);
}

TEST_F(SoundCliTest, RecordingIntoAFolderThatIsNotThereFails) {
  WriteFile(in_raw, SampleBytes(std::vector<int16_t>(2 * 10000, 1)));
  ProcessResult r = RunVelmora({"record", "--seconds", "0.1", "--recording-dir", dir.File("nowhere")}, Env());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("Error beim Save: 9 / save capture " + dir.File("nowhere") + "/Z1013a.wav / 0"),
            std::string::npos)
      << r.err;
}

TEST_F(SoundCliTest, ARecordingIsWrittenLikeEveryOtherOutput) {
  WriteFile(in_raw, SampleBytes(std::vector<int16_t>(2 * 10000, 3)));
  WriteFile(dir.File("plain"), {1});
  const std::string old = dir.File("take.2024.wav");
  WriteFile(old, {'O', 'L', 'D'});
  struct Case {
    std::string out;
    int exit_code;
  } cases[] = {{dir.File("plain/x.wav"), 2}, {"/dev/full", 2}, {old, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ProcessResult r = RunVelmora({"record", c.out, "--seconds", "0.1"}, Env());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code != 0) {
      EXPECT_NE(r.err.find("Error beim Save"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(ReadWaveContents(old).info.SampleCount, 4410);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".velmora-")) << e.path();
  }
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// record --live with a known tape coming in: the program is read while it
// records, written into the folder, and --until-complete ends the recording
// by itself.
TEST_F(SoundCliTest, RecordingLiveReadsTheTapeAsItComesAndStopsWhenComplete) {
  const std::string z80 = dir.File("prog.z80");
  WriteFile(z80, Z80File(SmallProgram()));
  const std::string wave = dir.File("enc.wav");
  ASSERT_EQ(RunVelmora({"encode", z80, "-o", wave}).exit_code, 0);
  std::vector<int16_t> tape = ReadWaveContents(wave).samples;
  const size_t tape_frames = tape.size() / 2;
  tape.insert(tape.begin(), 2 * 22050, 0);  // half a second before the deck starts
  tape.resize(tape.size() + 2 * 44100 * 30, 0);
  WriteFile(in_raw, SampleBytes(tape));

  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool until_complete;
  } cases[] = {{"until complete", {"--until-complete"}, true}, {"for a set length", {"--seconds", "8"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File(std::string(c.name) + ".wav");
    const std::string programs = dir.File(std::string(c.name) + " programs");
    std::vector<std::string> args{"record", out, "--live", "-o", programs};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // a recording that does not end by itself is stopped as Ctrl-C would;
    // timeout then exits 124
    const ProcessResult r = RunVelmora(args, Env() + " timeout -s INT 60");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // the block lines come before the program's, the file named last
    const size_t block = r.out.find("Block ");
    const size_t program = r.out.find("Program 1: \"SOUNDTEST\"");
    EXPECT_NE(block, std::string::npos) << r.out;
    ASSERT_NE(program, std::string::npos) << r.out;
    EXPECT_LT(block, program);
    EXPECT_NE(r.out.find(", complete -> " + programs + "/SOUNDTEST.z80"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(programs + "/SOUNDTEST.z80"), ReadFile(z80));
    // the recording is whole: the tape as it came in, from its first sample
    const WaveContents w = ReadWaveContents(out);
    ASSERT_TRUE(w.ok);
    ASSERT_GE(w.samples.size(), 2 * (22050 + tape_frames));
    EXPECT_TRUE(std::equal(tape.begin(), tape.begin() + static_cast<std::ptrdiff_t>(2 * (22050 + tape_frames)),
                           w.samples.begin()));
    // the file devices have no clock and repeat the input's last buffers
    // for ever, so only the program (or the length) can have ended it
    if (!c.until_complete) {
      EXPECT_EQ(w.info.SampleCount, 8 * 44100);
    }
  }
}

}  // namespace
}  // namespace velmora::test

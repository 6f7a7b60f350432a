// SPDX-License-Identifier: GPL-3.0-or-later
// The flows of Play Z1013 and Record Z1013 against a device that keeps a log
// of what it was sent.
#include "sound/sound_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "sound/fake_audio_device.h"
#include "sound/sound_test_support.h"

namespace velmora::test {
namespace {

using Commands = std::vector<std::string>;

// Drives the play and record commands through Click, and in places PlayWave directly, then checks
// the traces they leave: command texts logged by the fake device, message boxes gathered by the
// platform, button captions, and the Playing and Recording flags. One click starts, the next one
// stops, so the order of clicks decides what each expectation means. Failures are planted per verb
// in device.fail, and tests that go on to a success clear it first. Log and message list outlive a
// single click, so tests with several steps empty them in between. The last two tests build their
// own session and attach no device.
class SoundCommandsTest : public ::testing::Test {
 protected:
  SoundCommandsTest() : session(platform) {
    session.settings.RecordingFolder = dir.path().string();
    session.audio = &device;
    // The folder and the device are in place before Form_Load runs; the path text is set after it,
    // so loading the form cannot replace it.
    Form_Load(session);
    session.form.txtReadF.Text = "/music/tape.wav";
  }

  // Hands over the log and leaves it empty, so each comparison covers just the commands sent since
  // the previous call.
  Commands TakeSent() { return std::exchange(device.sent, {}); }

  // Declaration order matters: session is built from platform and holds a pointer to device, so
  // both must be constructed before it and destroyed after it.
  TempDir dir;
  HeadlessPlatform platform;
  FakeAudioDevice device;
  Session session;
};

TEST_F(SoundCommandsTest, TwoClicksOnPlayStartAndStopWithTheirCaptions) {
  Click(session, Command::PlayZ1013);
  EXPECT_TRUE(session.state.Playing);
  EXPECT_EQ(session.form.AnZ1013.Caption, "Stopp");
  // Even the first playback begins with stop and close, although nothing is open yet.
  EXPECT_EQ(TakeSent(), (Commands{"stop sound", "close sound", "open waveaudio!/music/tape.wav alias sound",
                                  "play sound"}));
  EXPECT_EQ(device.Status(kPlaybackAlias), AudioMode::Playing);

  Click(session, Command::PlayZ1013);
  EXPECT_FALSE(session.state.Playing);
  // The caption after a stop is "AnZ1013", not the "Play Z1013" the button has before its first
  // use.
  EXPECT_EQ(session.form.AnZ1013.Caption, "AnZ1013");
  EXPECT_EQ(TakeSent(), (Commands{"stop sound", "close sound"}));
  EXPECT_EQ(device.Status(kPlaybackAlias), AudioMode::NotOpen);
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(SoundCommandsTest, PlaybackLetsEventsRunBetweenClosingAndOpening) {
  size_t sent_at_events = 0;
  // The hook samples the log length at the moment events run, which fixes the position of that
  // call among the commands; the final log alone could not show it.
  platform.OnDoEvents = [&] { sent_at_events = device.sent.size(); };
  PlayWave(session, "x.wav");
  EXPECT_EQ(sent_at_events, 2u);  // after stop and close, before open
  EXPECT_EQ(platform.do_events, 1);
}

TEST_F(SoundCommandsTest, AfterTheSoundEndedByItselfOneClickResetsWithoutAMessage) {
  Click(session, Command::PlayZ1013);
  // Stopping the device directly bypasses the session, which therefore still counts as playing and
  // keeps the "Stopp" caption. The next click must take the stop branch rather than start a new
  // playback.
  device.Stop(kPlaybackAlias);  // the file has played to its end
  TakeSent();
  EXPECT_EQ(session.form.AnZ1013.Caption, "Stopp");
  Click(session, Command::PlayZ1013);
  EXPECT_EQ(session.form.AnZ1013.Caption, "AnZ1013");
  EXPECT_EQ(TakeSent(), (Commands{"stop sound", "close sound"}));
  EXPECT_TRUE(platform.messages.empty());
}

// One failing verb with everything expected after the click: the commands sent up to the failure,
// the message boxes in order, and the mode the playback alias is left in.
struct PlayFailureCase {
  const char* name;
  AudioVerb failing;
  int32_t code;
  Commands sent;
  std::vector<std::string> boxes;
  AudioMode left;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const PlayFailureCase& c, std::ostream* os) { *os << c.name; }

class PlayFailureTest : public SoundCommandsTest, public ::testing::WithParamInterface<PlayFailureCase> {};

TEST_P(PlayFailureTest, ShowsTheFailureAndTheDescriptionAndGivesTheCaptionBack) {
  const PlayFailureCase& c = GetParam();
  // after a first play and stop the button reads "AnZ1013"; a failure gives back
  // whichever caption the button had
  for (const char* before : {"Play Z1013", "AnZ1013"}) {
    SCOPED_TRACE(before);
    session.form.AnZ1013.Caption = before;
    device.fail[c.failing] = c.code;
    Click(session, Command::PlayZ1013);
    EXPECT_EQ(TakeSent(), c.sent);
    EXPECT_EQ(platform.messages, c.boxes);
    EXPECT_EQ(device.Status(kPlaybackAlias), c.left);
    EXPECT_FALSE(session.state.Playing);
    EXPECT_EQ(session.form.AnZ1013.Caption, before);
    // Boxes pile up in the platform, so the second round of the loop would otherwise see those of
    // the first as well.
    platform.messages.clear();

    // the next click starts a playback afresh instead of stopping one that never played
    device.fail.clear();
    Click(session, Command::PlayZ1013);
    EXPECT_TRUE(session.state.Playing);
    EXPECT_EQ(session.form.AnZ1013.Caption, "Stopp");
    EXPECT_EQ(device.Status(kPlaybackAlias), AudioMode::Playing);
    // This click stops the playback just started and TakeSent drops its commands, so the next
    // round again begins with nothing playing and an empty log.
    Click(session, Command::PlayZ1013);
    TakeSent();
  }
}

// A failed open ends the sequence before "play sound" and leaves nothing open. A failed play comes
// after a successful open, so the alias stays open in the Stopped mode. The two box texts also
// differ in order: code, 0, command for Open, but code, command, 0 for Play.
INSTANTIATE_TEST_SUITE_P(
    Failures, PlayFailureTest,
    ::testing::Values(
        PlayFailureCase{"OpenFails", AudioVerb::OpenPlayback, kAudioFileNotFound,
                        {"stop sound", "close sound", "open waveaudio!/music/tape.wav alias sound"},
                        {"Error beim Open: 2 / 0 / open waveaudio!/music/tape.wav alias sound", "description of 2"},
                        AudioMode::NotOpen},
        PlayFailureCase{"PlayFails", AudioVerb::Play, kAudioDeviceFailed,
                        {"stop sound", "close sound", "open waveaudio!/music/tape.wav alias sound", "play sound"},
                        {"Error beim Play: 8 / play sound / 0", "description of 8"},
                        AudioMode::Stopped}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundCommandsTest, ADeviceLeftOpenByAFailedPlayIsClosedBeforeTheNextOpen) {
  device.fail[AudioVerb::Play] = kAudioDeviceFailed;
  PlayWave(session, "first.wav");
  ASSERT_EQ(device.Status(kPlaybackAlias), AudioMode::Stopped);  // still open
  device.fail.clear();
  platform.messages.clear();
  TakeSent();

  PlayWave(session, "second.wav");
  // The leading stop and close are what release the device still held from the first file.
  EXPECT_EQ(TakeSent(), (Commands{"stop sound", "close sound", "open waveaudio!second.wav alias sound", "play sound"}));
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(device.Status(kPlaybackAlias), AudioMode::Playing);
}

TEST_F(SoundCommandsTest, APathReachesTheDeviceAsOneValue) {
  // The path carries quotes, spaces and the words "alias capture", which would read as part of the
  // command if the text were split again.
  const std::string path = "/home/u/my \"best\" tape alias capture.wav";
  session.form.txtReadF.Text = path;
  Click(session, Command::PlayZ1013);
  ASSERT_EQ(device.played_paths.size(), 1u);
  EXPECT_EQ(device.played_paths[0], path);
  EXPECT_EQ(device.Status(kPlaybackAlias), AudioMode::Playing);
  // Had the tail of the path been taken for an alias, the capture alias would be the one open.
  EXPECT_EQ(device.Status(kCaptureAlias), AudioMode::NotOpen);
}

TEST_F(SoundCommandsTest, TwoClicksOnRecordSaveTheRecordingFile) {
  // Four stereo frames, interleaved, including both ends of the 16-bit range, so clipping or a
  // sign error would show in the samples read back.
  device.recording.Samples = {1, -1, 2, -2, 3, -3, 32767, -32768};
  Click(session, Command::RecordZ1013);
  EXPECT_TRUE(session.state.Recording);
  EXPECT_EQ(session.form.Save.Caption, "EndRecord");
  EXPECT_EQ(TakeSent(), (Commands{"stop capture", "close capture", "open new type waveaudio alias capture",
                                  "record capture"}));
  EXPECT_EQ(device.last_frame_limit, 0);

  Click(session, Command::RecordZ1013);
  EXPECT_FALSE(session.state.Recording);
  EXPECT_EQ(session.form.Save.Caption, "RecordZ1013");
  const std::string file = dir.File("Z1013a.wav");
  // The save sits between stop and close: the recording is written while the capture alias is
  // still open.
  EXPECT_EQ(TakeSent(), (Commands{"stop capture", "save capture " + file, "close capture"}));
  EXPECT_TRUE(platform.messages.empty());

  WaveContents w = ReadWaveContents(file);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.info.SamplesPerSec, 44100);
  EXPECT_EQ(w.info.BitsPerSample, 16);
  EXPECT_EQ(w.info.Channels, 2);
  EXPECT_EQ(w.samples, device.recording.Samples);
}

TEST_F(SoundCommandsTest, ARecordingReplacesTheOldFileAndLeavesTheLoadedWaveAlone) {
  // The old file is much longer than the new one, so a write that did not truncate would leave
  // 5000 bytes.
  WriteFile(dir.File("Z1013a.wav"), std::vector<uint8_t>(5000, 0xAA));
  session.state.ChannelA = {0, 7, 8, 9};
  session.state.ChannelB = {0, -7, -8, -9};
  session.state.WaveInfo.SampleCount = 3;
  session.state.WaveInfo.SamplesPerSec = 22050;
  device.recording.Samples = {100, 200, 300, 400};

  Click(session, Command::RecordZ1013);
  Click(session, Command::RecordZ1013);

  // Four samples of two bytes make the 8; the other 46 bytes are what the file holds besides the
  // samples.
  EXPECT_EQ(ReadFile(dir.File("Z1013a.wav")).size(), 46u + 8u);
  EXPECT_EQ(ReadWaveContents(dir.File("Z1013a.wav")).samples, device.recording.Samples);
  EXPECT_EQ(session.state.ChannelA, (std::vector<int16_t>{0, 7, 8, 9}));
  EXPECT_EQ(session.state.ChannelB, (std::vector<int16_t>{0, -7, -8, -9}));
  EXPECT_EQ(session.state.WaveInfo.SampleCount, 3);
  EXPECT_EQ(session.state.WaveInfo.SamplesPerSec, 22050);
}

TEST_F(SoundCommandsTest, ARecordingThatCannotBeOpenedIsReportedAndNothingIsSavedLater) {
  device.fail[AudioVerb::OpenRecording] = kAudioNoDevice;
  Click(session, Command::RecordZ1013);
  EXPECT_EQ(platform.messages, (std::vector<std::string>{
                                   "Error beim Open: 1 / 0 / open new type waveaudio alias capture",
                                   "description of 1"}));
  // nothing records, so the button offers recording again
  EXPECT_FALSE(session.state.Recording);
  EXPECT_EQ(session.form.Save.Caption, "Record Z1013");
  EXPECT_FALSE(std::filesystem::exists(dir.File("Z1013a.wav")));
}

TEST_F(SoundCommandsTest, ARecordThatFailsAfterTheOpenClosesTheDeviceAndGivesTheCaptionBack) {
  session.form.Save.Caption = "RecordZ1013";  // as after an earlier recording
  device.fail[AudioVerb::Record] = kAudioDeviceFailed;
  Click(session, Command::RecordZ1013);
  ASSERT_EQ(platform.messages.size(), 2u);
  // rfind with position 0 matches only at the start, so this is a prefix test that leaves the rest
  // of the text open.
  EXPECT_EQ(platform.messages[0].rfind("Error beim Record: ", 0), 0u);
  EXPECT_FALSE(session.state.Recording);
  EXPECT_EQ(session.form.Save.Caption, "RecordZ1013");
  // Unlike a failed play, which leaves its alias open, a failed record closes the capture alias at
  // once.
  EXPECT_EQ(device.Status(kCaptureAlias), AudioMode::NotOpen);

  device.fail.clear();
  TakeSent();
  Click(session, Command::RecordZ1013);
  EXPECT_EQ(session.form.Save.Caption, "EndRecord");
  EXPECT_EQ(device.Status(kCaptureAlias), AudioMode::Recording);
}

TEST_F(SoundCommandsTest, ARecordingThatCannotBeSavedIsReportedAndTheDeviceClosed) {
  // The folder is never created, so the recording itself runs and only the save on the second
  // click fails.
  session.settings.RecordingFolder = dir.File("no such folder");
  device.recording.Samples = {1, 2};
  Click(session, Command::RecordZ1013);
  Click(session, Command::RecordZ1013);
  const std::string file = (std::filesystem::path(dir.File("no such folder")) / "Z1013a.wav").string();
  // An assertion that ends the test here keeps n - 2 below from wrapping around when there are
  // fewer than two boxes.
  ASSERT_GE(platform.messages.size(), 2u);
  // the writer may say why first; the last two boxes name the command and the code
  const size_t n = platform.messages.size();
  EXPECT_EQ(platform.messages[n - 2], "Error beim Save: 9 / save capture " + file + " / 0");
  EXPECT_EQ(platform.messages[n - 1], "description of 9");
  EXPECT_EQ(device.Status(kCaptureAlias), AudioMode::NotOpen);
  EXPECT_EQ(session.form.Save.Caption, "RecordZ1013");
}

TEST_F(SoundCommandsTest, TheRecordingLengthSettingReachesTheDevice) {
  // The limit counts frames: 44100 * 3 = 132300, three seconds at 44100 frames per second. It is
  // changed after Form_Load and still takes effect.
  session.settings.RecordingFrameLimit = 44100 * 3;
  Click(session, Command::RecordZ1013);
  EXPECT_EQ(device.last_frame_limit, 44100 * 3);
}

TEST(SoundCommandsWithoutDevice, EveryCommandSaysThereIsNoDevice) {
  HeadlessPlatform platform;
  Session s(platform);
  Form_Load(s);
  s.form.txtReadF.Text = "a b.wav";
  Click(s, Command::PlayZ1013);
  Click(s, Command::RecordZ1013);
  // Code 1 is the same one a device reports through kAudioNoDevice, but the second box has a fixed
  // text here, since there is no device to ask for a description.
  EXPECT_EQ(platform.messages,
            (std::vector<std::string>{"Error beim Open: 1 / 0 / open waveaudio!a b.wav alias sound",
                                      "No sound device is available.",
                                      "Error beim Open: 1 / 0 / open new type waveaudio alias capture",
                                      "No sound device is available."}));
  // nothing plays or records, so the buttons keep offering to start
  EXPECT_EQ(s.form.AnZ1013.Caption, "Play Z1013");
  EXPECT_EQ(s.form.Save.Caption, "Record Z1013");
  EXPECT_FALSE(s.state.Playing);
  EXPECT_FALSE(s.state.Recording);
}

TEST(RecordingFilePath, IsTheFixedNameInTheRecordingFolder) {
  HeadlessPlatform platform;
  Settings settings;
  // The folder contains a space, which must come through unquoted and unchanged.
  settings.RecordingFolder = "/data/tapes dir";
  Session s(platform, settings);
  EXPECT_EQ(RecordingFilePath(s), "/data/tapes dir/Z1013a.wav");
}

}  // namespace
}  // namespace velmora::test

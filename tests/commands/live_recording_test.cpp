// SPDX-License-Identifier: GPL-3.0-or-later
// Record Z1013 reading the tape while it plays, headless: a device that
// lends a generated tape as far as it has "played", and the ticks the window
// would give.
#include "commands/live_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "sound/fake_audio_device.h"
#include "sound/sound_commands.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/z80_builder.h"
#include "z1013/z1013_file.h"

namespace velmora {
namespace {

test::Z80Program Program(const std::string& name, uint16_t load, int blocks, uint32_t seed) {
  test::Z80Program p;
  p.load = load;
  p.end = static_cast<uint16_t>(load + 32 * blocks - 1);
  p.start = load;
  p.name = name;
  p.data = test::PatternBytes(static_cast<size_t>(32 * blocks), seed);
  return p;
}

constexpr int64_t kRate = 44100;
constexpr int64_t kTick = kRate / 10;  // the window looks every 100 ms

struct LiveRecordingTest : ::testing::Test {
  test::TempDir dir;
  HeadlessPlatform platform;
  Session s{platform};
  test::TapeAudioDevice device;
  std::vector<std::string> log;
  std::vector<int64_t> logged_at;  // where the tape stood at each log line
  test::Z80Program first = Program("FIRST", 0x0100, 6, 1);
  test::Z80Program second = Program("SECOND", 0x2000, 4, 2);

  LiveRecordingTest() {
    s.audio = &device;
    s.settings.RecordingFolder = dir.path().string();
    s.StatusListener = [this](const std::string& line) {
      log.push_back(line);
      logged_at.push_back(device.played);
    };
    std::vector<test::TapeSegment> segments(2);
    segments[0].blocks = test::ProgramBlocks(first);
    segments[1].blocks = test::ProgramBlocks(second);
    for (test::TapeSegment& seg : segments) {
      seg.timing = test::EncoderTiming(2);
      seg.pause_before_s = 3.0;  // a pause between programs as users leave them
    }
    test::TapeChannel a, b;
    a.seed = 3;
    b.seed = 4;
    a.noise_rms = b.noise_rms = 150;
    const auto tracks = test::RecordTape(test::TapeHalfWaves(segments), kRate, {}, {a, b});
    for (size_t i = 0; i < tracks[0].size(); ++i) {
      device.tape.push_back(tracks[0][i]);
      device.tape.push_back(tracks[1][i]);
    }
    device.tape.resize(device.tape.size() + 2 * 4 * kRate, 0);  // the deck runs on after the last program
  }

  // One step of the deck and the tick the window gives after it.
  void Step() {
    device.Play(kTick);
    LiveReadingTick(s);
    SettleLiveReading(s);
  }
  // The log line that names the program, and where the tape stood then.
  int64_t LoggedAt(const std::string& name) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].starts_with("Read while recording: \"" + name)) return logged_at[i];
    return -1;
  }
};

TEST_F(LiveRecordingTest, TheMapGrowsTheLogNamesEachProgramAndTheWordsHoldTheFirst) {
  ASSERT_TRUE(Click(s, Command::RecordZ1013));
  ASSERT_TRUE(s.state.Recording);
  ASSERT_TRUE(LiveReadingRuns(s));
  // where each block was first on the map, in frames of tape played
  std::vector<std::pair<int64_t, int64_t>> first_shown;  // block sample, tape position
  while (device.played < device.Frames()) {
    Step();
    for (const reader::Program& p : LiveTapeReading(s)->report.programs)
      for (const reader::BlockReport& b : p.blocks) {
        if (b.how == reader::BlockHow::Missing) continue;
        if (std::none_of(first_shown.begin(), first_shown.end(), [&](auto& e) { return std::llabs(e.first - b.sample) < kRate / 20; }))
          first_shown.emplace_back(b.sample, device.played);
      }
    EXPECT_EQ(LiveTapeReading(s)->report.sample_count, device.played);
  }
  ASSERT_TRUE(s.state.Recording);  // the box is not ticked: the tape ran to its end
  ASSERT_TRUE(Click(s, Command::RecordZ1013));
  EXPECT_FALSE(s.state.Recording);
  EXPECT_EQ(s.form.Save.Caption, "RecordZ1013");
  EXPECT_FALSE(LiveReadingRuns(s));

  const reader::TapeReport& report = LiveTapeReading(s)->report;
  ASSERT_EQ(report.programs.size(), 2u);
  // every block was shown, and soon after it had passed: a block lasts
  // about a tenth of a second, so its start plus half a second and a tick
  EXPECT_EQ(first_shown.size(), first.data.size() / 32 + 1 + second.data.size() / 32 + 1);
  for (const auto& [sample, shown_at] : first_shown) EXPECT_LE(shown_at - sample, kRate / 10 + kRate / 2 + kTick) << sample;
  // each program named once its end had passed, the first long before the tape ended
  for (size_t i = 0; i < 2; ++i) {
    const reader::Program& p = report.programs[i];
    const int64_t at = LoggedAt(i == 0 ? "FIRST" : "SECOND");
    ASSERT_GE(at, 0) << i;
    EXPECT_GE(at, p.last_sample);
    EXPECT_LE(at, p.last_sample + 3 * kRate) << i;
  }
  EXPECT_LT(LoggedAt("FIRST"), report.programs[1].first_sample);
  // the recording was saved whole, the words hold the first program
  EXPECT_TRUE(std::filesystem::exists(dir.File("Z1013a.wav")));
  EXPECT_EQ(Z1013FileBytes(s.state, true), test::Z80File(first));
  EXPECT_EQ(log.back(), "File OK!!!");
  const std::string saved = dir.File("saved.z80");
  ASSERT_TRUE(SaveChosenFile(s, saved, FileKind::Z1013));
  EXPECT_EQ(test::ReadFile(saved), test::Z80File(first));
}

TEST_F(LiveRecordingTest, StopWhenCompleteEndsTheRecordingOnceTheProgramIsRead) {
  s.form.StopWhenComplete.Value = 1;
  ASSERT_TRUE(Click(s, Command::RecordZ1013));
  while (s.state.Recording && device.played < device.Frames()) Step();
  ASSERT_FALSE(s.state.Recording) << "the recording ran to the end of the tape";
  EXPECT_EQ(s.form.Save.Caption, "RecordZ1013");
  // it ended after the first program and before the second began
  const reader::TapeReport& report = LiveTapeReading(s)->report;
  ASSERT_FALSE(report.programs.empty());
  EXPECT_GE(device.played, report.programs[0].last_sample);
  EXPECT_LT(device.played, report.programs[0].last_sample + 3 * kRate);
  EXPECT_NE(std::find(device.sent.begin(), device.sent.end(), "save capture " + dir.File("Z1013a.wav")), device.sent.end());
  EXPECT_EQ(device.Status(kCaptureAlias), AudioMode::NotOpen);
  EXPECT_EQ(Z1013FileBytes(s.state, true), test::Z80File(first));
  EXPECT_EQ(LoggedAt("FIRST"), device.played);
}

TEST_F(LiveRecordingTest, AFailedStartReadsNothing) {
  device.fail[AudioVerb::Record] = kAudioDeviceFailed;
  Click(s, Command::RecordZ1013);
  EXPECT_FALSE(s.state.Recording);
  EXPECT_FALSE(LiveReadingRuns(s));
  EXPECT_EQ(LiveTapeReading(s), nullptr);
  device.Play(kRate);
  EXPECT_FALSE(LiveReadingTick(s));
}

}  // namespace
}  // namespace velmora

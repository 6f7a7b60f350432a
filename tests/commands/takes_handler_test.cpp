// SPDX-License-Identifier: GPL-3.0-or-later
// File > Add Take... and Wave->Z1013 over the takes, as the window runs them.
#include "commands/takes_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

// Records one program as two takes damaged in different places, then drives the window's commands
// over them. Each step queues a file name on the platform and clicks a command, which takes that
// name as the dialog's answer; the status lines collect in the log. A take can be added only after
// a recording is loaded, and Wave->Z1013 then reads the loaded recording and its takes together.
struct AddTakeFlow : ::testing::Test {
  test::TempDir dir;
  HeadlessPlatform platform;
  Session s{platform};
  std::vector<std::string> log;
  test::Z80Program program;
  std::string take1 = dir.File("take1.wav"), take2 = dir.File("take2.wav");

  AddTakeFlow() {
    s.StatusListener = [this](const std::string& line) { log.push_back(line); };
    program.load = 0x2000;
    // The end address is the last byte itself: 10 blocks of 32 bytes from 2000 end at 213F.
    program.end = 0x2000 + 32 * 10 - 1;
    program.start = 0x2000;
    program.name = "ADDED";
    program.data = test::PatternBytes(32 * 10, 9);
    test::TapeSegment seg;
    seg.blocks = test::ProgramBlocks(program);
    seg.timing = test::EncoderTiming(2);
    const std::vector<double> half_waves = test::TapeHalfWaves({seg});
    // mono takes, each with a hole where the other has signal
    for (const auto& [path, hole] : {std::pair{&take1, 0.9}, std::pair{&take2, 1.4}}) {
      test::TapeChannel deck;
      // Gives 9 and 14, so the two takes do not share the same noise.
      deck.seed = static_cast<uint32_t>(hole * 10);
      deck.noise_rms = 300;
      deck.lead_in_s = 0.5;
      // The holes begin at 0.9 and 1.4 and are 0.2 long, so they do not overlap and what one take
      // lost the other still has.
      deck.dropouts.push_back({hole, 0.2, 0.0});
      const auto tracks = test::RecordTape(half_waves, 44100, {}, {deck});
      test::WavLayout layout;
      layout.channels = 1;
      test::WriteFile(*path, test::BuildWav(layout, std::vector<int64_t>(tracks[0].begin(), tracks[0].end())));
    }
  }
  void Load(const std::string& path) {
    platform.QueueFileName(path);
    Click(s, Command::LoadFile);
  }
  std::vector<uint8_t> Save() {
    const std::string out = dir.File("out.z80");
    platform.QueueFileName(out);
    Click(s, Command::SaveFile);
    // Empty when nothing was written, so a comparison with the expected file fails instead of
    // reading a missing one.
    return std::filesystem::exists(out) ? test::ReadFile(out) : std::vector<uint8_t>{};
  }
  bool Logged(const std::string& part) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

TEST_F(AddTakeFlow, WaveToZ1013ReadsTheTakesTogether) {
  Load(take1);
  Click(s, Command::WaveToZ1013);
  // The first take alone must fail, or the success below would not show that the second one
  // helped.
  EXPECT_EQ(log.back(), "File is not OK!!!");
  platform.QueueFileName(take2);
  Click(s, Command::AddTake);
  EXPECT_TRUE(Logged("Take 2: " + take2));
  // Without this the checks below could be met by lines from the first reading.
  log.clear();
  Click(s, Command::WaveToZ1013);
  EXPECT_TRUE(Logged("2 takes read together")) << testing::PrintToString(log);
  EXPECT_EQ(log.back(), "File OK!!!");
  EXPECT_EQ(Save(), test::Z80File(program));
}

TEST_F(AddTakeFlow, ATakeIsRefusedWithoutARecordingOrWhenItIsReadAlready) {
  // no dialog without a recording to add to
  Click(s, Command::AddTake);
  EXPECT_EQ(platform.messages.back(), "Load a recording first!");
  EXPECT_TRUE(s.settings.Takes.empty());
  Load(take1);
  // take1 is refused as the loaded recording itself, take2 is accepted once, and its repeat is
  // refused, which leaves one entry.
  for (const std::string& again : {take1, take2, take2}) {
    platform.QueueFileName(again);
    Click(s, Command::AddTake);
  }
  EXPECT_EQ(s.settings.Takes, std::vector<std::string>{take2});
  // a new tape has no takes
  Load(take2);
  EXPECT_TRUE(s.settings.Takes.empty());
}

}  // namespace
}  // namespace velmora

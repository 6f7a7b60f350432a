// SPDX-License-Identifier: GPL-3.0-or-later
// Load File and Save File in the window, driven through the file dialog, for
// names with several dots.
#include "commands/form1_handlers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

test::WavLayout Channels(int count) {
  test::WavLayout layout;
  layout.channels = count;
  return layout;
}

struct WindowFiles : ::testing::Test {
  test::TempDir dir;
  HeadlessPlatform platform;
  Session s{platform};
  test::Z80Program program{0x0100, 0x011F, 0x0100, 'C', "GAME", test::PatternBytes(32, 9)};

  WindowFiles() { Form_Load(s); }

  void Load(const std::string& path) {
    platform.QueueFileName(path);
    ASSERT_TRUE(Click(s, Command::LoadFile));
  }
  void Save(const std::string& path) {
    platform.QueueFileName(path);
    ASSERT_TRUE(Click(s, Command::SaveFile));
  }
};

bool IsWave(const std::vector<uint8_t>& bytes) {
  return bytes.size() > 12 && std::string(bytes.begin(), bytes.begin() + 4) == "RIFF";
}

TEST_F(WindowFiles, NamesWithSeveralDotsOpenAndSaveAsTheirKind) {
  fs::create_directories(dir.path() / "my.dir");
  std::vector<int64_t> frames;
  for (int i = 0; i < 600; ++i) {
    frames.push_back((i / 10) % 2 ? 9000 : -9000);
    frames.push_back((i / 10) % 2 ? -9000 : 9000);
  }
  const std::vector<uint8_t> wav = test::BuildWav({}, frames);

  struct Case {
    const char* load;       // written before Load File: a program (.z80 end) or a recording
    const char* save;       // chosen in the save dialog
    const char* written;    // the file that must appear
    bool written_is_wave;
  } cases[] = {
      {"C.GAME.z80", "C.COPY.z80", "C.COPY.z80", false},
      {"C.GAME.z80", "x.z80.wav", "x.z80", false},
      {"prog.v2.z80", "my.dir/out.v3.z80", "my.dir/out.v3.z80", false},
      {"tape.2024.wav", "tape.2024.copy.wav", "tape.2024.copy.wav", true},
      {"my.dir/rec.wav", "my.dir/rec.norm.wav", "my.dir/rec.norm.wav", true},
      {"x.z80.wav", "y.2.wav", "y.2.wav", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.load) + " -> " + c.save);
    const std::string in = dir.File(c.load);
    const bool program_in = std::string(c.load).ends_with(".z80");
    test::WriteFile(in, program_in ? test::Z80File(program) : wav);
    platform.messages.clear();

    Load(in);
    EXPECT_EQ(s.form.txtReadF.Text, in);
    EXPECT_EQ(s.state.IsZ1013File, program_in);
    if (program_in) {
      EXPECT_EQ(s.form.FeldName.Text.substr(0, 4), "GAME");
      EXPECT_TRUE(s.form.nachWave.Enabled);
    } else {
      EXPECT_EQ(s.state.WaveInfo.SampleCount, 600);
    }

    Save(dir.File(c.save));
    EXPECT_EQ(s.form.txtWriteF.Text, dir.File(c.written));
    ASSERT_TRUE(fs::exists(dir.File(c.written)));
    const std::vector<uint8_t> out = test::ReadFile(dir.File(c.written));
    EXPECT_EQ(IsWave(out), c.written_is_wave);
    if (program_in && !c.written_is_wave) {
      EXPECT_EQ(out, test::Z80File(program));
    }
    EXPECT_TRUE(platform.messages.empty()) << platform.messages.front();
  }
}

TEST_F(WindowFiles, SavingAfterADecodeThatReadNothingWritesNothing) {
  // a recording of silence: no block, not even the header
  const std::string in = dir.File("silence.wav");
  test::WriteFile(in, test::BuildWav(Channels(1), std::vector<int64_t>(5000, 0)));
  const std::string out = dir.File("old.z80");
  test::WriteFile(out, {1, 2, 3});
  Load(in);
  ASSERT_TRUE(Click(s, Command::WaveToZ1013));
  Save(out);
  EXPECT_EQ(platform.messages.back(), "Nothing to save: no block was read from the tape!");
  EXPECT_EQ(test::ReadFile(out), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(WindowFiles, TheChosenNameGoesStraightToTheFlows) {
  const std::string in = dir.File("a.b.c.z80");
  test::WriteFile(in, test::Z80File(program));
  ASSERT_TRUE(LoadChosenFile(s, in, FileKind::Z1013));
  EXPECT_TRUE(platform.dialog_requests.empty());
  // the kind is what the caller says, not what the name suggests
  const std::string out = dir.File("looks.like.z80");
  ASSERT_TRUE(Click(s, Command::Z1013ToWave));
  ASSERT_TRUE(SaveChosenFile(s, out, FileKind::Wave));
  EXPECT_TRUE(IsWave(test::ReadFile(out)));
  EXPECT_FALSE(LoadChosenFile(s, dir.File("missing.z80"), FileKind::Z1013));
}

// Words read without a header are offered as the recording's name with .bin
// and saved as the program alone; with a header, under the header's name.
TEST_F(WindowFiles, SaveFileOffersAProgramWithoutHeaderAsBin) {
  struct Case {
    const char* name;
    bool plain_save;      // the monitor's save without header block
    bool untick_header;   // "With Header" unticked after the decode
    std::string offered;  // the name the dialog suggests
    std::string ext;      // and its default extension
    bool with_header;     // the saved file starts with the header
  } cases[] = {
      {"plain save", true, false, "tape.bin", "*.bin", false},
      {"header unticked", false, true, "tape.bin", "*.bin", false},
      {"with header", false, false, "GAME.z80", "*.z80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::TapeSegment> segments(1);
    segments[0].blocks = test::ProgramBlocks(program, c.plain_save);
    segments[0].timing = test::EncoderTiming(2);
    if (c.plain_save) segments[0].timing.first_leader = 2000;
    segments[0].pause_before_s = 0.5;
    test::TapeChannel a, b;
    b.seed = 2;
    const auto tracks = test::RecordTape(test::TapeHalfWaves(segments), 44100, {}, {a, b});
    const std::string in = dir.File("tape.wav");
    test::WriteFile(in, test::BuildWav({}, test::Interleave(tracks[0], tracks[1])));
    Load(in);
    ASSERT_TRUE(Click(s, Command::WaveToZ1013));
    if (c.untick_header) s.form.HeaderBox.Value = 0;

    platform.dialog_requests.clear();
    const std::string chosen = dir.File(c.offered);
    Save(chosen);
    ASSERT_EQ(platform.dialog_requests.size(), 1u);
    EXPECT_EQ(platform.dialog_requests[0].FileName, c.offered);
    EXPECT_EQ(platform.dialog_requests[0].DefaultExt, c.ext);
    EXPECT_EQ(test::ReadFile(chosen), c.with_header ? test::Z80File(program) : program.data);
    fs::remove(chosen);
  }
}

}  // namespace
}  // namespace velmora

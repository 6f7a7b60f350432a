// SPDX-License-Identifier: GPL-3.0-or-later
// The window's commands after File > Open and after a decode: what they act
// on and what the range boxes hold.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "state/numbers.h"
#include "support/test_support.h"
#include "support/user_flows.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

struct WindowFlow : ::testing::Test {
  test::TempDir dir;
  HeadlessPlatform platform;
  Session s{platform};

  WindowFlow() { Form_Load(s); }

  void Run(Command c, const std::string& name = "") {
    if (!name.empty()) platform.QueueFileName(name);
    ASSERT_TRUE(Click(s, c));
  }
  // A recording of `p` as Z1013->Wave and Save File make it; the generator's
  // range boxes of the last block are kept in `last_block`.
  std::string Tape(const test::Z80Program& p, const std::string& stem, int64_t last_block[2] = nullptr) {
    const std::string z80 = dir.File(stem + ".z80");
    test::WriteFile(z80, test::Z80File(p));
    Run(Command::LoadFile, z80);
    Run(Command::Z1013ToWave);
    if (last_block) {
      last_block[0] = static_cast<int64_t>(NumberAtStart(s.form.Von.Text));
      last_block[1] = static_cast<int64_t>(NumberAtStart(s.form.Bis.Text));
    }
    const std::string wav = dir.File(stem + ".wav");
    Run(Command::SaveFile, wav);
    return wav;
  }
};

TEST_F(WindowFlow, AfterADecodeFromAndToHoldTheSamplesOfTheLastBlockRead) {
  for (int mhz : {1, 2, 4}) {
    SCOPED_TRACE(mhz);
    SelectOption(s.form.Option3, test::ClockOption(mhz));
    const test::Z80Program p{0x0100, 0x01FF, 0x0100, 'C', "RANGE", test::PatternBytes(256, 3)};
    int64_t generated[2] = {0, 0};
    const std::string wav = Tape(p, "range" + std::to_string(mhz), generated);
    Run(Command::LoadFile, wav);
    Run(Command::WaveToZ1013);
    ASSERT_EQ(s.state.StatusLines[static_cast<size_t>(s.state.StatusLast)], "File OK!!!");

    // the generator counts from sample 0, a loaded recording from sample 1;
    // it shows a block from its leader on, the reader from its number on
    const int64_t from = static_cast<int64_t>(NumberAtStart(s.form.Von.Text));
    const int64_t to = static_cast<int64_t>(NumberAtStart(s.form.Bis.Text));
    const int64_t block_from = generated[0] + 1, block_to = generated[1] + 1;
    EXPECT_GT(from, block_from);
    EXPECT_LT(from, block_to);
    EXPECT_GT(to, from);
    // the block ends where the generator stopped; the scan may count the
    // recording's tail as the checksum's last half-wave
    EXPECT_GE(to, block_to - 4);
    EXPECT_LE(to, s.state.WaveInfo.SampleCount);
    // a block is about 18 words of 16 bits: far more samples than half-waves
    EXPECT_GT(to - from, 16 * 18 * 4);
  }
}

// The buttons Load File leaves on after a recording and a decode.
const char* const kDataCommands[] = {"CPlot",     "AllesZeichnen", "Auswerten", "TestHeader",
                                     "Normalisieren", "AnZ1013",   "Speichern", "nachWave"};

bool Enabled(const Form1& f, const std::string& name) {
  const CommandButton* b = name == "CPlot"           ? &f.CPlot
                           : name == "AllesZeichnen" ? &f.AllesZeichnen
                           : name == "Auswerten"     ? &f.Auswerten
                           : name == "TestHeader"    ? &f.TestHeader
                           : name == "Normalisieren" ? &f.Normalisieren
                           : name == "AnZ1013"       ? &f.AnZ1013
                           : name == "Speichern"     ? &f.Speichern
                                                     : &f.nachWave;
  return b->Enabled;
}

TEST_F(WindowFlow, OpenOnAnotherRecordingHoldsTheCommandsOnTheLoadedOneUntilLoadFile) {
  const test::Z80Program first{0x0100, 0x013F, 0x0100, 'C', "FIRST", test::PatternBytes(64, 1)};
  const test::Z80Program second{0x0200, 0x027F, 0x0200, 'C', "SECOND", test::PatternBytes(128, 2)};
  const std::string one = Tape(first, "one");
  const std::string two = Tape(second, "two");
  Run(Command::LoadFile, one);
  Run(Command::WaveToZ1013);
  for (const char* name : kDataCommands) ASSERT_TRUE(Enabled(s.form, name)) << name;

  Run(Command::Open, two);
  EXPECT_EQ(s.form.txtReadF.Text, two);
  for (const char* name : kDataCommands) EXPECT_FALSE(Enabled(s.form, name)) << name;
  EXPECT_TRUE(s.form.cmdReadA.Enabled);

  // Open on the loaded file again: the commands are back as they were
  Run(Command::Open, one);
  for (const char* name : kDataCommands) EXPECT_TRUE(Enabled(s.form, name)) << name;

  // after Load File the commands act on the named tape
  Run(Command::Open, two);
  Run(Command::LoadFile, two);
  Run(Command::WaveToZ1013);
  const std::string out = dir.File("out.z80");
  Run(Command::SaveFile, out);
  EXPECT_EQ(test::ReadFile(out), test::Z80File(second));
}

TEST_F(WindowFlow, OpenBeforeAnyLoadTurnsNothingOnAndAFailedOpenHoldsNothing) {
  const test::Z80Program p{0x0100, 0x011F, 0x0100, 'C', "ONE", test::PatternBytes(32, 4)};
  const std::string wav = Tape(p, "solo");
  // a fresh window: only what the start turns on
  HeadlessPlatform other_platform;
  Session fresh{other_platform};
  Form_Load(fresh);
  other_platform.QueueFileName(wav);
  ASSERT_TRUE(Click(fresh, Command::Open));
  for (const char* name : kDataCommands) EXPECT_FALSE(Enabled(fresh.form, name)) << name;

  Run(Command::LoadFile, wav);
  Run(Command::Open, dir.File("one.z80.missing"));  // not found: Open keeps the name it had
  EXPECT_EQ(platform.messages.size(), 1u);
  for (const char* name : kDataCommands) EXPECT_TRUE(Enabled(s.form, name)) << name;
}

}  // namespace
}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// -q and -v on every command, run as the built program: quiet leaves the
// messages and each input's closing line, verbose the whole log with the trace.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Listed(const std::string& help, const std::string& command) {
  return help.find("\n  " + command + " ") != std::string::npos;
}

struct LoudnessCli : ::testing::Test {
  test::TempDir dir;
  test::Z80Program program{0x1000, 0x10BF, 0x1000, 'C', "LOUD", test::PatternBytes(192, 7)};
  std::string z80 = dir.File("p.z80");
  std::string wav = dir.File("p.wav");
  std::string cut = dir.File("cut.wav");
  // the sound goes to ALSA's file devices over the null device
  std::string sound = "ALSA_CONFIG_PATH='" VELMORA_SOURCE_DIR "/tests/sound/asound.conf'";

  LoudnessCli() {
    test::WriteFile(z80, test::Z80File(program));
    EXPECT_EQ(test::RunVelmora({"encode", z80, "-o", wav}).exit_code, 0);
    // the tape cut off after its first blocks: the decoder searches, and says so in its trace
    test::WriteFile(cut, test::CutEncodedWav(test::ReadFile(wav), 4 * 14000));
  }
};

TEST_F(LoudnessCli, QuietLeavesTheClosingLinesAndVerboseTheWholeLog) {
  const std::string help = test::RunVelmora({"--help"}).out;
  const std::string out = dir.File("out.bin");
  struct Case {
    std::vector<std::string> args;
    std::string closing;   // all that -q leaves on stderr
    bool keeps_stdout;     // -q leaves stdout as it is (a report asked for); else it is empty
    std::string traced;    // a line -v adds to the log
    std::string env = {};
  } cases[] = {
      {{"decode", cut, "-o", out}, cut + " -> " + out + ": not OK\n", false, "will searched in channel B!"},
      {{"decode", wav, "-o", out}, wav + " -> " + out + ": OK\n", false, ""},
      {{"encode", z80, "-o", out}, z80 + " -> " + out + ": OK\n", false, "Interpreting Header!"},
      {{"normalize", wav, "-o", out}, wav + " -> " + out + ": OK\n", false, "Reading File!"},
      {{"plot", wav, "-o", out}, wav + " -> " + out + ": OK\n", false, "Reading File!"},
      // info reads the header only: there is no trace to add
      {{"info", wav}, wav + ": OK\n", true, ""},
      {{"info", z80, wav}, z80 + ": OK\n" + wav + ": OK\n", true, ""},
      {{"test-header", wav}, wav + ": OK\n", true, ""},
      {{"scan", wav, "-o", dir.File("progs"), "--force"}, wav + ": OK\n", false, "block 00E0 at "},
      {{"play", z80}, z80 + ": OK\n", false, "Interpreting Header!", sound},
      {{"record", out, "--seconds", "0.1"}, "", true, "", sound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    if (!Listed(help, c.args[0])) continue;  // a build without the window or the sound card
    std::vector<std::string> quiet_args = c.args, verbose_args = c.args;
    quiet_args.push_back("-q");
    verbose_args.push_back("-v");
    const test::ProcessResult normal = test::RunVelmora(c.args, c.env);
    const test::ProcessResult quiet = test::RunVelmora(quiet_args, c.env);
    const test::ProcessResult verbose = test::RunVelmora(verbose_args, c.env);
    EXPECT_EQ(quiet.exit_code, normal.exit_code) << quiet.err;
    EXPECT_EQ(verbose.exit_code, normal.exit_code) << verbose.err;

    // Qt may warn about its environment; that is not ours to quiet
    std::string quiet_err;
    for (const std::string& line : Lines(quiet.err)) {
      if (!line.starts_with("QStandardPaths:")) quiet_err += line + "\n";
    }
    EXPECT_EQ(quiet_err, c.closing);
    if (c.keeps_stdout) {
      EXPECT_EQ(quiet.out, normal.out);
    } else {
      EXPECT_EQ(quiet.out, "");
    }

    // verbose: everything the log says by default, and more
    for (const std::string& line : Lines(normal.err)) {
      EXPECT_NE(verbose.err.find(line), std::string::npos) << line << "\n" << verbose.err;
    }
    if (!c.traced.empty()) {
      EXPECT_EQ(normal.err.find(c.traced), std::string::npos) << normal.err;
      EXPECT_NE((verbose.out + verbose.err).find(c.traced), std::string::npos) << verbose.err;
    }
    EXPECT_EQ(verbose.out.size() >= normal.out.size(), true);
  }
}

TEST_F(LoudnessCli, QuietAndVerboseTogetherAreRefusedAndSeveralInputsHaveNoSummary) {
  const test::ProcessResult both = test::RunVelmora({"decode", wav, "-q", "-v"});
  EXPECT_EQ(both.exit_code, 2);
  EXPECT_NE(both.err.find("excludes"), std::string::npos) << both.err;
  EXPECT_FALSE(fs::exists(dir.File("p.z80.z80")));

  const std::string copy = dir.File("q.wav");
  fs::copy_file(wav, copy);
  const test::ProcessResult normal = test::RunVelmora({"info", wav, copy});
  EXPECT_NE(normal.err.find("2 inputs: 2 OK"), std::string::npos) << normal.err;
  const test::ProcessResult quiet = test::RunVelmora({"info", wav, copy, "-q"});
  EXPECT_EQ(quiet.err, wav + ": OK\n" + copy + ": OK\n");
}

TEST_F(LoudnessCli, VerboseTicksTraceInTheWindow) {
  if (!Listed(test::RunVelmora({"--help"}).out, "gui")) GTEST_SKIP() << "built without the window";
  const std::string plain = dir.File("plain.png"), traced = dir.File("traced.png");
  ASSERT_EQ(test::RunVelmora({"gui", "--screenshot", plain}, "QT_QPA_PLATFORM=offscreen").exit_code, 0);
  ASSERT_EQ(test::RunVelmora({"gui", "--screenshot", traced, "-v"}, "QT_QPA_PLATFORM=offscreen").exit_code, 0);
  ASSERT_FALSE(test::ReadFile(plain).empty());
  EXPECT_NE(test::ReadFile(plain), test::ReadFile(traced));
  // a second plain picture is the same: the difference is the box, not chance
  const std::string again = dir.File("again.png");
  ASSERT_EQ(test::RunVelmora({"gui", "--screenshot", again}, "QT_QPA_PLATFORM=offscreen").exit_code, 0);
  EXPECT_EQ(test::ReadFile(plain), test::ReadFile(again));
}

}  // namespace
}  // namespace velmora

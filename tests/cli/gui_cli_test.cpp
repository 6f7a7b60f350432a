// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

using test::RunVelmora;

bool BuiltWithWindow() { return RunVelmora({"--help"}).out.find("gui") != std::string::npos; }

// No display at all: the window cannot open, so the program says so instead
// of blocking the test in an event loop.
constexpr const char* kNoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";

TEST(CliWindow, AFileNameAloneOrAfterGuiOpensTheWindow) {
  if (!BuiltWithWindow()) GTEST_SKIP() << "built without the window";
  test::TempDir dir;
  const std::string program = dir.File("prog.Z80");
  test::Z80Program p;
  p.data = test::PatternBytes(64);
  test::WriteFile(program, test::Z80File(p));
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{program}}, {{dir.File("tape.wav")}}, {{"gui"}}, {{"gui", program}}};
  for (const Case& c : cases) {
    test::ProcessResult r = RunVelmora(c.args, kNoDisplay);
    EXPECT_EQ(r.exit_code, 2) << c.args.back();
    EXPECT_NE(r.err.find("no display to open the window on"), std::string::npos) << c.args.back() << ": " << r.err;
  }
  // anything else is still a command
  test::ProcessResult other = RunVelmora({dir.File("notes.txt")}, kNoDisplay);
  EXPECT_EQ(other.err.find("no display"), std::string::npos) << other.err;
  EXPECT_NE(other.exit_code, 0);
}

TEST(CliWindow, TheScreenshotLoadsAProgramToo) {
  if (!BuiltWithWindow()) GTEST_SKIP() << "built without the window";
  test::TempDir dir;
  const std::string program = dir.File("prog.z80");
  test::Z80Program p;
  p.data = test::PatternBytes(64);
  test::WriteFile(program, test::Z80File(p));
  const std::string png = dir.File("shot.png");
  test::ProcessResult r = RunVelmora({"gui", program, "--screenshot", png}, "QT_QPA_PLATFORM=offscreen");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string plain = dir.File("plain.png");
  ASSERT_EQ(RunVelmora({"gui", "--screenshot", plain}, "QT_QPA_PLATFORM=offscreen").exit_code, 0);
  // the loaded program's name and addresses show in the header fields
  EXPECT_NE(test::ReadFile(png), test::ReadFile(plain));
  EXPECT_GT(test::ReadFile(png).size(), 1000u);
}

}  // namespace
}  // namespace velmora

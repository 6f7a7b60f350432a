// SPDX-License-Identifier: GPL-3.0-or-later
// The decode and test-header commands, run as the built program.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

// The tests encode one small program into a WAV at a 1 MHz clock, then run decode and test-header
// on that recording as separate processes and judge them by exit code, text and written files.
// GoogleTest builds a new fixture for each test, so every test has its own folder and its own
// fresh recording. Giving the commands another clock than 1 is how the tests provoke failures and
// the search for the true clock.
struct DecodeCli : ::testing::Test {
  test::TempDir dir;
  test::Z80Program program;
  std::string wav;

  DecodeCli() {
    program.load = 0x1000;
    // The end address is inclusive: 0x10BF - 0x1000 + 1 = 192, the length of the data below.
    program.end = 0x10BF;
    program.start = 0x1000;
    program.name = "CLITEST";
    program.data = test::PatternBytes(192, 5);
    test::WriteFile(dir.File("p.z80"), test::Z80File(program));
    wav = dir.File("p.wav");
    // A constructor cannot use ASSERT, so a failed encode is recorded here and the test body still
    // runs.
    EXPECT_EQ(test::RunVelmora({"encode", dir.File("p.z80"), "-o", wav, "--clock", "1"}).exit_code, 0);
  }
};

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  // With no newline left, rfind gives npos and npos + 1 wraps to 0, so a single line comes back
  // whole.
  return t.substr(t.rfind('\n') + 1);
}

TEST_F(DecodeCli, DecodesARecordingAndSaysSo) {
  const test::ProcessResult r = test::RunVelmora({"decode", wav, "-o", dir.File("out.z80"), "--clock", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // One search over three lines also fixes their order and that nothing stands between them.
  EXPECT_NE(r.out.find("Begin: 1000\nEnd: 10BF\nStart: 1000\n"), std::string::npos) << r.out;
  EXPECT_EQ(LastLine(r.err), "File OK!!!");
  EXPECT_EQ(test::ReadFile(dir.File("out.z80")), test::Z80File(program));

  // the header block on the tape does not bring the header back
  const test::ProcessResult bare =
      test::RunVelmora({"decode", wav, "-o", dir.File("bare.z80"), "--clock", "1", "--no-header"});
  EXPECT_EQ(bare.exit_code, 0) << bare.err;
  EXPECT_EQ(test::ReadFile(dir.File("bare.z80")), program.data);
}

TEST_F(DecodeCli, ExitCodesTellTheVerdict) {
  // the classic decoder at the wrong clock finds no block: the header is not
  // readable, and with no block read there is nothing to write
  const test::ProcessResult wrong =
      test::RunVelmora({"decode", wav, "-o", dir.File("w.z80"), "--clock", "4", "--reader", "classic"});
  // Exit code 1 means the recording was read but gave no good result; 2, further down, means the
  // input could not be used.
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("File is not OK!!!\n"), std::string::npos) << wrong.err;
  EXPECT_EQ(LastLine(wrong.err), "velmora: Nothing to save: no block was read from the tape!");
  EXPECT_FALSE(std::filesystem::exists(dir.File("w.z80")));
  // Naming the classic reader must rule out the fallback to the tape reader.
  EXPECT_EQ(wrong.err.find("Tape reader"), std::string::npos);
  const test::ProcessResult missing = test::RunVelmora({"decode", dir.File("none.wav"), "-o", dir.File("n.z80")});
  EXPECT_EQ(missing.exit_code, 2);
  test::WriteFile(dir.File("junk.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
  EXPECT_EQ(test::RunVelmora({"decode", dir.File("junk.wav"), "-o", dir.File("j.z80")}).exit_code, 2);
}

// The clock option is a hint: after the classic decoder's failure the tape
// reader finds the clock and reads the program; on its own it does the same.
TEST_F(DecodeCli, TheTapeReaderFindsTheClock) {
  for (const char* reader : {"auto", "tape"}) {
    SCOPED_TRACE(reader);
    const std::string out = dir.File(std::string(reader) + ".z80");
    const test::ProcessResult r = test::RunVelmora({"decode", wav, "-o", out, "--clock", "4", "--reader", reader});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Tape reader: clock 1 MHz"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(the clock option is 4 MHz)"), std::string::npos);
    EXPECT_EQ(LastLine(r.err), "File OK!!!");
    // Both sides are booleans: under auto the classic decoder runs first and its complaint must
    // appear (false == false), under tape it must not (true == true).
    EXPECT_EQ(r.err.find("Header not readable!") == std::string::npos, std::string(reader) == "tape");
    EXPECT_EQ(test::ReadFile(out), test::Z80File(program));
  }
  const test::ProcessResult bare = test::RunVelmora(
      {"decode", wav, "-o", dir.File("bare.z80"), "--clock", "4", "--reader", "tape", "--no-header"});
  EXPECT_EQ(bare.exit_code, 0) << bare.err;
  EXPECT_EQ(test::ReadFile(dir.File("bare.z80")), program.data);
  // An unknown reader name is a usage error, not a failed decode.
  EXPECT_EQ(test::RunVelmora({"decode", wav, "-o", dir.File("x.z80"), "--reader", "best"}).exit_code, 2);
}

TEST_F(DecodeCli, TraceAddsDiagnosticLines) {
  const test::ProcessResult r =
      test::RunVelmora({"decode", wav, "-o", dir.File("t.z80"), "--clock", "2", "--trace"});
  // Only the trace line counts here; at clock 2 the result of the decode is left open.
  EXPECT_NE(r.err.find("Block 00E0 will searched in channel B!"), std::string::npos);
}

TEST_F(DecodeCli, TestHeader) {
  const test::ProcessResult r = test::RunVelmora({"test-header", wav, "--clock", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Z-File: CLITEST"), std::string::npos);
  const test::ProcessResult none = test::RunVelmora({"test-header", wav, "--clock", "2"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("File without Z1013-Header!"), std::string::npos);
}

}  // namespace
}  // namespace velmora

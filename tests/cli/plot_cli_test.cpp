// SPDX-License-Identifier: GPL-3.0-or-later
// The plot command run as a process.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"
#include "support/wav_builder.h"

namespace velmora {
namespace {

// PNG stores its numbers with the high byte first: 00 00 02 DC gives 2 * 256 + 220 = 732. The
// bytes are widened before the shift, as a high byte of 80 or more would otherwise reach the sign
// bit of an int. The caller makes sure that at + 3 is inside the vector.
uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(CliPlot, WritesBothBoxesAsOnePngAndReportsRefusedRanges) {
  test::TempDir dir;
  const std::string wav = dir.File("tone.wav");
  std::vector<int64_t> samples;
  for (int i = 0; i < 2000; ++i) {
    // The wave changes sign every 12 steps, and the second channel mirrors the first. Two values
    // per step make 2000 samples, the number in the message about a start beyond the end.
    const int64_t v = (i / 12) % 2 ? 20000 : -20000;
    samples.push_back(v);
    samples.push_back(-v);
  }
  test::WriteFile(wav, test::BuildWav({}, samples));
  const std::string z80 = dir.File("prog.z80");
  test::WriteFile(z80, std::vector<uint8_t>(64, 0));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* stderr_part;  // empty: nothing said
    bool writes_png;
  };
  const std::string missing_dir = dir.File("no/such/folder/out.png");
  const Case cases[] = {
      {"range", {wav, "--from", "1", "--to", "1000"}, 0, "", true},
      {"all", {wav, "--all", "--amplitude", "25000"}, 0, "", true},
      {"all ignores the range", {wav, "--all", "--from", "7", "--to", "7"}, 0, "", true},
      // a range the plot refuses leaves the old picture alone
      {"from equals to", {wav, "--from", "20", "--to", "20"}, 2, "Error: end equal to start", false},
      {"from beyond the end", {wav, "--from", "5000", "--to", "6000"}, 2,
       "Error: start beyond the last sample (2000)", false},
      {"end before start", {wav, "--from", "900", "--to", "100"}, 2, "Error: end smaller than start", false},
      {"missing input", {dir.File("gone.wav"), "--all"}, 2, "gone.wav", false},
      {"a program, not a recording", {z80, "--all"}, 2, "prog.z80", false},
  };
  const std::vector<uint8_t> old_png = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = dir.File("out.png");
    // Every case starts from the same placeholder file, so a picture left by the case before
    // cannot pass for a new one.
    test::WriteFile(png, old_png);
    std::vector<std::string> args = {"plot"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", png});
    const test::ProcessResult r = test::RunVelmora(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // An empty text asks for no line with the program's own prefix; other output on stderr is
    // allowed.
    if (*c.stderr_part) {
      EXPECT_NE(r.err.find(c.stderr_part), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("velmora:"), std::string::npos) << r.err;
    }
    const std::vector<uint8_t> bytes = test::ReadFile(png);
    if (!c.writes_png) {
      EXPECT_EQ(bytes, old_png);
      continue;
    }
    // The header fields read below end at byte 23, so a shorter file has to stop the test here.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    // After the 8 bytes of signature come 4 of chunk length, then the chunk name at 12, the width
    // at 16 and the height at 20.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    EXPECT_EQ(BigEndian32(bytes, 16), 732u);           // the width of a curve box
    EXPECT_EQ(BigEndian32(bytes, 20), 90u + 4 + 90u);  // both boxes and the strip between
  }

  // The input is good here, so the failure can only come from the output: a missing folder is not
  // created.
  const test::ProcessResult r = test::RunVelmora({"plot", wav, "--all", "-o", missing_dir});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("File cannot be created: " + missing_dir), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// The normalize and info commands, run as the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/wav_builder.h"

namespace velmora {
namespace {

using test::RunVelmora;

// Runs the built program on small generated WAV files and checks its exit code, its printed text
// and the file it writes. Each test has its own temporary directory. The normalize output is read
// back both directly, sample by sample behind its 46-byte header, and through the info command.
TEST(NormalizeCommand, MonoBetweenMinusAndPlusHundredReachesThreeHundred) {
  test::TempDir dir;
  test::WavLayout layout;
  layout.channels = 1;
  std::vector<int64_t> samples;
  // 37 and 201 share no factor, so any 201 steps in a row visit every value. The range is
  // symmetric, so the centre is 0 and the gain is 300 / 100 = 3 exactly.
  for (int i = 0; i < 2000; ++i) samples.push_back((i * 37) % 201 - 100);  // -100 .. 100, both reached
  std::string in = dir.File("in.wav");
  std::string out = dir.File("out.wav");
  test::WriteFile(in, test::BuildWav(layout, samples));

  auto r = RunVelmora({"normalize", in, "-o", out, "--amplitude", "300"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto bytes = test::ReadFile(out);
  ASSERT_EQ(bytes.size(), 46u + 2 * samples.size());
  int16_t lo = 0, hi = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t v = test::GetI16(bytes, 46 + 2 * i);
    ASSERT_EQ(v, 3 * samples[i]) << i;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, -300);
  EXPECT_EQ(hi, 300);

  auto info = RunVelmora({"info", out});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Amplitude: 300\n"), std::string::npos) << info.out;
}

TEST(NormalizeCommand, UnreadableInputExitsWithTwoAndWritesNothing) {
  test::TempDir dir;
  std::string bad = dir.File("bad.wav");
  test::WriteFile(bad, {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
  std::string empty = dir.File("empty.wav");
  // A well-formed header with no samples behind it, which must fail just like a missing file or
  // one that is not a WAV.
  test::WriteFile(empty, test::BuildWav(test::WavLayout{}, {}));
  for (const std::string& in : {dir.File("missing.wav"), bad, empty}) {
    SCOPED_TRACE(in);
    std::string out = dir.File("out.wav");
    auto r = RunVelmora({"normalize", in, "-o", out});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(InfoCommand, PrintsThePeakOfTheLoadedSamples) {
  test::TempDir dir;
  test::WavLayout layout;
  layout.bits = 24;
  std::string in = dir.File("in.wav");
  // The upper 16 bits are 4096, -28672, 16383 and 0. The expected peak is the largest positive
  // value, although -28672 lies further from zero.
  test::WriteFile(in, test::BuildWav(layout, {0x100000, -0x700000, 0x3FFF00, 5}));
  auto r = RunVelmora({"info", in});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Amplitude: 16383\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmora

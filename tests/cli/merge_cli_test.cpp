// SPDX-License-Identifier: GPL-3.0-or-later
// decode --merge and scan --merge, run as the built program on two mono
// takes of one tape, each with a deep dropout where the other has signal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

// One simulated tape is computed once as half waves and then recorded twice, at 44100 and 48000
// samples a second. The takes therefore hold the same program but share no sample grid, and a
// merge has to match them by content rather than by sample position.
struct MergeCli : ::testing::Test {
  test::TempDir dir;
  test::Z80Program program;
  std::string take1 = dir.File("take1.wav"), take2 = dir.File("take2.wav");

  MergeCli() {
    program.load = 0x1000;
    // Twelve blocks of 32 bytes are 384, so the program runs from 1000 to 117F. The data below
    // must have the same length.
    program.end = 0x1000 + 32 * 12 - 1;
    program.start = 0x1000;
    program.name = "TAKES";
    program.data = test::PatternBytes(32 * 12, 5);
    test::TapeSegment seg;
    seg.blocks = test::ProgramBlocks(program);
    seg.timing = test::EncoderTiming(2);
    const std::vector<double> half_waves = test::TapeHalfWaves({seg});
    // The holes start at 1.0 and 1.5 with otherwise equal values, so what one take loses the other
    // still has. Moving them onto the same passage would leave nothing to merge from.
    const struct {
      const std::string* path;
      int rate;
      double hole_at;
    } takes[] = {{&take1, 44100, 1.0}, {&take2, 48000, 1.5}};
    for (const auto& t : takes) {
      test::TapeChannel deck;
      // The rate serves as the seed, which gives the two takes different noise and yet the same
      // noise in every run.
      deck.seed = static_cast<uint32_t>(t.rate);
      deck.noise_rms = 300;
      deck.lead_in_s = 0.5;
      deck.dropouts.push_back({t.hole_at, 0.2, 0.0});
      const auto tracks = test::RecordTape(half_waves, t.rate, {}, {deck});
      test::WavLayout layout;
      layout.channels = 1;
      layout.rate = t.rate;
      test::WriteFile(*t.path, test::BuildWav(layout, std::vector<int64_t>(tracks[0].begin(), tracks[0].end())));
    }
  }
};

TEST_F(MergeCli, DecodeGivesOneWholeProgramFromBothTakes) {
  const std::string out = dir.File("prog.z80");
  // each take alone is not whole
  for (const std::string* take : {&take1, &take2}) {
    // These runs write to the same file as the merge below. The byte comparison there thus also
    // shows that the merge replaced what a single take had left.
    const test::ProcessResult alone = test::RunVelmora({"decode", *take, "-o", out, "--reader", "tape"});
    EXPECT_EQ(alone.exit_code, 1) << alone.err;
  }
  const test::ProcessResult r = test::RunVelmora({"decode", take1, take2, "--merge", "-o", out});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(test::ReadFile(out), test::Z80File(program));
  EXPECT_NE((r.out + r.err).find("2 takes read together"), std::string::npos) << r.out << r.err;
}

TEST_F(MergeCli, ScanSaysWhichTakeGaveEachBlock) {
  const std::string folder = dir.File("programs");
  const test::ProcessResult r = test::RunVelmora({"scan", take1, take2, "--merge", "-o", folder, "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["programs"].size(), 1u);
  EXPECT_TRUE(j["programs"][0]["complete"]);
  EXPECT_EQ(j["takes"].size(), 2u);
  // Takes are numbered from 1 in the report. The set drops repeats over the blocks, so finding
  // exactly 1 and 2 proves that both recordings contributed and no other number appeared.
  std::set<int> used;
  for (const auto& b : j["programs"][0]["blocks"])
    for (const auto& t : b["takes"]) used.insert(t.get<int>());
  EXPECT_EQ(used, (std::set<int>{1, 2}));
  EXPECT_EQ(test::ReadFile(folder + "/TAKES.z80"), test::Z80File(program));
}

TEST_F(MergeCli, SeveralRecordingsWithoutMergeOrWithTheClassicDecoderAreRefused) {
  EXPECT_EQ(test::RunVelmora({"scan", take1, take2}).exit_code, 2);
  // Here --merge is given, so the refusal comes from the classic reader, not from the number of
  // inputs.
  EXPECT_EQ(test::RunVelmora({"decode", take1, take2, "--merge", "--reader", "classic", "-o", dir.File("x.z80")}).exit_code, 2);
  // an output over one of the takes
  const std::vector<uint8_t> before = test::ReadFile(take2);
  // The output names an input, which would destroy a take. The exit code alone would not show that
  // the file was left alone, so its bytes are compared with those read before.
  EXPECT_EQ(test::RunVelmora({"decode", take1, take2, "--merge", "-o", take2}).exit_code, 2);
  EXPECT_EQ(test::ReadFile(take2), before);
}

}  // namespace
}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// Default output names and which existing files a run may replace.
#include "output_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace velmora::cli {
namespace {

// Only the last extension of the file name itself is exchanged: tape.2024.wav keeps its 2024, and
// the dot in the folder tapes.z80 does not count. A name without an extension, or one whose only
// dot comes first like .hidden, gets the new one appended.
TEST(OutputNames, DefaultNamesStandBesideTheInput) {
  struct Case {
    std::string input;
    OutputKind kind;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"tape.wav", OutputKind::Program, "tape.z80"},
      {"tape.wav", OutputKind::BareProgram, "tape.bin"},
      {"dir/prog.z80", OutputKind::Wave, "dir/prog.wav"},
      {"C.GAME.z80", OutputKind::Wave, "C.GAME.wav"},
      {"tape.2024.wav", OutputKind::Program, "tape.2024.z80"},
      {"tapes.z80/rec.wav", OutputKind::NormalizedWave, "tapes.z80/rec.norm.wav"},
      {"/abs/rec.WAV", OutputKind::Picture, "/abs/rec.png"},
      {"noext", OutputKind::Program, "noext.z80"},
      {"my.dir/.hidden", OutputKind::Wave, "my.dir/.hidden.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultOutputName(c.input, c.kind), c.name) << c.input;
}

// One byte per file is enough, since the plans depend on names and on which files exist. The
// folder out starts empty, and a and b need dir to be declared before them.
struct PlanOutputsTest : ::testing::Test {
  test::TempDir dir;
  std::string a = dir.File("a.wav");
  std::string b = dir.File("b.wav");
  PlanOutputsTest() {
    test::WriteFile(a, {1});
    test::WriteFile(b, {2});
    std::filesystem::create_directory(dir.File("out"));
  }
};

TEST_F(PlanOutputsTest, WithoutOutputAnExistingDefaultNeedsForce) {
  // Just the second input finds its default name taken. The run goes on for the first one: a
  // refusal belongs to one target, while plan.error stops the whole run.
  test::WriteFile(dir.File("b.z80"), {3});
  const OutputPlan plan = PlanOutputs({a, b}, "", OutputKind::Program, false);
  ASSERT_TRUE(plan.error.empty());
  ASSERT_EQ(plan.targets.size(), 2u);
  EXPECT_EQ(plan.targets[0].path, dir.File("a.z80"));
  EXPECT_TRUE(plan.targets[0].refusal.empty());
  EXPECT_FALSE(plan.targets[0].named);
  // A refused target carries no path, so path and refusal are not both filled here.
  EXPECT_TRUE(plan.targets[1].path.empty());
  EXPECT_EQ(plan.targets[1].refusal, dir.File("b.z80") + " exists already; --force replaces it");

  // b.z80 still exists, so the only thing changed from the plan above is the force flag.
  const OutputPlan forced = PlanOutputs({a, b}, "", OutputKind::Program, true);
  EXPECT_EQ(forced.targets[1].path, dir.File("b.z80"));
  EXPECT_TRUE(forced.targets[1].refusal.empty());
}

TEST_F(PlanOutputsTest, ANamedFileIsReplacedAFolderTakesTheDefaultNames) {
  // The file exists and force is off, yet it may be replaced: giving its name after -o counts as
  // consent. Names made up from the input do not have that right.
  test::WriteFile(dir.File("named.z80"), {3});
  const OutputPlan named = PlanOutputs({a}, dir.File("named.z80"), OutputKind::Program, false);
  ASSERT_EQ(named.targets.size(), 1u);
  EXPECT_EQ(named.targets[0].path, dir.File("named.z80"));
  EXPECT_TRUE(named.targets[0].named);
  EXPECT_TRUE(named.targets[0].refusal.empty());

  test::WriteFile(dir.File("out/b.png"), {3});
  for (const std::string& folder : {dir.File("out"), dir.File("out") + "/"}) {
    const OutputPlan plan = PlanOutputs({a, b}, folder, OutputKind::Picture, false);
    ASSERT_TRUE(plan.error.empty()) << folder;
    // Compared as paths and not as text, because a folder given with a trailing slash may lead to
    // a doubled separator, and out//a.png equals out/a.png as a path.
    EXPECT_EQ(std::filesystem::path(plan.targets[0].path), std::filesystem::path(dir.File("out/a.png")));
    EXPECT_FALSE(plan.targets[0].named);
    EXPECT_NE(plan.targets[1].refusal.find("exists already"), std::string::npos);
  }
}

TEST_F(PlanOutputsTest, RunsThatCannotBeRight) {
  struct Case {
    std::vector<std::string> inputs;
    std::string output;
    std::string error_part;
  };
  test::WriteFile(dir.File("file.z80"), {3});
  const std::vector<Case> cases = {
      {{a, b}, dir.File("file.z80"), "several inputs take -o only as a folder"},
      {{a, b}, dir.File("new.z80"), "several inputs take -o only as a folder"},
      {{a, b}, "-", "several inputs take -o only as a folder"},
      {{a}, dir.File("nofolder") + "/", "there is no folder"},
      {{a}, dir.File("file.z80") + "/", "there is no folder"},
  };
  for (const Case& c : cases) {
    // Force is on, so none of these errors can come from a file that exists already. The last case
    // names an existing file with a slash behind it, which is still no folder.
    const OutputPlan plan = PlanOutputs(c.inputs, c.output, OutputKind::Program, true);
    EXPECT_NE(plan.error.find(c.error_part), std::string::npos) << c.output << ": " << plan.error;
    EXPECT_TRUE(plan.targets.empty());
  }
}

TEST_F(PlanOutputsTest, NoOutputOverAnInputOrAnEarlierOutput) {
  // the default of an input may be another input of the run
  const std::string z = dir.File("a.z80");
  test::WriteFile(z, {4});
  // The hard link is a second name for the data of a.wav. Comparing path texts would miss that, so
  // the check has to recognise the same file under another name.
  std::filesystem::create_hard_link(a, dir.File("link.z80"));
  // The default for a.wav is a.z80, which is the second input of this run. Force does not lift
  // this refusal.
  const OutputPlan plan = PlanOutputs({a, z}, "", OutputKind::Program, true);
  EXPECT_NE(plan.targets[0].refusal.find("is the input"), std::string::npos);

  const OutputPlan linked = PlanOutputs({a}, dir.File("link.z80"), OutputKind::Program, true);
  EXPECT_NE(linked.targets[0].refusal.find("is the input"), std::string::npos);

  // two inputs of one name from two folders into one folder
  std::filesystem::create_directory(dir.File("other"));
  const std::string a2 = dir.File("other/a.wav");
  test::WriteFile(a2, {5});
  // Both inputs lead to out/a.z80. The first keeps it and the second is refused, even with force,
  // or it would overwrite a result of the same run.
  const OutputPlan clash = PlanOutputs({a, a2}, dir.File("out"), OutputKind::Program, true);
  EXPECT_TRUE(clash.targets[0].refusal.empty());
  EXPECT_EQ(clash.targets[1].refusal, dir.File("out") + "/a.z80 is the output of " + a + " already");
}

}  // namespace
}  // namespace velmora::cli

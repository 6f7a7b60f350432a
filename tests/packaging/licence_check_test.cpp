// SPDX-License-Identifier: GPL-3.0-or-later
// The licence check over a source tree: which files it asks the licence line of, where in them it
// looks, and what it says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Held without a comment marker, so that each case can put "// " or "# " before it as its kind of
// file needs.
const std::string kTag = "SPDX-License-Identifier: GPL-3.0-or-later";
// The macro must expand to a string literal, since it is joined to the path as adjacent literals.
const std::string kCheck = VELMORA_SOURCE_DIR "/scripts/check-licence.sh";

// `name` must be relative: an absolute one would replace `root` in the join and write outside the
// tree.
void Put(const fs::path& root, const std::string& name, const std::string& text) {
  fs::create_directories((root / name).parent_path());
  WriteFile((root / name).string(), std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(LicenceCheck, AsksEverySourceFileForTheLineNearItsTop) {
  const std::string good_cpp = "// " + kTag + "\n#include <x>\n";
  const std::string good_sh = "#!/bin/sh\n# " + kTag + "\necho\n";
  struct Case {
    const char* what;
    std::string name;
    std::string text;
    bool flagged;
  } cases[] = {
      {"a source with the line first", "src/a.cpp", good_cpp, false},
      {"a script with the line after its shebang", "bench/run.sh", good_sh, false},
      {"a header without it", "src/wave/b.h", "#pragma once\n", true},
      {"a test without it", "tests/x/c_test.cpp", "int x;\n", true},
      {"a nested build file without it", "fuzz/sub/CMakeLists.txt", "add_executable(f f.cpp)\n", true},
      {"a script without it", "app/tool.sh", "#!/bin/sh\necho\n", true},
      {"the line too far down", "src/late.cpp", "//\n//\n//\n//\n//\n// " + kTag + "\n", true},
      {"another licence", "src/other.cpp", "// SPDX-License-Identifier: GPL-2.0-only\n", true},
      {"the identifier cut short", "src/short.h", "// SPDX-License-Identifier: GPL-3.0\n", true},
      {"not a source file", "src/notes.md", "no licence here\n", false},
      {"a source outside the checked folders", "scripts/other.sh", "#!/bin/sh\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tree for each case keeps earlier cases' files out of the count checked below.
    TempDir root;
    Put(root.path(), "src/ok.cpp", good_cpp);
    Put(root.path(), c.name, c.text);
    ProcessResult r = RunProgram("bash", {kCheck, root.path().string()});
    EXPECT_EQ(r.exit_code, c.flagged ? 1 : 0) << r.out << r.err;
    // the file is named by its place in the tree, the good one never
    EXPECT_EQ(r.out.find(c.name + ":") != std::string::npos, c.flagged) << r.out;
    // Searched for without the colon, so that any mention of the good file fails the case.
    EXPECT_EQ(r.out.find("src/ok.cpp"), std::string::npos) << r.out;
    if (c.flagged) {
      // The 2 is src/ok.cpp plus the case's own file, so a flagged case must lie in a checked
      // folder.
      EXPECT_NE(r.err.find("1 of 2 source files"), std::string::npos) << r.err;
    }
  }
}

TEST(LicenceCheck, CountsEveryMissingFileAndRefusesAMissingTree) {
  TempDir root;
  for (const char* name : {"src/a.cpp", "app/b.cpp", "tests/CMakeLists.txt"}) Put(root.path(), name, "x\n");
  // The one good file makes the total 4 while the missing stay at 3, so the two counts cannot be
  // confused.
  Put(root.path(), "bench/c.cpp", "// " + kTag + "\n");
  ProcessResult r = RunProgram("bash", {kCheck, root.path().string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("3 of 4 source files lack the licence line"), std::string::npos) << r.err;

  // Nothing creates "absent"; its exit code of 2 stays distinct from the 1 that means files lack
  // the line.
  ProcessResult none = RunProgram("bash", {kCheck, (root.path() / "absent").string()});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_NE(none.err, "");
}

}  // namespace
}  // namespace velmora::test

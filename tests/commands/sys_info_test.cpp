// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/sys_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// bin1: plain (not executable), sysinfo-b; bin2: plain, sysinfo-a, dirtool/ (a folder)
struct ToolDirs {
  test::TempDir dir;
  // Built from dir, so dir has to be declared before them: members are initialised in the order of
  // declaration.
  std::string bin1 = dir.File("bin1"), bin2 = dir.File("bin2");
  ToolDirs() {
    std::filesystem::create_directories(bin1);
    std::filesystem::create_directories(bin2 + "/dirtool");
    Put(bin1 + "/plain", false);
    Put(bin1 + "/sysinfo-b", true);
    Put(bin2 + "/plain", true);
    Put(bin2 + "/sysinfo-a", true);
  }
  static void Put(const std::string& path, bool executable) {
    test::WriteFile(path, {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    // The mode is set once the file exists. 0644 has no execute bit for anyone, which is what
    // makes bin1/plain a file that must be passed over.
    chmod(path.c_str(), executable ? 0755 : 0644);
  }
  std::string Path() const { return bin1 + ":" + bin2; }
};

// A bare name is looked up folder by folder, going on past a file that cannot be run. A name with
// a slash is taken as a path, so it is found with an empty list and is not looked for elsewhere
// when it fails. The empty entry in "bin1::bin2" does not end the search.
TEST(SysInfo, FindProgramTakesExecutableFilesOnly) {
  ToolDirs t;
  struct Case {
    std::string name, path_list, expected;
  };
  const std::vector<Case> cases = {
      {"sysinfo-a", t.Path(), t.bin2 + "/sysinfo-a"},
      {"sysinfo-b", t.Path(), t.bin1 + "/sysinfo-b"},
      {"plain", t.Path(), t.bin2 + "/plain"},  // the one in bin1 cannot be run
      {"dirtool", t.Path(), ""},
      {"missing", t.Path(), ""},
      {"sysinfo-a", "", ""},
      {"sysinfo-a", t.bin1 + "::" + t.bin2, t.bin2 + "/sysinfo-a"},
      {t.bin1 + "/sysinfo-b", "", t.bin1 + "/sysinfo-b"},
      {t.bin1 + "/plain", t.Path(), ""},
      {"", t.Path(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindProgram(c.name, c.path_list), c.expected) << c.name << " in " << c.path_list;
}

TEST(SysInfo, TheListOrderDecidesNotThePathOrder) {
  ToolDirs t;
  // bin1 comes first in the path and holds sysinfo-b, yet sysinfo-a from bin2 wins because its
  // name is earlier in the list.
  EXPECT_EQ(FindSysInfoProgram({"missing", "sysinfo-a", "sysinfo-b"}, t.Path()), t.bin2 + "/sysinfo-a");
  EXPECT_EQ(FindSysInfoProgram({"missing", "dirtool"}, t.Path()), "");
  EXPECT_EQ(FindSysInfoProgram({}, t.Path()), "");
}

struct StartCase {
  const char* name;
  std::vector<std::string> programs;
  // What the fake starter returns; it matters only when a program is found.
  bool start_succeeds;
  // Whether the starter is called at all, which is also true for a start that then fails.
  bool expect_started;
  bool expect_message;
};

TEST(SysInfo, StartSysInfoStartsTheFirstFoundOrSaysThereIsNone) {
  ToolDirs t;
  const std::vector<StartCase> cases = {
      {"found", {"missing", "sysinfo-b"}, true, true, false},
      {"none found", {"missing", "dirtool", "plain-nowhere"}, true, false, true},
      {"start fails", {"sysinfo-a"}, false, true, true},
      {"empty list", {}, true, false, true},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case, so messages from an earlier one cannot be counted here.
    HeadlessPlatform platform;
    Settings settings = DefaultSettings();
    settings.SysInfoPrograms = c.programs;
    Session s(platform, settings);
    std::vector<std::string> started;
    StartSysInfo(
        s,
        [&](const std::string& path) {
          // Noted before the result is returned, so a failed start still leaves one entry in the
          // list.
          started.push_back(path);
          return c.start_succeeds;
        },
        t.Path());
    EXPECT_EQ(started.size(), c.expect_started ? 1u : 0u);
    if (c.expect_message) {
      // The same single message serves both for no program found and for a start that failed.
      EXPECT_EQ(platform.messages, std::vector<std::string>{"Systeminformationen sind momentan nicht verfügbar"});
    } else {
      EXPECT_TRUE(platform.messages.empty());
    }
  }
}

TEST(SysInfo, AboutTexts) {
  EXPECT_EQ(AboutCaption(), "Info zu Velmora");
  EXPECT_EQ(AboutVersionText(CurrentVersion()), "Version 0.9.0");
  // Each part is printed as a whole number: 12 stays "12".
  EXPECT_EQ(AboutVersionText({1, 12, 3}), "Version 1.12.3");
}

}  // namespace
}  // namespace velmora

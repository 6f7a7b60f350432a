// What `cmake --install` puts where, and that the files it installs are
// well-formed and describe the program that is built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output and standard error together.
ProcessResult Shell(const std::string& command) {
  TempDir dir;
  const std::string out = dir.File("out");
  const int status = std::system((command + " </dev/null >" + Quote(out) + " 2>&1").c_str());
  ProcessResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<uint8_t> bytes = ReadFile(out);
  r.out.assign(bytes.begin(), bytes.end());
  return r;
}

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kPackaging = VELMORA_SOURCE_DIR "/packaging/";

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    install_ = Shell("DESTDIR=" + Quote(root_->path().string()) + " " + Quote(VELMORA_CMAKE) + " --install " +
                     Quote(VELMORA_BUILD_DIR) + " --prefix /usr");
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static fs::path Installed(const std::string& path) { return root_->path() / path; }

  static TempDir* root_;
  static ProcessResult install_;
};
TempDir* InstallTest::root_ = nullptr;
ProcessResult InstallTest::install_;

TEST_F(InstallTest, EveryFileGoesToItsStandardPlace) {
  ASSERT_EQ(install_.exit_code, 0) << install_.out;
  const char* files[] = {
      "usr/bin/velmora",
      "usr/share/man/man1/velmora.1.gz",
      "usr/share/applications/velmora.desktop",
      "usr/share/icons/hicolor/scalable/apps/velmora.svg",
      "usr/share/mime/packages/velmora.xml",
      "usr/share/metainfo/velmora.metainfo.xml",
      "usr/share/doc/velmora/copyright",
      "usr/share/doc/velmora/changelog.Debian.gz",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::is_regular_file(Installed(file)));
  }
  struct stat program{};
  ASSERT_EQ(stat(Installed("usr/bin/velmora").c_str(), &program), 0);
  EXPECT_NE(program.st_mode & S_IXOTH, 0u);
  // the installed program is the one built, and it runs
  ProcessResult version = Shell(Quote(Installed("usr/bin/velmora").string()) + " --version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), std::string("velmora ") + VELMORA_VERSION);
  // the manual page is the one in the sources, compressed
  ProcessResult man = Shell("gzip -dc " + Quote(Installed("usr/share/man/man1/velmora.1.gz").string()));
  EXPECT_EQ(man.out, Text(kPackaging + "velmora.1"));
}

TEST_F(InstallTest, EveryPlaceNamesTheSameLicence) {
  ASSERT_EQ(install_.exit_code, 0) << install_.out;
  const std::string version = Shell(Quote(Installed("usr/bin/velmora").string()) + " --version").out;
  struct Place {
    const char* what;
    std::string text;
    std::vector<std::string> needles;
  } places[] = {
      {"LICENSE", Text(VELMORA_SOURCE_DIR "/LICENSE"),
       {"GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007",
        "\n                     END OF TERMS AND CONDITIONS\n"}},
      {"copyright",
       Text(Installed("usr/share/doc/velmora/copyright")),
       {"\nFiles: *\nCopyright: ", "\nLicense: GPL-3+\n", "SPDX-License-Identifier: GPL-3.0-or-later",
        "either version 3 of the License, or\n (at your option) any later version.",
        "\"/usr/share/common-licenses/GPL-3\""}},
      {"metainfo", Text(Installed("usr/share/metainfo/velmora.metainfo.xml")),
       {"<project_license>GPL-3.0-or-later</project_license>"}},
      {"--version", version, {"\nLicense GPL-3.0-or-later: GNU GPL version 3 or later"}},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    for (const std::string& needle : place.needles) EXPECT_NE(place.text.find(needle), std::string::npos) << needle;
  }
  // the licence is released under "version 3 or later": no place may say otherwise
  for (const Place& place : places) {
    EXPECT_EQ(place.text.find("All rights reserved"), std::string::npos) << place.what;
    EXPECT_EQ(place.text.find("GPL-3.0-only"), std::string::npos) << place.what;
  }
}

TEST_F(InstallTest, TheDesktopEntryOpensBothFileTypesWithTheProgram) {
  ASSERT_EQ(install_.exit_code, 0) << install_.out;
  const fs::path entry = Installed("usr/share/applications/velmora.desktop");
  ProcessResult valid = Shell("desktop-file-validate " + Quote(entry.string()));
  EXPECT_EQ(valid.exit_code, 0) << valid.out;
  EXPECT_EQ(valid.out, "");

  const std::string desktop = Text(entry);
  EXPECT_NE(desktop.find("\nExec=velmora %f\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nIcon=velmora\n"), std::string::npos) << desktop;
  std::smatch types;
  ASSERT_TRUE(std::regex_search(desktop, types, std::regex("\nMimeType=([^\n]*)\n")));
  EXPECT_NE(types[1].str().find("audio/x-wav;"), std::string::npos);
  // the program type it claims is the one the shared MIME file defines
  const std::string mime = Text(Installed("usr/share/mime/packages/velmora.xml"));
  std::smatch defined;
  ASSERT_TRUE(std::regex_search(mime, defined, std::regex("<mime-type type=\"([^\"]+)\"")));
  EXPECT_NE(types[1].str().find(defined[1].str() + ";"), std::string::npos) << defined[1];
  EXPECT_NE(mime.find("<glob pattern=\"*.z80\"/>"), std::string::npos);
}

TEST_F(InstallTest, TheXmlFilesAreWellFormed) {
  for (const char* file : {"velmora.xml", "velmora.svg", "velmora.metainfo.xml"}) {
    SCOPED_TRACE(file);
    ProcessResult r = Shell("xmllint --noout " + Quote(kPackaging + file));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "");
  }
}

TEST(ManPageTest, FormatsWithoutWarnings) {
  // what `man --warnings` asks of groff
  ProcessResult r = Shell("groff -man -ww -z -Tutf8 " + Quote(kPackaging + "velmora.1"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

// The commands that `velmora --help` lists, and the options of each.
std::vector<std::string> Commands() {
  ProcessResult help = RunVelmora({"--help"});
  std::vector<std::string> commands;
  const size_t list = help.out.find("Subcommands:");
  if (list == std::string::npos) return commands;
  std::istringstream lines(help.out.substr(list));
  std::string line;
  std::getline(lines, line);
  // the list ends at the first empty line; the text after it is not a command list
  while (std::getline(lines, line) && !line.empty()) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("^  ([a-z][a-z0-9-]*)"))) commands.push_back(m[1]);
  }
  return commands;
}

std::set<std::string> Options(const std::string& command) {
  ProcessResult help = RunVelmora({command, "--help"});
  std::set<std::string> options;
  const std::regex option("(^|[ ,])(--?[a-z][a-z0-9-]*)");
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2];
    if (name != "-h" && name != "--help") options.insert(name);
  }
  return options;
}

// "--no-header" as the manual page's source spells it
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// An item of the page names the option: ".B \-\-json", ".BR \-\-clock " 1|2|4"",
// ".BR \-o ", " \-\-output ...".
bool Describes(const std::string& text, const std::string& option) {
  for (const char* before : {"\n.B ", "\n.BR ", "\", \" "}) {
    const std::string start = before + option;
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
      const size_t after = at + start.size();
      if (after == text.size() || text[after] == ' ' || text[after] == '\n') return true;
    }
  }
  return false;
}

TEST(ManPageTest, DescribesEveryCommandAndOptionTheProgramHas) {
  const std::string page = Text(kPackaging + "velmora.1");
  const std::vector<std::string> commands = Commands();
  ASSERT_FALSE(commands.empty());
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string heading = ".SS \"velmora " + Escaped(command);
    const size_t section = page.find(heading);
    ASSERT_NE(section, std::string::npos) << "no section for " << command;
    // an option is described in its command's own section
    const size_t end = std::min(page.find("\n.SS ", section + 1), page.find("\n.SH ", section + 1));
    const std::string text = page.substr(section, end - section);
    for (const std::string& option : Options(command)) {
      EXPECT_TRUE(Describes(text, Escaped(option))) << command << " " << option << " is not described";
    }
  }
}

}  // namespace
}  // namespace velmora::test

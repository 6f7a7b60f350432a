// SPDX-License-Identifier: GPL-3.0-or-later
// What `cmake --install` puts where, and that the files it installs are
// well-formed and describe the program that is built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/z80_builder.h"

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
  // the recordings it reads: WAV, and the compressed ones libsndfile reads
  for (const char* type : {"audio/x-wav;", "audio/flac;", "audio/ogg;", "audio/mpeg;"})
    EXPECT_NE(types[1].str().find(type), std::string::npos) << type;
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
  // the options every command takes (help aside, which takes none) are
  // described once, in OPTIONS
  std::map<std::string, std::set<std::string>> options;
  std::set<std::string> shared;
  bool first = true;
  for (const std::string& command : commands) {
    options[command] = Options(command);
    if (command == "help") continue;
    std::set<std::string> both;
    for (const std::string& option : options[command]) {
      if (first || shared.count(option)) both.insert(option);
    }
    shared = both;
    first = false;
  }
  const size_t general = page.find("\n.SH OPTIONS\n");
  ASSERT_NE(general, std::string::npos);
  const std::string general_text = page.substr(general, page.find("\n.SH ", general + 1) - general);
  for (const std::string& option : shared) {
    EXPECT_TRUE(Describes(general_text, Escaped(option))) << option << " is not described in OPTIONS";
  }
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string heading = ".SS \"velmora " + Escaped(command);
    const size_t section = page.find(heading);
    ASSERT_NE(section, std::string::npos) << "no section for " << command;
    // an option is described in its command's own section
    const size_t end = std::min(page.find("\n.SS ", section + 1), page.find("\n.SH ", section + 1));
    const std::string text = page.substr(section, end - section);
    for (const std::string& option : options[command]) {
      if (shared.count(option)) continue;
      EXPECT_TRUE(Describes(text, Escaped(option))) << command << " " << option << " is not described";
    }
  }
}

// The command lines of the page's EXAMPLES section, as a reader types them.
std::vector<std::string> ExampleCommands(const std::string& page) {
  std::vector<std::string> commands;
  const size_t start = page.find("\n.SH EXAMPLES\n");
  if (start == std::string::npos) return commands;
  const size_t end = page.find("\n.SH ", start + 1);
  std::istringstream lines(page.substr(start, end - start));
  std::string line;
  bool in_example = false;
  while (std::getline(lines, line)) {
    if (line == ".EX" || line == ".EE") {
      in_example = line == ".EX";
      continue;
    }
    if (!in_example || line.empty()) continue;
    std::string typed;
    for (size_t i = 0; i < line.size(); ++i) {
      // groff's "\-" is the minus a reader types, "\ " a blank
      if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == ' ')) ++i;
      typed += line[i];
    }
    commands.push_back(typed);
  }
  return commands;
}

// Run in a folder that holds the inputs the examples speak of and no example
// makes: a recording, a folder of recordings, a memory image and a program.
TEST(ManPageTest, TheExamplesRunAsWritten) {
  const std::vector<std::string> examples = ExampleCommands(Text(kPackaging + "velmora.1"));
  ASSERT_GE(examples.size(), 5u);
  TempDir dir;
  Z80Program program{0x0100, 0x01BF, 0x0100, 'C', "EXAMPLE", PatternBytes(192, 5)};
  WriteFile(dir.File("game.z80"), Z80File(program));
  WriteFile(dir.File("game.bin"), program.data);
  ASSERT_EQ(RunVelmora({"encode", dir.File("game.z80"), "-o", dir.File("tape.wav")}).exit_code, 0);
  fs::create_directory(dir.path() / "tapes");
  for (const char* name : {"one.wav", "two.wav"}) fs::copy_file(dir.File("tape.wav"), dir.path() / "tapes" / name);

  const std::string help = RunVelmora({"--help"}).out;
  const std::string bin = fs::path(VELMORA_BINARY).parent_path().string();
  // the sound goes to ALSA's file devices over the null device: no card needed
  const std::string environment = "PATH=" + Quote(bin) + ":\"$PATH\" ALSA_CONFIG_PATH=" +
                                  Quote(VELMORA_SOURCE_DIR "/tests/sound/asound.conf") +
                                  " QT_QPA_PLATFORM=offscreen ";
  size_t ran = 0;
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    std::smatch m;
    if (!std::regex_search(example, m, std::regex("^velmora ([a-z-]+)"))) {
      // a shell command of the example's own, such as mkdir
      EXPECT_EQ(Shell("cd " + Quote(dir.path().string()) + " && " + example).exit_code, 0);
      continue;
    }
    // a build without sound or without the window has not every command
    const bool present = help.find("\n  " + m[1].str() + " ") != std::string::npos;
    if (!present || (example.find("--map") != std::string::npos && help.find("\n  gui ") == std::string::npos)) {
      continue;
    }
    const ProcessResult r = Shell("cd " + Quote(dir.path().string()) + " && " + environment + example);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("velmora: "), std::string::npos) << r.out;
    ++ran;
  }
  EXPECT_GE(ran, 4u);
  // what the decoding examples promise
  EXPECT_EQ(ReadFile(dir.File("tape.z80")), Z80File(program));
  EXPECT_EQ(ReadFile(dir.File("out/one.z80")), Z80File(program));
  EXPECT_EQ(ReadFile(dir.File("progs/EXAMPLE.z80")), Z80File(program));
}

}  // namespace
}  // namespace velmora::test

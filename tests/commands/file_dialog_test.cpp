// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Runs RequestFileName against a platform that answers from a queue and records each request and
// message, so no real dialog opens. An answer has to be queued before the call; Open and SaveAs do
// both steps. The tests then compare the returned path, the IsZ1013File flag and the messages.
// Files are real, because opening checks the disk. The fixture is new for each test, but flag,
// messages and requests carry over between the cases of a loop.
class RequestFileNameTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  HeadlessPlatform platform;
  Session s{platform};

  // Creates the parent folders first, so names such as a.b/c.d/prog.z80 work. The three bytes are
  // neither a wave nor a Z1013 file, so the kind can come from the name alone.
  std::string Touch(const std::string& relative) {
    std::filesystem::path p = dir.path() / relative;
    std::filesystem::create_directories(p.parent_path());
    test::WriteFile(p.string(), {1, 2, 3});
    return p.string();
  }
  std::string Open(const std::string& answer) {
    platform.QueueFileName(answer);
    return RequestFileName(s, "Load Wave or Z1013 File", "wav", "", kLoadFilter);
  }
  // The answer need not exist, nor its folder: a save may name a new file.
  std::string SaveAs(const std::string& answer) {
    platform.QueueFileName(answer);
    return RequestFileName(s, "Save Wave or Z1013 File", "z80", "NAME", kSaveFilter);
  }
};

TEST_F(RequestFileNameTest, TheTitleChoosesOpenOrSave) {
  // Action 1 opens and 2 saves. Letter case does not matter, "open" wins over "save" and "export"
  // wherever it stands, and a title with none of these words opens.
  struct Case {
    const char* title;
    int action;
  } cases[] = {{"Load Wave or Z1013 File", 1}, {"Select Wave File", 1}, {"Save Wave or Z1013 File", 2},
               {"Export tape", 2}, {"SAVE", 2}, {"Save or open", 1}, {"Open export", 1}, {"Anything", 1}};
  for (const Case& c : cases) {
    platform.QueueCancel();
    RequestFileName(s, c.title, "wav", "", kLoadFilter);
    // Calling back() on an empty vector is undefined, so the test stops here if no request was
    // made.
    ASSERT_FALSE(platform.dialog_requests.empty());
    EXPECT_EQ(platform.dialog_requests.back().Action, c.action) << c.title;
    EXPECT_EQ(platform.dialog_requests.back().DialogTitle, c.title);
  }
}

TEST_F(RequestFileNameTest, TheDefaultExtensionIsOnlyGivenWithAnInitialName) {
  struct Case {
    const char* ext;
    const char* name;
    // An empty extension must give an empty string too, not a lone "*.".
    const char* default_ext;
  } cases[] = {{"wav", "", ""}, {"z80", "GAME", "*.z80"}, {"", "GAME", ""}};
  for (const Case& c : cases) {
    platform.QueueCancel();
    RequestFileName(s, "Save Wave or Z1013 File", c.ext, c.name, kSaveFilter);
    const FileDialogRequest& r = platform.dialog_requests.back();
    EXPECT_EQ(r.DefaultExt, c.default_ext) << c.ext << "/" << c.name;
    EXPECT_EQ(r.FileName, c.name);
    EXPECT_EQ(r.Filter, kSaveFilter);
  }
}

TEST_F(RequestFileNameTest, ACancelOrAFailedDialogLeavesTheFlagAlone) {
  // Both starting values are tried, so a flag wrongly set shows up as well as one wrongly cleared.
  for (bool flag : {false, true}) {
    s.state.IsZ1013File = flag;
    platform.QueueCancel();
    EXPECT_EQ(RequestFileName(s, "Load Wave or Z1013 File", "wav", "", kLoadFilter), "");
    // The failed answer still carries a .z80 name; it must be ignored, or the flag would turn
    // true.
    platform.QueueDialogAnswer({FileDialogResult::Outcome::Error, "x.z80", "The dialog broke"});
    EXPECT_EQ(RequestFileName(s, "Load Wave or Z1013 File", "wav", "", kLoadFilter), "");
    EXPECT_EQ(s.state.IsZ1013File, flag);
  }
  // One message for each failed dialog in the two rounds; a cancel is silent.
  EXPECT_EQ(platform.messages, (std::vector<std::string>{"The dialog broke", "The dialog broke"}));
}

TEST_F(RequestFileNameTest, OpeningAMissingFileIsRefusedButStillSetsTheFlag) {
  std::string missing = dir.File("gone.Z80");
  EXPECT_EQ(Open(missing), "");
  EXPECT_EQ(platform.messages, std::vector<std::string>{"File not found: " + missing});
  // The flag follows the chosen name even when the file is refused, so callers must go by the
  // returned path, not by the flag.
  EXPECT_TRUE(s.state.IsZ1013File);
}

TEST_F(RequestFileNameTest, TheKindOfFileFollowsTheName) {
  struct Case {
    const char* name;
    bool z1013;
  } cases[] = {{"prog.z80", true}, {"PROG.Z80", true}, {"Prog.Z80", true}, {"tape.wav", false}, {"noext", false},
               {"z80", false}, {"tapes.z80/rec.wav", false}, {"x.z80x", false}};
  for (const Case& c : cases) {
    std::string path = Touch(c.name);
    EXPECT_EQ(Open(path), path);
    // The flag still holds the value of the case before: tape.wav comes after three .z80 names, so
    // it must be actively cleared. A dot in a folder name or a longer ending such as .z80x does
    // not count.
    EXPECT_EQ(s.state.IsZ1013File, c.z1013) << c.name;
  }
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(RequestFileNameTest, DotsInFolderNamesDoNotCutThePath) {
  struct Case {
    const char* file;
  } cases[] = {{"my.dir/a.wav"}, {"tapes.2024/game.wav"}, {"a.b/c.d/prog.z80"}, {"x.y/noext"}};
  for (const Case& c : cases) {
    std::string path = Touch(c.file);
    // A cut at the first dot of the whole path would turn my.dir/a.wav into "my".
    EXPECT_EQ(Open(path), path) << c.file;
  }
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(RequestFileNameTest, NamesWithSeveralDots) {
  // files that exist before the dialog is asked
  for (const char* name : {"C.GAME.z80", "take.1.wav", "tape.2024.wav", "x.z80.wav", "y.z80", "my.dir/a.wav",
                           "mon 2.029 k7659.z80"}) {
    Touch(name);
  }
  struct Case {
    const char* mode;    // "open" or "save"
    const char* chosen;  // relative to the folder
    const char* result;  // "" when refused
    bool z1013;
  } cases[] = {
      {"open", "C.GAME.z80", "C.GAME.z80", true},
      {"open", "mon 2.029 k7659.z80", "mon 2.029 k7659.z80", true},
      {"open", "take.1.wav", "take.1.wav", false},
      {"open", "tape.2024.wav", "tape.2024.wav", false},
      // an existing double extension is the file chosen; it is a wave
      {"open", "x.z80.wav", "x.z80.wav", false},
      // one that does not exist names the Z1013 file inside it
      {"open", "y.z80.wav", "y.z80", true},
      {"open", "my.dir/a.wav", "my.dir/a.wav", false},
      {"save", "C.GAME.z80", "C.GAME.z80", true},
      {"save", "prog.v2.z80", "prog.v2.z80", true},
      {"save", "x.z80.wav", "x.z80", true},
      {"save", "X.Z80.WAV", "X.Z80", true},
      {"save", "tape.2024.wav", "tape.2024.wav", false},
      {"save", "a.b.z80.wav", "a.b.z80.wav", false},
      {"save", "my.dir/t.wav", "my.dir/t.wav", false},
      {"save", "new.folder/y.v1.wav", "new.folder/y.v1.wav", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.chosen);
    const std::string chosen = dir.File(c.chosen);
    // Saving drops .wav after .z80 even if the double name exists: x.z80.wav becomes x.z80, and
    // X.Z80.WAV keeps its capitals. With a further dot in front, as in a.b.z80.wav, the name stays
    // whole and counts as a wave. Opening prefers the file as chosen and falls back to y.z80 when
    // y.z80.wav is missing.
    const std::string got = std::string(c.mode) == "open" ? Open(chosen) : SaveAs(chosen);
    EXPECT_EQ(got, dir.File(c.result));
    EXPECT_EQ(s.state.IsZ1013File, c.z1013);
  }
  EXPECT_TRUE(platform.messages.empty());

  // a missing name is reported whole: nothing is cut from it
  const std::string missing = dir.File("gone.v2.wav");
  EXPECT_EQ(Open(missing), "");
  EXPECT_EQ(platform.messages, std::vector<std::string>{"File not found: " + missing});
}

TEST_F(RequestFileNameTest, OpeningAFolderIsRefused) {
  std::string folder = dir.File("sub");
  // The folder does exist, so a plain test for existence would accept it; a regular file is
  // required.
  std::filesystem::create_directories(folder);
  EXPECT_EQ(Open(folder), "");
  EXPECT_EQ(platform.messages, std::vector<std::string>{"File not found: " + folder});
}

}  // namespace
}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// Where an output's bytes go: aside and renamed for a regular file, in place
// for a device or a FIFO, through a symlink to its target.
#include "wave/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Exercises output writing against a real temporary folder, with a headless platform collecting
// the messages. Most tests go through Write, which creates, fills and finishes the output in one
// call; two take CreateOutputFile, Write and CloseOutputFile step by step to look at the state in
// between. Every test gets a fresh folder and session from the fixture, so Entries shows exactly
// what was left behind, and a forgotten temporary file counts as one entry too many.
struct OutputFiles : ::testing::Test {
  test::TempDir dir;
  HeadlessPlatform platform;
  Session s{platform};

  // Counts the folder's direct entries without descending, so a subfolder is one entry whatever it
  // holds. The default-made iterator is the end of the range.
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), {})); }
  bool Write(const std::string& path, const std::string& text) {
    return WriteOutputFile(s, path, text.data(), text.size());
  }
  std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(OutputFiles, TheTemporaryFileIsShortAndInTheSameFolder) {
  // the longest name a folder takes: a temporary name built from it would not fit
  const std::string longest = dir.File(std::string(251, 'n') + ".wav");
  OutputFile out = CreateOutputFile(s, longest);
  ASSERT_TRUE(out.IsOpen()) << platform.messages.front();
  // A rename works only within one file system, so the temporary file has to be a neighbour of its
  // final name.
  EXPECT_EQ(fs::path(out.TempPath()).parent_path(), dir.path());
  EXPECT_LE(fs::path(out.TempPath()).filename().string().size(), 20u);
  EXPECT_TRUE(fs::exists(out.TempPath()));
  // Until the close, the final name does not exist, so nobody can open a half-written output under
  // it.
  EXPECT_FALSE(fs::exists(longest));
  ASSERT_TRUE(out.Write("abc", 3));
  ASSERT_TRUE(CloseOutputFile(s, out));
  EXPECT_EQ(Text(longest), "abc");
  // One entry means that the temporary name became the final one and no copy stayed behind.
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFiles, ASymlinkStaysALinkAndItsTargetGetsTheContent) {
  const std::string target = dir.File("real.z80");
  const std::string link = dir.File("link.z80");
  test::WriteFile(target, {1});
  fs::create_symlink(target, link);
  ASSERT_TRUE(Write(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Text(target), "new");
  // A rename over the link would also leave two entries, so this count only rules out a leftover;
  // the is_symlink check above catches a replaced link.
  EXPECT_EQ(Entries(), 2u);
}

// Its mode decides, for root too (who may write any file): a file without a
// write permission is kept, one with a write permission is replaced and keeps
// its mode.
TEST_F(OutputFiles, AReadOnlyFileIsNotReplaced) {
  struct Case {
    mode_t mode;
    bool replaced;
  } cases[] = {{0444, false}, {0400, false}, {0644, true}, {0600, true}, {0640, true}};
  for (const Case& c : cases) {
    // The trace prints the mode in decimal: 0444 shows as 292.
    SCOPED_TRACE(c.mode);
    const std::string path = dir.File("keep.wav");
    test::WriteFile(path, {7});
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    // Messages pile up over the rounds; cleared here, index 0 belongs to this mode.
    platform.messages.clear();
    EXPECT_EQ(Write(path, "x"), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(test::ReadFile(path), std::vector<uint8_t>{'x'});
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      // The mask drops the file type bits that st_mode also carries, leaving the permissions for
      // the comparison.
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    } else {
      EXPECT_EQ(test::ReadFile(path), std::vector<uint8_t>{7});
      ASSERT_FALSE(platform.messages.empty());
      EXPECT_EQ(platform.messages[0], "File cannot be created: " + path + " (Permission denied)");
    }
    EXPECT_EQ(Entries(), 1u);
    ::chmod(path.c_str(), 0644);
    // The next round starts without the file, so its mode comes from its own chmod alone.
    fs::remove(path);
  }
}

// A name for one of this process's descriptors writes into that descriptor
// as it was opened (here to append), not over the file behind it.
TEST_F(OutputFiles, DescriptorNamesWriteIntoTheirDescriptor) {
  const std::string behind = dir.File("log.txt");
  const std::string link = dir.File("link-to-fd");
  for (const char* form : {"/dev/fd/", "/proc/self/fd/", "link"}) {
    SCOPED_TRACE(form);
    test::WriteFile(behind, {'P', 'R', 'E', 'V'});
    // With O_APPEND every write goes to the end, which tells three outcomes apart: "PREVnew" for
    // the descriptor as opened, "new" for a replaced file, "newV" for a write from the start of
    // the old one.
    const int fd = ::open(behind.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    std::string name = std::string(form) + std::to_string(fd);
    // The third form reaches the descriptor through a symlink in the test folder, so the name
    // itself does not look like a descriptor.
    if (std::string(form) == "link") {
      fs::remove(link);
      fs::create_symlink("/dev/fd/" + std::to_string(fd), link);
      name = link;
    }
    platform.messages.clear();
    EXPECT_TRUE(Write(name, "new"));
    ::close(fd);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(platform.messages.empty()) << platform.messages.front();
    EXPECT_EQ(Text(behind), "PREVnew");
  }
  // The link goes first, so the one entry counted is the log itself.
  fs::remove(link);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFiles, DevicesAreWrittenInPlace) {
  if (!fs::exists("/dev/null") || !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/null or /dev/full";
  EXPECT_TRUE(Write("/dev/null", "into nothing"));
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // /dev/full accepts the open and refuses the data for lack of space, so this is a write failure
  // and not a create failure. It must be reported once, not again at the close.
  EXPECT_FALSE(Write("/dev/full", std::string(100000, 'x')));
  ASSERT_EQ(platform.messages.size(), 1u);
  // rfind with position 0 tests for a prefix, which leaves the system's reason at the end open.
  EXPECT_EQ(platform.messages[0].rfind("File cannot be written: /dev/full", 0), 0u) << platform.messages[0];
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(OutputFiles, AFifoIsWrittenInPlace) {
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing waits for a reader, so the reader has to run in its own thread
  // before CreateOutputFile is called.
  std::thread reader([&] {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[256];
    // read returns 0 only after the writing end is closed, so the join has to come after
    // CloseOutputFile.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    ::close(fd);
  });
  OutputFile out = CreateOutputFile(s, fifo);
  ASSERT_TRUE(out.IsOpen());
  // a header written first and then "rewound to" position 1 needs no seek
  ASSERT_TRUE(out.SetPosition(1));
  ASSERT_TRUE(out.Write("through the pipe", 16));
  // Positions count from 1: after 16 bytes the next one is 17, where the stream already stands. A
  // real seek would fail on a pipe.
  ASSERT_TRUE(out.SetPosition(17));
  EXPECT_TRUE(CloseOutputFile(s, out));
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFiles, NamesThatCannotTakeAFileLeaveNothingBehind) {
  test::WriteFile(dir.File("plain"), {1});
  fs::create_directory(dir.path() / "folder");
  // A plain file used as a folder, a folder used as a file and a missing parent folder each fail
  // for a different reason, yet share the message's beginning.
  for (const std::string& path : {dir.File("plain/out.wav"), dir.File("folder"), dir.File("no/such/out.wav"),
                                  std::string()}) {
    SCOPED_TRACE(path);
    platform.messages.clear();
    EXPECT_FALSE(Write(path, "x"));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].rfind("File cannot be created: " + path, 0), 0u) << platform.messages[0];
  }
  EXPECT_EQ(test::ReadFile(dir.File("plain")), std::vector<uint8_t>{1});
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(OutputFiles, SameFileSeesThroughOtherNames) {
  const std::string a = dir.File("a.wav");
  test::WriteFile(a, {1});
  fs::create_hard_link(a, dir.File("hard.wav"));
  fs::create_symlink(a, dir.File("soft.wav"));
  fs::create_directory(dir.path() / "sub");
  test::WriteFile(dir.File("b.wav"), {1});
  // b.wav holds the same byte as a.wav and still counts as different: identity decides, not
  // content. A name without a file equals nothing.
  struct Case {
    std::string other;
    bool same;
  } cases[] = {{a, true},
               {dir.File("hard.wav"), true},
               {dir.File("soft.wav"), true},
               {dir.File("sub/../a.wav"), true},
               {dir.File("b.wav"), false},
               {dir.File("none.wav"), false},
               {kStandardOutputName, false}};
  for (const Case& c : cases) EXPECT_EQ(SameFile(c.other, a), c.same) << c.other;
}

}  // namespace
}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// decode - : a WAV stream on standard input, as sox and arecord write one,
// decoded as the file is, with nothing of it left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/test_support.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct StreamForm {
  const char* name;
  bool unknown_sizes;  // 0xFFFFFFFF in RIFF and data
  bool zero_sizes;
  bool list_chunk;  // a chunk before the samples, which a pipe cannot skip by seeking
  bool odd_length;  // a half frame at the end, as a writer cut off leaves it
};

// The encoder's file as a pipe would bring it: the sizes as the form says.
std::vector<uint8_t> AsStream(std::vector<uint8_t> wav, const StreamForm& f) {
  const std::string text(wav.begin(), wav.end());
  const size_t data = text.find("data", 12);
  EXPECT_NE(data, std::string::npos);
  auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) wav[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  for (const uint32_t size : {0xFFFFFFFFu, 0u}) {
    if (size == 0 ? !f.zero_sizes : !f.unknown_sizes) continue;
    put(4, size);
    put(data + 4, size);
  }
  if (f.list_chunk) {
    const std::vector<uint8_t> list{'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0};
    wav.insert(wav.begin() + static_cast<std::ptrdiff_t>(data), list.begin(), list.end());
  }
  if (f.odd_length) wav.push_back(0x55);
  return wav;
}

struct DecodeStdin : ::testing::Test {
  test::TempDir dir;
  std::string wav = dir.File("p.wav");
  std::string tmp = dir.File("tmp");
  DecodeStdin() {
    test::Z80Program program;
    program.load = 0x2000;
    program.end = 0x20FF;
    program.start = 0x2003;
    program.name = "PIPED";
    program.data = test::PatternBytes(256, 9);
    test::WriteFile(dir.File("p.z80"), test::Z80File(program));
    EXPECT_EQ(test::RunVelmora({"encode", dir.File("p.z80"), "-o", wav}).exit_code, 0);
    fs::create_directories(tmp);
  }
  // the spool goes where TMPDIR says, so a test can see that it is gone
  std::string Env() const { return "TMPDIR='" + tmp + "'"; }
  bool TempFolderEmpty() const { return fs::is_empty(tmp); }
};

TEST_F(DecodeStdin, AStreamDecodesAsTheFileWhateverItsHeaderSays) {
  const StreamForm forms[] = {{"unknown sizes", true, false, false, false},
                              {"zero sizes, a LIST chunk", false, true, true, false},
                              {"true sizes", false, false, false, false},
                              {"unknown sizes, cut in a frame", true, false, false, true}};
  for (const char* reader : {"classic", "tape"}) {
    const std::string from_file = dir.File(std::string("file-") + reader + ".z80");
    const test::ProcessResult f = test::RunVelmora({"decode", wav, "-o", from_file, "--json", "--reader", reader});
    ASSERT_EQ(f.exit_code, 0) << f.err;
    nlohmann::json jf = nlohmann::json::parse(f.out);
    for (const StreamForm& form : forms) {
      SCOPED_TRACE(std::string(reader) + ", " + form.name);
      const std::string stream = dir.File(std::string(form.name) + ".stream");
      test::WriteFile(stream, AsStream(test::ReadFile(wav), form));
      const std::string out = dir.File(std::string(form.name) + "-" + reader + ".z80");
      const test::ProcessResult r =
          test::RunVelmora({"decode", "-", "-o", out, "--json", "--reader", reader}, Env(), stream);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(test::ReadFile(out), test::ReadFile(from_file));
      nlohmann::json j = nlohmann::json::parse(r.out);
      EXPECT_EQ(j["input"], "-");
      for (nlohmann::json* o : {&j, &jf}) {
        o->erase("input");
        o->erase("output");
        (*o)["format"].erase("data_position");  // a LIST chunk moves the samples
      }
      EXPECT_EQ(j, jf);
      EXPECT_TRUE(TempFolderEmpty());
    }
  }
}

TEST_F(DecodeStdin, TheDefaultNameIsStdinAndWhatIsThereIsKept) {
  const std::string out = dir.File("out");
  fs::create_directories(out);
  test::ProcessResult r = test::RunVelmora({"decode", "-", "-o", out + "/"}, Env(), wav);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string named = out + "/stdin.z80";
  ASSERT_TRUE(fs::exists(named));
  EXPECT_EQ(fs::file_size(named), 32u + 256u);
  // a second run does not replace it unless forced, and reads nothing
  test::WriteFile(named, std::vector<uint8_t>{'o', 'l', 'd'});
  r = test::RunVelmora({"decode", "-", "-o", out + "/"}, Env(), wav);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(test::ReadFile(named), (std::vector<uint8_t>{'o', 'l', 'd'}));
  r = test::RunVelmora({"decode", "-", "-o", out + "/", "--force"}, Env(), wav);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(fs::file_size(named), 32u + 256u);
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(DecodeStdin, WhatCannotBeReadOnceOrAtAllIsRefused) {
  test::WriteFile(dir.File("junk"), std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
  const std::vector<uint8_t> whole = test::ReadFile(wav);
  test::WriteFile(dir.File("head only"), std::vector<uint8_t>(whole.begin(), whole.begin() + 20));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string says;
  } cases[] = {
      {"no WAV stream", {"decode", "-", "-o", dir.File("a.z80")}, dir.File("junk"), "standard input"},
      {"a header cut short", {"decode", "-", "-o", dir.File("b.z80")}, dir.File("head only"), "standard input"},
      {"standard input twice", {"decode", "-", "-", "-o", dir.File("out/")}, wav, "read once"},
      {"standard input as a later take", {"decode", wav, "-", "--merge", "-o", dir.File("c.z80")}, wav, "first take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ProcessResult r = test::RunVelmora(c.args, Env(), c.input);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.File("a.z80")));
    EXPECT_FALSE(fs::exists(dir.File("b.z80")));
    EXPECT_FALSE(fs::exists(dir.File("c.z80")));
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// A signal while the stream comes in ends the program with that signal and
// takes the half-kept stream with it.
TEST_F(DecodeStdin, ASignalDuringTheStreamLeavesNoFileBehind) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(pipe_fds[0], 0);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::execl(VELMORA_BINARY, VELMORA_BINARY, "decode", "-", "-o", dir.File("never.z80").c_str(), nullptr);
      ::_exit(127);
    }
    ::close(pipe_fds[0]);
    // the header and a part of the samples, then the writer stalls
    std::vector<uint8_t> part = AsStream(test::ReadFile(wav), {"", true, false, false, false});
    part.resize(4096);
    ASSERT_EQ(::write(pipe_fds[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
    for (int i = 0; i < 2000 && TempFolderEmpty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(TempFolderEmpty()) << "the stream was never kept";
    ::kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(pipe_fds[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal_number);
    }
    EXPECT_TRUE(TempFolderEmpty());
    EXPECT_FALSE(fs::exists(dir.File("never.z80")));
  }
}

}  // namespace
}  // namespace velmora

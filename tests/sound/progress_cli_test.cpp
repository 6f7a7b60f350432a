// SPDX-License-Identifier: GPL-3.0-or-later
// Play and record show their progress on a terminal and nothing of it
// elsewhere. The sound goes to ALSA's file devices (asound.conf beside this
// file), which run without a clock, so a run ends as soon as its data is
// through and its last line is the one to look at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "progress.h"
#include "sound/sound_test_support.h"

namespace velmora::test {
namespace {

constexpr int kColumns = 72;

class ProgressCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2.5 s of stereo silence to play; as much again to record from
    WriteFile(wave, PcmWave(2, 16, 44100, std::vector<int>(2 * 110250, 0)));
    WriteFile(in_raw, std::vector<uint8_t>(4 * 110250, 0));
  }
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"ALSA_CONFIG_PATH", VELMORA_SOURCE_DIR "/tests/sound/asound.conf"},
            {"AUDIO_OUT_RAW", out_raw},
            {"AUDIO_IN_RAW", in_raw},
            {"VELMORA_RECORDING_DIR", dir.path().string()}};
  }
  std::string EnvText() const {
    std::string text;
    for (const auto& [name, value] : Env()) text += name + "='" + value + "' ";
    return text;
  }

  // Runs velmora with its standard error on a terminal of kColumns columns
  // and returns what the terminal got; stdout goes to a file.
  ProcessResult RunOnTerminal(const std::vector<std::string>& args) const {
    winsize size{};
    size.ws_col = kColumns;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      for (const auto& [name, value] : Env()) setenv(name.c_str(), value.c_str(), 1);
      const int out = open(dir.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int none = open("/dev/null", O_RDONLY);
      if (out < 0 || none < 0) _exit(127);
      dup2(out, STDOUT_FILENO);
      dup2(none, STDIN_FILENO);
      std::vector<char*> argv{const_cast<char*>(VELMORA_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VELMORA_BINARY, argv.data());
      _exit(127);
    }
    ProcessResult r;
    if (pid < 0) return r;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        r.err.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the program has closed the terminal
      }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> out = ReadFile(dir.File("stdout"));
    r.out.assign(out.begin(), out.end());
    return r;
  }

  // The last line as the terminal shows it (its newline becomes CR LF).
  static std::string LastLine(const std::string& label, double elapsed, double total) {
    return "\r" + cli::DrawProgress({label, elapsed, total, -1}, kColumns) + "\x1b[K\r\n";
  }
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  TempDir dir;
  std::string wave = dir.File("tape.wav");
  std::string out_raw = dir.File("out.raw");
  std::string in_raw = dir.File("in.raw");
};

TEST_F(ProgressCliTest, PlayShowsTheSignalsLengthOnATerminal) {
  ProcessResult r = RunOnTerminal({"play", wave});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(EndsWith(r.err, LastLine("playing", 2.5, 2.5))) << r.err;
  EXPECT_NE(r.err.find("0:02 / 0:02"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
}

TEST_F(ProgressCliTest, RecordShowsItsLengthOnATerminal) {
  const std::string take = dir.File("take.wav");
  ProcessResult r = RunOnTerminal({"record", take, "--seconds", "1.5"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, take + "\n");
  EXPECT_TRUE(EndsWith(r.err, LastLine("recording", 1.5, 1.5))) << r.err;
}

TEST_F(ProgressCliTest, NothingOfItGoesToAFileOrPipe) {
  const std::vector<std::vector<std::string>> runs = {
      {"play", wave},
      {"record", dir.File("take.wav"), "--seconds", "1.5"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    ProcessResult r = RunVelmora(args, EnvText());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace velmora::test

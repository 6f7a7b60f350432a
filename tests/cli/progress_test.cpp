// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line: what it draws for a state, and that it is drawn on a
// terminal only.
#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cmath>
#include <string>

namespace velmora::cli {
namespace {

std::string Bar(int filled, int width) {
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') + "]";
}

TEST(ProgressTest, DurationsReadAsMinutesAndHours) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0:00"},       {59.99, "0:59"},     {60, "1:00"},          {3599, "59:59"},
      {3600, "1:00:00"}, {3725, "1:02:05"},   {360000, "100:00:00"}, {-3, "0:00"},
      {NAN, "0:00"},     {INFINITY, "0:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(ProgressTest, TheLineShowsTimesABarAndTheShareDone) {
  struct Case {
    const char* label;
    double elapsed, total, fraction;
    int columns;
    std::string line;
  };
  const Case cases[] = {
      // 12 of 90 s: 13 %, 5 of the 40 bar cells
      {"playing", 12, 90, -1, 80, "playing  0:12 / 1:30 " + Bar(5, 40) + "  13%"},
      // just before the end it is not yet 100 %
      {"playing", 89.9, 90, -1, 80, "playing  1:29 / 1:30 " + Bar(39, 40) + "  99%"},
      {"", 3725, 7200, -1, 80, "1:02:05 / 2:00:00 " + Bar(20, 40) + "  51%"},
      // a recording that ran a little past its length shows its length
      {"recording", 12.7, 10, -1, 80, "recording  0:10 / 0:10 " + Bar(40, 40) + " 100%"},
      // no total (until Ctrl-C): the time passed only
      {"recording", 75, 0, -1, 80, "recording  1:15"},
      // work that counts its own share
      {"decoding", 3, 0, 0.4, 80, "decoding  0:03 " + Bar(16, 40) + "  40%"},
      {"decoding", 3, 0, 1.7, 80, "decoding  0:03 " + Bar(40, 40) + " 100%"},
      {"decoding", 3, 10, 0.25, 80, "decoding  0:03 / 0:10 " + Bar(10, 40) + "  25%"},
      // narrower terminals: a shorter bar, then none, then the text cut
      {"playing", 12, 90, -1, 40, "playing  0:12 / 1:30 " + Bar(1, 11) + "  13%"},
      {"playing", 12, 90, -1, 30, "playing  0:12 / 1:30  13%"},
      {"playing", 12, 90, -1, 10, "playing  "},
      {"playing", 12, 90, -1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = DrawProgress({c.label, c.elapsed, c.total, c.fraction}, c.columns);
    EXPECT_EQ(line, c.line);
    EXPECT_LT(static_cast<int>(line.size()), std::max(c.columns, 1));
  }
}

// Everything written to the other end of a descriptor so far.
std::string Drain(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

TEST(ProgressTest, NothingIsDrawnWhenTheLineDoesNotGoToATerminal) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  {
    ProgressReporter progress({"playing", 10}, fds[1]);
    EXPECT_FALSE(progress.Active());
    progress.Update();
    progress.Update(0.5);
    progress.Finish(10);
  }
  close(fds[1]);
  EXPECT_EQ(Drain(fds[0]), "");
  close(fds[0]);
}

class TerminalProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_col = 60;
    size.ws_row = 24;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    // the terminal's own newline translation is not what is tested here
    termios mode{};
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }
  static std::string Line(const ProgressState& state) { return "\r" + DrawProgress(state, 60) + "\x1b[K"; }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(TerminalProgressTest, ALineIsRedrawnInPlaceAndEndedOnce) {
  ProgressReporter progress({"decoding", 0}, slave_);
  ASSERT_TRUE(progress.Active());
  progress.Update(0.25);
  progress.Update(0.25);  // the same text is not written again
  progress.Update(0.5);
  progress.Finish();
  progress.Finish();
  progress.Update(0.75);  // a finished line stays finished
  EXPECT_EQ(Drain(master_), Line({"decoding", 0, 0, 0.25}) + Line({"decoding", 0, 0, 0.5}) + "\n");
}

TEST_F(TerminalProgressTest, OtherTextCanBeWrittenBetweenTwoLines) {
  ProgressReporter progress({"1/2 files", 0}, slave_);
  progress.Update(0.5);
  progress.Clear();
  progress.SetLabel("2/2 files");
  progress.Update(0.5);
  progress.Update(1);
  progress.Finish();
  EXPECT_EQ(Drain(master_), Line({"1/2 files", 0, 0, 0.5}) + "\r\x1b[K" + Line({"2/2 files", 0, 0, 0.5}) +
                                Line({"2/2 files", 0, 0, 1}) + "\n");
}

TEST_F(TerminalProgressTest, PlaybackThatReachedItsEndShowsTheWholeLength) {
  {
    ProgressReporter progress({"playing", 90}, slave_);
    progress.Finish(90);
  }
  EXPECT_EQ(Drain(master_), Line({"playing", 90, 90, -1}) + "\n");
}

TEST_F(TerminalProgressTest, AShortRunShowsNothingWhenAskedToWait) {
  {
    ProgressReporter progress({"encoding", 0, 60}, slave_);
    progress.Update(0.5);
    progress.Finish();
  }
  EXPECT_EQ(Drain(master_), "");
}

}  // namespace
}  // namespace velmora::cli

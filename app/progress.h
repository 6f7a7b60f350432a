// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One updating line on a terminal that shows how far a long command is:
//
//   playing  0:12 / 1:30 [#####...........................]  13%
//
// It is drawn only when the line goes to a terminal; piped or redirected
// output stays free of it, so scripts and logs see nothing of it.
#include <chrono>
#include <string>
#include <utility>

namespace velmora::cli {

// What one line shows. `total` <= 0 is unknown (a recording until Ctrl-C):
// then there is no bar, only the time passed. `fraction` < 0 means "the
// share of the total that has passed"; work that is not timed by the clock
// (blocks decoded, files done) gives its own fraction.
struct ProgressState {
  std::string label;
  double elapsed = 0;
  double total = 0;
  double fraction = -1;
};

// "m:ss", or "h:mm:ss" from an hour on; negative times count as 0.
std::string FormatDuration(double seconds);

// The line for `state`, at most `columns` - 1 characters wide (the last
// column is left free, so a terminal never wraps the line).
std::string DrawProgress(const ProgressState& state, int columns);

// Draws the line on a file descriptor (standard error by default) when that
// is a terminal, and nothing otherwise. The time passed is measured from the
// reporter's creation. Used from one thread.
class ProgressReporter {
 public:
  struct Options {
    std::string label;
    double total = 0;       // seconds, <= 0 unknown
    double show_after = 0;  // seconds before the first line: short runs show none
  };
  explicit ProgressReporter(Options options, int fd = 2);
  ~ProgressReporter();
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // True when the lines are drawn at all.
  bool Active() const { return active_; }
  // Redraws with the time passed now; `fraction` as in ProgressState.
  void Update(double fraction = -1);
  // Erases the line, so that other text can be written from its start; the
  // next Update draws it again below that text.
  void Clear();
  // The text before the times, e.g. a count of the files done.
  void SetLabel(std::string label) { options_.label = std::move(label); }
  // Draws the last line (elapsed shown as `elapsed` when given, e.g. the
  // total once playback reached its end) and ends it with a newline.
  void Finish(double elapsed = -1);

  double Elapsed() const;

 private:
  void Draw(const ProgressState& state);

  Options options_;
  int fd_;
  bool active_;
  bool drawn_ = false;
  bool finished_ = false;
  double fraction_ = -1;
  std::string last_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace velmora::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace velmora::cli {

namespace {

// The bar gets what the texts leave of the line, within these bounds; below
// the least width a bar says nothing and is left out.
constexpr int kBarMin = 10;
constexpr int kBarMax = 40;

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return 80;
}

void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that went away is no reason to stop the work
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string FormatDuration(double seconds) {
  const long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(std::floor(seconds)) : 0;
  const long h = total / 3600;
  const long m = total / 60 % 60;
  const long s = total % 60;
  char text[32];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", m, s);
  }
  return text;
}

std::string DrawProgress(const ProgressState& state, int columns) {
  const bool timed = state.total > 0;
  double fraction = state.fraction;
  if (fraction < 0 && timed) fraction = state.elapsed / state.total;
  const bool has_bar = fraction >= 0 && std::isfinite(fraction);
  fraction = std::clamp(has_bar ? fraction : 0.0, 0.0, 1.0);

  std::string times = FormatDuration(timed ? std::min(state.elapsed, state.total) : state.elapsed);
  if (timed) times += " / " + FormatDuration(state.total);
  std::string text = state.label.empty() ? times : state.label + "  " + times;

  const int width = std::max(columns - 1, 0);
  if (has_bar) {
    char percent[8];
    // 100 % only once it is all done
    std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(std::floor(fraction * 100)));
    const int room = width - static_cast<int>(text.size()) - 3 - static_cast<int>(std::string(percent).size());
    const int bar = std::min(room, kBarMax);
    if (bar >= kBarMin) {
      const int filled = static_cast<int>(std::floor(fraction * bar));
      text += " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(bar - filled), '.') + "]";
    }
    text += percent;
  }
  if (static_cast<int>(text.size()) > width) text.resize(static_cast<size_t>(width));
  return text;
}

ProgressReporter::ProgressReporter(Options options, int fd)
    : options_(std::move(options)), fd_(fd), active_(isatty(fd) == 1), start_(std::chrono::steady_clock::now()) {}

ProgressReporter::~ProgressReporter() { Finish(); }

double ProgressReporter::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressReporter::Update(double fraction) {
  if (!active_ || finished_) return;
  const double elapsed = Elapsed();
  if (!drawn_ && elapsed < options_.show_after) return;
  fraction_ = fraction;
  Draw({options_.label, elapsed, options_.total, fraction});
}

void ProgressReporter::Clear() {
  if (!active_ || finished_ || !drawn_) return;
  WriteAll(fd_, "\r\x1b[K");
  // the line is gone: the next Update has to draw it even if nothing changed
  last_.clear();
}

void ProgressReporter::Finish(double elapsed) {
  if (!active_ || finished_) return;
  finished_ = true;
  // a run too short to have shown anything ends as quietly as it ran
  if (!drawn_ && Elapsed() < options_.show_after) return;
  Draw({options_.label, elapsed >= 0 ? elapsed : Elapsed(), options_.total, fraction_});
  WriteAll(fd_, "\n");
}

void ProgressReporter::Draw(const ProgressState& state) {
  std::string line = DrawProgress(state, TerminalColumns(fd_));
  if (drawn_ && line == last_) return;
  // back to the line's start, the new text, and the rest of the old one erased
  WriteAll(fd_, "\r" + line + "\x1b[K");
  last_ = std::move(line);
  drawn_ = true;
}

}  // namespace velmora::cli

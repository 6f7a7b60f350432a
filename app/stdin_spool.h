// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A WAV stream on standard input kept in a temporary file, for the commands
// whose chain reads a recording whole and seeks in it. The file carries the
// true sizes (a pipe's writer could not know them), is on the list that
// SIGINT and SIGTERM clear, and goes when the spool does.
#include <string>

namespace velmora::cli {

// The input name that stands for standard input.
inline constexpr const char* kStandardInputName = "-";

class SpooledInput {
 public:
  SpooledInput() = default;
  ~SpooledInput();
  SpooledInput(const SpooledInput&) = delete;
  SpooledInput& operator=(const SpooledInput&) = delete;

  // Reads the stream on `fd` to its end into a new file in `folder`; false
  // with the reason in error() (nothing is left behind then).
  bool Spool(int fd, const std::string& folder);
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  void Remove();

  std::string path_;
  std::string error_;
  int slot_ = -1;
};

}  // namespace velmora::cli

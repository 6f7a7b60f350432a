// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An output file that becomes visible under its name only when it is complete.
// The bytes go to a fresh temporary file in the target's folder; closing it
// renames that file over the target. A write that fails (disk full, folder
// gone) or is interrupted therefore never leaves a half-written file under the
// chosen name, and the older file of that name stays as it was until then.
//
// An existing target that is not a regular file (a device such as /dev/full,
// a FIFO) is written in place: renaming over it would replace the device, not
// write to it. The name "-" stands for standard output; /dev/stdout, /dev/fd/N
// and /proc/self/fd/N write into that descriptor of this process as it is
// (appending when the shell opened it with >>).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora {

struct Session;

inline constexpr const char* kStandardOutputName = "-";

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  // An output file that was never closed is thrown away.
  ~OutputFile();

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }
  // Where the bytes go until the file is closed ("" when written in place).
  const std::string& TempPath() const { return temp_path_; }
  // Positions count from 1, as the file procedures do. Setting the position
  // the file is already at never seeks, so a pipe or a device can take it.
  bool SetPosition(int64_t position);
  int64_t Position() const;
  // Writes at the current position; false (and the file marked failed) on error.
  bool Write(const void* bytes, size_t count);
  bool Failed() const { return failed_; }

 private:
  friend OutputFile CreateOutputFile(Session& s, const std::string& path);
  friend bool CloseOutputFile(Session& s, OutputFile& f);
  void Discard();
  void Forget();

  std::FILE* file_ = nullptr;
  std::string path_;       // the name the file gets when it is closed
  std::string target_;     // the file that name stands for (a symlink's target)
  std::string temp_path_;  // where it is written until then; "" in place
  int temp_slot_ = -1;     // its entry in the list the signal handler removes
  int64_t offset_ = 0;     // bytes from the start where the next write goes
  bool failed_ = false;
  int error_ = 0;  // errno of the first failure
};

// An open, empty binary output file for `path`. When the folder cannot take
// the file, a message says so and the result is not open.
OutputFile CreateOutputFile(Session& s, const std::string& path);

// Finishes the file and puts it in place under its name. After a failed write
// or when the rename fails, a message says so, the partial file is removed, and
// an older file of that name is left as it was; the result is then false.
bool CloseOutputFile(Session& s, OutputFile& f);

// The whole content in one go: create, write, close. True when it is in place.
bool WriteOutputFile(Session& s, const std::string& path, const void* bytes, size_t count);

// Both names lead to the same existing file (device and inode, through any
// symlink or hard link). False when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace velmora

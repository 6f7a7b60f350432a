#pragma once
// An output file that becomes visible under its name only when it is complete.
// The bytes go to a fresh temporary file in the target's folder; closing it
// renames that file over the target. A write that fails (disk full, folder
// gone) therefore never leaves a half-written file under the chosen name, and
// an older, longer file of that name is replaced as a whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora {

struct Session;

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
  // Positions count from 1, as the file procedures do.
  bool SetPosition(int64_t position);
  int64_t Position() const;
  // Writes at the current position; false (and the file marked failed) on error.
  bool Write(const void* bytes, size_t count);
  bool Failed() const { return failed_; }

 private:
  friend OutputFile CreateOutputFile(Session& s, const std::string& path);
  friend bool CloseOutputFile(Session& s, OutputFile& f);
  void Discard();

  std::FILE* file_ = nullptr;
  std::string path_;       // the name the file gets when it is closed
  std::string temp_path_;  // where it is written until then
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

}  // namespace velmora

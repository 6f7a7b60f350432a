// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the tests: files in a fresh temporary folder, running the built
// binary, small byte builders.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// Little-endian byte builders.
void PutU16(std::vector<uint8_t>& out, uint32_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutId(std::vector<uint8_t>& out, const char* id);

// Result of running the velmora binary.
struct ProcessResult {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;      // the signal that ended it, else 0
  std::string out;
  std::string err;
};
// Runs a program with the arguments (each quoted for the shell), `env` set
// before it as typed (variables, or a shell command and ";"), standard input
// read from `input`.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& env = "", const std::string& input = "/dev/null");
// The same for the built velmora binary.
ProcessResult RunVelmora(const std::vector<std::string>& args, const std::string& env = "",
                         const std::string& input = "/dev/null");
// The same with standard output appended to `stdout_file` (">> FILE"); `out`
// stays empty.
ProcessResult RunVelmoraAppending(const std::vector<std::string>& args, const std::string& stdout_file,
                                  const std::string& env = "");

}  // namespace velmora::test

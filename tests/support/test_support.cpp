// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_support.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // The process id keeps test processes running at once apart, the atomic counter the folders
  // within one process. A process id can come round again, so leftovers under the same name are
  // removed first.
  path_ = std::filesystem::temp_directory_path() /
          ("velmora-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing, as an exception leaving a
  // destructor would end the test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// 0x1234 goes out as 34 12; bits above the lowest 16 are dropped.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// Copies exactly 4 characters without a terminator, so id must have at least 4.
void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

namespace {

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// by closing, adding an escaped quote and reopening: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

namespace {

ProcessResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& env,
                  const std::string& input, const std::string& stdout_file) {
  // Holds the captured output and is removed on return, so both files are read into the result
  // before that.
  TempDir dir;
  // env stays unquoted so that the shell interprets it, unlike the program, arguments and file
  // names.
  std::string cmd = env.empty() ? "" : env + " ";
  cmd += Quote(program);
  for (const auto& a : args) cmd += " " + Quote(a);
  const std::string out = stdout_file.empty() ? " >" + Quote(dir.File("out")) : " >>" + Quote(stdout_file);
  cmd += " <" + Quote(input) + out + " 2>" + Quote(dir.File("err"));
  int status = std::system(cmd.c_str());
  ProcessResult r;
  // Exit status 139 becomes signal 11 with exit_code -1, while 128 itself stays an ordinary exit
  // code. The second branch covers a signal that ended the shell.
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
    // the shell reports a command a signal ended as 128 + the signal
    if (r.exit_code > 128) {
      r.signal = r.exit_code - 128;
      r.exit_code = -1;
    }
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  // With stdout_file given, the output went there and no "out" file was made.
  if (stdout_file.empty()) r.out = Slurp(dir.File("out"));
  r.err = Slurp(dir.File("err"));
  return r;
}

}  // namespace

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& env,
                         const std::string& input) {
  return Run(program, args, env, input, "");
}

ProcessResult RunVelmora(const std::vector<std::string>& args, const std::string& env, const std::string& input) {
  return Run(VELMORA_BINARY, args, env, input, "");
}

ProcessResult RunVelmoraAppending(const std::vector<std::string>& args, const std::string& stdout_file,
                                  const std::string& env) {
  return Run(VELMORA_BINARY, args, env, "/dev/null", stdout_file);
}

}  // namespace velmora::test

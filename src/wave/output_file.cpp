// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "session/session.h"
#include "wave/temp_files.h"

namespace velmora {

namespace {

void ShowFailure(Session& s, const char* what, const std::string& path, int error) {
  s.MsgBox(std::string(what) + path + " (" + std::strerror(error) + ")");
}

// A short name beside the target: the folder takes it whatever the length of
// the target's own name, and the leading dot keeps it out of file lists.
std::string TempNameBeside(const std::string& target, std::random_device& random) {
  char name[32];
  std::snprintf(name, sizeof name, ".velmora-%08x", static_cast<unsigned>(random()));
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  return folder.empty() ? std::string(name) : (folder / name).string();
}

// The file a name stands for: a symlink to an existing file is followed, so
// the link stays a link and its target gets the new content.
std::string Target(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return path;  // dangling: replace the link itself
  return resolved;
}

// The descriptor a name such as /dev/stdout, /dev/fd/3 or /proc/self/fd/1
// stands for, or -1. Following the links to the file behind it and writing
// that by name would lose what the shell arranged: `>>` appends, and a
// rename would put the output beside the descriptor instead of into it.
int DescriptorNamed(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return -1;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (int hop = 0; hop < 40; ++hop) {
    p = p.lexically_normal();
    const std::string text = p.string();
    for (const std::string& prefix : {std::string("/proc/self/fd/"), std::string("/proc/thread-self/fd/"), own,
                                     std::string("/dev/fd/")}) {
      if (!text.starts_with(prefix)) continue;
      const std::string digits = text.substr(prefix.size());
      if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
      }
      return std::stoi(digits);
    }
    struct stat link {};
    if (::lstat(text.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return -1;
    char next[PATH_MAX];
    const ssize_t n = ::readlink(text.c_str(), next, sizeof next - 1);
    if (n <= 0) return -1;
    next[n] = '\0';
    const fs::path hop_target(next);
    p = hop_target.is_absolute() ? hop_target : p.parent_path() / hop_target;
  }
  return -1;
}

// A descriptor of this process as a file to write to: the same open file,
// with its position and its append mode.
std::FILE* OpenDescriptor(int descriptor) {
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!file && fd >= 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temp_path_ = std::move(other.temp_path_);
    temp_slot_ = std::exchange(other.temp_slot_, -1);
    offset_ = other.offset_;
    failed_ = other.failed_;
    error_ = other.error_;
    other.temp_path_.clear();
  }
  return *this;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Forget() {
  UnregisterTempFile(temp_slot_);
  temp_slot_ = -1;
  temp_path_.clear();
}

void OutputFile::Discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  Forget();
}

bool OutputFile::SetPosition(int64_t position) {
  if (!file_ || position < 1) return false;
  if (position - 1 == offset_) return true;
  if (::fseeko(file_, static_cast<off_t>(position - 1), SEEK_SET) != 0) {
    failed_ = true;
    error_ = errno ? errno : EIO;
    return false;
  }
  offset_ = position - 1;
  return true;
}

int64_t OutputFile::Position() const { return file_ ? offset_ + 1 : 0; }

bool OutputFile::Write(const void* bytes, size_t count) {
  if (!file_ || failed_) return false;
  if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) {
    failed_ = true;
    error_ = errno ? errno : EIO;
    return false;
  }
  offset_ += static_cast<int64_t>(count);
  return true;
}

OutputFile CreateOutputFile(Session& s, const std::string& path) {
  OutputFile out;
  if (path.empty()) {
    ShowFailure(s, "File cannot be created: ", path, EINVAL);
    return out;
  }
  const int descriptor = path == kStandardOutputName ? STDOUT_FILENO : DescriptorNamed(path);
  if (descriptor >= 0) {
    errno = 0;
    std::FILE* file = OpenDescriptor(descriptor);
    if (!file) {
      ShowFailure(s, "File cannot be created: ", path == kStandardOutputName ? "standard output" : path,
                  errno ? errno : EBADF);
      return out;
    }
    out.file_ = file;
    out.path_ = path;
    return out;
  }
  if (std::filesystem::path(path).filename().empty()) {
    ShowFailure(s, "File cannot be created: ", path, EINVAL);
    return out;
  }
  const std::string target = Target(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    ShowFailure(s, "File cannot be created: ", path, errno);
    return out;
  }
  if (exists && S_ISDIR(old.st_mode)) {
    ShowFailure(s, "File cannot be created: ", path, EISDIR);
    return out;
  }
  // another process's descriptor or a file of the kernel's: written in
  // place, as a device is, never renamed over
  const bool kernel_file = target.starts_with("/proc/");
  if (exists && (!S_ISREG(old.st_mode) || kernel_file)) {
    const int truncate = S_ISREG(old.st_mode) ? O_TRUNC : 0;
    int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | truncate);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!file) {
      int error = errno;
      if (fd >= 0) ::close(fd);
      ShowFailure(s, "File cannot be created: ", path, error);
      return out;
    }
    out.file_ = file;
    out.path_ = path;
    out.target_ = target;
    return out;
  }
  // a file the user made read-only is not to be replaced behind its back;
  // for root access() grants writing whatever the mode, so the mode's write
  // bits decide as well
  if (exists && ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    ShowFailure(s, "File cannot be created: ", path, (old.st_mode & 0222) == 0 ? EACCES : errno);
    return out;
  }

  std::random_device random;
  std::string temp;
  int fd = -1;
  int open_error = 0;
  {
    const CleanupSignalsHeld held;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      temp = TempNameBeside(target, random);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0) out.temp_slot_ = RegisterTempFile(temp);
    else open_error = errno;
  }
  if (fd < 0) {
    ShowFailure(s, "File cannot be created: ", path, open_error);
    return out;
  }
  if (exists) {
    // the replacement keeps the owner and access rights the old file had;
    // only the owner can give a file away, so a refusal is no failure
    [[maybe_unused]] int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    UnregisterTempFile(out.temp_slot_);
    out.temp_slot_ = -1;
    ShowFailure(s, "File cannot be created: ", path, error);
    return out;
  }
  out.file_ = file;
  out.path_ = path;
  out.target_ = target;
  out.temp_path_ = std::move(temp);
  return out;
}

bool CloseOutputFile(Session& s, OutputFile& f) {
  if (!f.file_) return false;
  int error = f.failed_ ? f.error_ : 0;
  if (std::fflush(f.file_) != 0 && !error) error = errno;
  // No fsync: the rename below happens only after a complete, flushed write,
  // so the name never shows a half-written file; forcing the bytes to disk
  // as well cost about a third of a whole encode run.
  if (std::fclose(f.file_) != 0 && !error) error = errno;
  f.file_ = nullptr;
  if (!error && !f.temp_path_.empty() && std::rename(f.temp_path_.c_str(), f.target_.c_str()) != 0) error = errno;
  if (error && !f.temp_path_.empty()) ::unlink(f.temp_path_.c_str());
  f.Forget();
  if (error) {
    ShowFailure(s, "File cannot be written: ", f.path_ == kStandardOutputName ? "standard output" : f.path_, error);
    return false;
  }
  return true;
}

bool WriteOutputFile(Session& s, const std::string& path, const void* bytes, size_t count) {
  OutputFile out = CreateOutputFile(s, path);
  if (!out.IsOpen()) return false;
  out.Write(bytes, count);
  return CloseOutputFile(s, out);
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == kStandardOutputName || b == kStandardOutputName) return false;
  struct stat x {};
  struct stat y {};
  if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0) return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace velmora

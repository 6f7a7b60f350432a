#include "wave/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "session/session.h"

namespace velmora {

namespace {

std::string Reason(int error) { return std::strerror(error); }

void ShowFailure(Session& s, const char* what, const std::string& path, int error) {
  s.MsgBox(std::string(what) + path + " (" + Reason(error) + ")");
}

// A name beside the target that no other writer uses; the leading dot keeps
// it out of the way in file lists while it is being written.
std::string TempNameFor(const std::filesystem::path& target, std::random_device& random) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "%ld-%08x", static_cast<long>(::getpid()), static_cast<unsigned>(random()));
  std::string name(1, '.');
  name += target.filename().string();
  name += ".velmora-";
  name += tag;
  name += ".part";
  return (target.parent_path() / name).string();
}

}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      temp_path_(std::move(other.temp_path_)),
      failed_(other.failed_),
      error_(other.error_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    temp_path_ = std::move(other.temp_path_);
    failed_ = other.failed_;
    error_ = other.error_;
  }
  return *this;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  ::unlink(temp_path_.c_str());
}

bool OutputFile::SetPosition(int64_t position) {
  if (!file_ || position < 1) return false;
  if (::fseeko(file_, static_cast<off_t>(position - 1), SEEK_SET) != 0) {
    failed_ = true;
    error_ = errno ? errno : EIO;
    return false;
  }
  return true;
}

int64_t OutputFile::Position() const {
  if (!file_) return 0;
  off_t at = ::ftello(file_);
  return at < 0 ? 0 : static_cast<int64_t>(at) + 1;
}

bool OutputFile::Write(const void* bytes, size_t count) {
  if (!file_ || failed_) return false;
  if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) {
    failed_ = true;
    error_ = errno ? errno : EIO;
  }
  return !failed_;
}

OutputFile CreateOutputFile(Session& s, const std::string& path) {
  OutputFile out;
  std::filesystem::path target(path);
  if (path.empty() || target.filename().empty()) {
    ShowFailure(s, "File cannot be created: ", path, EINVAL);
    return out;
  }
  struct stat old {};
  bool replaces = ::stat(path.c_str(), &old) == 0;
  if (replaces && !S_ISREG(old.st_mode)) {
    ShowFailure(s, "File cannot be created: ", path, S_ISDIR(old.st_mode) ? EISDIR : EEXIST);
    return out;
  }
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = TempNameFor(target, random);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    ShowFailure(s, "File cannot be created: ", path, errno);
    return out;
  }
  // the replacement keeps the access rights the old file had
  if (replaces) ::fchmod(fd, old.st_mode & 07777);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    ShowFailure(s, "File cannot be created: ", path, error);
    return out;
  }
  out.file_ = file;
  out.path_ = path;
  out.temp_path_ = std::move(temp);
  return out;
}

bool CloseOutputFile(Session& s, OutputFile& f) {
  if (!f.file_) return false;
  int error = f.failed_ ? f.error_ : 0;
  if (!error && std::fflush(f.file_) != 0) error = errno;
  // No fsync: the rename below happens only after a complete, flushed write,
  // so the name never shows a half-written file; forcing the bytes to disk
  // as well cost about a third of a whole encode run.
  if (std::fclose(f.file_) != 0 && !error) error = errno;
  f.file_ = nullptr;
  if (!error && std::rename(f.temp_path_.c_str(), f.path_.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(f.temp_path_.c_str());
    ShowFailure(s, "File cannot be written: ", f.path_, error);
    return false;
  }
  return true;
}

}  // namespace velmora

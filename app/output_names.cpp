// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_names.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <utility>

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;

// Turns input names and the -o value into output paths, and settles which of them are refused,
// without creating or changing a file. PlanOutputs first checks -o for the run as a whole, then
// builds one path per input and passes it to Refusal together with the targets planned so far.
// Refusal compares files rather than spellings, so links and "./x" against "x" are caught.
const char* Ending(OutputKind kind) {
  switch (kind) {
    case OutputKind::Program:
      return ".z80";
    case OutputKind::BareProgram:
      return ".bin";
    case OutputKind::Wave:
      return ".wav";
    case OutputKind::NormalizedWave:
      return ".norm.wav";
    case OutputKind::Picture:
      return ".png";
  }
  return "";
}

// The default file name of the input, without a folder.
std::string DefaultFileName(const std::string& input, OutputKind kind) {
  // "tapes/" and "." have no file name of their own; the result would
  // otherwise be a hidden ".z80"
  fs::path name = fs::path(input).filename();
  // standard input gives its results the name scan gives its programs
  std::string stem = input == "-" ? "stdin" : name.stem().string();
  if (stem.empty() || stem == "." || stem == "..") stem = "output";
  return stem + Ending(kind);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Something, even a dangling link, stands under that name.
bool Taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Inode numbers are unique only within one device, so both parts are compared.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Two names of one file: the same inode when it exists (links included),
// else the same path once "." and ".." are resolved.
bool SameFile(const std::string& a, const std::string& b) {
  const auto ia = IdOf(a), ib = IdOf(b);
  if (ia && ib) return *ia == *ib;
  // Only one of the two exists, so they cannot be the same file yet.
  if (ia || ib) return false;
  std::error_code ec1, ec2;
  // weakly_canonical accepts a path whose last parts do not exist, which is the usual case for an
  // output not yet written.
  const fs::path ca = fs::weakly_canonical(fs::absolute(a), ec1);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b), ec2);
  return !ec1 && !ec2 && ca == cb;
}

std::string Refusal(const std::vector<std::string>& inputs, const std::vector<OutputTarget>& earlier,
                    const OutputTarget& target, bool force) {
  // Standard output is no file: nothing can be overwritten or clash.
  if (target.path == "-") return {};
  for (const std::string& input : inputs) {
    if (SameFile(target.path, input)) return "the output " + target.path + " is the input " + input + "; choose another name";
  }
  for (size_t i = 0; i < earlier.size(); ++i) {
    // A refused target has an empty path and claims no name. With a/x.wav and b/x.wav going to one
    // folder, the second is refused here, and force does not change that.
    if (!earlier[i].path.empty() && earlier[i].path != "-" && SameFile(target.path, earlier[i].path)) {
      return target.path + " is the output of " + inputs[i] + " already";
    }
  }
  if (!target.named && !force && Taken(target.path)) {
    return target.path + " exists already; --force replaces it";
  }
  return {};
}

}  // namespace

std::string DefaultOutputName(const std::string& input, OutputKind kind) {
  return (fs::path(input).parent_path() / DefaultFileName(input, kind)).string();
}

OutputPlan PlanOutputs(const std::vector<std::string>& inputs, const std::string& output, OutputKind kind,
                       bool force) {
  OutputPlan plan;
  const bool several = inputs.size() > 1;
  // A trailing slash asks for a folder even when none is there, so a mistyped "out/" ends in an
  // error instead of being taken as a file name.
  const bool to_folder = !output.empty() && output != "-" && (IsFolder(output) || output.back() == '/');
  if (to_folder && !IsFolder(output)) {
    plan.error = "there is no folder " + output;
    return plan;
  }
  if (several && !output.empty() && !to_folder) {
    plan.error = "several inputs take -o only as a folder: " + output + (output == "-" ? "" : " is none");
    return plan;
  }

  plan.targets.reserve(inputs.size());
  for (const std::string& input : inputs) {
    OutputTarget target;
    if (output.empty()) {
      target.path = DefaultOutputName(input, kind);
    } else if (to_folder) {
      target.path = (fs::path(output) / DefaultFileName(input, kind)).string();
    } else {
      target.path = output;
      target.named = true;
    }
    target.refusal = Refusal(inputs, plan.targets, target, force);
    if (!target.refusal.empty()) target.path.clear();
    // Refused targets are added as well: Refusal relies on targets[i] belonging to inputs[i].
    plan.targets.push_back(std::move(target));
  }
  return plan;
}

}  // namespace velmora::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_output.h"

#include <sys/stat.h>
#include <unistd.h>


#include "wave/output_file.h"

#ifdef VELMORA_WITH_GUI
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#endif

namespace velmora::cli {

// Checks where a command's result may go and writes pictures there. Refusals come back as text for
// the caller to report, so nothing is printed here.
std::optional<std::string> RefuseOutput(const std::string& output, const std::vector<std::string>& inputs) {
  if (output.empty()) return std::string("the output needs a name (or - for standard output)");
  for (const std::string& input : inputs) {
    if (SameFile(output, input)) {
      return "the output " + output + " is the input " + input + "; choose another name";
    }
  }
  return std::nullopt;
}

bool OnStandardOutput(const std::string& output) {
  if (output == kStandardOutputName) return true;
  struct stat named {};
  struct stat out {};
  // Device and inode together identify a file, so a redirected standard output is recognised under
  // its file name too; a name that does not exist yet gives false.
  return ::stat(output.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
         named.st_ino == out.st_ino;
}

#ifdef VELMORA_WITH_GUI
bool WritePng(Session& s, const QImage& image, const std::string& path) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // Encoding into memory first means a picture that fails to encode never touches the output path.
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
    s.MsgBox("File cannot be written: " + path + " (the picture could not be encoded)");
    return false;
  }
  return WriteOutputFile(s, path, bytes.constData(), static_cast<size_t>(bytes.size()));
}
#endif

}  // namespace velmora::cli

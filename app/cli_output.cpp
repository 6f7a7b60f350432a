#include "cli_output.h"

#include <iostream>

#include "wave/output_file.h"

#ifdef VELMORA_WITH_GUI
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#endif

namespace velmora::cli {

std::optional<std::string> RefuseOutput(const std::string& output, const std::vector<std::string>& inputs) {
  if (output.empty()) return std::string("the output needs a name (or - for standard output)");
  for (const std::string& input : inputs) {
    if (SameFile(output, input)) {
      return "the output " + output + " is the input " + input + "; choose another name";
    }
  }
  return std::nullopt;
}

std::ostream& ReportStream(const std::string& output) {
  return output == kStandardOutputName ? std::cerr : std::cout;
}

#ifdef VELMORA_WITH_GUI
bool WritePng(Session& s, const QImage& image, const std::string& path) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
    s.MsgBox("File cannot be written: " + path + " (the picture could not be encoded)");
    return false;
  }
  return WriteOutputFile(s, path, bytes.constData(), static_cast<size_t>(bytes.size()));
}
#endif

}  // namespace velmora::cli

#include "commands/file_dialog.h"

#include <algorithm>
#include <cctype>

#include "session/session.h"
#include "wave/wave_header.h"

namespace velmora {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// "x.z80.wav" becomes "x.z80": everything from a second "." of the file name
// on is dropped. Dots in folder names do not count.
std::string CutAtSecondDot(const std::string& path) {
  size_t name_start = path.find_last_of("/\\");
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  size_t first = path.find('.', name_start);
  if (first == std::string::npos) return path;
  size_t second = path.find('.', first + 1);
  if (second == std::string::npos) return path;
  return path.substr(0, second);
}

}  // namespace

std::string RequestFileName(Session& s, const std::string& title, const std::string& default_ext,
                            const std::string& file_name, const std::string& filter) {
  std::string lower_title = Lower(title);
  int mode = 1;
  if ((Contains(lower_title, "save") || Contains(lower_title, "export")) && !Contains(lower_title, "open")) {
    mode = 2;
  }
  FileDialogRequest request;
  request.DialogTitle = title;
  request.DefaultExt = default_ext.empty() ? "" : "*." + default_ext;
  request.FileName = file_name;
  if (file_name.empty()) request.DefaultExt.clear();
  request.Filter = filter;
  request.Action = mode;

  FileDialogResult answer = s.platform.ShowFileDialog(request);
  if (answer.outcome == FileDialogResult::Outcome::Cancelled) return "";
  if (answer.outcome == FileDialogResult::Outcome::Error) {
    s.MsgBox(answer.ErrorText);
    return "";
  }
  std::string name = CutAtSecondDot(answer.FileName);
  bool accepted = true;
  if (mode == 1 && !name.empty() && !NormalFileExists(name)) {
    s.MsgBox("File not found: " + name);
    accepted = false;
  }
  s.state.IsZ1013File = Contains(Lower(name), ".z80");
  return accepted ? name : "";
}

}  // namespace velmora

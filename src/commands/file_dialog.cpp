// SPDX-License-Identifier: GPL-3.0-or-later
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

size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// A double extension names the Z1013 file inside it: "x.z80.wav" becomes
// "x.z80". Any other name with several dots ("C.GAME.z80", "tape.2024.wav")
// is a name of its own and stays whole. Dots in folder names do not count.
std::string CutDoubleExtension(const std::string& path) {
  const size_t first = path.find('.', NameStart(path));
  if (first == std::string::npos) return path;
  const size_t second = path.find('.', first + 1);
  if (second == std::string::npos) return path;
  return Lower(path.substr(first, second - first)) == ".z80" ? path.substr(0, second) : path;
}

}  // namespace

bool IsZ1013FileName(const std::string& path) {
  // the file's own name decides: "x.z80.wav" is a wave, and so is a
  // recording in a folder "tapes.z80"
  return Lower(path.substr(NameStart(path))).ends_with(".z80");
}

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
  // a file chosen for opening that exists is the file the user means
  std::string name = answer.FileName;
  if (mode != 1 || !NormalFileExists(name)) name = CutDoubleExtension(name);
  bool accepted = true;
  if (mode == 1 && !name.empty() && !NormalFileExists(name)) {
    s.MsgBox("File not found: " + name);
    accepted = false;
  }
  s.state.IsZ1013File = IsZ1013FileName(name);
  return accepted ? name : "";
}

}  // namespace velmora

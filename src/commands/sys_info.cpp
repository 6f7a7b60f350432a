// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/sys_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "session/session.h"

namespace velmora {

namespace {

// Supplies the texts of the about box and looks up and starts a system-information program.
// StartSysInfo passes the search path to FindSysInfoProgram, which tries the configured names in
// order through FindProgram; an empty string means "not found" at each of these steps.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // The regular-file test is needed because a folder can pass X_OK too, where it means the right
  // to enter it.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Removes the leading digits and one dot after them from text and returns their value, or 0
// without digits. Any other character stays in front, so "1.2-x" gives 1, 2 and then 0.
int NextNumber(std::string_view& text) {
  int value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  if (i < text.size() && text[i] == '.') ++i;
  text.remove_prefix(i);
  return value;
}

}  // namespace

ProgramVersion CurrentVersion() {
  std::string_view text = VELMORA_VERSION;
  ProgramVersion v;
  // The three calls must stay in this order, since each one goes on where the last one stopped.
  v.Major = NextNumber(text);
  v.Minor = NextNumber(text);
  v.Revision = NextNumber(text);
  return v;
}

std::string AboutCaption() { return std::string("Info zu ") + kProgramTitle; }

std::string AboutVersionText(const ProgramVersion& v) {
  return "Version " + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Revision);
}

std::string AboutDescription() {
  return "Velmora wandelt Wave-Dateien, die mit 44 kHz über die Soundkarte aufgenommen wurden, in das "
         "Z1013-Format um, also in Z1013-Programmcode, der zum Beispiel in einem Z1013-Emulator läuft. "
         "Umgekehrt macht es aus Z1013-Programmen Wave-Dateien, die ein Z1013 vom Band einlesen kann.";
}

std::string AboutDisclaimer() {
  return "Hinweis: Velmora wird ohne jede Gewährleistung weitergegeben. Heben Sie die Originalkassetten "
         "auf, auch wenn die Umwandlung gelungen ist.";
}

std::string FindProgram(const std::string& name, std::string_view path_list) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
  while (true) {
    const size_t colon = path_list.find(':');
    // At the last folder colon is npos and substr takes the whole rest, so that folder is still
    // tried before the loop ends.
    const std::string_view dir = path_list.substr(0, colon);
    const std::string candidate = std::string(dir.empty() ? std::string_view(".") : dir) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    path_list.remove_prefix(colon + 1);
  }
}

std::string FindSysInfoProgram(const std::vector<std::string>& programs, std::string_view path_list) {
  for (const std::string& name : programs) {
    std::string found = FindProgram(name, path_list);
    if (!found.empty()) return found;
  }
  return "";
}

void StartSysInfo(Session& s, const ProgramStarter& start, std::string_view path_list) {
  const std::string program = FindSysInfoProgram(s.settings.SysInfoPrograms, path_list);
  // Tested from left to right: start is called only when a program was found and start holds a
  // function. All three failures end in the same message.
  if (program.empty() || !start || !start(program)) {
    s.MsgBox("Systeminformationen sind momentan nicht verfügbar");
  }
}

void StartSysInfo(Session& s, const ProgramStarter& start) {
  const char* path = std::getenv("PATH");
  // the search path execvp falls back to when PATH is unset
  StartSysInfo(s, start, path ? path : "/bin:/usr/bin");
}

}  // namespace velmora

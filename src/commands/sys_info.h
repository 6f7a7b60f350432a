// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of the about box and the start of a system-information program.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Session;

inline constexpr const char* kProgramTitle = "Velmora";

struct ProgramVersion {
  int Major = 0, Minor = 0, Revision = 0;
};
// The version the program was built as.
ProgramVersion CurrentVersion();

std::string AboutCaption();                          // "Info zu " + title
std::string AboutVersionText(const ProgramVersion& v);  // "Version 0.9.0"
std::string AboutDescription();
std::string AboutDisclaimer();

// Where `name` is found as an executable file: directly when it holds a
// slash, otherwise in the folders of `path_list` (colon-separated, an empty
// entry meaning the current folder). Empty when nowhere.
std::string FindProgram(const std::string& name, std::string_view path_list);
// The first of `programs` that FindProgram finds; empty when none is.
std::string FindSysInfoProgram(const std::vector<std::string>& programs, std::string_view path_list);

// Starts a program by its path without waiting for it; false when it could not be started.
using ProgramStarter = std::function<bool(const std::string& path)>;

// The system-information button: starts the first program of
// Settings::SysInfoPrograms found on the PATH, or tells the user that there is none.
void StartSysInfo(Session& s, const ProgramStarter& start, std::string_view path_list);
void StartSysInfo(Session& s, const ProgramStarter& start);

}  // namespace velmora

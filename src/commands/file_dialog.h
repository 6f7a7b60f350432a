// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

namespace velmora {
struct Session;
// The file-name dialog: returns the chosen path, or "" when nothing usable
// was chosen. Sets IsZ1013File whenever the dialog was closed with a name.
std::string RequestFileName(Session& s, const std::string& title, const std::string& default_ext,
                            const std::string& file_name, const std::string& filter);

// The name is that of a Z1013 file: the file's own name ends in ".z80", in
// any letter case.
bool IsZ1013FileName(const std::string& path);

inline constexpr const char* kLoadFilter =
    "Wave Files (*.wav) |*.wav|Z1013 Files (*.z80)|*.z80|All Files (*.*)|*.*";
inline constexpr const char* kSaveFilter =
    "Z1013 Files (*.z80)|*.z80|Wave Files (*.wav) |*.wav|All Files (*.*)|*.*";
}  // namespace velmora

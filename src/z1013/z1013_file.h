#pragma once
#include <string>

namespace velmora {
struct Session;
void LoadZ1013File(Session& s, const std::string& path);
// Interprets words 0 to 15 as the Z1013 header and shows it; true when found.
bool ParseZ1013Header(Session& s);
void SaveZ1013File(Session& s, const std::string& path);
}  // namespace velmora

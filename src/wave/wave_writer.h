#pragma once
#include <string>

namespace velmora {
struct Session;
// Writes both channels as a 16-bit WAV file.
void SaveWave(Session& s, const std::string& path);
}  // namespace velmora

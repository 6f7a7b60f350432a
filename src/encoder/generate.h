#pragma once

namespace velmora {
struct Session;
// Z1013->Wave: generates the tape signal of the word buffer into both channels.
void GenerateWave(Session& s);
}  // namespace velmora

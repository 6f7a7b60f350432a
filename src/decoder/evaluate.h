#pragma once

namespace velmora {
struct Session;
// Reads the header block (224) and shows the header; true when found.
bool ReadHeaderBlock(Session& s);
// Wave->Z1013: decodes the whole recording into the word buffer.
void EvaluateWave(Session& s);
}  // namespace velmora

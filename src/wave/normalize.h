#pragma once

namespace velmora {
struct Session;
// Normalize: scales the loaded channels to the amplitude in the Amplitude box.
void Normalisieren_Click(Session& s);
}  // namespace velmora

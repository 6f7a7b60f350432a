#pragma once

namespace velmora {
struct Session;
// Turns both channels into tables of half-wave lengths.
void BuildHalfWaveTables(Session& s);
}  // namespace velmora

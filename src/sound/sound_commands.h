#pragma once

namespace velmora {
struct Session;
// Play Z1013 / Stopp
void AnZ1013_Click(Session& s);
// Record Z1013 / EndRecord
void Save_Click(Session& s);
}  // namespace velmora

#pragma once

namespace velmora {
struct Session;
void CPlot_Click(Session& s);
void AllesZeichnen_Click(Session& s);
}  // namespace velmora

#include "wave/wave_samples.h"

#include "shell/not_built.h"
#include "shell/session.h"

namespace velmora {
void LoadWaveSamples(Session& s, const std::string&) { ReportNotBuilt(s, "LoadWaveSamples"); }
int32_t ChannelPeak(Session& s, int16_t) { return s.state.PeakMax; }
int32_t FindMaximum(Session& s, const std::vector<int16_t>&) { return s.state.PeakMax; }
}  // namespace velmora

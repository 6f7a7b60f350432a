// SPDX-License-Identifier: GPL-3.0-or-later
// A recording in any container through the one way in: the first bytes
// choose the WAV parser or libsndfile, and whatever libsndfile makes of a
// damaged FLAC, Ogg or MP3 file must end in a reason or in samples inside
// the recording, never in a crash. The samples then go through the window's
// loader and peak, as Load File and info take them.
#include <cstdio>

#include "commands/form1_handlers.h"
#include "fuzz_session.h"
#include "recording/recording_file.h"
#include "wave/wave_samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  if (size > (1u << 20)) return 0;
  const std::string path = fuzz::InputPath(".sound");
  if (!fuzz::WriteInput(path, data, size)) return 0;
  const recording::RecordingRead r = recording::ReadRecordingFile(path);
  if (r.ok) {
    const recording::Recording& rec = r.recording;
    if (rec.channels.empty() || rec.channels.size() > 2) __builtin_trap();
    for (const recording::ChannelSamples& c : rec.channels) {
      if (c.size() != rec.frames()) __builtin_trap();
      for (size_t i = 0; i < c.size(); ++i) {
        const float v = c.at(i);
        if (!(v >= -1e4f && v <= 1e4f)) __builtin_trap();
      }
    }
  } else if (r.error.empty()) {
    __builtin_trap();
  }
  fuzz::QuietSession quiet;
  Session& s = quiet.session;
  s.form.txtReadF.Text = path;
  if (ShowWaveInfo(s)) {
    StreamedPeak(s, path);
    // a load that failed leaves the channels empty; one that worked holds
    // every sample the records claim
    if (LoadWaveSamples(s, path) && s.state.ChannelA.size() < static_cast<size_t>(s.state.WaveInfo.SampleCount) + 1)
      __builtin_trap();
    ChannelPeak(s, s.state.WaveInfo.Channels);
  }
  std::remove(path.c_str());
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The recording path: header, samples, half-wave tables, header block and
// the whole evaluation, on arbitrary file contents.
#include "decoder/evaluate.h"
#include "decoder/half_waves.h"
#include "fuzz_session.h"
#include "commands/decode_settings.h"
#include "recording/wav.h"
#include "commands/form1_handlers.h"
#include "wave/wave_header.h"
#include "wave/wave_samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  if (size > (1u << 20)) return 0;
  // the header parser on its own, also on a cut-off start of the file
  std::span<const uint8_t> bytes(data, size);
  const WaveHeaderScan whole = ParseWaveHeader(bytes, static_cast<int64_t>(size));
  ParseWaveHeader(bytes.first(size / 2), static_cast<int64_t>(size));
  // the window's records refuse exactly the files the parse finds no format in
  const recording::WavParse& parse = whole.Parse;
  if ((whole.result == WaveHeaderScan::Result::Unusable) != recording::IsHeaderRefusal(parse.refusal)) __builtin_trap();
  // a readable file's samples lie inside it
  if (parse.refusal == recording::Refusal::None) {
    const recording::Format& f = parse.format;
    if (f.frames <= 0 || f.data_offset + f.frames * f.frame_bytes() > static_cast<int64_t>(size)) __builtin_trap();
  }

  const std::string path = fuzz::InputPath(".wav");
  if (!fuzz::WriteInput(path, data, size)) return 0;
  fuzz::QuietSession q;
  Session& s = q.session;
  // the trace switch and the clock come from the first byte, so both paths are searched
  if (size > 0) {
    s.form.DebugA.Value = data[0] & 1;
    SelectOption(s.form.Option3, (data[0] >> 1) % 3);
    s.form.HeaderBox.Value = (data[0] >> 3) & 1;
  }
  s.form.txtReadF.Text = path;
  ShowWaveInfo(s);
  LoadWaveSamples(s, path);
  s.state.PeakMax = ChannelPeak(s, s.state.WaveInfo.Channels);
  BuildHalfWaveTables(s);
  ReadHeaderBlock(s, DecodeSettingsOf(s.form));
  EvaluateWave(s, DecodeSettingsOf(s.form));
  std::remove(path.c_str());
  return 0;
}

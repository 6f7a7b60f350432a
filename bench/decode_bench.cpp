// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder's stages on a generated recording of a 32 KB program at 2 MHz:
// the half-wave scan of one channel, and the evaluation of the tables.
#include <benchmark/benchmark.h>

#include "decoder/evaluate.h"
#include "decoder/half_waves.h"
#include "encoder/generate.h"
#include "commands/decode_settings.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "z1013/z1013_file.h"

namespace {

using namespace velmora;

// Times two decoder stages on a signal that the encoder makes in memory. Generate fills a session
// with a 16-word header, 16384 data words and the wave generated from them, and each benchmark
// calls it once before its loop. The scan then runs over ChannelA alone, while the evaluation
// depends on the tables that BuildHalfWaveTables makes beforehand, outside the timed part.
void Generate(Session& s) {
  // The end address is inclusive: 0x0100 + 32768 - 1 = 0x80FF, which the header holds low byte
  // first as FF 80.
  const int32_t load = 0x0100, end = load + 32768 - 1;
  const uint8_t head[16] = {load & 0xFF, load >> 8, end & 0xFF, end >> 8, load & 0xFF, load >> 8, 0, 0,
                            0,           0,         0,          0,        'C',         0xD3,      0xD3, 0xD3};
  for (int i = 0; i < 8; ++i) s.state.Words[i] = DataWord{head[2 * i], head[2 * i + 1]};
  for (int i = 8; i < 16; ++i) s.state.Words[i] = DataWord{'B', 'N'};
  uint32_t x = 12345;
  // 16384 words of two bytes make the 32768 bytes; the fixed seed gives the same data on every
  // run.
  for (int i = 16; i < 16 + 16384; ++i) {
    x = x * 1103515245u + 12345u;
    s.state.Words[i] = DataWord{static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 24)};
  }
  s.state.WordCount = 16 + 16384;
  ParseZ1013Header(s);
  GenerateWave(s);
  s.state.SampleLimit = static_cast<int32_t>(s.state.ChannelA.size());
  s.form.Label2[1].Caption = std::to_string(s.state.SampleLimit);
  s.state.WaveInfo.Channels = 2;
}

void BM_HalfWaveScan(benchmark::State& state) {
  HeadlessPlatform platform;
  Session s{platform};
  Generate(s);
  for (auto _ : state) {
    // Cursor and channel live in the session, so they are set again to start each pass alike.
    s.state.SampleCursor = 0;
    s.state.Channel = 0;
    ReadSwingFileKumm_One(s, s.state.ChannelA);
    benchmark::DoNotOptimize(s.state.HalfWaveLast[0]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.state.ChannelA.size()));
}
BENCHMARK(BM_HalfWaveScan)->Unit(benchmark::kMillisecond);

void BM_EvaluateWave(benchmark::State& state) {
  HeadlessPlatform platform;
  Session s{platform};
  Generate(s);
  BuildHalfWaveTables(s);
  const DecodeSettings settings = DecodeSettingsOf(s.form);
  for (auto _ : state) {
    EvaluateWave(s, settings);
    benchmark::DoNotOptimize(s.state.WordCount);
  }
}
BENCHMARK(BM_EvaluateWave)->Unit(benchmark::kMillisecond);

}  // namespace

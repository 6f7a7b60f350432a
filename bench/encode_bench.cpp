// SPDX-License-Identifier: GPL-3.0-or-later
// The tape signal generator on a 32 KB program (a recording of about 134 s
// at 2 MHz), without file input or output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "encoder/generate.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "z1013/z1013_file.h"

namespace {

// Times GenerateWave on a 32 KB program held in memory, for two tape timings and three clock
// options each. Program32K builds the file: 16 header bytes, a 16-character name and 32768
// pseudo-random bytes. Generate32K stores it as words, parses the header and selects the clock
// option before the loop, so that only the generation is timed.
std::vector<uint8_t> Program32K() {
  // The first two words, low byte first, are 0x0100 and 0x80FF: 0x80FF - 0x0100 + 1 = 32768, the
  // number of bytes appended below.
  std::vector<uint8_t> file = {0x00, 0x01, 0xFF, 0x80, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 'C', 0xD3, 0xD3, 0xD3};
  for (char c : std::string("BENCH32K        ")) file.push_back(static_cast<uint8_t>(c));
  uint32_t x = 12345;
  for (int i = 0; i < 32768; ++i) {
    x = x * 1103515245u + 12345u;
    file.push_back(static_cast<uint8_t>(x >> 16));
  }
  return file;
}

void Generate32K(benchmark::State& state, velmora::TapeTiming timing) {
  velmora::HeadlessPlatform platform;
  platform.RecordDrawing = false;
  velmora::Session s{platform};
  const std::vector<uint8_t> file = Program32K();
  s.state.WordCount = velmora::StoreFileWords(file, s.state.Words);
  velmora::ParseZ1013Header(s);
  velmora::SelectOption(s.form.Option3, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    velmora::GenerateWave(s, timing);
    benchmark::DoNotOptimize(s.state.ChannelB.data());
  }
  // Read after the loop, once the wave exists; items per second thus means generated samples per
  // second.
  state.counters["samples"] = s.state.WaveInfo.SampleCount;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.state.WaveInfo.SampleCount));
}
void BM_GenerateWave32K(benchmark::State& state) { Generate32K(state, velmora::TapeTiming::Classic); }
void BM_GenerateWave32KMachine(benchmark::State& state) { Generate32K(state, velmora::TapeTiming::Machine); }
// clock options 0, 1, 2: 1, 2 and 4 MHz
BENCHMARK(BM_GenerateWave32KMachine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateWave32K)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

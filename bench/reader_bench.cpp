// SPDX-License-Identifier: GPL-3.0-or-later
// The tape reader's stages on a simulated worn recording (level 4, 2 MHz,
// 44.1 kHz stereo): filtering and scanning a chunk, finding leaders, reading
// blocks, weighing a reading against its checksum, and the whole pipeline.
#include <benchmark/benchmark.h>

#include <cmath>

#include "reader/event_read.h"
#include "reader/leaders.h"
#include "reader/scan.h"
#include "reader/signal_window.h"
#include "reader/tape_reader.h"
#include "reader/verify.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace {

using namespace velmora;

// Times the stages of the tape reader one by one and then the whole pipeline, all but one on the
// same simulated stereo recording. Tape builds that recording on its first call and hands out the
// same one afterwards. Each benchmark prepares the input of its stage before the loop, so in
// BM_ReadEvents the scan, the leader search, the geometry and the pairing are already done when
// timing starts. BM_WeighNoisyReading uses no tape and makes up its own bit values.
const reader::Recording& Tape() {
  static const reader::Recording rec = [] {
    test::Z80Program p;
    p.load = 0x1000;
    // 80 blocks of 32 bytes are 0xA00 bytes, so the inclusive end is 0x1000 + 0xA00 - 1 = 0x19FF.
    p.end = static_cast<uint16_t>(0x1000 + 32 * 80 - 1);
    p.data = test::PatternBytes(32 * 80, 3);
    test::TapeSegment s;
    s.blocks = test::ProgramBlocks(p);
    s.timing = test::EncoderTiming(2);
    test::Transport tr;
    tr.speed = 1.04;
    tr.wow = 0.008;
    std::vector<test::TapeChannel> decks(2);
    for (int c = 0; c < 2; ++c) {
      decks[c].seed = 7 + c;
      decks[c].lowpass_hz = 4500;
      decks[c].highpass_hz = 150;
      // 21 dB below 12000: 10^(21/20) is about 11.2, which gives a noise level of about 1070.
      decks[c].noise_rms = 12000 / std::pow(10, 21 / 20.0);
      decks[c].lead_in_s = 0.5;
      // Dropouts begin at 0.7, 1.7, ... s on the first track and at 1.0, 2.0, ... s on the second,
      // so the tracks are not struck at the same moments.
      for (double t = 0.7 + 0.3 * c; t < 9; t += 1.0) decks[c].dropouts.push_back({t, 0.003, 0.1});
    }
    const auto tracks = test::RecordTape(test::TapeHalfWaves({s}), 44100, tr, decks);
    reader::Recording r;
    r.sample_rate = 44100;
    for (const auto& t : tracks) r.channels.push_back({t, {}});
    return r;
  }();
  return rec;
}

void BM_FilterSecond(benchmark::State& state) {
  const reader::Recording& r = Tape();
  std::vector<float> a, b;
  for (auto _ : state) {
    reader::FilterStretchPair(r.channels[0], r.channels[1], 44100, reader::SearchBand(44100), 44100, 88200, a, b);
    benchmark::DoNotOptimize(a.data());
  }
  // Each pass covers samples 44100 to 88200, one second, on two channels.
  state.SetItemsProcessed(state.iterations() * 2 * 44100);
}
BENCHMARK(BM_FilterSecond);

void BM_ScanSecond(benchmark::State& state) {
  const reader::Recording& r = Tape();
  for (auto _ : state) {
    auto c = reader::ScanChunkPair(r.channels[0], r.channels[1], 44100, 44100, 88200);
    benchmark::DoNotOptimize(c[0].time.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * 44100);
}
BENCHMARK(BM_ScanSecond);

void BM_FindStarts(benchmark::State& state) {
  const reader::Recording& r = Tape();
  const reader::Crossings c = reader::ScanChunk(r.channels[0], 44100, 0, static_cast<int64_t>(r.frames()));
  for (auto _ : state) benchmark::DoNotOptimize(reader::FindBlockStarts(c, 2, 44100).size());
}
BENCHMARK(BM_FindStarts);

void BM_ReadEvents(benchmark::State& state) {
  const reader::Recording& r = Tape();
  std::vector<reader::Crossings> cs;
  std::vector<std::vector<reader::BlockStart>> st;
  for (const auto& ch : r.channels) cs.push_back(reader::ScanChunk(ch, 44100, 0, static_cast<int64_t>(ch.size())));
  for (const auto& c : cs) st.push_back(reader::FindBlockStarts(c, 2, 44100));
  reader::ReadContext ctx;
  ctx.recording = &r;
  ctx.clock = 2;
  ctx.geometry = reader::MeasureGeometry({&cs[0], &cs[1]}, {&st[0], &st[1]});
  // cs must not grow from here on: the context holds pointers to its elements, which a
  // reallocation would leave dangling.
  ctx.crossings = {&cs[0], &cs[1]};
  const std::vector<reader::Event> ev = reader::PairStarts(st, 35);
  for (auto _ : state) {
    // Each event is read together with its successor; the last one gets null instead.
    for (size_t i = 0; i < ev.size(); ++i)
      benchmark::DoNotOptimize(reader::ReadEvent(ctx, ev[i], i + 1 < ev.size() ? &ev[i + 1] : nullptr).accepted);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ev.size()));
}
BENCHMARK(BM_ReadEvents);

void BM_WeighNoisyReading(benchmark::State& state) {
  // a reading right as read, with a stretch of unsure cells
  std::array<float, reader::kBlockBits + 1> llr{};
  llr[0] = 1e4f;
  uint32_t x = 1;
  // Bits start at index 1. Those from 101 to 111 get magnitude 2 against 25 elsewhere, which makes
  // eleven unsure cells in an otherwise clear block.
  for (int i = 1; i <= reader::kBlockBits; ++i) {
    x = x * 1664525u + 1013904223u;
    llr[i] = ((x >> 20) & 1 ? 1.0f : -1.0f) * (i > 100 && i < 112 ? 2.0f : 25.0f);
  }
  // make the checksum right: the words as decided
  std::array<uint16_t, reader::kBlockWords> w = reader::WordsOf(llr);
  for (auto _ : state) benchmark::DoNotOptimize(reader::Weigh(llr).probability);
  (void)w;
}
BENCHMARK(BM_WeighNoisyReading);

void BM_ReadTape(benchmark::State& state) {
  const reader::Recording& r = Tape();
  reader::ReaderOptions opt;
  opt.threads = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(reader::ReadTape(r, opt).programs.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.frames()));
}
// The argument goes into the threads option. Real time is measured because CPU time of the calling
// thread would leave out work done on others.
BENCHMARK(BM_ReadTape)->Arg(1)->Arg(0)->UseRealTime();

}  // namespace

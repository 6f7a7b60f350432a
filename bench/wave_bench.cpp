// SPDX-License-Identifier: GPL-3.0-or-later
// The hot loops of loading a recording: de-interleaving, the peak scan, the
// whole load from a file, and writing it back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "recording/wav.h"
#include "wave/normalize.h"
#include "wave/wave_samples.h"
#include "wave/wave_writer.h"

namespace {

using namespace velmora;

// Times the path of one minute of 44.1 kHz stereo sound through de-interleaving, peak search,
// loading, header parsing, saving and normalizing. Each benchmark prepares its input before its
// timed loop, from fixed random seeds, so that runs can be compared. The ones that need a file
// share a fixture that writes a temporary WAV and deletes it again, and they run the info step on
// it before they load, scan or save. The frame count below sizes the buffers and also enters the
// reported rates.
constexpr int64_t kFrames = 44100 * 60;  // one minute of stereo

// Integer samples are random bytes (the loops do not look at the values);
// float samples are a square wave with noise in -1 .. 1, as a recorder writes.
std::vector<uint8_t> TapeBytes(int64_t frames, int bytes_per_sample, bool as_float = false) {
  std::mt19937 rng(7);
  std::vector<uint8_t> out(static_cast<size_t>(frames * 2 * bytes_per_sample));
  if (!as_float) {
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
  }
  std::normal_distribution<float> noise(0.0f, 0.02f);
  // Frame i / 2 picks the level, so both channels of a frame share it and it flips every 17
  // frames: floats 0 to 33 lie around -0.6, 34 to 67 around 0.6. The noise is drawn for each float
  // separately.
  for (size_t i = 0; i < out.size() / 4; ++i) {
    float v = ((i / 2) / 17 % 2 ? 0.6f : -0.6f) + noise(rng);
    std::memcpy(&out[4 * i], &v, 4);
  }
  return out;
}

void BM_Deinterleave(benchmark::State& state, SampleFormat format) {
  const int bytes = BytesPerSample(format);
  auto in = TapeBytes(kFrames, bytes, format == SampleFormat::Float32);
  std::vector<int16_t> a(kFrames), b(kFrames);
  for (auto _ : state) {
    DeinterleaveFrames(format, 2, in.data(), kFrames, a.data(), b.data());
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK_CAPTURE(BM_Deinterleave, s16, SampleFormat::Signed16);
BENCHMARK_CAPTURE(BM_Deinterleave, s24, SampleFormat::Signed24);
BENCHMARK_CAPTURE(BM_Deinterleave, f32, SampleFormat::Float32);

void BM_FindMaximum(benchmark::State& state) {
  HeadlessPlatform p;
  Session s(p);
  // One element more than there are frames, as the channels of a loaded recording have.
  std::vector<int16_t> buffer(kFrames + 1);
  std::mt19937 rng(3);
  // The cast comes before the subtraction, so the remainder 0 to 20000 is signed by then and the
  // result lies in -10000 to 10000 instead of wrapping as unsigned.
  for (auto& v : buffer) v = static_cast<int16_t>(rng() % 20001) - 10000;
  for (auto _ : state) {
    // Each pass starts from the same peak, not from the one the pass before left in the session.
    s.state.PeakMax = 0;
    benchmark::DoNotOptimize(FindMaximum(s, buffer));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size() * 2));
}
BENCHMARK(BM_FindMaximum);

// Owns the temporary file for its lifetime. The path is fixed, so only one instance may exist at a
// time.
struct RecordingFile {
  std::string path;
  RecordingFile() {
    path = (std::filesystem::temp_directory_path() / "velmora-wave-bench.wav").string();
    auto data = TapeBytes(kFrames, 2);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The numbers go out in the machine's own byte order, which matches WAV only on a
    // little-endian host.
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    // The 36 bytes are what follows the size field besides the samples: 4 for WAVE, 24 for the
    // format chunk, 8 for the data chunk's header.
    u32(static_cast<uint32_t>(data.size() + 36));
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(176400);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(static_cast<uint32_t>(data.size()));
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  ~RecordingFile() { std::filesystem::remove(path); }
};

void BM_LoadWaveSamples(benchmark::State& state) {
  RecordingFile file;
  HeadlessPlatform p;
  Session s(p);
  // ShowWaveInfo is handed nothing but the session, so the path has to be in the form first.
  s.form.txtReadF.Text = file.path;
  ShowWaveInfo(s);
  for (auto _ : state) {
    LoadWaveSamples(s, file.path);
    // The peak scan is inside the loop, so the time reported is load and scan together.
    benchmark::DoNotOptimize(ChannelPeak(s, 2));
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(BM_LoadWaveSamples)->Unit(benchmark::kMillisecond);

// What info costs: the header parse and the peak read piece by piece.
void BM_StreamedPeak(benchmark::State& state) {
  RecordingFile file;
  HeadlessPlatform p;
  Session s(p);
  s.form.txtReadF.Text = file.path;
  ShowWaveInfo(s);
  for (auto _ : state) benchmark::DoNotOptimize(StreamedPeak(s, file.path));
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(BM_StreamedPeak)->Unit(benchmark::kMillisecond);

// The one parser alone, over a file's header and a long chunk to step over.
void BM_ParseWav(benchmark::State& state) {
  // the LIST chunk, stepped over, ends where the data chunk begins
  std::vector<uint8_t> head(44 + 0xFFF0 + 8 + 16, 0);
  const uint8_t start[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                           1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'L', 'I', 'S', 'T',
                           0xF0, 0xFF, 0, 0};
  std::memcpy(head.data(), start, sizeof start);
  // The chunk header lands at 44 + 65520 = 65564, which leaves 16 bytes for its samples. The
  // length 8 is given because the literal contains zero bytes.
  std::memcpy(head.data() + sizeof start + 0xFFF0, "data\x10\0\0\0", 8);
  const recording::ByteSource read = [&head](int64_t offset, size_t count, uint8_t* out) {
    // A negative offset is refused before the cast, which would turn it into a huge one.
    if (offset < 0 || static_cast<size_t>(offset) + count > head.size()) return false;
    std::memcpy(out, head.data() + offset, count);
    return true;
  };
  for (auto _ : state) benchmark::DoNotOptimize(recording::ParseWav(read, static_cast<int64_t>(head.size())));
}
BENCHMARK(BM_ParseWav);

void BM_SaveWave(benchmark::State& state) {
  RecordingFile file;
  HeadlessPlatform p;
  Session s(p);
  s.form.txtReadF.Text = file.path;
  ShowWaveInfo(s);
  // Loaded once outside the loop, so only the saving is timed.
  LoadWaveSamples(s, file.path);
  const std::string out = file.path + ".out.wav";
  for (auto _ : state) SaveWave(s, out);
  // The fixture removes only its own file, so the saved copy has to go here.
  std::filesystem::remove(out);
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(BM_SaveWave)->Unit(benchmark::kMillisecond);

void BM_Normalize(benchmark::State& state) {
  HeadlessPlatform p;
  Session s(p);
  std::mt19937 rng(5);
  std::vector<int16_t> original(kFrames + 1);
  for (auto& v : original) v = static_cast<int16_t>(rng() % 2001) - 1000;
  for (auto _ : state) {
    // Normalize works on the session's samples, so each pass gets the original ones back, and the
    // copying stays out of the measured time.
    state.PauseTiming();
    s.state.ChannelA = original;
    s.state.PeakMax = 0;
    state.ResumeTiming();
    Normalize(s, 1, 30000);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Normalize)->Unit(benchmark::kMillisecond);

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the recording the reader's speed is measured on: about five minutes
// of a worn tape (level 4: 4.5 kHz low-pass, 21 dB SNR, 6 % off speed, wow,
// flutter, a dropout a second on each track) with ten programs at 2 MHz,
// 44.1 kHz, 16-bit stereo, made with the project's tape-channel simulator.
//
//   reader_make_tape OUT.wav [MINUTES]
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

using namespace velmora;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reader_make_tape OUT.wav [MINUTES]\n");
    return 2;
  }
  const double minutes = argc > 2 ? std::stod(argv[2]) : 5.0;
  const int rate = 44100, programs = 10;
  std::mt19937 rnd(4242);
  // one block at 2 MHz lasts about 0.115 s with its leader; a second between programs
  const double per_program = minutes * 60 / programs - 1.0;
  const size_t blocks = static_cast<size_t>(per_program / 0.124);
  std::vector<test::TapeSegment> segs;
  for (int k = 0; k < programs; ++k) {
    test::Z80Program p;
    p.load = 0x0100;
    p.end = static_cast<uint16_t>(p.load + 32 * blocks - 1);
    p.name = "PROGRAM " + std::to_string(k + 1);
    p.data = test::PatternBytes(32 * blocks, static_cast<uint32_t>(k + 1));
    test::TapeSegment s;
    s.blocks = test::ProgramBlocks(p);
    s.timing = test::EncoderTiming(2);
    s.pause_before_s = 1.0;
    segs.push_back(s);
    char name[64];
    std::snprintf(name, sizeof name, "%s.%d.z80", argv[1], k + 1);
    test::WriteFile(name, test::Z80File(p));
  }
  const std::vector<double> hw = test::TapeHalfWaves(segs);
  double length = 0;
  for (double h : hw) length += std::fabs(h);
  test::Transport tr;
  tr.speed = 1.06;
  tr.wow = 0.008;
  tr.flutter = 0.004;
  tr.skew_s = 20e-6;
  std::vector<test::TapeChannel> decks(2);
  std::uniform_real_distribution<double> u(0, 1);
  for (int c = 0; c < 2; ++c) {
    test::TapeChannel& d = decks[c];
    d.seed = 100 + c;
    d.lowpass_hz = 4500;
    d.highpass_hz = 150;
    d.noise_rms = 12000 / std::pow(10, 21 / 20.0);
    d.hum = 300;
    d.lead_in_s = 1.0;
    for (double t = u(rnd); t < length; t += 0.5 + u(rnd)) d.dropouts.push_back({t, 0.002 + 0.004 * u(rnd), 0.1});
  }
  const auto tracks = test::RecordTape(hw, rate, tr, decks);
  test::WavLayout layout;
  test::WriteFile(argv[1], test::BuildWav(layout, test::Interleave(tracks[0], tracks[1])));
  std::printf("%s: %.1f s, %d programs of %zu blocks\n", argv[1], tracks[0].size() / double(rate), programs, blocks);
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small model of a cassette channel for the decoder's tests: the clean
// tape signal goes in, a recording as a tape deck and sound card would give
// it comes out. Everything random is drawn from a fixed seed.
#include <array>
#include <cstdint>
#include <vector>

#include "support/z80_builder.h"

namespace velmora::test {

struct Dropout {
  double start_s = 0;   // seconds into the signal
  double length_s = 0;
  double depth = 0.1;   // factor on the level inside the dropout
};

struct TapeChannel {
  double speed = 1.0;        // 1.02: the tape runs 2 % fast, every half-wave is shorter
  double lowpass_hz = 0;     // head and tape losses (two one-pole stages); 0: none
  double highpass_hz = 0;    // AC coupling (one pole); 0: none
  double gain = 1.0;
  double noise_rms = 0;      // hiss, in sample units
  double hum = 0;            // 50 Hz hum amplitude, in sample units
  double dc = 0;             // offset added at the end
  bool invert = false;       // polarity
  double lead_in_s = 0;      // noise (hiss only) before the signal
  std::vector<Dropout> dropouts;
  uint32_t seed = 1;
};

// The channel's output for a clean signal sampled at `rate` (16-bit samples).
std::vector<int16_t> SimulateChannel(const std::vector<int16_t>& clean, const TapeChannel& channel,
                                     int rate = 44100);

// Interleaves two channels (the shorter one padded with 0) into stereo frames
// for a WAV builder.
std::vector<int64_t> Interleave(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

// ---------------------------------------------------------------------------
// Whole tapes, drawn in continuous time: any sample rate, the encoder's or the
// genuine machine's timing, both tracks on one transport.

// Half-wave lengths in seconds and the leaders of a save.
struct TapeTiming {
  double leader_s = 0;
  double long_s = 0;
  double short_s = 0;
  int first_leader = 73;  // before the header block and before the first data block
  int block_leader = 21;  // before every other block
  double pause_s = 0;     // silence between blocks (the machine's ~2 ms)
};
// What our encoder writes at 1, 2 or 4 MHz (its sample counts at 44.1 kHz).
TapeTiming EncoderTiming(int clock_mhz);
// What the machine's monitor writes: other ratios of leader, long and short
// half-wave, 4096 leader half-waves before a program (2000 for a plain save),
// 14 before the other blocks, and pauses.
TapeTiming MachineTiming(int clock_mhz, bool plain_save = false);

struct TapeBlock {
  uint16_t number = 0;
  std::array<uint16_t, 16> words{};
};
// The header block (224) and the data blocks of a program; `plain`: the
// monitor's plain save, every block numbered 0000 and no header.
std::vector<TapeBlock> ProgramBlocks(const Z80Program& program, bool plain = false);
uint16_t BlockChecksum(const TapeBlock& block);

// One block's half-waves after its leader: the two sync bits, the number, the
// words and `checksum` (given, so that a test can send a wrong one).
void AppendBlockHalfWaves(std::vector<double>& half_waves, const TapeTiming& timing, const TapeBlock& block,
                          uint16_t checksum);

struct TapeSegment {
  std::vector<TapeBlock> blocks;
  TapeTiming timing;
  double pause_before_s = 0;   // silence before the segment
  uint16_t wrong_checksum_of = 0xFFFF;  // a block number whose checksum is sent wrong
  uint16_t checksum_xor = 0;             // applied to that block's checksum
};
// The half-waves of the segments one after the other, in seconds; a pause is
// an entry of 0 level (negative length). `block_first`, when given, gets the
// index of each block's first sync half-wave, block after block.
std::vector<double> TapeHalfWaves(const std::vector<TapeSegment>& segments,
                                  std::vector<size_t>* block_first = nullptr);

struct Transport {
  double speed = 1.0;   // 1.05: 5 % fast, every half-wave shorter
  double wow = 0;       // depth of a slow speed wobble (0.01: +-1 %)
  double wow_hz = 0.6;
  double flutter = 0;   // depth of a fast one
  double flutter_hz = 9;
  double skew_s = 0;    // track B lags track A by this much (head azimuth)
};

// Renders the half-waves as a square wave of `amplitude` (in 16-bit units)
// through one transport at `rate`, each sample the mean of the wave over its
// interval, then each track through its own channel (filters, noise, hum,
// dropouts). One track per TapeChannel given (1 or 2). `edges`, when given,
// gets per track where each half-wave ends in the recording, in samples on
// the reader's scale (sample i covers i - 0.5 .. i + 0.5): the truth a
// reference reader is told.
std::vector<std::vector<int16_t>> RecordTape(const std::vector<double>& half_waves, int rate,
                                             const Transport& transport, const std::vector<TapeChannel>& tracks,
                                             double amplitude = 12000,
                                             std::vector<std::vector<double>>* edges = nullptr);

}  // namespace velmora::test

#pragma once
// A small model of a cassette channel for the decoder's tests: the clean
// tape signal goes in, a recording as a tape deck and sound card would give
// it comes out. Everything random is drawn from a fixed seed.
#include <cstdint>
#include <vector>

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

}  // namespace velmora::test

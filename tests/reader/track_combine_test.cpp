// SPDX-License-Identifier: GPL-3.0-or-later
// The two tracks of a quiet tape summed as one: the skew and polarity between
// them found from the signal alone, each track weighed by what it holds (a
// track in a dropout adds its hiss only where it has signal), and a program
// recorded 36 dB too low read whole from the sum.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reader/signal_window.h"
#include "reader/tape_reader.h"
#include "reader/track_combine.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

constexpr double kRate = 44100;
constexpr double kAmplitude = 21000;  // a tape recorded at the right level
constexpr double kCardHiss = 600;     // the sound card's, at any level

test::Z80Program Program(size_t blocks, uint32_t seed) {
  test::Z80Program p;
  p.load = 0x2000;
  p.end = static_cast<uint16_t>(0x2000 + blocks * 32 - 1);
  p.name = "SUM";
  p.data = test::PatternBytes(blocks * 32, seed);
  return p;
}

struct Tape {
  std::vector<std::vector<int16_t>> noisy, clean;
};

// A 1 MHz program of ours `db` too low on two tracks, B `skew_s` late and
// turned over if asked, and the same tracks without their hiss.
Tape Record(const test::Z80Program& p, double db, double skew_s, bool invert_b, std::vector<test::Dropout> b_dropouts,
            uint32_t seed) {
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(p);
  seg.timing = test::EncoderTiming(1);
  seg.pause_before_s = 0.2;
  const std::vector<double> hw = test::TapeHalfWaves({seg});
  test::Transport tr;
  tr.speed = 1.02;
  tr.wow = 0.0045;
  tr.flutter = 0.0025;
  tr.skew_s = skew_s;
  std::vector<test::TapeChannel> decks(2);
  for (size_t k = 0; k < 2; ++k) {
    decks[k].seed = seed + static_cast<uint32_t>(k);
    decks[k].gain = std::pow(10, -db / 20);
    decks[k].noise_rms = kCardHiss;
    decks[k].hum = 200;
    decks[k].lowpass_hz = 6000;
    decks[k].highpass_hz = 100;
    decks[k].lead_in_s = 0.3;
  }
  decks[1].invert = invert_b;
  decks[1].dropouts = std::move(b_dropouts);
  Tape t;
  t.noisy = test::RecordTape(hw, static_cast<int>(kRate), tr, decks, kAmplitude);
  for (auto& d : decks) {
    d.noise_rms = 0;
    d.hum = 0;
  }
  t.clean = test::RecordTape(hw, static_cast<int>(kRate), tr, decks, kAmplitude);
  return t;
}

std::vector<float> Filtered(const ChannelSamples& c) {
  std::vector<float> out;
  FilterStretch(c, kRate, SearchBand(kRate), 0, static_cast<int64_t>(c.size()), out);
  return out;
}

// The signal's power over the rest's in `x`, against the clean signal, over samples [from, to).
double SignalToNoise(const std::vector<float>& x, const std::vector<float>& clean, size_t from, size_t to) {
  double xc = 0, xx = 0, cc = 0;
  for (size_t i = from; i < std::min({to, x.size(), clean.size()}); ++i) {
    xc += static_cast<double>(x[i]) * clean[i];
    xx += static_cast<double>(x[i]) * x[i];
    cc += static_cast<double>(clean[i]) * clean[i];
  }
  const double rho2 = xc * xc / (xx * cc);
  return rho2 / (1 - rho2);
}

TEST(TrackCombine, FindsTheSkewAndAddsTheTracksSignal) {
  struct Case {
    const char* what;
    double skew_s;
    bool invert;
    bool dropout;  // B's signal gone over its second third
  };
  const Case cases[] = {
      {"in step", 0, false, false},
      {"B 1.6 samples late", 36e-6, false, false},
      {"B 3.3 samples late, turned over", 75e-6, true, false},
      {"B in a long dropout", 20e-6, false, true},
  };
  const test::Z80Program p = Program(6, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tape probe = Record(p, 30, c.skew_s, c.invert, {}, 11);
    const double seconds = static_cast<double>(probe.noisy[0].size()) / kRate;
    std::vector<test::Dropout> holes;
    if (c.dropout) holes.push_back({seconds / 3, seconds / 3, 0.0});
    const Tape t = Record(p, 30, c.skew_s, c.invert, holes, 11);
    const ChannelSamples a{t.noisy[0], {}}, b{t.noisy[1], {}};
    const std::optional<CombinedTrack> sum = CombineTracks(a, b, kRate);
    ASSERT_TRUE(sum.has_value());
    EXPECT_EQ(sum->lag.polarity, c.invert ? -1 : 1);
    EXPECT_NEAR(sum->lag.lag, c.skew_s * kRate, 0.35);

    // against A's clean signal: the sum lies in A's time and polarity
    const std::vector<float> clean = Filtered(ChannelSamples{t.clean[0], {}});
    const std::vector<float> fa = Filtered(a), fb = Filtered(b), fs = Filtered(sum->channel);
    const size_t n = clean.size();
    const double snr_a = SignalToNoise(fa, clean, 0, n);
    const double snr_sum = SignalToNoise(fs, clean, 0, n);
    if (!c.dropout) {
      // two tracks of equal worth: near twice either's (3 dB)
      const double snr_b = SignalToNoise(fb, Filtered(ChannelSamples{t.clean[1], {}}), 0, n);
      EXPECT_GT(snr_sum, 1.6 * std::max(snr_a, snr_b));
    } else {
      // where B holds nothing, its hiss is kept out: about A's alone there
      const size_t from = static_cast<size_t>((c.skew_s + 0.3 + seconds / 3) * kRate) + 2000;
      const size_t to = from + static_cast<size_t>(seconds / 3 * kRate) - 4000;
      EXPECT_GT(SignalToNoise(fs, clean, from, to), 0.8 * SignalToNoise(fa, clean, from, to));
      EXPECT_GT(snr_sum, 1.2 * snr_a);
    }
  }
}

TEST(TrackCombine, TellsHowMuchSignalTheTracksShare) {
  const Tape loud = Record(Program(4, 1), 30, 20e-6, false, {}, 21);
  const Tape quiet = Record(Program(4, 1), 36, 20e-6, false, {}, 21);
  const ChannelSamples a{loud.noisy[0], {}};
  // a dead track shares nothing: no lag to tell, nothing to sum
  const std::vector<int16_t> silent(loud.noisy[0].size(), 0);
  EXPECT_FALSE(CombineTracks(a, ChannelSamples{silent, {}}, kRate).has_value());
  EXPECT_EQ(SumSignalToNoise(a, ChannelSamples{silent, {}}, kRate), 0.0);
  // 6 dB lower: about a quarter of the power over the same hiss
  const double at_30 = SumSignalToNoise(a, ChannelSamples{loud.noisy[1], {}}, kRate);
  const double at_36 = SumSignalToNoise(ChannelSamples{quiet.noisy[0], {}}, ChannelSamples{quiet.noisy[1], {}}, kRate);
  EXPECT_GT(at_36, 0.0);
  EXPECT_GT(at_30, 3 * at_36);
  EXPECT_LT(at_30, 5 * at_36);
}

}  // namespace
}  // namespace velmora::reader

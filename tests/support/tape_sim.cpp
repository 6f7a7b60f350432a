// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tape_sim.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace velmora::test {

namespace {

// A first-order low-pass; a cheap stand-in for the roll-off of head and tape.
void LowPass(std::vector<double>& x, double hz, int rate) {
  // The share of the gap to the input that is closed at each sample. For 4000 Hz at 44100 Hz it is
  // 1 - exp(-0.57), about 0.43.
  const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * hz / rate);
  double y = 0;
  for (double& v : x) {
    y += a * (v - y);
    v = y;
  }
}

void HighPass(std::vector<double>& x, double hz, int rate) {
  const double rc = 1.0 / (2.0 * std::numbers::pi * hz);
  const double dt = 1.0 / rate;
  const double a = rc / (rc + dt);
  double prev_in = 0;
  double y = 0;
  for (double& v : x) {
    // Changes of the input pass and a steady level decays by the factor a per sample. The input is
    // saved in prev_in before v is overwritten, since the next step needs the unfiltered value.
    y = a * (y + v - prev_in);
    prev_in = v;
    v = y;
  }
}

// What the channel does to the signal after the transport: band limits,
// dropouts, gain, hiss, hum, polarity and offset, then 16-bit samples.
std::vector<int16_t> ApplyChannel(std::vector<double>& x, const TapeChannel& ch, int rate, size_t lead,
                                  std::mt19937& random, std::normal_distribution<double>& hiss) {
  if (ch.lowpass_hz > 0) {
    LowPass(x, ch.lowpass_hz, rate);
    LowPass(x, ch.lowpass_hz, rate);
  }
  if (ch.highpass_hz > 0) HighPass(x, ch.highpass_hz, rate);
  for (const Dropout& d : ch.dropouts) {
    // Dropout times count from the end of the lead-in. One that runs past the end is cut there,
    // and one that starts past it changes nothing because from is then above to.
    const size_t from = lead + static_cast<size_t>(d.start_s * rate);
    const size_t to = std::min(x.size(), from + static_cast<size_t>(d.length_s * rate));
    for (size_t i = from; i < to; ++i) x[i] *= d.depth;
  }

  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    double v = x[i] * ch.gain;
    // Hiss and hum come after gain and dropouts, so they keep their strength in sample units even
    // where the signal fades. The inversion below turns them too, while dc is added last and keeps
    // its sign.
    if (ch.noise_rms > 0) v += ch.noise_rms * hiss(random);
    if (ch.hum > 0) v += ch.hum * std::sin(2.0 * std::numbers::pi * 50.0 * i / rate);
    if (ch.invert) v = -v;
    v += ch.dc;
    // Clamping makes an overdriven sample stick at the 16-bit limit; the bare cast would wrap it
    // to the opposite sign.
    out[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
  }
  return out;
}

}  // namespace

std::vector<int16_t> SimulateChannel(const std::vector<int16_t>& clean, const TapeChannel& ch, int rate) {
  std::mt19937 random(ch.seed);
  std::normal_distribution<double> hiss(0.0, 1.0);

  // speed: the recording is the clean signal read at `speed` times the rate
  const size_t lead = static_cast<size_t>(ch.lead_in_s * rate);
  // Counts the output samples whose read position stays within the clean signal: 101 samples at
  // speed 2 give 100 / 2 + 1 = 51, the last one reading index 100.
  const size_t body = clean.empty() ? 0 : static_cast<size_t>((clean.size() - 1) / ch.speed) + 1;
  std::vector<double> x(lead + body, 0.0);
  for (size_t i = 0; i < body; ++i) {
    // Linear interpolation between neighbours: at speed 1.02, sample 2 reads position 2.04, which
    // is 0.96 of clean[2] plus 0.04 of clean[3]. The last clean sample serves as its own
    // neighbour.
    const double at = i * ch.speed;
    const size_t k = static_cast<size_t>(at);
    const double frac = at - k;
    const double next = k + 1 < clean.size() ? clean[k + 1] : clean[k];
    x[lead + i] = clean[k] * (1 - frac) + next * frac;
  }

  return ApplyChannel(x, ch, rate, lead, random, hiss);
}

std::vector<int64_t> Interleave(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const size_t n = std::max(a.size(), b.size());
  std::vector<int64_t> frames;
  frames.reserve(2 * n);
  // {1, 2} and {3} become 1, 3, 2, 0.
  for (size_t i = 0; i < n; ++i) {
    frames.push_back(i < a.size() ? a[i] : 0);
    frames.push_back(i < b.size() ? b[i] : 0);
  }
  return frames;
}

// Any clock other than 1 and 4 gets the 2 MHz lengths. The leader counts and the pause keep the
// defaults of TapeTiming.
TapeTiming EncoderTiming(int mhz) {
  // the encoder's counts c at 44.1 kHz: a half-wave lasts c + 1 samples
  TapeTiming t;
  const double r = 44100.0;
  if (mhz == 1) {
    t.leader_s = 65 / r, t.long_s = 33 / r, t.short_s = 17 / r;
  } else if (mhz == 4) {
    t.leader_s = 17 / r, t.long_s = 8 / r, t.short_s = 4 / r;
  } else {
    t.leader_s = 33 / r, t.long_s = 17 / r, t.short_s = 9 / r;
  }
  return t;
}

TapeTiming MachineTiming(int mhz, bool plain_save) {
  TapeTiming t;
  // Scales the unit of length with the clock: at 1 MHz r is 22050, so each half-wave lasts twice
  // as long as at 2 MHz. The clock must not be 0. The pause below does not scale.
  const double r = 44100.0 / (2.0 / mhz);  // lengths below are for 2 MHz
  t.leader_s = 34.0 / r;
  t.long_s = 16.7 / r;
  t.short_s = 8.45 / r;
  t.first_leader = plain_save ? 2000 : 4096;
  t.block_leader = 14;
  t.pause_s = 0.002;
  return t;
}

// The number is part of the sum, which is kept modulo 65536: number 0xFFFF with words adding up to
// 2 gives 1.
uint16_t BlockChecksum(const TapeBlock& b) {
  uint32_t s = b.number;
  for (uint16_t w : b.words) s += w;
  return static_cast<uint16_t>(s);
}

std::vector<TapeBlock> ProgramBlocks(const Z80Program& p, bool plain) {
  std::vector<TapeBlock> out;
  // Reads 16 little-endian words from offset `at`; bytes beyond the end count as 0, which pads a
  // short last block.
  auto words_at = [](const std::vector<uint8_t>& bytes, size_t at) {
    std::array<uint16_t, 16> w{};
    for (size_t i = 0; i < 16; ++i) {
      const size_t k = at + 2 * i;
      const uint16_t lo = k < bytes.size() ? bytes[k] : 0, hi = k + 1 < bytes.size() ? bytes[k + 1] : 0;
      w[i] = static_cast<uint16_t>(lo | (hi << 8));
    }
    return w;
  };
  if (!plain) out.push_back({224, words_at(Z80Header(p), 0)});
  // Data blocks are numbered by load address. Load 1000, end 1069 and 70 bytes give 1000, 1032 and
  // 1064; p.end itself still belongs to the program. In 32 bits n can pass 0xFFFF without
  // wrapping, so the test against p.end also holds at the top of memory.
  uint32_t n = p.load;
  for (size_t at = 0; at < p.data.size() && n <= p.end; at += 32, n += 32)
    out.push_back({static_cast<uint16_t>(plain ? 0 : n), words_at(p.data, at)});
  return out;
}

// Writes positive lengths only; RecordTape supplies the alternating polarity. With 2 sync bits and
// 18 words a block takes from 290 half-waves (all ones) to 578 (all zeros).
void AppendBlockHalfWaves(std::vector<double>& hw, const TapeTiming& t, const TapeBlock& block, uint16_t checksum) {
  auto bit = [&](bool one) {
    if (one) {
      hw.push_back(t.long_s);
    } else {
      hw.push_back(t.short_s);
      hw.push_back(t.short_s);
    }
  };
  auto word = [&](uint16_t v) {
    for (int k = 0; k < 16; ++k) bit((v >> k) & 1);
  };
  bit(true);
  bit(true);
  word(block.number);
  for (uint16_t w : block.words) word(w);
  word(checksum);
}

std::vector<double> TapeHalfWaves(const std::vector<TapeSegment>& segments, std::vector<size_t>* block_first) {
  std::vector<double> hw;
  if (block_first) block_first->clear();
  for (const TapeSegment& seg : segments) {
    const TapeTiming& t = seg.timing;
    if (seg.pause_before_s > 0) hw.push_back(-seg.pause_before_s);
    for (size_t b = 0; b < seg.blocks.size(); ++b) {
      const TapeBlock& block = seg.blocks[b];
      // a long leader before the program and, when it has a header, before its first data block
      const bool long_leader = b == 0 || (b == 1 && seg.blocks[0].number == 224 && block.number != 224);
      // Separates blocks inside a segment; the silence before its first block is pause_before_s
      // alone.
      if (b > 0 && t.pause_s > 0) hw.push_back(-t.pause_s);
      hw.insert(hw.end(), long_leader ? t.first_leader : t.block_leader, t.leader_s);
      uint16_t sum = BlockChecksum(block);
      // Blocks are matched by number, so in a plain save a value of 0 hits all of them. The
      // default checksum_xor of 0 leaves the sum right whatever matches.
      if (block.number == seg.wrong_checksum_of) sum ^= seg.checksum_xor;
      // Taken after the leader and before the block is appended, so the index is that of the first
      // sync half-wave.
      if (block_first) block_first->push_back(hw.size());
      AppendBlockHalfWaves(hw, t, block, sum);
    }
  }
  // the last half-wave closes with a transition
  hw.push_back(-0.01);
  return hw;
}

std::vector<std::vector<int16_t>> RecordTape(const std::vector<double>& half_waves, int rate, const Transport& tr,
                                             const std::vector<TapeChannel>& tracks, double amplitude,
                                             std::vector<std::vector<double>>* edges) {
  // the square wave's running integral at its edges
  std::vector<double> edge{0.0}, integral{0.0};
  std::vector<int8_t> level;
  int8_t polarity = -1;
  // Lengths 0.001, 0.001 and a pause of -0.002 give edges 0, 0.001, 0.002, 0.004 and integrals 0,
  // -0.001, 0, 0. A pause has level 0 and does not flip the polarity, so the alternation carries
  // on across it.
  for (double h : half_waves) {
    const double len = std::fabs(h);
    const int8_t lv = h > 0 ? polarity : 0;
    level.push_back(lv);
    integral.push_back(integral.back() + lv * len);
    edge.push_back(edge.back() + len);
    if (h > 0) polarity = static_cast<int8_t>(-polarity);
  }
  const double tape_len = edge.back();
  // The first track's lead-in holds for all tracks, which keeps them equally long and aligned.
  const double lead_s = tracks.empty() ? 0.0 : tracks[0].lead_in_s;
  const auto lead = static_cast<size_t>(lead_s * rate);
  // Sized for the slowest speed the wobble can reach, so the tape's end still fits. A 10 s tape
  // with wow 0.01 at 44100 Hz gets 10 / 0.99 * 44100 + 2 = 445456 samples. The floor of 0.1 keeps
  // the divisor positive.
  const auto body = static_cast<size_t>(tape_len / std::max(tr.speed * (1 - tr.wow - tr.flutter), 0.1) * rate) + 2;

  std::vector<std::vector<int16_t>> out;
  if (edges) edges->assign(tracks.size(), {});
  for (size_t k = 0; k < tracks.size(); ++k) {
    const TapeChannel& ch = tracks[k];
    // Each track starts its own generator, so two tracks need different seeds to get different
    // hiss.
    std::mt19937 random(ch.seed);
    std::normal_distribution<double> hiss(0.0, 1.0);
    std::vector<double> x(lead + body, 0.0);
    // the tape position at each sample boundary; track B reads it skewed
    double tau = k == 1 ? -tr.skew_s : 0.0;
    size_t e = 0;
    // Integral of the wave from the tape's start to t, flat outside the tape. The cursor e
    // survives between calls and moves only a little as tau advances; the early returns keep it on
    // a valid half-wave when level[e] is read.
    auto running = [&](double t) {
      if (t <= 0) return 0.0;
      if (t >= tape_len) return integral.back();
      while (e + 1 < edge.size() && edge[e + 1] <= t) ++e;
      while (e > 0 && edge[e] > t) --e;
      return integral[e] + level[e] * (t - edge[e]);
    };
    double f0 = running(tau);
    size_t next_edge = 1;  // edge[next_edge] ends half-wave next_edge - 1
    for (size_t i = 0; i < body; ++i) {
      // The wobble depends on recording time alone, taken mid-sample, so both tracks see the same
      // speed at the same sample.
      const double t = (i + 0.5) / rate;
      const double v = tr.speed * (1 + tr.wow * std::sin(2 * std::numbers::pi * tr.wow_hz * t) +
                                   tr.flutter * std::sin(2 * std::numbers::pi * tr.flutter_hz * t));
      const double step = v / rate;
      // Converts tape positions to sample positions: an edge a quarter of the way through sample
      // 100 is reported as 99.75. This has to happen before tau moves on.
      if (edges) {
        // sample lead + i averages the tape over [tau, tau + step)
        while (next_edge < edge.size() && edge[next_edge] < tau + step) {
          (*edges)[k].push_back(static_cast<double>(lead + i) - 0.5 + (edge[next_edge] - tau) / step);
          ++next_edge;
        }
      }
      const double f1 = running(tau + step);
      // The difference of the integrals over the step is the mean level. A sample with a quarter
      // at -1 and the rest at +1 comes out at half the amplitude, so the edge's place within the
      // sample is preserved.
      x[lead + i] = amplitude * (f1 - f0) / step;
      tau += step;
      f0 = f1;
    }
    out.push_back(ApplyChannel(x, ch, rate, lead, random, hiss));
  }
  return out;
}

}  // namespace velmora::test

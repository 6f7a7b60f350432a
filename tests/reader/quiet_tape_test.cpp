// SPDX-License-Identifier: GPL-3.0-or-later
// A tape recorded far too low, so that the sound card's own hiss is about as
// strong as the tape signal: its blocks read from where the simulator says
// each begins (what is counted is the block reader's cell timing under that
// noise, not the finding of the leaders), and the whole tape read as a
// stream (whose crossings are the hiss's).
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "reader/block_read.h"
#include "reader/signal_window.h"
#include "reader/stream.h"
#include "reader/verify.h"
#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

constexpr double kAmplitude = 21000;  // a tape recorded at the right level
constexpr double kCardHiss = 600;     // the sound card's, at any level
constexpr size_t kLeaderEdges = 13;

struct Case {
  const char* what;
  int clock;
  bool machine;
  double db;       // how far too low
  int tracks;      // read together
  int at_least;    // of the program's blocks, read right
};

// The sign of each half-wave as the simulator draws it: the first is -, a
// pause keeps the sign of the next.
std::vector<int> Signs(const std::vector<double>& hw) {
  std::vector<int> out(hw.size());
  int pol = -1;
  for (size_t i = 0; i < hw.size(); ++i) {
    out[i] = hw[i] > 0 ? pol : 0;
    if (hw[i] > 0) pol = -pol;
  }
  return out;
}

TEST(QuietTape, BlocksUnderTheSoundCardsHissReadFromTheirStarts) {
  const Case cases[] = {
      {"1 MHz, ours, -36 dB, both tracks", 1, false, 36, 2, 9},
      {"1 MHz, the machine's, -36 dB, both tracks", 1, true, 36, 2, 7},
      {"2 MHz, ours, -33 dB, both tracks", 2, false, 33, 2, 7},
      {"1 MHz, ours, -33 dB, one track", 1, false, 33, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Z80Program p;
    p.load = 0x2000;
    p.end = 0x2000 + 9 * 32 - 1;
    p.name = "QUIET";
    p.data = test::PatternBytes(9 * 32, 5);
    test::TapeSegment seg;
    seg.blocks = test::ProgramBlocks(p);
    seg.timing = c.machine ? test::MachineTiming(c.clock) : test::EncoderTiming(c.clock);
    if (c.machine) seg.timing.first_leader = 300;
    seg.pause_before_s = 0.2;
    std::vector<size_t> block_first;
    const std::vector<double> hw = test::TapeHalfWaves({seg}, &block_first);
    // a level-3 transport: off speed, wow and flutter
    test::Transport tr;
    tr.speed = 1.03;
    tr.wow = 0.0045;
    tr.flutter = 0.0025;
    tr.skew_s = 15e-6;
    std::vector<test::TapeChannel> decks(static_cast<size_t>(c.tracks));
    for (size_t k = 0; k < decks.size(); ++k) {
      decks[k].seed = static_cast<uint32_t>(31 + k);
      decks[k].gain = std::pow(10, -c.db / 20);
      decks[k].noise_rms = kCardHiss;
      decks[k].hum = 200;
      decks[k].lowpass_hz = 6000;
      decks[k].highpass_hz = 100;
      decks[k].lead_in_s = 0.3;
    }
    std::vector<std::vector<double>> edges;
    const auto tracks = test::RecordTape(hw, 44100, tr, decks, kAmplitude, &edges);
    const std::vector<int> sign = Signs(hw);
    const CellGeometry geometry{seg.timing.long_s / seg.timing.leader_s, seg.timing.short_s / seg.timing.leader_s};

    int right = 0, wrong = 0;
    for (size_t b = 0; b < seg.blocks.size(); ++b) {
      const test::TapeBlock& block = seg.blocks[b];
      const size_t j0 = block_first[b];
      std::vector<SignalWindow> windows(tracks.size());
      std::vector<TrackStart> starts;
      for (size_t k = 0; k < tracks.size(); ++k) {
        const std::vector<double>& e = edges[k];
        const double leader = (e[j0 - 1] - e[j0 - kLeaderEdges]) / (kLeaderEdges - 1);
        // the deck's two low-passes delay the signal by about 2 / (2 pi f)
        const double x = e[j0 - 1] + 2 * 44100 / (2 * 3.141592653589793 * decks[k].lowpass_hz);
        const ChannelSamples ch{tracks[k], {}};
        windows[k] = MakeBlockWindow(ch, static_cast<int64_t>(x - 40 * leader), static_cast<int64_t>(x + 200 * leader),
                                     static_cast<int>(std::lround(2 * leader)));
        TrackStart st;
        st.window = &windows[k];
        st.x = x;
        st.leader = leader;
        st.polarity = sign[j0 - 1];
        st.track = k == 0 ? kTrackA : kTrackB;
        starts.push_back(st);
      }
      std::array<uint16_t, kBlockWords> truth{};
      truth[0] = block.number;
      std::copy(block.words.begin(), block.words.end(), truth.begin() + 1);
      truth[17] = test::BlockChecksum(block);
      const BlockReading r = ReadBlockCells(std::span<const TrackStart>(starts), geometry, true);
      const Verdict v = Weigh(r.llr, 1.0, block.number);
      if (v.found && v.probability >= kAcceptProbability) (v.words == truth ? right : wrong)++;
    }
    EXPECT_GE(right, c.at_least) << "of " << seg.blocks.size();
    EXPECT_EQ(wrong, 0);
  }
}

TEST(QuietTape, TheStreamHearsATapeUnderTheHissAndNotTheHissAlone) {
  test::Z80Program p;
  p.load = 0x1000;
  p.end = 0x1000 + 6 * 32 - 1;
  p.name = "QUIET";
  p.data = test::PatternBytes(6 * 32, 8);
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(p);
  seg.timing = test::EncoderTiming(1);
  seg.pause_before_s = 0.2;
  std::vector<test::TapeChannel> decks(2);
  for (size_t k = 0; k < decks.size(); ++k) {
    decks[k].seed = static_cast<uint32_t>(41 + k);
    decks[k].gain = std::pow(10, -36.0 / 20);
    decks[k].noise_rms = kCardHiss;
    decks[k].hum = 200;
    decks[k].lowpass_hz = 6000;
    decks[k].highpass_hz = 100;
    decks[k].lead_in_s = 3;
  }
  for (const bool tape : {true, false}) {
    SCOPED_TRACE(tape ? "tape" : "hiss alone");
    const auto tracks = test::RecordTape(tape ? test::TapeHalfWaves({seg}) : std::vector<double>{}, 44100, {}, decks,
                                         kAmplitude);
    Recording rec;
    rec.sample_rate = 44100;
    for (const auto& t : tracks) rec.channels.push_back({t, {}});
    // four seconds of the card's hiss after the tape ends
    for (size_t k = 0; k < rec.channels.size(); ++k) {
      std::vector<int16_t> longer(rec.channels[k].narrow.begin(), rec.channels[k].narrow.end());
      const std::vector<int16_t> hiss =
          test::SimulateChannel(std::vector<int16_t>(4 * 44100, 0), decks[k]);
      longer.insert(longer.end(), hiss.begin() + 3 * 44100, hiss.end());
      rec.channels[k] = ChannelSamples(longer, {});
    }
    const TapeReport rep = ReadTapeInSegments(rec);
    if (!tape) {
      EXPECT_TRUE(rep.programs.empty());
      EXPECT_TRUE(rep.strays.empty());
      continue;
    }
    ASSERT_EQ(rep.programs.size(), 1u);
    EXPECT_TRUE(rep.programs[0].complete);
    EXPECT_EQ(rep.programs[0].load_address, p.load);
    EXPECT_EQ(rep.programs[0].data, p.data);
  }
}

}  // namespace
}  // namespace velmora::reader

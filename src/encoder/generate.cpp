// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/generate.h"

#include <algorithm>

#include "session/session.h"
#include "session/status_log.h"
#include "state/numbers.h"
#include "z1013/z1013_file.h"

namespace velmora {

HalfWaveCounts CountsForClock(int mhz) {
  switch (mhz) {
    case 1: return {16, 32, 64};
    case 2: return {8, 16, 32};
    case 4: return {3, 7, 16};
    default: return {};
  }
}

namespace {

// One run of the generator. The cursor, the capacity and the sample value of
// the current half-wave are kept here while the signal is written and handed
// back to the working state at the points where others can see them.
struct Generator {
  Session& s;
  HalfWaveCounts counts;
  std::vector<int16_t>& channel;
  TapeTiming timing = TapeTiming::Classic;
  int64_t clock_hz = 0;
  bool pad = false;  // words beyond the data go out as zeros
  int16_t* data = nullptr;
  int32_t cursor = 0;
  int32_t limit = 0;
  int16_t sample = 0;  // Polarity x PeakMax
  // Machine timing: the bits of a block start on the edge at `origin` and
  // every later edge lies `tstates` clock cycles after it. Each edge is
  // placed from the running total, never from the previous edge, so the
  // fractions of a sample do not add up to a drift along the block.
  int32_t origin = 0;
  int64_t tstates = 0;
  bool last_edge_whole = true;

  void Grow() {
    limit += kChannelGrowth;
    channel.resize(static_cast<size_t>(limit) + 1);
    data = channel.data();
  }

  // Writes c samples of the current sign and, in advance, the first sample of
  // the next half-wave; so every half-wave but the first of the signal and the
  // first after a block (whose closing sample is taken back) is c + 1 long.
  void EmitHalfWave(int32_t c) {
    if (cursor + c > limit) Grow();
    std::fill_n(data + cursor, c, sample);
    cursor += c;
    sample = static_cast<int16_t>(-sample);
    data[cursor++] = sample;
  }

  // The sample an edge falls into is shared by both half-waves, in
  // proportion to the time each holds of it. A comparator on the samples
  // sees the edge at the nearest sample boundary, as it would with a hard
  // edge; anything that smooths the signal first (a sound card's output
  // filter, a low-pass, resampling) puts its crossing at the true time.
  static int16_t EdgeSample(int16_t before, int64_t part_before, int64_t whole) {
    const int64_t num = static_cast<int64_t>(before) * (2 * part_before - whole);
    int64_t q = num / whole;
    const int64_t r = num % whole;
    const int64_t twice = 2 * (r < 0 ? -r : r);
    if (twice > whole || (twice == whole && q % 2 != 0)) q += num < 0 ? -1 : 1;
    return static_cast<int16_t>(q);
  }

  void EmitMachineHalfWave(int32_t t) {
    tstates += t;
    const int64_t scaled = tstates * kSignalRate;
    const int64_t at = origin + scaled / clock_hz;
    const int64_t part = scaled % clock_hz;
    while (at > limit) Grow();
    const int32_t edge = static_cast<int32_t>(at);
    std::fill(data + cursor, data + edge, sample);
    const int16_t next = static_cast<int16_t>(-sample);
    data[edge] = part == 0 ? next : EdgeSample(sample, part, clock_hz);
    cursor = edge + 1;
    sample = next;
    last_edge_whole = part == 0;
  }

  void EmitBit(bool one, int32_t word_start = 0) {
    if (timing == TapeTiming::Machine) {
      const MachineHalfWaves& m = kMachineHalfWaves;
      if (one) {
        EmitMachineHalfWave(m.Long + word_start);
      } else {
        EmitMachineHalfWave(m.ShortFirst + word_start);
        EmitMachineHalfWave(m.ShortSecond);
      }
      return;
    }
    if (one) {
      EmitHalfWave(counts.LongHalf);
    } else {
      EmitHalfWave(counts.ShortHalf);
      EmitHalfWave(counts.ShortHalf);
    }
  }

  // `slot`: 0 the block number, 1 the first data word, 2 the others, 3 the checksum
  void EmitWord(uint32_t v, int slot) {
    EmitBit((v & 1u) != 0, kMachineHalfWaves.WordStart[slot]);
    v >>= 1;
    for (int bit = 1; bit < 16; ++bit) {
      EmitBit((v & 1u) != 0);
      v >>= 1;
    }
  }

  void EmitSync() {
    if (timing == TapeTiming::Machine) {
      // the leader before stays in whole samples; its last edge is the origin
      origin = cursor - 1;
      tstates = 0;
      EmitMachineHalfWave(kMachineHalfWaves.SyncFirst);
      EmitMachineHalfWave(kMachineHalfWaves.SyncSecond);
      return;
    }
    EmitBit(true);
    EmitBit(true);
  }

  void Publish() {
    s.state.SampleCursor = cursor;
    s.state.SampleLimit = limit;
  }

  // Words beyond the buffer are sent as 0 rather than read from nowhere.
  uint32_t WordAt(int32_t i) const {
    const auto& words = s.state.Words;
    if (pad && i >= s.state.WordCount) return 0u;
    return i >= 0 && static_cast<size_t>(i) < words.size() ? static_cast<uint32_t>(words[i].Value()) : 0u;
  }

  void EmitBlock(int32_t n, int32_t q) {
    Publish();
    s.form.Von.Text = std::to_string(cursor);
    s.form.Block[0].Text = Hex4(s, n);
    for (int i = 0; i < kBlockLeaderHalfWaves; ++i) EmitHalfWave(counts.LeaderHalf);
    EmitSync();
    uint32_t sum = static_cast<uint32_t>(n) & 0xFFFFu;
    EmitWord(sum, 0);
    LetEventsRun();
    for (int32_t i = q; i < q + 16; ++i) {
      const uint32_t v = WordAt(i);
      EmitWord(v, i == q ? 1 : 2);
      sum = (sum + v) & 0xFFFFu;
      LetEventsRun();
    }
    EmitWord(sum, 3);
    // The next half-wave starts on the sample that closed the checksum. An
    // edge inside a sample keeps that sample; the leader then starts on the
    // next whole one.
    if (timing == TapeTiming::Classic || last_edge_whole) --cursor;
    Publish();
    s.form.Bis.Text = std::to_string(cursor);
  }

  void LetEventsRun() {
    Publish();
    s.DoEvents();
  }
};

int32_t AmplitudeFromBox(Session& s) {
  const int32_t wanted = IntegerAtStart(s.form.Amplitude.Text);
  const int32_t used = std::clamp(wanted, -kMaxAmplitude, kMaxAmplitude);
  if (used != wanted) {
    s.MsgBox("Amplitude does not fit 16 bits, limited to " + std::to_string(used) + "!");
  }
  return used;
}

// Number of data blocks GenerateWave sends; the same loop as the real run.
int32_t DataBlockCount(const Z1013State& z, bool pad) {
  int32_t blocks = 0;
  for (int64_t n = z.Header.LoadAddress, q = 16; n <= z.Header.EndAddress && (pad || q < z.WordCount);
       n += 32, q += 16) {
    ++blocks;
  }
  return blocks;
}

// Enough room for the whole signal, so that growing in small steps never
// has to move what has been written. A machine-timed bit may be a sample
// longer than a classic one.
size_t SignalCapacity(const HalfWaveCounts& c, int32_t data_blocks, TapeTiming timing) {
  const size_t leader = static_cast<size_t>(c.LeaderHalf) + 1;
  const size_t bit = std::max<size_t>(static_cast<size_t>(c.LongHalf) + 1, 2 * (static_cast<size_t>(c.ShortHalf) + 1)) +
                     (timing == TapeTiming::Machine ? 1 : 0);
  const size_t block = kBlockLeaderHalfWaves * leader + 2 * bit + 18 * 16 * bit;
  const size_t blocks = static_cast<size_t>(data_blocks) + 1;
  return (2 * kLeadInHalfWaves + 1) * leader + blocks * block + kChannelGrowth + 2;
}

}  // namespace

int32_t PaddingBytes(const Z1013State& z) {
  const Z1013Header& h = z.Header;
  for (int k = 0; k < 3; ++k) {
    if (h.Marker[k] != kHeaderMarkerByte) return 0;
  }
  const int64_t wanted = static_cast<int64_t>(h.EndAddress) - h.LoadAddress + 1;
  const int64_t held = 2 * static_cast<int64_t>(std::max(z.WordCount - kHeaderWords, 0));
  return wanted > held ? static_cast<int32_t>(wanted - held) : 0;
}

void GenerateWave(Session& s) { GenerateWave(s, s.settings.Timing); }

void GenerateWave(Session& s, TapeTiming timing) {
  WorkingState& st = s.state;
  Form1& f = s.form;
  const int mhz = ClockMHz(f);
  const HalfWaveCounts counts = CountsForClock(mhz);
  // without a clock there are no lengths to scale
  if (mhz == 0) timing = TapeTiming::Classic;
  st.PeakMax = AmplitudeFromBox(s);

  const int32_t padding = PaddingBytes(st);
  if (padding > 0) {
    ShowStatus(s, std::to_string(padding) + " bytes of zeros added up to the end address " +
                      Hex4(s, st.Header.EndAddress));
  }
  const int32_t data_blocks = DataBlockCount(st, padding > 0);
  st.Loaded = {};  // its channels viewed the buffers rewritten here
  st.ChannelA.reserve(SignalCapacity(counts, data_blocks, timing));
  st.ChannelA.assign(static_cast<size_t>(kChannelGrowth) + 1, 0);

  Generator g{s, counts, st.ChannelA};
  g.timing = timing;
  g.clock_hz = static_cast<int64_t>(mhz) * 1000000;
  g.pad = padding > 0;
  g.data = st.ChannelA.data();
  g.limit = kChannelGrowth;
  g.sample = static_cast<int16_t>(-st.PeakMax);  // the signal starts negative

  int32_t q = 0;
  for (int i = 0; i < kLeadInHalfWaves; ++i) g.EmitHalfWave(counts.LeaderHalf);
  g.EmitBlock(kHeaderBlockNumber, q);
  q += 16;
  for (int i = 0; i < kLeadInHalfWaves; ++i) g.EmitHalfWave(counts.LeaderHalf);
  for (int32_t n = st.Header.LoadAddress; n <= st.Header.EndAddress && (g.pad || q < st.WordCount);
       n += 32, q += 16) {
    g.EmitBlock(n, q);
  }
  if (data_blocks > 0) {
    // the edge that ends the last checksum bit needs a full half-wave after
    // it, or a machine that loads at 1 MHz can miss it and wait for ever
    g.EmitHalfWave(counts.LeaderHalf);
    --g.cursor;
  }
  g.Publish();

  // Without a data block the signal ends on the sample after the lead-out,
  // which nothing has written (0); it may lie one past the capacity.
  const size_t samples = static_cast<size_t>(g.cursor) + 1;
  st.ChannelA.resize(samples);
  st.ChannelB.assign(st.ChannelA.begin(), st.ChannelA.end());

  WaveInfoRecord& w = st.WaveInfo;
  w.ChunkId = "fmt ";
  w.FmtLength = 18;
  w.FormatTag = 1;
  w.Channels = 2;
  w.SamplesPerSec = 44100;
  w.AvgBytesPerSec = 176400;
  w.BlockAlign = 4;
  w.BitsPerSample = 16;
  w.SampleCount = g.cursor;

  f.Label2[6].Caption = std::to_string(w.FmtLength);
  f.Label2[0].Caption = std::to_string(w.Channels);
  f.Label2[2].Caption = std::to_string(w.BitsPerSample);
  f.Label2[1].Caption = std::to_string(w.SampleCount);
  f.Label2[4].Caption = std::to_string(st.Riff.Size);
  f.Label2[5].Caption = std::to_string(w.SamplesPerSec);
  SelectOption(f.Option1, 1);
  SelectOption(f.Option2, 1);
}

}  // namespace velmora

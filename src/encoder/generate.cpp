#include "encoder/generate.h"

#include <algorithm>

#include "session/session.h"
#include "session/status_log.h"
#include "state/numbers.h"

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
  int16_t* data = nullptr;
  int32_t cursor = 0;
  int32_t limit = 0;
  int16_t sample = 0;  // Polarity x PeakMax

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

  void EmitBit(bool one) {
    if (one) {
      EmitHalfWave(counts.LongHalf);
    } else {
      EmitHalfWave(counts.ShortHalf);
      EmitHalfWave(counts.ShortHalf);
    }
  }

  void EmitWord(uint32_t v) {
    for (int bit = 0; bit < 16; ++bit) {
      EmitBit((v & 1u) != 0);
      v >>= 1;
    }
  }

  void Publish() {
    s.state.SampleCursor = cursor;
    s.state.SampleLimit = limit;
  }

  // Words beyond the buffer are sent as 0 rather than read from nowhere.
  uint32_t WordAt(int32_t i) const {
    const auto& words = s.state.Words;
    return i >= 0 && static_cast<size_t>(i) < words.size() ? static_cast<uint32_t>(words[i].Value()) : 0u;
  }

  void EmitBlock(int32_t n, int32_t q) {
    Publish();
    s.form.Von.Text = std::to_string(cursor);
    s.form.Block[0].Text = Hex4(s, n);
    for (int i = 0; i < kBlockLeaderHalfWaves; ++i) EmitHalfWave(counts.LeaderHalf);
    EmitBit(true);
    EmitBit(true);
    uint32_t sum = static_cast<uint32_t>(n) & 0xFFFFu;
    EmitWord(sum);
    LetEventsRun();
    for (int32_t i = q; i < q + 16; ++i) {
      const uint32_t v = WordAt(i);
      EmitWord(v);
      sum = (sum + v) & 0xFFFFu;
      LetEventsRun();
    }
    EmitWord(sum);
    // the next half-wave starts on the sample that closed the checksum
    --cursor;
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
int32_t DataBlockCount(const Z1013State& z) {
  int32_t blocks = 0;
  for (int64_t n = z.Header.LoadAddress, q = 16; n <= z.Header.EndAddress && q < z.WordCount; n += 32, q += 16) {
    ++blocks;
  }
  return blocks;
}

// Enough room for the whole signal, so that growing in small steps never
// has to move what has been written.
size_t SignalCapacity(const HalfWaveCounts& c, int32_t data_blocks) {
  const size_t leader = static_cast<size_t>(c.LeaderHalf) + 1;
  const size_t bit = std::max<size_t>(static_cast<size_t>(c.LongHalf) + 1, 2 * (static_cast<size_t>(c.ShortHalf) + 1));
  const size_t block = kBlockLeaderHalfWaves * leader + 2 * bit + 18 * 16 * bit;
  const size_t blocks = static_cast<size_t>(data_blocks) + 1;
  return (2 * kLeadInHalfWaves + 1) * leader + blocks * block + kChannelGrowth + 2;
}

}  // namespace

void GenerateWave(Session& s) {
  WorkingState& st = s.state;
  Form1& f = s.form;
  const HalfWaveCounts counts = CountsForClock(ClockMHz(f));
  st.PeakMax = AmplitudeFromBox(s);

  const int32_t data_blocks = DataBlockCount(st);
  st.ChannelA.reserve(SignalCapacity(counts, data_blocks));
  st.ChannelA.assign(static_cast<size_t>(kChannelGrowth) + 1, 0);

  Generator g{s, counts, st.ChannelA};
  g.data = st.ChannelA.data();
  g.limit = kChannelGrowth;
  g.sample = static_cast<int16_t>(-st.PeakMax);  // the signal starts negative

  int32_t q = 0;
  for (int i = 0; i < kLeadInHalfWaves; ++i) g.EmitHalfWave(counts.LeaderHalf);
  g.EmitBlock(kHeaderBlockNumber, q);
  q += 16;
  for (int i = 0; i < kLeadInHalfWaves; ++i) g.EmitHalfWave(counts.LeaderHalf);
  for (int32_t n = st.Header.LoadAddress; n <= st.Header.EndAddress && q < st.WordCount; n += 32, q += 16) {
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

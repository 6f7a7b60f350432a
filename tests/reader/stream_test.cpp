// SPDX-License-Identifier: GPL-3.0-or-later
// The tape reader fed in chunks: a tape of several programs streamed one
// sample, 4096 samples or the whole file at a time gives the same programs
// and the same early block sightings; programs come while the stream goes
// on, and the stream holds only what its open segment needs.
#include "reader/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tape_sim.h"
#include "support/z80_builder.h"

namespace velmora::reader {
namespace {

test::Z80Program Program(uint16_t load, size_t bytes, uint32_t seed, const std::string& name) {
  test::Z80Program p;
  p.load = load;
  p.end = static_cast<uint16_t>(load + bytes - 1);
  p.start = load;
  p.name = name;
  p.data = test::PatternBytes(bytes, seed);
  return p;
}

test::TapeSegment Segment(std::vector<test::TapeBlock> blocks, const test::TapeTiming& timing, double pause) {
  test::TapeSegment s;
  s.blocks = std::move(blocks);
  s.timing = timing;
  s.pause_before_s = pause;
  return s;
}

test::TapeChannel Deck(uint32_t seed) {
  test::TapeChannel c;
  c.seed = seed;
  c.noise_rms = 250;
  c.lowpass_hz = 8000;
  c.lead_in_s = 0.5;
  return c;
}

struct Tape {
  Recording recording;
  std::vector<test::Z80Program> programs;  // in tape order
};

// Four programs: two close together (one segment), then after long pauses a
// plain save and a last program cut short, so that segments close between
// programs and at the end of the stream.
Tape FourPrograms() {
  Tape t;
  t.programs = {Program(0x1000, 32 * 6, 1, "FIRST"), Program(0x2000, 32 * 4, 2, "SECOND"),
                Program(0x3000, 32 * 5, 3, ""), Program(0x4000, 32 * 8, 4, "LAST")};
  std::vector<test::TapeSegment> segs;
  segs.push_back(Segment(test::ProgramBlocks(t.programs[0]), test::EncoderTiming(4), 0));
  segs.push_back(Segment(test::ProgramBlocks(t.programs[1]), test::EncoderTiming(4), 0.8));
  // a pause longer than the lead and the quiet: the segment after it starts
  // later than where the one before it ended
  test::TapeSegment plain = Segment(test::ProgramBlocks(t.programs[2], true), test::MachineTiming(4, true), 9.0);
  plain.timing.first_leader = 400;
  segs.push_back(plain);
  test::TapeSegment last = Segment(test::ProgramBlocks(t.programs[3]), test::EncoderTiming(4), 5.0);
  last.blocks.resize(1 + 5);
  segs.push_back(last);
  test::Transport transport;
  transport.skew_s = 30e-6;
  const auto tracks = test::RecordTape(test::TapeHalfWaves(segs), 44100, transport, {Deck(11), Deck(12)});
  t.recording.sample_rate = 44100;
  // the tape holds its own samples: the tracks go when this returns
  for (const auto& track : tracks) {
    t.recording.channels.emplace_back();
    t.recording.channels.back().SetNarrow(track);
  }
  return t;
}

Recording Slice(const Recording& r, size_t from, size_t to) {
  Recording s;
  s.sample_rate = r.sample_rate;
  for (const ChannelSamples& c : r.channels) {
    s.channels.emplace_back();
    s.channels.back().SetNarrow(std::vector<int16_t>(c.narrow.begin() + from, c.narrow.begin() + to));
  }
  return s;
}

struct Streamed {
  TapeReport report;
  std::vector<BlockReport> early;       // blocks as reported while their segment was open
  std::vector<int64_t> program_at;      // frames fed when each program came
  int64_t most_held = 0;
};

Streamed StreamIn(const Recording& r, size_t chunk, StreamOptions options) {
  Streamed out;
  TapeStream* self = nullptr;
  TapeStream stream(
      r.sample_rate, static_cast<int>(r.channels.size()), options,
      [&](const reader::Program&) { out.program_at.push_back(self->frames()); },
      [&](const BlockReport& b) { out.early.push_back(b); });
  self = &stream;
  for (size_t at = 0; at < r.frames(); at += chunk) {
    stream.Feed(chunk >= r.frames() ? r : Slice(r, at, std::min(r.frames(), at + chunk)));
    out.most_held = std::max(out.most_held, stream.held_frames());
  }
  out.report = stream.Finish();
  return out;
}

void ExpectSameBlocks(const std::vector<BlockReport>& a, const std::vector<BlockReport>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(a[k].number, b[k].number);
    EXPECT_EQ(a[k].sample, b[k].sample);
    EXPECT_EQ(a[k].how, b[k].how);
    EXPECT_EQ(a[k].tracks, b[k].tracks);
    EXPECT_EQ(a[k].probability, b[k].probability);
    EXPECT_EQ(a[k].words, b[k].words);
  }
}

void ExpectSamePrograms(const TapeReport& a, const TapeReport& b) {
  EXPECT_EQ(a.sample_count, b.sample_count);
  ASSERT_EQ(a.programs.size(), b.programs.size());
  for (size_t i = 0; i < a.programs.size(); ++i) {
    SCOPED_TRACE("program " + std::to_string(i));
    const reader::Program& p = a.programs[i];
    const reader::Program& q = b.programs[i];
    EXPECT_EQ(p.first_sample, q.first_sample);
    EXPECT_EQ(p.last_sample, q.last_sample);
    EXPECT_EQ(p.complete, q.complete);
    EXPECT_EQ(p.header, q.header);
    EXPECT_EQ(p.data, q.data);
    EXPECT_EQ(p.speed, q.speed);
    ExpectSameBlocks(p.blocks, q.blocks);
  }
}

TEST(TapeStream, GivesWhatTheFileGivesWhateverTheChunkSize) {
  const Tape tape = FourPrograms();
  StreamOptions options;
  options.live_blocks = true;
  const Streamed whole = StreamIn(tape.recording, tape.recording.frames(), options);

  // the programs as written, in tape order; the last one cut short
  ASSERT_EQ(whole.report.programs.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const reader::Program& p = whole.report.programs[i];
    const std::vector<uint8_t> file = test::Z80File(tape.programs[i]);
    if (i == 2) {
      EXPECT_FALSE(p.has_header);
      EXPECT_EQ(p.data, tape.programs[i].data);
      EXPECT_TRUE(p.complete);
    } else if (i == 3) {
      EXPECT_FALSE(p.complete);
      EXPECT_EQ(std::vector<uint8_t>(p.data.begin(), p.data.begin() + 5 * 32),
                std::vector<uint8_t>(tape.programs[i].data.begin(), tape.programs[i].data.begin() + 5 * 32));
    } else {
      std::vector<uint8_t> got(p.header.begin(), p.header.end());
      got.insert(got.end(), p.data.begin(), p.data.end());
      EXPECT_EQ(got, file);
      EXPECT_TRUE(p.complete);
    }
    if (i > 0) {
      EXPECT_GT(p.first_sample, whole.report.programs[i - 1].last_sample);
    }
  }
  // the same as the reader reads the segments of the file
  ExpectSamePrograms(whole.report, ReadTapeInSegments(tape.recording));

  // every block read is also seen early, in tape order, once
  std::vector<BlockReport> read;
  for (const reader::Program& p : whole.report.programs)
    for (const BlockReport& b : p.blocks)
      if (b.how != BlockHow::Missing) read.push_back(b);
  ASSERT_EQ(whole.early.size(), read.size());
  for (size_t k = 0; k < read.size(); ++k) {
    EXPECT_EQ(whole.early[k].number, read[k].number) << k;
    EXPECT_NEAR(whole.early[k].sample, read[k].sample, 0.01 * 44100) << k;
  }

  for (size_t chunk : {size_t{1}, size_t{4096}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    const Streamed s = StreamIn(tape.recording, chunk, options);
    ExpectSamePrograms(s.report, whole.report);
    ExpectSameBlocks(s.early, whole.early);
  }
}

TEST(TapeStream, ReportsEachProgramWhileTheStreamGoesOnAndLetsItsSamplesGo) {
  const Tape tape = FourPrograms();
  const StreamOptions options;
  const Streamed s = StreamIn(tape.recording, 4096, options);
  ASSERT_EQ(s.program_at.size(), 4u);
  const int64_t quiet = static_cast<int64_t>(options.quiet_seconds * 44100);
  // the first two share a segment: both come once the pause after the
  // second has lasted; the plain save once the pause after it has
  for (size_t i : {size_t{1}, size_t{2}}) {
    const reader::Program& p = s.report.programs[i];
    // (the rule hears the signal end a few half-waves before the block's end)
    EXPECT_GE(s.program_at[i], p.last_sample + quiet - 44100 / 20) << i;
    EXPECT_LE(s.program_at[i], p.last_sample + quiet + 2 * 4096 + 44100 / 5) << i;
    EXPECT_LT(s.program_at[i], static_cast<int64_t>(tape.recording.frames())) << i;
  }
  EXPECT_EQ(s.program_at[0], s.program_at[1]);
  // the last at the end of the stream
  EXPECT_EQ(s.program_at[3], static_cast<int64_t>(tape.recording.frames()));
  // never more than the longest segment (with its lead) and a chunk
  int64_t longest = 0;
  longest = std::max(longest, s.report.programs[1].last_sample - s.report.programs[0].first_sample);
  longest = std::max(longest, s.report.programs[2].last_sample - s.report.programs[2].first_sample);
  const int64_t lead = static_cast<int64_t>(options.lead_seconds * 44100);
  EXPECT_LE(s.most_held, longest + quiet + 3 * lead + 4096);
}

TEST(TapeStream, HoldsOnlyTheLeadOfAStreamWithoutTapeSignal) {
  // silence, hiss, and a steady tone far too low for a tape: nothing is kept
  // but the last few seconds, nothing is read
  struct Case {
    const char* name;
    double noise;
    double tone_hz;
  };
  for (const Case& c : {Case{"silence", 0, 0}, Case{"hiss", 900, 0}, Case{"hum", 0, 50}}) {
    SCOPED_TRACE(c.name);
    StreamOptions options;
    options.live_blocks = true;
    TapeStream stream(44100, 1, options);
    test::TapeChannel deck;
    deck.noise_rms = c.noise;
    deck.hum = c.tone_hz > 0 ? 8000 : 0;
    deck.seed = 3;
    const std::vector<int16_t> quiet(44100 * 30, 0);
    const std::vector<int16_t> samples = test::SimulateChannel(quiet, deck);
    int64_t most = 0;
    for (size_t at = 0; at < samples.size(); at += 4096) {
      Recording r;
      r.sample_rate = 44100;
      r.channels.emplace_back();
      r.channels.back().SetNarrow(
          std::vector<int16_t>(samples.begin() + at, samples.begin() + std::min(samples.size(), at + 4096)));
      stream.Feed(r);
      most = std::max(most, stream.held_frames());
    }
    EXPECT_LE(most, static_cast<int64_t>(2 * options.lead_seconds * 44100) + 4096);
    EXPECT_TRUE(stream.Finish().programs.empty());
  }
}

TEST(TapeStream, WatchesForTheFirstCompleteProgram) {
  const Tape tape = FourPrograms();
  StreamOptions options;
  options.watch_complete = true;
  TapeStream stream(44100, 2, options);
  // fed until it says complete: that is before the first program's segment
  // closes, and the program is the first
  int64_t said = -1;
  for (size_t at = 0; at < tape.recording.frames() && said < 0; at += 4096) {
    stream.Feed(Slice(tape.recording, at, std::min(tape.recording.frames(), at + 4096)));
    if (stream.CompleteProgram()) said = stream.frames();
  }
  ASSERT_TRUE(stream.CompleteProgram());
  const reader::Program& p = *stream.CompleteProgram();
  EXPECT_TRUE(p.complete);
  EXPECT_EQ(p.name.substr(0, 5), "FIRST");
  EXPECT_LT(said, p.last_sample + static_cast<int64_t>(0.8 * 44100));
}

}  // namespace
}  // namespace velmora::reader

namespace velmora::reader {
namespace {

// A program longer than a segment may grow is not cut: it has no pause of
// its own, and a stretch is cut only in a pause between programs (or past
// the longest any program takes). The second program after a pause is read
// whole too.
TEST(TapeStream, AProgramLongerThanASegmentIsReadWhole) {
  const test::Z80Program big = Program(0x1000, 32 * 40, 21, "LONG");
  const test::Z80Program next = Program(0x3000, 32 * 4, 22, "NEXT");
  std::vector<test::TapeSegment> segs;
  segs.push_back(Segment(test::ProgramBlocks(big), test::EncoderTiming(2), 0));
  segs.push_back(Segment(test::ProgramBlocks(next), test::EncoderTiming(2), 0.8));
  const auto tracks = test::RecordTape(test::TapeHalfWaves(segs), 44100, {}, {Deck(31)});
  Recording r;
  r.sample_rate = 44100;
  r.channels.emplace_back(tracks[0], std::vector<float>{});
  StreamOptions options;
  options.max_segment_seconds = 1.0;  // the long program takes about 4 s
  for (size_t chunk : {size_t{4096}, r.frames()}) {
    SCOPED_TRACE(chunk);
    TapeStream stream(r.sample_rate, 1, options);
    for (size_t at = 0; at < r.frames(); at += chunk) {
      Recording part;
      part.sample_rate = r.sample_rate;
      part.channels.emplace_back(
          std::vector<int16_t>(r.channels[0].narrow.begin() + at,
                               r.channels[0].narrow.begin() + std::min(r.frames(), at + chunk)),
          std::vector<float>{});
      stream.Feed(part);
    }
    const TapeReport report = stream.Finish();
    ASSERT_EQ(report.programs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const reader::Program& p = report.programs[i];
      std::vector<uint8_t> file(p.header.begin(), p.header.end());
      file.insert(file.end(), p.data.begin(), p.data.end());
      EXPECT_TRUE(p.complete);
      EXPECT_EQ(file, test::Z80File(i == 0 ? big : next));
    }
  }
}

}  // namespace
}  // namespace velmora::reader

// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/stream.h"

#include <algorithm>
#include <cmath>

namespace velmora::reader {

namespace {

// Half-waves this many in a row, of tape lengths and each within a factor
// of the one before, are tape signal; hiss seldom keeps such a pace.
constexpr int kSignalRun = 12;
// The threshold a half-wave must cross, against the level of the loudest
// signal of the last seconds; and the peak it must reach: a tape's square
// wave reaches the level in nearly every half-wave, hiss only now and then.
constexpr float kThreshold = 0.25f;
constexpr float kPeak = 0.5f;
constexpr float kFloor = 0.002f;
// The stretch that level is taken over: long enough that hiss shows its
// highest peaks in it, short enough that after a loud sound the tape signal
// is seen again long before a segment closes for quiet.
constexpr double kEnvelopeSeconds = 0.5;

// A segment grown too long is cut in the latest pause at least this long
// (between programs that follow each other closely).
constexpr double kShortPauseSeconds = 0.3;

// Two blocks reported early lie at least this far apart; a block read again
// in a later window (its start a sample or two off) is the same block.
constexpr double kSameBlockSeconds = 0.05;
// A plain save has ended its pace when no block has come for this long.
constexpr double kPlainPauseSeconds = 1.0;

// The tone is heard as tape signal only this long after the crossings last
// heard any.
constexpr double kToneAfterSeconds = 1.0;
// The tone rests while the crossings have heard a tape within this time.
constexpr double kToneRestSeconds = 0.1;

int64_t Frames(double seconds, double rate) { return std::max<int64_t>(1, std::llround(seconds * rate)); }

// The 16-bit samples of a channel as its own to change: a view, or a store
// shared with another channel, is copied first.
std::vector<int16_t>& OwnNarrow(ChannelSamples& c) {
  if (!c.narrow_store || c.narrow_store.use_count() > 1 || c.narrow.data() != c.narrow_store->data() ||
      c.narrow.size() != c.narrow_store->size()) {
    auto store = std::make_shared<std::vector<int16_t>>(c.narrow.begin(), c.narrow.end());
    c.narrow_store = std::move(store);
  }
  return *c.narrow_store;
}

void Repoint(ChannelSamples& c) { c.narrow = *c.narrow_store; }

// Appends frames [from, to) of `src` to `dst`. The samples of one stream come
// in one representation; an empty channel takes the one of what comes.
void AppendRange(ChannelSamples& dst, const ChannelSamples& src, int64_t from, int64_t to) {
  if (to <= from) return;
  if (!src.narrow.empty()) {
    if (dst.narrow.empty() && dst.wide.empty()) {
      dst.narrow_zero = src.narrow_zero;
      dst.narrow_scale = src.narrow_scale;
    }
    std::vector<int16_t>& v = OwnNarrow(dst);
    if (dst.narrow_zero == src.narrow_zero && dst.narrow_scale == src.narrow_scale) {
      v.insert(v.end(), src.narrow.begin() + from, src.narrow.begin() + to);
    } else {
      // held in the channel's own terms
      const float k = src.narrow_scale / dst.narrow_scale;
      for (int64_t i = from; i < to; ++i)
        v.push_back(static_cast<int16_t>(std::clamp<long>(
            std::lround((src.narrow[static_cast<size_t>(i)] - src.narrow_zero) * k) + dst.narrow_zero, -32768, 32767)));
    }
    Repoint(dst);
  } else {
    dst.wide.insert(dst.wide.end(), src.wide.begin() + from, src.wide.begin() + to);
  }
}

void DropFront(ChannelSamples& c, int64_t n) {
  if (n <= 0) return;
  if (!c.narrow.empty()) {
    if (c.narrow_store && c.narrow_store.use_count() == 1 && c.narrow.data() == c.narrow_store->data() &&
        c.narrow.size() == c.narrow_store->size()) {
      c.narrow_store->erase(c.narrow_store->begin(), c.narrow_store->begin() + n);
      Repoint(c);
    } else {
      // a view of samples held elsewhere only looks further on
      c.narrow = c.narrow.subspan(static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(c.narrow.size()))));
    }
  }
  if (!c.wide.empty()) c.wide.erase(c.wide.begin(), c.wide.begin() + n);
}

void Truncate(ChannelSamples& c, size_t n) {
  if (n < c.narrow.size()) {
    if (c.narrow_store && c.narrow_store.use_count() == 1 && c.narrow.data() == c.narrow_store->data()) {
      c.narrow_store->resize(n);
      Repoint(c);
    } else {
      c.narrow = c.narrow.first(n);
    }
  }
  if (n < c.wide.size()) c.wide.resize(n);
}

void Shift(Program& p, int64_t first, double rate) {
  p.first_sample += first;
  p.last_sample += first;
  for (BlockReport& b : p.blocks) {
    b.sample += first;
    b.seconds = static_cast<double>(b.sample) / rate;
  }
}

}  // namespace

TapeStream::TapeStream(double sample_rate, int channels, StreamOptions options, ProgramHandler on_program,
                       BlockHandler on_block)
    : rate_(sample_rate),
      channels_(std::clamp(channels, 1, 2)),
      options_(options),
      on_program_(std::move(on_program)),
      on_block_(std::move(on_block)) {
  if (options_.watch_complete) options_.live_blocks = true;
  held_.sample_rate = rate_;
  held_.channels.resize(static_cast<size_t>(channels_));
  report_.sample_rate = rate_;
  piece_length_ = Frames(kEnvelopeSeconds / static_cast<double>(Activity{}.pieces.size()), rate_);
  // from the short half-wave of a 4 MHz tape running fast to the leader of
  // a 1 MHz one running slow
  min_half_ = std::max<int64_t>(1, static_cast<int64_t>(std::floor(0.08e-3 * rate_)));
  max_half_ = static_cast<int64_t>(std::ceil(2.6e-3 * rate_));
  live_step_ = Frames(options_.live_step_seconds, rate_);
  tones_.assign(static_cast<size_t>(channels_), ToneActivity(rate_));
  tone_after_ = Frames(kToneAfterSeconds, rate_);
  tone_rest_ = Frames(kToneRestSeconds, rate_);
}

void TapeStream::Feed(const Recording& chunk) { Take(chunk, nullptr); }
void TapeStream::Feed(Recording&& chunk) { Take(chunk, &chunk); }

void TapeStream::Take(const Recording& chunk, Recording* owned) {
  if (chunk.channels.empty()) return;
  const int64_t n = static_cast<int64_t>(chunk.frames());
  if (n == 0) return;
  const int64_t chunk_first = fed_;
  Scan(chunk, chunk_first, chunk_first + n);
  fed_ += n;
  // what the open segment still needs of the chunk
  const int64_t held_end = held_first_ + static_cast<int64_t>(held_.frames());
  if (owned && held_end == held_first_ && held_first_ == chunk_first && owned->channels.size() >= held_.channels.size()) {
    owned->channels.resize(held_.channels.size());
    held_.channels = std::move(owned->channels);
    *owned = {};
  } else {
    for (int c = 0; c < channels_; ++c)
      AppendRange(held_.channels[c], chunk.channels[std::min<size_t>(c, chunk.channels.size() - 1)],
                  held_end - chunk_first, n);
  }
  // before any tape signal only the lead is kept; dropped in stretches so
  // the copying stays linear
  if (!active_first_) {
    const int64_t keep_from = fed_ - Frames(options_.lead_seconds, rate_);
    if (keep_from - held_first_ > Frames(options_.lead_seconds, rate_)) {
      for (ChannelSamples& c : held_.channels) DropFront(c, keep_from - held_first_);
      held_first_ = keep_from;
    }
  }
}

void TapeStream::Scan(const Recording& chunk, int64_t from, int64_t to) {
  const int64_t quiet = Frames(options_.quiet_seconds, rate_);
  const int64_t longest = Frames(options_.max_segment_seconds, rate_);
  const int64_t unbroken = Frames(std::max(options_.max_unbroken_seconds, options_.max_segment_seconds), rate_);
  const int64_t lead = Frames(options_.lead_seconds, rate_);
  const int64_t short_pause = Frames(kShortPauseSeconds, rate_);
  const size_t nch = std::min<size_t>(chunk.channels.size(), static_cast<size_t>(channels_));
  for (int64_t g = from; g < to; ++g) {
    // decisions at g see the samples before it
    if (active_last_) {
      if (g - *active_last_ >= quiet) {
        Cut(chunk, from, g, true);
      } else if (g - segment_first_ >= longest && pause_ && *pause_ > segment_first_) {
        // too long: cut in the latest pause, which lies between programs
        Cut(chunk, from, *pause_, false);
      } else if (g - segment_first_ >= unbroken) {
        // longer than any program without a pause: tape signal, not one program
        Cut(chunk, from, g, false);
      }
    }
    if (options_.live_blocks && g > 0 && g % live_step_ == 0 && active_first_) LiveStep(chunk, from, g);

    const int64_t i = g - from;
    bool signal = false, toned = false;
    // while the crossings hear a tape the tone is not asked: it starts again
    // when they fall silent (its means settle within the time it then waits)
    const bool tone_wanted = !crossings_heard_ || g - *crossings_heard_ >= tone_rest_;
    if (tone_wanted && !tone_running_) tones_.assign(static_cast<size_t>(channels_), ToneActivity(rate_));
    tone_running_ = tone_wanted;
    for (size_t c = 0; c < nch; ++c) {
      Activity& a = activity_[c];
      const float x = chunk.channels[c].at(static_cast<size_t>(i));
      if (tone_wanted) toned = tones_[c].Step(x) || toned;
      const float m = std::fabs(x);
      a.piece_peak = std::max(a.piece_peak, m);
      if (++a.piece_fill == piece_length_) {
        a.pieces[a.piece_at] = a.piece_peak;
        a.piece_at = (a.piece_at + 1) % a.pieces.size();
        a.piece_peak = 0;
        a.piece_fill = 0;
        a.envelope = *std::max_element(a.pieces.begin(), a.pieces.end());
      }
      a.envelope = std::max(a.envelope, m);
      a.peak = std::max(a.peak, m);
      const float h = std::max(kThreshold * a.envelope, kFloor);
      int8_t to_sign = 0;
      if (a.sign >= 0 && x < -h) to_sign = -1;
      if (a.sign <= 0 && x > h) to_sign = 1;
      if (to_sign == 0) continue;
      a.sign = to_sign;
      const int64_t len = a.last_cross >= 0 ? g - a.last_cross : 0;
      a.last_cross = g;
      const bool tape_length = len >= min_half_ && len <= max_half_ && a.peak >= kPeak * a.envelope;
      a.peak = m;
      const bool paced = a.last_length > 0 && len * 5 >= a.last_length * 2 && len * 2 <= a.last_length * 5;
      a.run = tape_length ? (paced ? a.run + 1 : 1) : 0;
      a.last_length = tape_length ? len : 0;
      if (a.run >= kSignalRun) signal = true;
    }
    // the tone is for a tape whose crossings are the noise's: where the
    // crossings hear a tape, they alone tell where it ends
    if (signal) crossings_heard_ = g;
    if (toned && (!crossings_heard_ || g - *crossings_heard_ >= tone_after_)) signal = true;
    if (signal) {
      if (!active_first_) {
        active_first_ = g;
        segment_first_ = std::max(segment_first_, g - lead);
      }
      if (active_last_ && g - *active_last_ >= short_pause) {
        pause_ = (*active_last_ + g) / 2;
        resume_ = g;
      }
      active_last_ = g;
    }
  }
}

Recording TapeStream::Window(const Recording& chunk, int64_t chunk_first, int64_t from, int64_t to) const {
  Recording w;
  w.sample_rate = rate_;
  w.channels.resize(static_cast<size_t>(channels_));
  const int64_t held_end = held_first_ + static_cast<int64_t>(held_.frames());
  for (int c = 0; c < channels_; ++c) {
    AppendRange(w.channels[c], held_.channels[c], std::max<int64_t>(from - held_first_, 0),
                std::min(to, held_end) - held_first_);
    const ChannelSamples& src = chunk.channels[std::min<size_t>(c, chunk.channels.size() - 1)];
    AppendRange(w.channels[c], src, std::max(from, held_end) - chunk_first, to - chunk_first);
  }
  return w;
}

void TapeStream::Cut(const Recording& chunk, int64_t chunk_first, int64_t at, bool quiet) {
  // the held samples move into the segment rather than being copied; what
  // lies past the cut goes back
  Recording segment;
  segment.sample_rate = rate_;
  segment.channels = std::move(held_.channels);
  const int64_t held_end = held_first_ + static_cast<int64_t>(segment.frames());
  held_.channels.assign(static_cast<size_t>(channels_), {});
  for (int c = 0; c < channels_; ++c) {
    ChannelSamples& seg = segment.channels[c];
    DropFront(seg, segment_first_ - held_first_);
    const ChannelSamples& src = chunk.channels[std::min<size_t>(c, chunk.channels.size() - 1)];
    const int64_t from = std::max({held_end, chunk_first, segment_first_}) - chunk_first;
    if (seg.size() == 0 && !src.narrow.empty() && at - chunk_first > from) {
      // a segment that lies wholly in the chunk looks at the chunk's samples:
      // it is read and let go before the chunk is
      seg = src;
      seg.narrow = src.narrow.subspan(static_cast<size_t>(from), static_cast<size_t>(at - chunk_first - from));
    } else {
      AppendRange(seg, src, from, at - chunk_first);
    }
    if (at < held_end) {
      AppendRange(held_.channels[c], seg, at - segment_first_, held_end - segment_first_);
      Truncate(seg, static_cast<size_t>(at - segment_first_));
    }
  }
  held_first_ = at;
  const int64_t first = segment_first_;
  segment_first_ = at;
  if (quiet) {
    active_first_.reset();
    active_last_.reset();
  } else {
    active_first_ = resume_;
  }
  pause_.reset();
  ReadSegment(std::move(segment), first);
}

void TapeStream::ReadSegment(Recording segment, int64_t first) {
  if (segment.frames() == 0) return;
  TapeReport r = ReadTape(segment, options_.reader);
  segment = {};
  for (Program& p : r.programs) {
    Shift(p, first, rate_);
    if (options_.watch_complete && p.complete) complete_ = p;
    Emit(std::move(p));
  }
  // what belongs to no program is the tape's as well
  for (StrayReport st : r.strays) {
    st.first_sample += first;
    st.last_sample += first;
    st.seconds = static_cast<double>(st.first_sample) / rate_;
    for (BlockReport& b : st.unread) {
      b.sample += first;
      b.seconds = static_cast<double>(b.sample) / rate_;
    }
    report_.strays.push_back(st);
  }
}

void TapeStream::Emit(Program p) {
  report_.programs.push_back(std::move(p));
  if (on_program_) on_program_(report_.programs.back());
}

void TapeStream::LiveStep(const Recording& chunk, int64_t chunk_first, int64_t at) {
  const int64_t from = std::max(segment_first_, at - Frames(options_.live_window_seconds, rate_));
  const TapeReport r = ReadTape(Window(chunk, chunk_first, from, at), options_.reader);
  std::vector<BlockReport> seen;
  for (const Program& p : r.programs)
    for (const BlockReport& b : p.blocks)
      if (b.how != BlockHow::Missing) seen.push_back(b);
  std::sort(seen.begin(), seen.end(), [](const BlockReport& a, const BlockReport& b) { return a.sample < b.sample; });
  const int64_t apart = Frames(kSameBlockSeconds, rate_);
  bool try_whole = false;
  for (BlockReport b : seen) {
    b.sample += from;
    b.seconds = static_cast<double>(b.sample) / rate_;
    if (live_reported_ >= 0 && b.sample <= live_reported_ + apart) continue;
    live_reported_ = b.sample;
    if (b.number == 0x00E0) {
      const uint16_t load = b.words[0], end = b.words[1];
      expect_last_ = end >= load ? static_cast<uint16_t>(load + (end - load) / 32 * 32) : load;
    } else if (expect_last_ && b.number == *expect_last_) {
      try_whole = true;
    }
    last_number_ = b.number;
    if (on_block_) on_block_(b);
  }
  if (!options_.watch_complete || complete_) return;
  // a plain save tells its end only by the pace stopping
  if (!try_whole && live_reported_ >= 0 && last_number_ == 0 && at - live_reported_ > Frames(kPlainPauseSeconds, rate_))
    try_whole = true;
  if (!try_whole || watched_ == live_reported_) return;
  watched_ = live_reported_;
  TapeReport whole = ReadTape(Window(chunk, chunk_first, segment_first_, at), options_.reader);
  for (Program& p : whole.programs) {
    if (!p.complete) continue;
    Shift(p, segment_first_, rate_);
    complete_ = std::move(p);
    break;
  }
}

TapeReport TapeStream::Finish() {
  if (active_first_ && options_.live_blocks) {
    // the blocks that passed since the last step
    Recording none;
    none.channels.resize(static_cast<size_t>(channels_));
    LiveStep(none, fed_, fed_);
  }
  if (active_first_) {
    Recording segment;
    segment.sample_rate = rate_;
    segment.channels = std::move(held_.channels);
    for (ChannelSamples& c : segment.channels) DropFront(c, segment_first_ - held_first_);
    held_.channels.assign(static_cast<size_t>(channels_), {});
    held_first_ = fed_;
    const int64_t first = segment_first_;
    segment_first_ = fed_;
    active_first_.reset();
    active_last_.reset();
    ReadSegment(std::move(segment), first);
  }
  report_.sample_count = fed_;
  return report_;
}

TapeReport ReadTapeInSegments(const Recording& recording, const StreamOptions& options) {
  TapeStream stream(recording.sample_rate, static_cast<int>(recording.channels.size()), options);
  stream.Feed(recording);
  return stream.Finish();
}

}  // namespace velmora::reader

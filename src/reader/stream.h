// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tape reader fed in chunks: a file, a pipe and a sound card all go
// through here. The stream is cut into segments where a rule that looks only
// at the samples already seen decides (a stretch without tape signal after
// signal, or a segment grown too long), and each segment is read on its own
// by ReadTape. Since the cuts depend on sample positions alone, never on how
// the samples arrived, a stream gives the same programs whatever its chunk
// size, and a file read whole is the same as the file streamed.
//
// Programs are reported when their segment closes. While a segment is open,
// blocks can also be reported as they pass (a read of the last few seconds
// at fixed steps), for a view that grows while the tape plays; those are
// early sightings, the programs are what counts.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "reader/tape_reader.h"
#include "reader/tone_activity.h"

namespace velmora::reader {

struct StreamOptions {
  ReaderOptions reader;
  // Blocks reported while their segment is still open (costs a read of
  // `live_window_seconds` every `live_step_seconds`).
  bool live_blocks = false;
  double live_step_seconds = 0.25;
  double live_window_seconds = 4.0;
  // Watch for a program that is complete while its segment is open (see
  // TapeStream::CompleteProgram); implies the live reads.
  bool watch_complete = false;
  // A segment closes after this long without tape signal.
  double quiet_seconds = 2.0;
  // Signal before the first half-waves the rule noticed, kept with a segment.
  double lead_seconds = 3.0;
  // and is closed anyway when it grows this long (bounds what a stream
  // holds): in its latest pause of 0.3 s or more, when it has one
  double max_segment_seconds = 360.0;
  // Without such a pause the signal goes on as one program does (a program
  // has none of its own): it is cut only at this length, beyond the longest
  // a program takes (64 KB at 1 MHz, the machine's timing, a slow deck).
  double max_unbroken_seconds = 1200.0;
};

class TapeStream {
 public:
  using ProgramHandler = std::function<void(const Program&)>;
  using BlockHandler = std::function<void(const BlockReport&)>;

  TapeStream(double sample_rate, int channels, StreamOptions options = {}, ProgramHandler on_program = {},
             BlockHandler on_block = {});

  // Samples that follow those fed before: every chunk has the channels given
  // at construction (the first two are used) and keeps one representation
  // (narrow or wide) throughout.
  void Feed(const Recording& chunk);
  // The same; the stream may keep the chunk's samples instead of copying
  // them (a whole file fed at once costs no second copy).
  void Feed(Recording&& chunk);
  // The end of the stream: the open segment is read. The report holds every
  // program of the stream in tape order.
  TapeReport Finish();

  // Frames fed so far, and those held for the open segment.
  int64_t frames() const { return fed_; }
  int64_t held_frames() const { return static_cast<int64_t>(held_.frames()); }
  // With watch_complete: a program of the open segment that a read found
  // complete (the segment itself stays open; Finish reads it again with
  // whatever came after).
  const std::optional<Program>& CompleteProgram() const { return complete_; }

 private:
  struct Activity {
    // the loudest sample of the last stretch of the stream, held in pieces
    // so that a loud sound (a voice before a program) leaves it once its
    // piece is past, however loud it was
    float envelope = 0;
    std::array<float, 16> pieces{};
    float piece_peak = 0;
    int64_t piece_fill = 0;
    size_t piece_at = 0;
    float peak = 0;  // of the half-wave under way
    int8_t sign = 0;
    int64_t last_cross = -1;
    int64_t last_length = 0;
    int run = 0;
  };

  void Take(const Recording& chunk, Recording* owned);
  void Scan(const Recording& chunk, int64_t from, int64_t to);
  void Cut(const Recording& chunk, int64_t chunk_first, int64_t at, bool quiet);
  void LiveStep(const Recording& chunk, int64_t chunk_first, int64_t at);
  void ReadSegment(Recording segment, int64_t first);
  Recording Window(const Recording& chunk, int64_t chunk_first, int64_t from, int64_t to) const;
  void Emit(Program p);

  double rate_;
  int channels_;
  StreamOptions options_;
  ProgramHandler on_program_;
  BlockHandler on_block_;

  int64_t fed_ = 0;           // frames seen
  Recording held_;            // samples from held_first_ on
  int64_t held_first_ = 0;
  int64_t segment_first_ = 0;  // where the open segment begins
  std::optional<int64_t> active_first_, active_last_;  // tape signal seen in it
  std::optional<int64_t> pause_;  // the middle of its latest short pause
  int64_t resume_ = 0;            // where the signal came back after it
  Activity activity_[2];
  // the same where the crossings are the noise's: a tape's pace heard in it
  std::vector<ToneActivity> tones_;
  std::optional<int64_t> crossings_heard_;
  int64_t tone_rest_ = 0;
  bool tone_running_ = true;
  int64_t tone_after_ = 0;
  int64_t piece_length_ = 1;
  int64_t min_half_ = 0, max_half_ = 0;
  int64_t live_step_ = 0;
  int64_t live_reported_ = -1;  // the last block reported early
  int64_t watched_ = -1;        // the last block a completeness read followed
  std::optional<uint16_t> expect_last_;  // the last block the latest header announced
  uint16_t last_number_ = 0xFFFF;
  std::optional<Program> complete_;
  TapeReport report_;
};

// A whole recording through the stream in one chunk.
TapeReport ReadTapeInSegments(const Recording& recording, const StreamOptions& options = {});

}  // namespace velmora::reader

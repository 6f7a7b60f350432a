// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tape read while it records: what the sound device has recorded so far
// is copied on the caller's thread (the device is the window's) and read on
// a worker of its own, so the window goes on answering while a segment of
// minutes is read. Blocks and programs come back as they are seen.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "reader/stream.h"

namespace velmora {

class AudioDevice;

class LiveTapeReader {
 public:
  struct Seen {
    std::vector<reader::BlockReport> blocks;   // early sightings, in tape order
    std::vector<reader::Program> programs;     // each once its segment closed
    // a program of the open segment found complete (once per recording,
    // before its segment closes)
    std::optional<reader::Program> complete;
  };

  LiveTapeReader(double sample_rate, int channels, bool watch_complete);
  ~LiveTapeReader();
  LiveTapeReader(const LiveTapeReader&) = delete;
  LiveTapeReader& operator=(const LiveTapeReader&) = delete;

  // Hands what `device` has recorded under `alias` since the last call to
  // the worker; the frames handed over so far.
  int64_t Poll(AudioDevice& device, const char* alias);
  // Samples that follow those fed before (a device that gives no copy, tests).
  void Feed(reader::Recording chunk);
  // What was seen since the last call.
  Seen TakeSeen();
  // Waits until the worker has read everything handed to it.
  void WaitIdle();
  // The end of the recording: the open segment is read, the worker stops.
  // Every program of the recording in tape order (also those taken already).
  reader::TapeReport Finish();

  int64_t frames() const { return fed_; }

 private:
  void Run();

  double rate_;
  int channels_;
  int64_t fed_ = 0;  // frames handed over (the caller's thread only)
  std::vector<int16_t> interleaved_;

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<reader::Recording> queue_;
  bool finishing_ = false, finished_ = false, busy_ = false;
  Seen seen_;
  bool told_complete_ = false;
  std::optional<reader::TapeReport> report_;
  std::unique_ptr<reader::TapeStream> stream_;  // the worker's only
  std::thread worker_;
};

}  // namespace velmora

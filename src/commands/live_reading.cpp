// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/live_reading.h"

#include "sound/audio_device.h"

namespace velmora {

// Reads tape samples on a worker thread while the caller goes on handing over more. Poll splits
// the device's interleaved samples into channels and Feed queues them; Run gives the chunks to the
// stream in order, and the stream's callbacks gather sightings under the mutex until TakeSeen
// fetches them. Finish lets the queue run empty before the report is made. The worker starts last,
// once the stream it uses exists.
LiveTapeReader::LiveTapeReader(double sample_rate, int channels, bool watch_complete)
    : rate_(sample_rate), channels_(channels) {
  reader::StreamOptions options;
  options.live_blocks = true;
  options.watch_complete = watch_complete;
  options.reader.threads = 2;  // beside the recording and the window, not over the whole machine
  stream_ = std::make_unique<reader::TapeStream>(
      rate_, channels_, options,
      [this](const reader::Program& p) {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.programs.push_back(p);
      },
      [this](const reader::BlockReport& b) {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.blocks.push_back(b);
      });
  worker_ = std::thread([this] { Run(); });
}

LiveTapeReader::~LiveTapeReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // what is still queued is not wanted any more
    queue_.clear();
    finishing_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void LiveTapeReader::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty() || finishing_; });
    if (!queue_.empty()) {
      reader::Recording chunk = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      // Read with the lock released: the stream's callbacks take mutex_ themselves, and a
      // std::mutex cannot be locked twice by one thread. Feed and TakeSeen can also go on
      // meanwhile.
      stream_->Feed(std::move(chunk));
      const std::optional<reader::Program>& complete = stream_->CompleteProgram();
      lock.lock();
      busy_ = false;
      if (complete && !told_complete_) {
        told_complete_ = true;
        seen_.complete = complete;
      }
      idle_.notify_all();
      continue;
    }
    // finishing with nothing left to read
    lock.unlock();
    reader::TapeReport report = stream_->Finish();
    lock.lock();
    report_ = std::move(report);
    finished_ = true;
    idle_.notify_all();
    return;
  }
}

int64_t LiveTapeReader::Poll(AudioDevice& device, const char* alias) {
  interleaved_.clear();
  const int64_t n = device.CopyRecorded(alias, fed_, interleaved_);
  // A copy that is too short is dropped whole and fed_ stays, so the next Poll asks from the same
  // frame.
  if (n <= 0 || interleaved_.size() < static_cast<size_t>(n * channels_)) return fed_;
  reader::Recording chunk;
  chunk.sample_rate = rate_;
  chunk.channels.resize(static_cast<size_t>(channels_));
  for (int c = 0; c < channels_; ++c) {
    std::vector<int16_t> out(static_cast<size_t>(n));
    // With two channels, frame 2 of channel 1 comes from index 2 * 2 + 1 = 5.
    for (int64_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = interleaved_[static_cast<size_t>(i * channels_ + c)];
    chunk.channels[static_cast<size_t>(c)].SetNarrow(std::move(out));
  }
  Feed(std::move(chunk));
  return fed_;
}

void LiveTapeReader::Feed(reader::Recording chunk) {
  if (chunk.frames() == 0) return;
  fed_ += static_cast<int64_t>(chunk.frames());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finishing_) return;
    queue_.push_back(std::move(chunk));
  }
  wake_.notify_all();
}

LiveTapeReader::Seen LiveTapeReader::TakeSeen() {
  std::lock_guard<std::mutex> lock(mutex_);
  Seen out = std::move(seen_);
  // A moved-from optional still counts as filled, so without this reset the complete program would
  // be told again.
  seen_ = {};
  return out;
}

void LiveTapeReader::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: busy_ marks the chunk already taken off it but still being read.
  idle_.wait(lock, [this] { return finished_ || (queue_.empty() && !busy_); });
}

reader::TapeReport LiveTapeReader::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  finishing_ = true;
  wake_.notify_all();
  idle_.wait(lock, [this] { return finished_; });
  return *report_;
}

}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

namespace velmora::cli {

namespace {

constexpr int kFailed = 2;

// An exception is not ordinary bad input, but one input running out of
// memory must not take the reports of all the others with it.
int Guarded(const InputWork& work, size_t index, Console& io) {
  // bad_alloc derives from std::exception, so its handler has to stand first. What the work wrote
  // before it threw stays in the console, ahead of the message.
  try {
    return work(index, io);
  } catch (const std::bad_alloc&) {
    io.err << "velmora: not enough memory\n";
  } catch (const std::exception& e) {
    io.err << "velmora: " << e.what() << '\n';
  }
  return kFailed;
}

// One input's output and outcome. Its worker fills the streams without the lock; the reporting
// thread may touch them only once it has seen `done` under the mutex.
struct Slot {
  std::ostringstream out;
  std::ostringstream err;
  std::string written;
  int exit_code = kFailed;
  bool done = false;
};

}  // namespace

// hardware_concurrency may return 0 when the count is unknown; with no worker at all RunInputs
// would wait forever.
unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

std::string InputLine(const std::string& input, const std::string& written, int exit_code) {
  std::string line = input;
  if (!written.empty()) line += " -> " + written;
  line += exit_code == 0 ? ": OK" : exit_code == 1 ? ": not OK" : ": failed";
  return line;
}

std::string SummaryLine(const std::vector<int>& exit_codes) {
  size_t count[3] = {0, 0, 0};
  // Codes above 2 share the last counter: 0, 1, 2 and 5 give "4 inputs: 1 OK, 1 not OK, 2 failed".
  for (const int code : exit_codes) ++count[std::clamp(code, 0, 2)];
  return std::to_string(exit_codes.size()) + " inputs: " + std::to_string(count[0]) + " OK, " +
         std::to_string(count[1]) + " not OK, " + std::to_string(count[2]) + " failed";
}

int RunInputs(const std::vector<std::string>& inputs, unsigned jobs, const InputWork& work, std::ostream& out,
              std::ostream& err, const RunProgress* progress, bool quiet) {
  if (inputs.empty()) return 0;
  if (inputs.size() == 1) {
    Console io{out, err, {}};
    const int code = Guarded(work, 0, io);
    if (quiet) err << InputLine(inputs[0], io.written, code) << '\n';
    return code;
  }

  std::vector<std::unique_ptr<Slot>> slots;
  for (size_t i = 0; i < inputs.size(); ++i) slots.push_back(std::make_unique<Slot>());
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  size_t done = 0;  // under `mutex`

  auto worker = [&] {
    // Each increment hands an index to one worker only; a worker ends when its number is past the
    // last input.
    for (size_t i = next++; i < inputs.size(); i = next++) {
      Slot& slot = *slots[i];
      Console io{slot.out, slot.err, {}};
      const int code = Guarded(work, i, io);
      std::lock_guard lock(mutex);
      slot.written = std::move(io.written);
      slot.exit_code = code;
      slot.done = true;
      ++done;
      finished.notify_all();
    }
  };
  const size_t threads = std::min<size_t>(jobs == 0 ? DefaultJobs() : jobs, inputs.size());
  // Declared after everything the workers refer to, so its destructor joins them before the slots
  // and the mutex go away, on an exception too.
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);

  // reports leave in input order, each as soon as it and all before it are done
  std::vector<int> codes;
  int worst = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    Slot& slot = *slots[i];
    size_t done_now = 0;
    {
      std::unique_lock lock(mutex);
      // The wait gives up every 200 ms so that the progress line can move while a long input holds
      // the reports back. The lock is released around Update to let workers post their results
      // meanwhile.
      while (!finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return slot.done; })) {
        if (!progress) continue;
        done_now = done;
        lock.unlock();
        progress->Update(done_now, inputs.size());
        lock.lock();
      }
      // Can exceed i + 1, since later inputs may finish while this one is awaited.
      done_now = done;
    }
    if (progress) progress->Clear();
    err << slot.err.str();
    err.flush();
    out << slot.out.str();
    out.flush();
    err << InputLine(inputs[i], slot.written, slot.exit_code) << '\n';
    codes.push_back(slot.exit_code);
    worst = std::max(worst, slot.exit_code);
    // The slots live until the return, so text already written is dropped here.
    slot.out.str({});
    slot.err.str({});
    if (progress) progress->Update(done_now, inputs.size());
  }
  if (progress) progress->Finish();
  if (!quiet) err << SummaryLine(codes) << '\n';
  return worst;
}

}  // namespace velmora::cli

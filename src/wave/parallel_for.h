#pragma once
// Runs fn(0) .. fn(n - 1) on a few threads of their own: for the pure stages
// over a whole recording (de-interleaving, the half-wave scan, the plot's
// columns), whose pieces share nothing but the memory each one writes.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace velmora {

// Threads for one such stage: the machine's cores, but never more than eight,
// as the machine is usually busy with other work and the stages are bound by
// memory well before that.
inline size_t StageThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 1, 8);
}

template <typename Fn>
void ParallelFor(size_t n, Fn&& fn) {
  const size_t workers = std::min(n, StageThreads());
  if (workers <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < n; i = next++) fn(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  try {
    for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
  } catch (...) {
    // no thread to be had: the ones that started and this one share the rest
  }
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace velmora

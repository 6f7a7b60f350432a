// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs fn(0) .. fn(n - 1) on up to `workers` threads, this one among them:
// for the pure stages over a recording, whose pieces share nothing but the
// memory each one writes. Where no more threads are to be had, the ones that
// started share the rest.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace velmora {

template <typename Fn>
void RunOnThreads(size_t n, size_t workers, Fn&& fn) {
  workers = std::min(n, workers);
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
  }
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace velmora

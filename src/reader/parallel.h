// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs fn(0) .. fn(n - 1) on up to `threads` threads (0: the machine's cores).
#include <algorithm>
#include <cstddef>
#include <thread>

#include "recording/parallel_for.h"

namespace velmora::reader {

inline int ThreadCount(int wanted) {
  if (wanted > 0) return wanted;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

template <typename Fn>
void ParallelFor(size_t n, int threads, Fn&& fn) {
  RunOnThreads(n, static_cast<size_t>(ThreadCount(threads)), fn);
}

}  // namespace velmora::reader

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs fn(0) .. fn(n - 1) on a few threads of their own: for the pure stages
// over a whole recording (de-interleaving, the half-wave scan, the plot's
// columns), whose pieces share nothing but the memory each one writes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "recording/parallel_for.h"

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
  RunOnThreads(n, StageThreads(), fn);
}

// Brings in the pages of [begin, begin + bytes) of a fresh allocation on
// several threads, where the kernel clears them side by side; the first write
// to fresh memory on one thread costs more than reading a recording. Nothing
// happens where the kernel does not know the advice.
inline void PrefaultInParallel(void* begin, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr uintptr_t kPage = 4096;
  constexpr uintptr_t kStretch = uintptr_t{8} << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(kPage - 1);
  if (end <= start) return;
  ParallelFor((end - start + kStretch - 1) / kStretch, [&](size_t i) {
    const uintptr_t from = start + i * kStretch;
    ::madvise(reinterpret_cast<void*>(from), std::min(kStretch, end - from), MADV_POPULATE_WRITE);
  });
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace velmora

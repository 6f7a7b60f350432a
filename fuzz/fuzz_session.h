// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the program's flows on a fuzzer's bytes: they are written to a file
// of this process and loaded as a user would load them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/headless_platform.h"
#include "session/session.h"

namespace velmora::fuzz {

inline std::string InputPath(const char* suffix) {
  return "/tmp/velmora-fuzz-" + std::to_string(::getpid()) + suffix;
}

inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A headless session that keeps nothing it is told.
struct QuietSession {
  QuietSession() : session(platform) {
    platform.RecordDrawing = false;
  }
  HeadlessPlatform platform;
  Session session;
};

}  // namespace velmora::fuzz

// SPDX-License-Identifier: GPL-3.0-or-later
#include "stdin_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "reader/wav_stream.h"
#include "wave/temp_files.h"

namespace velmora::cli {

namespace {

// Copies a WAV stream from a descriptor into a temporary file whose header states the real sizes.
// Spool writes a header for zero bytes, appends the raw sample bytes chunk by chunk while counting
// them, then overwrites the header in place. The spool object owns the file: Remove deletes it
// after a failure or from the destructor.
constexpr size_t kChunkFrames = 1 << 16;
constexpr size_t kHeaderBytes = 44;

// WAV numbers are little-endian: the low byte goes first.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

// A plain header for the samples as they came: a tag resolved from
// WAVE_FORMAT_EXTENSIBLE is written as itself, and the container width
// counts as the sample width (the stream's samples are left-justified).
std::vector<uint8_t> Header(const reader::WavStreamFormat& f, uint64_t data_bytes) {
  std::vector<uint8_t> h(kHeaderBytes, 0);
  const uint32_t align = static_cast<uint32_t>(f.width * f.channels);
  const uint32_t rate = static_cast<uint32_t>(f.sample_rate);
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own eight bytes of tag and size: 44 - 8 = 36, plus the samples.
  Put32(h, 4, static_cast<uint32_t>(36 + data_bytes));
  std::memcpy(&h[8], "WAVEfmt ", 8);
  Put32(h, 16, 16);
  Put16(h, 20, static_cast<uint32_t>(f.tag));
  Put16(h, 22, static_cast<uint32_t>(f.channels));
  Put32(h, 24, rate);
  Put32(h, 28, rate * align);
  Put16(h, 32, align);
  Put16(h, 34, static_cast<uint32_t>(8 * f.width));
  std::memcpy(&h[36], "data", 4);
  Put32(h, 40, static_cast<uint32_t>(data_bytes));
  return h;
}

// write() may take only part of the bytes, so the loop goes on from where it stopped; a signal's
// EINTR is a retry, not a failure.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

SpooledInput::~SpooledInput() { Remove(); }

void SpooledInput::Remove() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  // Taken off the list only after the unlink, so a signal between the two still finds the file
  // listed.
  UnregisterTempFile(slot_);
  slot_ = -1;
  path_.clear();
}

bool SpooledInput::Spool(int fd, const std::string& folder) {
  reader::WavStream stream(fd);
  if (!stream.Open()) {
    error_ = "cannot read standard input: " + stream.error();
    return false;
  }
  std::string pattern = (std::filesystem::path(folder) / "velmora-stdin-XXXXXX.wav").string();
  int out = -1;
  {
    // a signal between making the file and listing it would leave it behind
    const CleanupSignalsHeld held;
    // The 4 is the length of ".wav", which mkstemps keeps behind the six characters it replaces.
    out = ::mkstemps(pattern.data(), 4);
    if (out >= 0) slot_ = RegisterTempFile(pattern);
  }
  if (out < 0) {
    error_ = "no room for standard input in " + folder + ": " + std::strerror(errno);
    return false;
  }
  // Set only once the file exists; from here on Remove has something to delete.
  path_ = pattern;
  const reader::WavStreamFormat& format = stream.format();
  // the header is written again with the true size once it is known
  std::vector<uint8_t> header = Header(format, 0);
  bool ok = WriteAll(out, header.data(), header.size());
  uint64_t data_bytes = 0;
  reader::Recording chunk;
  while (ok && stream.Read(chunk, kChunkFrames) > 0) {
    ok = WriteAll(out, stream.raw().data(), stream.raw().size());
    data_bytes += stream.raw().size();
  }
  if (!ok) error_ = "cannot keep standard input in " + path_ + ": " + std::strerror(errno);
  if (ok && data_bytes > UINT32_MAX - 36) {
    error_ = "standard input holds more samples than a WAV file can";
    ok = false;
  }
  // RIFF keeps its chunks at even offsets
  if (ok && (data_bytes & 1)) {
    const uint8_t pad = 0;
    ok = WriteAll(out, &pad, 1);
  }
  if (ok) {
    header = Header(format, data_bytes);
    // The pad byte counts in the RIFF size but not in the data size: 5 sample bytes give 42 here
    // and 5 in the data chunk.
    Put32(header, 4, static_cast<uint32_t>(36 + data_bytes + (data_bytes & 1)));
    ok = ::pwrite(out, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    if (!ok) error_ = "cannot keep standard input in " + path_ + ": " + std::strerror(errno);
  }
  // Closing can report a late write error; an earlier failure keeps its own message.
  if (::close(out) != 0 && ok) {
    error_ = "cannot keep standard input in " + path_ + ": " + std::strerror(errno);
    ok = false;
  }
  // This also empties path_, so it has to come after the messages that name the file.
  if (!ok) Remove();
  return ok;
}

}  // namespace velmora::cli

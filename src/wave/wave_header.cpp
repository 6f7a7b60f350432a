// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/wave_header.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "recording/recording_file.h"
#include "session/session.h"
#include "session/status_log.h"
#include "state/numbers.h"

namespace velmora {

namespace {

// Identifiers go into messages as read, but control bytes would garble them.
std::string Printable(const std::string& id) {
  // Bytes 32 to 126 pass through and every other byte becomes a four-character escape, so an id of
  // 'a', 'b', 0, 0x1F comes out as ab\x00\x1F. A backslash is itself in the range and is not
  // doubled, so the result is for reading and cannot be turned back into the id.
  std::string out;
  for (unsigned char c : id) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// A recording of another container: the records describe a WAV file of the
// same samples, which is what the loader hands on; the chunk records stay
// empty, there being no chunks.
void TakeSoundFileFormat(Session& s, const recording::Format& f) {
  WaveState& w = s.state;
  // ReadWaveHeader sets the refusal to NoFormat before it opens the file, so success has to clear
  // it here.
  w.Parsed.refusal = recording::Refusal::None;
  w.Parsed.format = f;
  w.Parsed.header_channels = static_cast<int16_t>(f.channels);
  w.Parsed.sample_count = f.frames;
  ShowStatus(s, recording::SoundFormatText(f) + ": read through libsndfile");
  w.Riff = RiffHeader{};
  w.Fmt = FmtChunk{};
  w.Fact = FactChunk{};
  w.DataChunk = ChunkHeader{};
  WaveInfoRecord& info = w.WaveInfo;
  info.FormatTag = static_cast<int16_t>(f.format_tag);
  info.Channels = static_cast<int16_t>(f.channels);
  info.SamplesPerSec = static_cast<int32_t>(f.sample_rate);
  info.AvgBytesPerSec = static_cast<int32_t>(f.byte_rate);
  info.BlockAlign = f.block_align;
  info.BitsPerSample = f.bits;
  info.DataLength = f.data_length;
  info.SampleCount = f.frames;
}

}  // namespace

// Translates a finished parse into the program's records without touching a session: messages and
// status lines are collected in the scan, and ReadWaveHeader shows them. The records are filled in
// stages between the refusal checks, so an unusable result still carries what was known up to that
// check.
WaveHeaderScan HeaderScanOf(const recording::WavParse& parse) {
  using recording::ChunkNote;
  using recording::Refusal;
  WaveHeaderScan scan;
  scan.Parse = parse;
  const recording::WavChunks& c = parse.chunks;
  if (!c.complete) {
    scan.result = WaveHeaderScan::Result::NeedMore;
    return scan;
  }
  WaveInfoRecord& info = scan.WaveInfo;
  for (const ChunkNote& note : c.notes) {
    switch (note.kind) {
      case ChunkNote::Kind::UnknownForm: scan.Messages.push_back("unknown riff type: " + Printable(note.id)); break;
      case ChunkNote::Kind::ShortFmt: scan.Messages.push_back("new fmt length found!"); break;
      case ChunkNote::Kind::Skipped: scan.StatusLines.push_back("Chunk skipped: " + Printable(note.id)); break;
    }
  }
  scan.SawRiff = c.saw_riff;
  if (c.saw_riff) scan.Riff = RiffHeader{c.riff_id, c.riff_size, c.form_type};
  // Parse offsets count from 0 and the record's positions from 1, so offset 20 is stored as 21. A
  // negative offset leaves the field at its default.
  if (c.fmt_offset >= 0) info.FmtPosition = c.fmt_offset + 1;
  scan.SawFact = c.saw_fact;
  if (c.saw_fact) scan.Fact = FactChunk{c.fact_id, 4, c.fact_length};
  scan.SawData = c.saw_data;
  if (c.saw_data) scan.DataChunk = ChunkHeader{c.data_id, c.data_size};
  // Captures by reference and returns a copy, so each call hands back the scan as filled at that
  // moment, with the refusal text after the earlier messages.
  auto unusable = [&scan, &parse] {
    scan.Messages.push_back(recording::RefusalText(parse, ""));
    scan.result = WaveHeaderScan::Result::Unusable;
    return scan;
  };
  if (parse.refusal == Refusal::NoFormat) return unusable();
  scan.SawFmt = true;
  const recording::Format& r = parse.format;
  FmtChunk& f = scan.Fmt;
  f.Id = c.fmt_id;
  f.Size = static_cast<int32_t>(c.fmt_size);
  f.FormatTag = static_cast<int16_t>(r.format_tag);
  f.Channels = parse.header_channels;
  f.SamplesPerSec = static_cast<int32_t>(r.sample_rate);
  f.AvgBytesPerSec = static_cast<int32_t>(r.byte_rate);
  f.BlockAlign = static_cast<int16_t>(r.block_align);
  f.BitsPerSample = static_cast<int16_t>(r.declared_bits);
  info.ChunkId = f.Id;
  info.FmtLength = f.Size;
  info.FormatTag = f.FormatTag;
  info.Channels = f.Channels;
  info.SamplesPerSec = f.SamplesPerSec;
  info.AvgBytesPerSec = f.AvgBytesPerSec;
  info.BlockAlign = f.BlockAlign;
  info.BitsPerSample = f.BitsPerSample;
  if (parse.refusal == Refusal::NoChannels || parse.refusal == Refusal::NoWidth) return unusable();
  // WaveInfo ends up with the width the parse worked out, while Fmt keeps the declared one. With
  // 12 declared and 16 worked out, Fmt says 12, WaveInfo says 16 and a message is added.
  if (info.BitsPerSample == 0) {
    info.BitsPerSample = r.bits;
    scan.Messages.push_back("oh");
  } else if (r.bits != info.BitsPerSample) {
    scan.Messages.push_back("Error in calc. of sample length!");
    info.BitsPerSample = r.bits;
  }
  // Checked after the width is settled, so a width message comes before the refusal text.
  if (parse.refusal == Refusal::Rate) return unusable();
  info.DataPosition = c.data_offset + 1;
  info.DataLength = c.data_length;
  info.SampleCount = parse.sample_count;
  return scan;
}

WaveHeaderScan ParseWaveHeader(const WaveByteSource& read, int64_t file_length) {
  return HeaderScanOf(recording::ParseWav(read, file_length));
}

WaveHeaderScan ParseWaveHeader(std::span<const uint8_t> bytes, int64_t file_length) {
  return ParseWaveHeader(
      [bytes](int64_t offset, size_t count, uint8_t* out) {
        // The sign is tested first because the cast would turn a negative offset into a huge one.
        // A range that runs past the end fails whole and copies nothing: with 44 bytes, offset 40
        // and count 8 reach 48.
        if (offset < 0 || static_cast<uint64_t>(offset) + count > bytes.size()) return false;
        std::memcpy(out, bytes.data() + offset, count);
        return true;
      },
      file_length);
}


// Symlinks are followed; directories and devices give false. The error_code overload turns a
// failed lookup into false instead of an exception.
bool NormalFileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// file_length receives the full length even when fewer bytes are read: a 100-byte file with
// max_bytes 64 gives 64 bytes and length 100. If opening or seeking fails, both outputs stay
// untouched; after a short read they have already been changed.
bool ReadFileStart(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out,
                   int64_t& file_length) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long length = ok ? std::ftell(f) : -1;
  ok = ok && length >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    file_length = length;
    out.resize(std::min<size_t>(max_bytes, static_cast<size_t>(length)));
    ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  int64_t length = 0;
  // With SIZE_MAX as the limit, the minimum is always the file's own length.
  return ReadFileStart(path, SIZE_MAX, out, length);
}

bool ReadWaveHeader(Session& s, const std::string& path) {
  WaveState& w = s.state;
  // Cleared before any check, so after every failure WaveInfo is empty and no earlier recording
  // stays loaded.
  w.WaveInfo = WaveInfoRecord{};
  w.Parsed = recording::WavParse{};
  w.Parsed.refusal = recording::Refusal::NoFormat;
  w.Loaded = {};
  if (!NormalFileExists(path)) {
    s.MsgBox("File does not exist!");
    return false;
  }
  const recording::OpenedRecording opened = recording::OpenRecordingFile(path);
  using Kind = recording::OpenedRecording::Kind;
  if (opened.kind == Kind::SoundFile) {
    TakeSoundFileFormat(s, opened.sound->format());
    return true;
  }
  if (opened.kind == Kind::Refused) {
    s.MsgBox(opened.error);
    return false;
  }
  const recording::WavFile& file = opened.wav;
  const WaveHeaderScan scan = HeaderScanOf(file.parse);
  if (opened.kind != Kind::Wav || scan.result == WaveHeaderScan::Result::NeedMore) {
    s.MsgBox("File cannot be read: " + path);
    return false;
  }
  // Stored before the result is tested, so the reason for a refusal remains in Parsed when this
  // returns false.
  w.Parsed = file.parse;
  for (const auto& line : scan.StatusLines) ShowStatus(s, line);
  for (const auto& text : scan.Messages) s.MsgBox(text);
  // an unusable file leaves the records of the last good one alone
  if (scan.result != WaveHeaderScan::Result::Ok) return false;
  // A record is replaced only if its chunk was seen; otherwise it keeps the value it had before
  // the call.
  if (scan.SawRiff) w.Riff = scan.Riff;
  if (scan.SawFmt) w.Fmt = scan.Fmt;
  if (scan.SawFact) w.Fact = scan.Fact;
  if (scan.SawData) w.DataChunk = scan.DataChunk;
  w.WaveInfo = scan.WaveInfo;
  return true;
}

}  // namespace velmora

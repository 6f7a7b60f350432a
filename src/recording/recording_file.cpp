// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recording_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmora::recording {

namespace {

bool Starts(std::span<const uint8_t> head, const char* magic, size_t at = 0) {
  const size_t n = std::strlen(magic);
  return head.size() >= at + n && std::memcmp(head.data() + at, magic, n) == 0;
}

// The WAV parser matches chunk ids in any letter case, so RIFF does too.
bool StartsAnyCase(std::span<const uint8_t> head, const char* magic) {
  const size_t n = std::strlen(magic);
  if (head.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(head[i]) != magic[i]) return false;
  return true;
}

// Sony Wave64 begins with a GUID whose first four bytes spell "riff".
constexpr uint8_t kW64[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                              0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// The container the magic names, for a refusal; empty for no known magic.
std::string MagicName(std::span<const uint8_t> head) {
  if (head.size() >= sizeof kW64 && std::memcmp(head.data(), kW64, sizeof kW64) == 0) return "W64";
  if (Starts(head, "fLaC")) return "FLAC";
  if (Starts(head, "OggS")) return "Ogg";
  // an ID3 tag stands before MP3 frames, and sometimes before FLAC
  if (Starts(head, "ID3")) return "MP3";
  // an MPEG audio frame: 11 sync bits, then a layer that is not "reserved"
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0) return "MP3";
  if (Starts(head, "FORM") && (Starts(head, "AIFF", 8) || Starts(head, "AIFC", 8))) return "AIFF";
  if (Starts(head, "FORM")) return "IFF";
  if (Starts(head, ".snd") || Starts(head, "dns.")) return "AU";
  if (Starts(head, "caff")) return "CAF";
  return "";
}

constexpr size_t kHead = 16;

bool ReadHead(const std::string& path, std::vector<uint8_t>& head) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  head.resize(kHead);
  const size_t got = std::fread(head.data(), 1, kHead, f);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  head.resize(got);
  return ok;
}

// libsndfile ends its reasons with a full stop; ours end with "!".
std::string Reason(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

Container ContainerOf(std::span<const uint8_t> head) {
  if (!MagicName(head).empty()) return Container::SoundFile;
  if (StartsAnyCase(head, "riff") || StartsAnyCase(head, "rf64")) return Container::Wav;
  return Container::Unknown;
}

OpenedRecording OpenRecordingFile(const std::string& path) {
  OpenedRecording o;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return o;
  std::vector<uint8_t> head;
  if (!ReadHead(path, head)) {
    o.kind = OpenedRecording::Kind::Unreadable;
    return o;
  }
  const Container container = ContainerOf(head);
  if (container == Container::SoundFile) {
    std::string why;
    o.sound = SoundFile::Open(path, why);
    if (o.sound) {
      o.kind = OpenedRecording::Kind::SoundFile;
    } else {
      o.kind = OpenedRecording::Kind::Refused;
      o.error = "Not a readable " + MagicName(head) + " file: " + Reason(why) + "!";
    }
    return o;
  }
  o.wav = ParseWavFile(path);
  o.kind = o.wav.opened ? OpenedRecording::Kind::Wav : OpenedRecording::Kind::Unreadable;
  if (container == Container::Wav || o.kind != OpenedRecording::Kind::Wav) return o;
  // chunks without a RIFF header are still the WAV parser's when it finds a
  // format in them; what it finds none in may be a container whose magic is
  // not listed above
  if (o.wav.parse.refusal != Refusal::NoFormat) return o;
  std::string why;
  o.sound = SoundFile::Open(path, why);
  if (o.sound) {
    o.kind = OpenedRecording::Kind::SoundFile;
  } else {
    o.kind = OpenedRecording::Kind::Refused;
    o.error = "Not a readable recording: neither a WAV file nor a format that libsndfile reads!";
  }
  return o;
}

RecordingRead ReadSoundRecording(SoundFile& file) {
  RecordingRead r;
  const Format& f = file.format();
  Recording& rec = r.recording;
  rec.format = f;
  rec.sample_rate = f.sample_rate;
  rec.channels.resize(static_cast<size_t>(f.channels));
  const bool narrow = f.bits <= 16;
  std::vector<std::vector<int16_t>> stores(narrow ? rec.channels.size() : 0);
  // the header's count is a claim: the buffers grow with what the stream
  // holds, so a damaged header cannot ask for more memory than its samples
  const auto expect = static_cast<size_t>(std::min<int64_t>(f.frames, int64_t{1} << 22));
  for (auto& s : stores) s.reserve(expect);
  for (ChannelSamples& c : rec.channels)
    if (!narrow) c.wide.reserve(expect);
  const int64_t frame = f.frame_bytes();
  constexpr int64_t kPiece = 1 << 16;
  std::vector<uint8_t> buf(static_cast<size_t>(kPiece * frame));
  int64_t done = 0;
  while (done < f.frames) {
    const int64_t got = file.Read(buf.data(), std::min(kPiece, f.frames - done));
    if (got <= 0) break;
    if (narrow) {
      for (size_t c = 0; c < stores.size(); ++c) {
        std::vector<int16_t>& out = stores[c];
        if (f.bits == 8) {
          const uint8_t* p = buf.data() + c;
          for (int64_t i = 0; i < got; ++i, p += frame) out.push_back(*p);
        } else {
          const uint8_t* p = buf.data() + c * 2;
          for (int64_t i = 0; i < got; ++i, p += frame) out.push_back(static_cast<int16_t>(p[0] | (p[1] << 8)));
        }
      }
    } else {
      for (ChannelSamples& c : rec.channels) c.wide.resize(static_cast<size_t>(done + got));
      DecodeWide(f, buf.data(), got, rec.channels, done);
    }
    done += got;
  }
  for (size_t c = 0; c < rec.channels.size(); ++c) {
    if (!narrow) continue;
    if (f.bits == 8) rec.channels[c].SetNarrow(std::move(stores[c]), 128, 1.0f / 128.0f);
    else rec.channels[c].SetNarrow(std::move(stores[c]));
  }
  if (done == 0) {
    r.error = "No samples to load: the " + f.container + " stream holds no sample that can be decoded!";
    return r;
  }
  // what the stream held: a cut file claims more than it has
  rec.format.frames = done;
  rec.format.data_length = done * frame;
  r.ok = true;
  return r;
}

RecordingRead ReadRecordingFile(const std::string& path) {
  OpenedRecording o = OpenRecordingFile(path);
  using Kind = OpenedRecording::Kind;
  switch (o.kind) {
    case Kind::Missing: {
      RecordingRead r;
      r.error = "File does not exist!";
      return r;
    }
    case Kind::Unreadable: {
      RecordingRead r;
      r.error = "File cannot be read: " + path;
      return r;
    }
    case Kind::Wav: return ReadWavFile(path);
    case Kind::SoundFile: return ReadSoundRecording(*o.sound);
    case Kind::Refused: break;
  }
  RecordingRead r;
  r.error = o.error;
  return r;
}

}  // namespace velmora::recording

// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile WAV headers through every command that reads a recording: info,
// decode, scan and plot take one parse, so they accept the same files and
// refuse the others with the same reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/test_support.h"

namespace velmora {
namespace {

using test::PutId;
using test::PutU16;
using test::PutU32;

// The tests build WAV files byte by byte, many with headers that lie or are cut short, and run the
// program on them. Fmt describes the format, FmtBody and Data turn it into chunk bodies, and Riff
// joins the pieces into a file, writing wrong sizes where a Piece asks for them. Cases pairs each
// file with the refusal it should get, or with none, and the first test holds info, decode, scan
// and plot to that one answer. The last test checks that normalize refuses an oversized result
// from the header alone.
struct Fmt {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  std::optional<uint32_t> byte_rate;  // default: what rate, channels and bits give
  std::optional<uint16_t> container;  // bits each sample takes in the file, when not `bits`
  std::optional<uint16_t> sub_format; // writes an extensible body of 40 bytes
};

// The fields are written in file order and make 16 bytes; the extensible part adds 2 + 22 for 40.
// For 16-bit stereo at 44100 Hz the byte rate is 176400 and the frame size 4.
std::vector<uint8_t> FmtBody(const Fmt& f) {
  const uint32_t width = f.container.value_or(f.bits);
  std::vector<uint8_t> b;
  PutU16(b, f.sub_format ? 0xFFFE : f.tag);
  PutU16(b, f.channels);
  PutU32(b, f.rate);
  // The product needs 64 bits: 65535 channels of 16 bits at 44100 Hz make 46241496000 bits a
  // second. The field then keeps the low 32 bits of the byte rate.
  PutU32(b, f.byte_rate.value_or(static_cast<uint32_t>(uint64_t{f.rate} * f.channels * width / 8)));
  // The frame size is cut to its 16-bit field, so 65535 channels of two bytes, 131070, are stored
  // as 65534.
  PutU16(b, static_cast<uint16_t>(f.channels * width / 8));
  PutU16(b, f.bits);
  if (f.sub_format) {
    // The length of what follows in the extension: 2 + 4 + 2 + 14 = 22 bytes.
    PutU16(b, 22);
    PutU16(b, f.bits);
    // The speaker mask: front left and right for stereo, front centre for any other channel count.
    PutU32(b, f.channels == 2 ? 3 : 4);
    PutU16(b, *f.sub_format);
    // With the two bytes of the sub-format before them, these 14 complete its 16-byte id.
    for (uint8_t c : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
      b.push_back(c);
  }
  return b;
}

struct Piece {
  std::string id;
  std::vector<uint8_t> body;
  // Only the size field changes; the body is written as it is, which is how a chunk claims more
  // than it holds.
  std::optional<uint32_t> size;  // a size that disagrees with the body
  bool pad = true;               // an odd body gets its pad byte
};

Piece FmtPiece(const Fmt& f) { return {"fmt ", FmtBody(f)}; }

// A few milliseconds of a square wave in the file's own sample values.
Piece Data(const Fmt& f, size_t frames = 400) {
  const size_t width = f.container.value_or(f.bits) / 8;
  std::vector<uint8_t> body;
  for (size_t i = 0; i < frames * f.channels; ++i) {
    // i / channels is the frame number, so all channels share one level. It flips every 20 frames:
    // 400 frames hold ten full periods.
    const bool high = (i / f.channels / 20) % 2 == 0;
    for (size_t k = 0; k < width; ++k) {
      // 8-bit samples are unsigned around 128, so 200 and 56 lie 72 above and below the middle.
      // Wider ones are little-endian with the level in the last byte: 0x3000 and 0xD000 are 12288
      // and -12288 as 16-bit integers.
      if (width == 1) body.push_back(high ? 200 : 56);
      else body.push_back(k + 1 == width ? (high ? 0x30 : 0xD0) : 0);
    }
  }
  return {"data", body};
}

std::vector<uint8_t> Riff(const std::vector<Piece>& pieces, const char* riff = "RIFF") {
  std::vector<uint8_t> body;
  for (const Piece& p : pieces) {
    PutId(body, p.id.c_str());
    PutU32(body, p.size.value_or(static_cast<uint32_t>(p.body.size())));
    body.insert(body.end(), p.body.begin(), p.body.end());
    // The pad byte is not counted in the chunk's own size, but it is in the RIFF size below.
    if (p.body.size() % 2 == 1 && p.pad) body.push_back(0);
  }
  std::vector<uint8_t> out;
  PutId(out, riff);
  // The 4 is for the WAVE id. Default 16-bit mono has 24 bytes of fmt chunk and 808 of data, so
  // the field says 836 and the file has 844 bytes. It follows the bytes really written, even when
  // a piece lies about its size.
  PutU32(out, static_cast<uint32_t>(body.size() + 4));
  PutId(out, "WAVE");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> Wave(const Fmt& f) { return Riff({FmtPiece(f), Data(f)}); }

struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* refusal;  // nullptr: read by every command
  const char* plot_says = nullptr;  // a read file that plot has nothing to draw of
};

std::vector<Case> Cases() {
  const Fmt pcm16;
  Fmt stereo16 = pcm16;
  stereo16.channels = 2;
  Fmt mono8{.rate = 8000, .bits = 8};
  Fmt stereo8 = mono8;
  stereo8.channels = 2;
  Fmt pcm24{.channels = 2, .rate = 48000, .bits = 24};
  Fmt pcm32{.bits = 32};
  Fmt float32{.tag = 3, .bits = 32};
  Fmt ext16{.bits = 16, .sub_format = 1};
  Fmt ext_float{.bits = 32, .sub_format = 3};
  Fmt ext_mp3{.bits = 16, .sub_format = 0x55};
  Fmt float64{.tag = 3, .bits = 64};
  Fmt float24{.tag = 3, .bits = 24};
  Fmt alaw{.tag = 6, .rate = 8000, .bits = 8};
  Fmt mulaw{.tag = 7, .rate = 8000, .bits = 8};
  // 11100 / 22050 is about 0.503 bytes a sample, just over half, and the refusal expected below
  // speaks of 8 bits. slow_bytes, at 20000 / 44100 or about 0.45, is expected to give a width of
  // 0.
  Fmt adpcm{.tag = 0x11, .rate = 22050, .bits = 4, .byte_rate = 11100, .container = 8};  // IMA ADPCM
  Fmt bits0 = pcm16;
  bits0.bits = 0;
  // The container keeps the byte rate and the samples at two bytes, so the true width can still be
  // found from the header.
  bits0.container = 16;
  Fmt bits7{.bits = 7, .container = 8};
  Fmt bits12{.bits = 12, .container = 16};
  Fmt slow_bytes{.byte_rate = 20000};
  auto with_channels = [](uint16_t n) {
    Fmt f;
    f.channels = n;
    return f;
  };
  auto with_rate = [](uint32_t rate) {
    Fmt f;
    f.rate = rate;
    f.byte_rate = rate * 2;  // 16 bits: the width is not what is wrong
    return f;
  };
  // the fmt body cut to 18 bytes: an extensible tag without room for its sub-format
  Piece short_ext = FmtPiece(ext16);
  short_ext.body.resize(18);
  // These two bytes held the extension length, 22; zero makes it agree with the cut body.
  short_ext.body[16] = 0;
  short_ext.body[17] = 0;
  Piece fmt8 = FmtPiece(pcm16);
  // Tag, channels and rate remain, and the size field truthfully says 8.
  fmt8.body.resize(8);
  Piece huge_fmt = FmtPiece(pcm16);
  // The claimed size swallows the data chunk, so the refusal expected is missing samples, not a
  // missing fmt chunk.
  huge_fmt.size = 0xFFFFFFF0u;
  Piece odd_list{"LIST", {'I', 'N', 'F'}};
  // Without the pad byte the data chunk starts at offset 47 instead of 48, so a reader that always
  // skips one would miss its id.
  Piece odd_list_unpadded{"LIST", {'I', 'N', 'F'}, {}, false};
  Piece cut_data = Data(stereo16);
  // The chunk claims 268435456 bytes and holds 1600; the commands must take what is there.
  cut_data.size = 0x10000000u;
  Piece streaming = Data(pcm16);
  streaming.size = 0xFFFFFFFFu;
  // One byte short of a 16-bit stereo frame.
  Piece three_bytes{"data", {1, 2, 3}};

  const char* no_fmt = "no fmt chunk before the data";
  // neither the WAV parser nor libsndfile finds a recording in it
  const char* not_a_recording = "neither a WAV file nor a format that libsndfile reads";
  const char* no_samples = "holds no sample data";
  return {
      {"16-bit mono", Wave(pcm16), nullptr},
      {"16-bit stereo", Wave(stereo16), nullptr},
      {"8-bit mono at 8 kHz", Wave(mono8), nullptr},
      {"8-bit stereo", Wave(stereo8), nullptr},
      {"24-bit stereo", Wave(pcm24), nullptr},
      {"32-bit integers", Wave(pcm32), nullptr},
      {"32-bit float", Wave(float32), nullptr},
      {"extensible PCM", Wave(ext16), nullptr},
      {"extensible float", Wave(ext_float), nullptr},
      {"rate 192 kHz", Wave(with_rate(192000)), nullptr},
      {"declared 0 bits, the byte rate says 16", Wave(bits0), nullptr},
      {"declared 7 bits in bytes", Wave(bits7), nullptr},
      {"12 bits in 16", Wave(bits12), nullptr},
      {"one sample", Riff({FmtPiece(pcm16), Data(pcm16, 1)}), nullptr},
      {"odd LIST with its pad byte", Riff({FmtPiece(pcm16), odd_list, Data(pcm16)}), nullptr},
      {"odd LIST without its pad byte", Riff({FmtPiece(pcm16), odd_list_unpadded, Data(pcm16)}), nullptr},
      {"data size past the end of the file", Riff({FmtPiece(stereo16), cut_data}), nullptr},
      {"streaming data size", Riff({FmtPiece(pcm16), streaming}), nullptr},
      {"lower-case ids", Riff({{"fmt ", FmtBody(pcm16)}, {"DATA", Data(pcm16).body}}, "riff"), nullptr},
      {"data before fmt", Riff({Data(pcm16), FmtPiece(pcm16)}), no_fmt},
      {"no fmt at all", Riff({Data(pcm16)}), no_fmt},
      {"fmt of 8 bytes", Riff({fmt8, Data(pcm16)}), no_fmt},
      {"not a RIFF file", std::vector<uint8_t>(300, 'x'), not_a_recording},
      {"eleven bytes", std::vector<uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}, no_fmt},
      {"no data chunk", Riff({FmtPiece(pcm16)}), no_samples},
      {"empty data chunk", Riff({FmtPiece(pcm16), {"data", {}}}), no_samples},
      {"less than a frame of data", Riff({FmtPiece(stereo16), three_bytes}), no_samples},
      {"fmt of nearly 4 GiB", Riff({huge_fmt, Data(pcm16)}), no_samples},
      {"0 channels", Wave(with_channels(0)), "channel count 0!"},
      {"65535 channels", Wave(with_channels(65535)), "channel count 65535!"},
      {"1000 channels", Wave(with_channels(1000)), "1000 channel(s)"},
      {"rate 0", Wave(with_rate(0)), "the byte rate gives a sample width of 0"},
      {"rate 1", Wave(with_rate(1)), "sample rate of 1 Hz"},
      {"rate 2^31", Wave(with_rate(0x80000000u)), "sample rate of 2147483648 Hz"},
      {"rate 4 kHz", Wave(with_rate(4000)), "sample rate of 4000 Hz"},
      {"rate 200 kHz", Wave(with_rate(200000)), "sample rate of 200000 Hz"},
      {"byte rate under half a byte", Wave(slow_bytes), "the byte rate gives a sample width of 0"},
      {"64-bit float", Wave(float64), "64 bits, 1 channel(s), format 3!"},
      {"24-bit float", Wave(float24), "24 bits, 1 channel(s), format 3!"},
      {"A-law", Wave(alaw), "(A-law)"},
      {"mu-law", Wave(mulaw), "(mu-law)"},
      {"ADPCM", Wave(adpcm), "8 bits, 1 channel(s), format 17!"},
      {"extensible MP3", Wave(ext_mp3), "sub-format 85"},
      {"short extensible fmt", Riff({short_ext, Data(ext16)}), "too short for its sub-format"},
  };
}

struct CommandRun {
  const char* command;
  test::ProcessResult result;
};

TEST(HostileWav, EveryCommandAcceptsAndRefusesTheSameFilesForTheSameReason) {
  test::TempDir dir;
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The running number keeps the inputs and outputs of the cases apart in the one folder.
    const std::string in = dir.File("in" + std::to_string(++n) + ".wav");
    test::WriteFile(in, c.bytes);
    const std::string tag = std::to_string(n);
    // The checks after the loop pick info as runs[0] and plot as runs[3], so the order matters.
    const CommandRun runs[] = {
        {"info", test::RunVelmora({"info", in})},
        {"decode", test::RunVelmora({"decode", in, "-o", dir.File("d" + tag + ".z80")})},
        {"scan", test::RunVelmora({"scan", in, "-o", dir.File("s" + tag)})},
        {"plot", test::RunVelmora({"plot", in, "-o", dir.File("p" + tag + ".png")})},
    };
    for (const CommandRun& r : runs) {
      SCOPED_TRACE(r.command);
      if (c.plot_says && r.command == std::string("plot")) {
        EXPECT_NE(r.result.err.find(c.plot_says), std::string::npos) << r.result.err;
      } else if (c.refusal) {
        EXPECT_EQ(r.result.exit_code, 2);
        EXPECT_NE(r.result.err.find(c.refusal), std::string::npos) << r.result.err;
      } else {
        // A file may be accepted and still yield no program, so only exit code 2 is ruled out.
        EXPECT_NE(r.result.exit_code, 2) << r.result.err;
        for (const char* why : {"Not a usable", "not supported", "No samples", "cannot read"})
          EXPECT_EQ(r.result.err.find(why), std::string::npos) << r.result.err;
      }
    }
    if (!c.refusal) {
      EXPECT_EQ(runs[0].result.exit_code, 0);
      EXPECT_NE(runs[0].result.out.find("Amplitude: "), std::string::npos);
      if (!c.plot_says) EXPECT_EQ(runs[3].result.exit_code, 0);
    } else {
      EXPECT_EQ(runs[0].result.out.find("Amplitude"), std::string::npos) << "info described a refused file";
    }
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// 8-bit mono of 2.2 billion samples is 4.4 GB as the 16 bits normalize writes:
// the header says so, and the samples (a sparse file here) are never read.
TEST(HostileWav, NormalizeRefusesAResultTooLongForAWavBeforeReadingTheSamples) {
  test::TempDir dir;
  // The count fits the 32-bit size field of the input, but twice as many bytes, 4400000000, exceed
  // its limit of 4294967295.
  const uint32_t samples = 2200000000u;
  const std::string in = dir.File("long8.wav");
  Fmt mono8{.rate = 44100, .bits = 8};
  Piece data{"data", {}, samples};
  test::WriteFile(in, Riff({FmtPiece(mono8), data}));
  // Riff wrote 44 bytes of headers; growing the file makes the claimed data size true without
  // writing the samples.
  std::filesystem::resize_file(in, std::filesystem::file_size(in) + samples);
  const std::string out = dir.File("n.wav");
  const test::ProcessResult r = test::RunVelmora({"normalize", in, "-o", out});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("Wave too long for a WAV file: 4400000000 bytes of samples!"), std::string::npos) << r.err;
  // silence would have made the normalisation speak, had the samples been loaded
  EXPECT_EQ(r.err.find("Normalize"), std::string::npos) << "the samples were read first: " << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace velmora

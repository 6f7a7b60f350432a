// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings in the containers libsndfile reads: the reader is chosen by the
// file's first bytes, lossless ones read exactly as the WAV of the same
// samples, lossy ones still hold the program, and cut or damaged ones give a
// reason or what they hold.
#include "recording/recording_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

#include "reader/tape_reader.h"
#include "support/sound_writer.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"

namespace velmora::recording {
namespace {

// Takes ints so that character literals and hex values such as 0xFF can stand in one list; in a
// list of uint8_t, a char variable or an out-of-range value would be a narrowing error. Each value
// is cut to its low 8 bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}
// Copies by the string's own length, so zero bytes inside it survive when the string was built
// with an explicit length, as the 12-byte RIFF header in the refusal test is.
std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(RecordingFile, TheFirstBytesChooseTheReader) {
  // All 16 bytes of the GUID are needed here, since its first four alone spell a lower-case RIFF.
  // The table uses this head twice: whole, where it must go to libsndfile, and cut to 8 bytes,
  // where the partial match must fall back to the WAV parser.
  std::vector<uint8_t> w64 = Bytes({'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04,
                                    0xC1, 0x00, 0x00});
  std::vector<uint8_t> riff_lower = Text("riff\x10\0\0\0WAVEfmt ");
  // The FORM heads are written as two adjacent literals because a hex escape runs on over any hex
  // digits after it: "\x40AIFF" would take the A into the escape.
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    Container want;
  } cases[] = {
      {"RIFF", Text("RIFF\x24\0\0\0WAVEfmt "), Container::Wav},
      {"RF64", Text("RF64\xFF\xFF\xFF\xFFWAVEds64"), Container::Wav},
      {"riff in lower case, as the WAV parser takes it", riff_lower, Container::Wav},
      {"W64, whose GUID begins with riff", w64, Container::SoundFile},
      {"W64 cut inside its GUID is a lower-case RIFF", std::vector<uint8_t>(w64.begin(), w64.begin() + 8),
       Container::Wav},
      {"FLAC", Text("fLaC\0\0\0\x22"), Container::SoundFile},
      {"Ogg", Text("OggS\0\x02"), Container::SoundFile},
      {"an ID3 tag", Text("ID3\x04\0"), Container::SoundFile},
      {"an MPEG layer III frame", Bytes({0xFF, 0xFB, 0x90, 0x64}), Container::SoundFile},
      {"an MPEG sync with a reserved layer", Bytes({0xFF, 0xF9, 0x90, 0x64}), Container::Unknown},
      {"0xFF then not a sync", Bytes({0xFF, 0x00}), Container::Unknown},
      {"AIFF", Text("FORM\0\0\0\x40" "AIFFCOMM"), Container::SoundFile},
      {"AIFC", Text("FORM\0\0\0\x40" "AIFCFVER"), Container::SoundFile},
      {"AU", Text(".snd\0\0\0\x18"), Container::SoundFile},
      {"CAF", Text("caff\0\x01"), Container::SoundFile},
      {"a fmt chunk without RIFF", Text("fmt \x10\0\0\0"), Container::Unknown},
      {"text", Text("hello, tape"), Container::Unknown},
      {"nothing", {}, Container::Unknown},
      {"one byte", Bytes({'f'}), Container::Unknown},
  };
  // The heads are passed as bare bytes with no file behind them, and the table goes down to one
  // byte and to none, so ContainerOf has to check the length before it compares a magic.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContainerOf(c.head), c.want);
  }
}

// A ramp through the width's range on A and another on B, in a WAV file's
// own range: every value the container must carry exactly.
std::vector<int64_t> Ramps(int bits, int channels, int frames) {
  // 8-bit WAV samples are unsigned, 0 to 255, while the wider ones are signed: 16 bits give -32768
  // to 32767.
  const int64_t top = bits == 8 ? 255 : (int64_t{1} << (bits - 1)) - 1;
  const int64_t bottom = bits == 8 ? 0 : -top - 1;
  std::vector<int64_t> v;
  // Frames are interleaved, A before B. A visits its steps seven apart, modulo `frames`; 7 and
  // 5000 share no factor, so each step comes up once, the bottom at i = 0 and the top at i = 2857.
  // B falls evenly from top to bottom. At 16 bits, frame 1 is -32677 and 32754, so swapped
  // channels would show. `frames` must be above 1 because of the division, and a multiple of 7
  // would leave steps of A out.
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch)
      v.push_back(ch == 0 ? bottom + (top - bottom) * ((i * 7) % frames) / (frames - 1)
                          : top - (top - bottom) * i / (frames - 1));
  return v;
}

// Writes the same integers twice, as a WAV and through libsndfile, reads both with
// ReadRecordingFile and takes the WAV reading as the reference. The expected sample values are
// therefore not computed here; the WAV tests check those.
TEST(RecordingFile, ALosslessContainerReadsAsTheWavOfItsSamples) {
  struct Case {
    const char* name;
    // A libsndfile format: the container and the sample type joined by OR. The sample type has to
    // agree with `bits`, which sets the range of the ramps and the width of the WAV.
    int format;
    int bits;
    int channels;
    int rate;
    const char* container;
  } cases[] = {
      {"FLAC, 16-bit stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 2, 44100, "FLAC"},
      {"FLAC, 24-bit mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, 1, 96000, "FLAC"},
      {"FLAC, 8-bit stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 8, 2, 22050, "FLAC"},
      {"AIFF, 16-bit stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, 2, 48000, "AIFF"},
      {"W64, 24-bit stereo", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 24, 2, 44100, "W64"},
      {"AU, 16-bit mono", SF_FORMAT_AU | SF_FORMAT_PCM_16, 16, 1, 8000, "AU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int frames = 5000;
    // For 8 bits the ramp is in WAV's unsigned range while SF_FORMAT_PCM_S8 is signed, so that
    // case also shows that both readings put silence at the same level.
    const std::vector<int64_t> samples = Ramps(c.bits, c.channels, frames);
    test::TempDir dir;
    test::WavLayout layout;
    layout.bits = c.bits;
    layout.channels = c.channels;
    layout.rate = c.rate;
    test::WriteFile(dir.File("a.wav"), test::BuildWav(layout, samples));
    std::string error;
    // The name "a.other" says nothing of the format, so the reader has to go by the content.
    ASSERT_TRUE(test::WriteSound(dir.File("a.other"), {c.format, c.channels, c.rate}, c.bits, samples, &error)) << error;

    const RecordingRead wav = ReadRecordingFile(dir.File("a.wav"));
    const RecordingRead other = ReadRecordingFile(dir.File("a.other"));
    ASSERT_TRUE(wav.ok) << wav.error;
    ASSERT_TRUE(other.ok) << other.error;
    EXPECT_EQ(wav.recording.format.container, "WAV");
    EXPECT_EQ(other.recording.format.container, c.container);
    const Format& a = wav.recording.format;
    const Format& b = other.recording.format;
    EXPECT_EQ(b.channels, a.channels);
    EXPECT_EQ(b.sample_rate, a.sample_rate);
    EXPECT_EQ(b.bits, a.bits);
    EXPECT_EQ(b.is_float, a.is_float);
    EXPECT_EQ(b.frames, a.frames);
    EXPECT_EQ(other.recording.sample_rate, wav.recording.sample_rate);
    // Asserted and not just expected, because the loop below indexes the other recording's
    // channels by the WAV's count.
    ASSERT_EQ(other.recording.channels.size(), wav.recording.channels.size());
    ASSERT_EQ(other.recording.frames(), static_cast<size_t>(frames));
    for (size_t ch = 0; ch < wav.recording.channels.size(); ++ch) {
      const ChannelSamples& x = wav.recording.channels[ch];
      const ChannelSamples& y = other.recording.channels[ch];
      // The storage form must agree as well as the values: 8 and 16 bits are held in `narrow`, 24
      // bits are not.
      EXPECT_EQ(y.narrow.empty(), x.narrow.empty());
      // Differences are counted and checked once, so a wrong channel gives one failure and not
      // thousands.
      size_t differ = 0;
      for (size_t i = 0; i < x.size(); ++i) differ += x.at(i) != y.at(i);
      EXPECT_EQ(differ, 0u) << "channel " << ch;
    }
  }
}

test::Z80Program SmallProgram() {
  test::Z80Program program;
  program.load = 0x0100;
  // The end address is inclusive: 0x01BF - 0x0100 + 1 = 0xC0 = 192, the number of bytes asked of
  // PatternBytes below. Change them together.
  program.end = 0x01BF;
  program.start = 0x0100;
  program.name = "LOSSY";
  program.data = test::PatternBytes(192, 7);
  return program;
}

// A worn tape at `rate`: both tracks through a deck with hiss, band limits
// and a little hum, as floats in -1..1.
std::vector<float> WornTape(const test::Z80Program& program, int rate) {
  test::TapeSegment seg;
  seg.blocks = test::ProgramBlocks(program);
  seg.timing = test::EncoderTiming(2);
  test::TapeChannel deck;
  deck.noise_rms = 300;
  deck.lowpass_hz = 9000;
  deck.highpass_hz = 40;
  deck.hum = 150;
  deck.lead_in_s = 0.3;
  // Copied once the deck's fields are set, so the second track differs by its seed alone. A field
  // set on `deck` after this line would reach only the first track.
  test::TapeChannel other = deck;
  other.seed = 2;
  const auto tracks = test::RecordTape(test::TapeHalfWaves({seg}), rate, {}, {deck, other});
  std::vector<float> out;
  // Interleaves the two tracks, so the result holds two floats a frame; this is why the tests
  // halve its size to get frames. Dividing by 32768 takes -32768 to exactly -1 and 32767 to just
  // below 1.
  for (size_t i = 0; i < tracks[0].size(); ++i)
    for (const auto& t : tracks) out.push_back(t[i] / 32768.0f);
  return out;
}

TEST(RecordingFile, ALossyCopyOfATapeStillHoldsItsProgram) {
  struct Case {
    const char* name;
    test::SoundLayout layout;
    const char* container;
  } cases[] = {
      {"Ogg Vorbis at quality 5", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 0.5}, "Ogg Vorbis"},
      {"MP3 at 160 kbit/s", {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, -1, 160}, "MP3"},
      {"Opus", {SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, 0.3}, "Opus"},
  };
  const test::Z80Program program = SmallProgram();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // The tape is made at the case's own rate because Opus does not take 44100 Hz, and nothing in
    // this test resamples.
    const std::vector<float> tape = WornTape(program, c.layout.rate);
    std::string error;
    ASSERT_TRUE(test::WriteSoundFloat(dir.File("tape"), c.layout, tape, &error)) << error;
    const RecordingRead r = ReadRecordingFile(dir.File("tape"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.recording.format.container, c.container);
    EXPECT_TRUE(r.recording.format.is_float);
    EXPECT_EQ(r.recording.sample_rate, c.layout.rate);
    ASSERT_EQ(r.recording.channels.size(), 2u);
    // the codec's delay and padding may add or take a frame or two thousand
    EXPECT_NEAR(static_cast<double>(r.recording.frames()), tape.size() / 2.0, 4096);
    // what libsndfile decodes, sample for sample
    const std::vector<float> decoded = test::DecodeWithLibsndfile(dir.File("tape"));
    // Guards the loop below, which reads the interleaved `decoded` at 2 * i + ch. The comparison
    // is with libsndfile's decoding and not with `tape`, whose samples a lossy codec does not give
    // back.
    ASSERT_EQ(decoded.size(), r.recording.frames() * 2);
    size_t differ = 0;
    for (size_t i = 0; i < r.recording.frames(); ++i)
      for (size_t ch = 0; ch < 2; ++ch) differ += r.recording.channels[ch].at(i) != decoded[2 * i + ch];
    EXPECT_EQ(differ, 0u);

    const reader::TapeReport rep = reader::ReadTape(r.recording, {});
    // Both tracks carry the same blocks, yet the program must be reported once.
    ASSERT_EQ(rep.programs.size(), 1u);
    EXPECT_TRUE(rep.programs[0].complete);
    EXPECT_EQ(rep.programs[0].load_address, program.load);
    EXPECT_EQ(rep.programs[0].data, program.data);
  }
}

// resize_file would fill a file out with zeros if given more than its length, so callers must ask
// for no more than the file holds.
void CutTo(const std::string& path, size_t bytes) { std::filesystem::resize_file(path, bytes); }

TEST(RecordingFile, ACutOrDamagedFileGivesAReasonOrWhatItHolds) {
  const test::Z80Program program = SmallProgram();
  const std::vector<float> tape = WornTape(program, 44100);
  std::vector<int64_t> ints;
  // Only the FLAC rows use these integers; the lossy ones are written from the floats. Scaling by
  // 32767 keeps even 1.0 inside 16 bits.
  for (float v : tape) ints.push_back(static_cast<int64_t>(v * 32767.0f));
  struct Case {
    const char* name;
    // The FLAC rows name only the format, so their channels and rate are SoundLayout's defaults,
    // which have to suit the stereo 44100 Hz tape.
    test::SoundLayout layout;
    double keep;          // of the file's length; 0: see `keep_bytes`
    size_t keep_bytes;
    bool scribble;        // bytes in the middle overwritten
    bool readable;        // false: refused with a reason naming the container
    // Compared only in the rows that are refused, as part of the message.
    const char* container;
    double least;         // of the whole tape's frames, at the least read
  } cases[] = {
      // an Ogg file's first pages hold its codebooks, so half its bytes hold
      // less than half of its sound
      {"FLAC cut in half", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, 0.5, 0, false, true, "FLAC", 0.4},
      {"Ogg Vorbis cut in half", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 0.5}, 0.5, 0, false, true, "Ogg", 0.25},
      {"MP3 cut in half", {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, -1, 160}, 0.5, 0, false, true, "MP3",
       0.4},
      {"FLAC cut inside its stream header", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, 0, 20, false, false, "FLAC", 0},
      {"Ogg cut inside its first page", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 0.5}, 0, 30, false, false, "Ogg",
       0},
      // the decoders stop at the damage: what comes before it is kept
      {"FLAC with noise in the middle", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, 1.0, 0, true, true, "FLAC", 0.4},
      {"MP3 with noise in the middle", {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, -1, 160}, 1.0, 0, true,
       true, "MP3", 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("tape");
    std::string error;
    // The mask drops the sample type, so FLAC joined with PCM_16 still compares equal to FLAC.
    const bool lossless = (c.layout.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    ASSERT_TRUE(lossless ? test::WriteSound(path, c.layout, 16, ints, &error)
                         : test::WriteSoundFloat(path, c.layout, tape, &error))
        << error;
    const size_t length = std::filesystem::file_size(path);
    if (c.scribble) {
      std::vector<uint8_t> bytes = test::ReadFile(path);
      // Overwrites 600 bytes in place, so the length stays the same; the file has to be about 1200
      // bytes or longer for the run to fit. The values follow from the index, so each run does the
      // same damage.
      for (size_t i = length / 2; i < length / 2 + 600; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
      test::WriteFile(path, bytes);
    }
    // The scribbled rows have a `keep` of 1.0, which leaves the length alone. The header rows have
    // 0 and are cut to 20 or 30 bytes.
    CutTo(path, c.keep > 0 ? static_cast<size_t>(length * c.keep) : c.keep_bytes);

    const RecordingRead r = ReadRecordingFile(path);
    if (!c.readable) {
      EXPECT_FALSE(r.ok);
      // rfind from position 0 can match only at the start, so this tests for a prefix; the reason
      // after it is left open.
      EXPECT_EQ(r.error.rfind(std::string("Not a readable ") + c.container + " file: ", 0), 0u) << r.error;
      EXPECT_EQ(r.error.back(), '!');
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error;
    const double frames = static_cast<double>(r.recording.frames());
    const double whole = tape.size() / 2.0;
    EXPECT_GT(frames, whole * c.least);
    // The same 4096 frames of leeway as in the lossy test, for a codec's delay and padding. A file
    // cut in half must thus give less than half the tape's frames plus 4096.
    EXPECT_LT(frames, whole * c.keep + 4096);
    // The format must give the frames really read: the header of a cut FLAC file can still declare
    // the full length.
    EXPECT_EQ(r.recording.format.frames, static_cast<int64_t>(r.recording.frames()));
  }
}

TEST(RecordingFile, WhatNoReaderTakesIsRefusedWithAReason) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // Null where only the start of the message is fixed: a lone "fLaC" is enough to choose the
    // FLAC reader, so it is refused as a FLAC file and not as an unknown one.
    const char* error;
  } cases[] = {
      {"text", Text(std::string(200, 'x')), "Not a readable recording: neither a WAV file nor a format that libsndfile reads!"},
      {"a FLAC magic and nothing else", Text("fLaC"), nullptr},
      {"an empty file", {}, "Not a readable recording: neither a WAV file nor a format that libsndfile reads!"},
      // a RIFF header stays the WAV parser's, and its refusal is the parser's own
      {"RIFF without fmt", Text(std::string("RIFF\x04\0\0\0WAVE", 12)), "Not a usable wave file: no fmt chunk before the data!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(dir.File("f"), c.bytes);
    const RecordingRead r = ReadRecordingFile(dir.File("f"));
    EXPECT_FALSE(r.ok);
    if (c.error) EXPECT_EQ(r.error, c.error);
    else EXPECT_EQ(r.error.rfind("Not a readable FLAC file: ", 0), 0u) << r.error;
  }
  EXPECT_EQ(ReadRecordingFile(dir.File("absent.flac")).error, "File does not exist!");
  // A directory exists but is no file, and must get the same message as a missing path.
  EXPECT_EQ(ReadRecordingFile(dir.path().string()).error, "File does not exist!");
}

}  // namespace
}  // namespace velmora::recording

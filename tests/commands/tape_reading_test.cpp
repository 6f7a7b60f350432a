// SPDX-License-Identifier: GPL-3.0-or-later
// Wave->Z1013 with both decoders, as the window runs it: the classic chain
// first and, when its verdict is not OK, the tape reader.
#include "commands/tape_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "decoder/evaluate.h"
#include "session/session.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

test::Z80Program Program(uint16_t load, int blocks, uint32_t seed) {
  test::Z80Program p;
  p.load = load;
  p.end = static_cast<uint16_t>(load + 32 * blocks - 1);
  p.start = load;
  p.name = "FLOW" + std::to_string(seed);
  p.data = test::PatternBytes(static_cast<size_t>(32 * blocks), seed);
  return p;
}

void WriteTape(const std::string& path, const std::vector<test::TapeSegment>& segments,
               const test::Transport& transport = {}, const std::vector<test::Dropout>& dropouts_a = {}) {
  test::TapeChannel a, b;
  a.seed = 5;
  b.seed = 6;
  a.noise_rms = b.noise_rms = 150;
  a.dropouts = dropouts_a;
  const auto tracks = test::RecordTape(test::TapeHalfWaves(segments), 44100, transport, {a, b});
  test::WriteFile(path, test::BuildWav(test::WavLayout{}, test::Interleave(tracks[0], tracks[1])));
}

test::TapeSegment Segment(const test::Z80Program& p, const test::TapeTiming& timing) {
  test::TapeSegment s;
  s.blocks = test::ProgramBlocks(p);
  s.timing = timing;
  s.pause_before_s = 0.5;
  return s;
}

struct Flow : ::testing::Test {
  test::TempDir dir;
  HeadlessPlatform platform;
  Session s{platform};
  std::vector<std::string> log;
  Flow() {
    s.StatusListener = [this](const std::string& line) { log.push_back(line); };
  }
  void Decode(const std::string& wav, int clock_option) {
    SelectOption(s.form.Option3, clock_option == 1 ? 0 : clock_option == 2 ? 1 : 2);
    platform.QueueFileName(wav);
    Click(s, Command::LoadFile);
    log.clear();
    Click(s, Command::WaveToZ1013);
  }
  std::vector<uint8_t> Save() {
    const std::string out = dir.File("out.z80");
    platform.QueueFileName(out);
    Click(s, Command::SaveFile);
    return std::filesystem::exists(out) ? test::ReadFile(out) : std::vector<uint8_t>{};
  }
  bool Logged(const std::string& start) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }
};

// The machine's own 1 MHz timing defeats the classic chain; the reader finds
// the clock, whatever the option says, and its program is what is saved.
TEST_F(Flow, TheReaderTakesOverWhereTheClassicChainFails) {
  const test::Z80Program p = Program(0x1000, 6, 1);
  const std::string wav = dir.File("machine.wav");
  WriteTape(wav, {Segment(p, test::MachineTiming(1))});
  Decode(wav, 2);
  EXPECT_TRUE(Logged("Header not readable!"));
  EXPECT_TRUE(Logged("Tape reader: clock 1 MHz"));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("(the clock option is 2 MHz)") != std::string::npos;
  }));
  EXPECT_TRUE(Logged("Tape reader: its program replaces the words read above"));
  EXPECT_EQ(log.back(), "File OK!!!");
  EXPECT_EQ(s.form.FeldBeginn.Text, "1000");
  EXPECT_EQ(s.form.HeaderBox.Value, 1);
  // the classic chain's header listed as unreadable above is not the result's
  EXPECT_EQ(s.state.UnreadableList, kUnreadableListStart);
  EXPECT_EQ(Save(), test::Z80File(p));
}

// What the classic chain reads "File OK!!!" stays exactly its own.
TEST_F(Flow, AClassicReadingThatIsOkIsLeftAlone) {
  const test::Z80Program p = Program(0x0300, 4, 2);
  const std::string wav = dir.File("clean.wav");
  WriteTape(wav, {Segment(p, test::EncoderTiming(2))});
  Decode(wav, 2);
  EXPECT_FALSE(Logged("Tape reader"));
  EXPECT_EQ(log.back(), "File OK!!!");
  EXPECT_EQ(Save(), test::Z80File(p));
}

// The first program lost its last blocks (the recording was stopped, then
// another program saved at the same address): neither decoder may fill them
// from the second program, also when the tracks are out of step and the
// second header is lost on track A.
TEST_F(Flow, AProgramCutShortIsNotFilledFromTheNextOne) {
  const test::Z80Program whole = Program(0x0100, 8, 3);
  test::TapeSegment cut = Segment(whole, test::EncoderTiming(2));
  cut.blocks.resize(1 + 5);  // the header and five of eight data blocks
  const test::Z80Program next = Program(0x0100, 8, 4);
  const std::vector<test::TapeSegment> segments = {cut, Segment(next, test::EncoderTiming(2))};
  // where the second program's header stands on the clean tape
  double second_header_s = 0;
  for (double h : test::TapeHalfWaves({cut})) second_header_s += std::abs(h);
  struct Variant {
    const char* name;
    test::Transport transport;
    std::vector<test::Dropout> dropouts_a;
  };
  test::Transport skewed;
  skewed.skew_s = 0.001;
  const Variant variants[] = {
      {"in step", {}, {}},
      {"out of step, second header lost on A", skewed, {{second_header_s + 0.45, 0.15, 0.0}}},
  };
  for (const Variant& v : variants) {
    const std::string wav = dir.File("cut.wav");
    WriteTape(wav, segments, v.transport, v.dropouts_a);
    for (ReaderChoice choice : {ReaderChoice::Auto, ReaderChoice::Tape, ReaderChoice::Classic}) {
      SCOPED_TRACE(std::string(v.name) + ", reader " + std::to_string(static_cast<int>(choice)));
      s.settings.Reader = choice;
      Decode(wav, 2);
      EXPECT_EQ(log.back(), "File is not OK!!!");
      const std::vector<uint8_t> file = Save();
      ASSERT_GE(file.size(), 32u + 5 * 32);
      EXPECT_TRUE(std::equal(whole.data.begin(), whole.data.begin() + 5 * 32, file.begin() + 32));
      for (size_t b = 5; 32 + 32 * b + 32 <= file.size(); ++b)
        EXPECT_FALSE(std::equal(next.data.begin() + 32 * b, next.data.begin() + 32 * b + 32, file.begin() + 32 + 32 * b))
            << "block " << b << " of the next program";
      if (choice == ReaderChoice::Tape) {
        EXPECT_TRUE(Logged("Missing blocks: 01A0 at "));
        EXPECT_EQ(s.state.UnreadableList.rfind(std::string(kUnreadableListStart) + "01A0/01A0, ", 0), 0u);
        EXPECT_TRUE(Logged("Tape reader: other programs on the tape: \"FLOW4\""));
      }
    }
  }
}

TEST_F(Flow, TheReaderAloneOnARecordingItCannotRead) {
  s.settings.Reader = ReaderChoice::Tape;
  test::WriteFile(dir.File("empty.wav"), test::BuildWav(test::WavLayout{}, std::vector<int64_t>(20000, 0)));
  Decode(dir.File("empty.wav"), 2);
  EXPECT_EQ(log.back(), "File is not OK!!!");
  EXPECT_TRUE(Logged("Tape reader: no block found on the tape"));
  EXPECT_EQ(s.state.WordCount, 0);
}

std::vector<uint8_t> Bytes(const std::vector<DataWord>& words) {
  std::vector<uint8_t> bytes;
  for (const DataWord& w : words) {
    bytes.push_back(w.Lo);
    bytes.push_back(w.Hi);
  }
  return bytes;
}

// The settings reach the flow as a value, whatever the controls say, and the
// result is what the words and the verdict are, from whichever decoder gave them.
TEST_F(Flow, WaveToZ1013TakesItsSettingsAndGivesItsResult) {
  const test::Z80Program clean_program = Program(0x0300, 4, 2);
  const test::Z80Program machine_program = Program(0x1000, 6, 1);
  WriteTape(dir.File("clean.wav"), {Segment(clean_program, test::EncoderTiming(2))});
  WriteTape(dir.File("machine.wav"), {Segment(machine_program, test::MachineTiming(1))});
  struct Case {
    const char* what;
    const char* wav;
    const test::Z80Program* program;
    ReaderChoice reader;
    bool ok;
    int32_t blocks_read;
  };
  const Case cases[] = {
      {"clean, classic", "clean.wav", &clean_program, ReaderChoice::Classic, true, 4},
      {"machine timing, classic", "machine.wav", nullptr, ReaderChoice::Classic, false, 0},
      {"machine timing, auto", "machine.wav", &machine_program, ReaderChoice::Auto, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.settings.Reader = c.reader;
    platform.QueueFileName(dir.File(c.wav));
    Click(s, Command::LoadFile);
    // controls that would read nothing: the settings must not come from them
    SelectOption(s.form.Option3, 2);
    s.form.HeaderBox.Value = 0;
    s.form.Label2[1].Caption = "0";
    DecodeSettings settings;
    settings.ClockMHz = 2;
    settings.WithHeader = true;
    settings.SampleLimit = s.state.WaveInfo.SampleCount;
    log.clear();
    const DecodeResult r = WaveToZ1013(s, settings);
    EXPECT_EQ(r.Ok, c.ok);
    EXPECT_EQ(log.back(), r.Verdict());
    EXPECT_EQ(r.BlocksRead, c.blocks_read);
    EXPECT_TRUE(s.form.Speichern.Enabled);
    EXPECT_EQ(r.Words.size(), static_cast<size_t>(s.state.WordCount));
    if (c.program != nullptr) {
      EXPECT_TRUE(r.Unreadable.empty());
      ASSERT_TRUE(r.Header.has_value());
      EXPECT_EQ(r.Header->LoadAddress, c.program->load);
      EXPECT_EQ(r.Header->EndAddress, c.program->end);
      const std::vector<uint8_t> file = test::Z80File(*c.program);
      std::vector<uint8_t> bytes = Bytes(r.Words);
      ASSERT_GE(bytes.size(), file.size());
      bytes.resize(file.size());
      EXPECT_EQ(bytes, file);
    } else {
      EXPECT_FALSE(r.Header.has_value());
      ASSERT_FALSE(r.Unreadable.empty());
      EXPECT_EQ(r.Unreadable.front().Sought, 224);  // the header block, not found
    }
  }
}

// The map after Wave->Z1013 comes from the reading the flow did: it still
// draws when the recording has gone; another file loaded has a map of its
// own, read from the samples Load File holds.
TEST_F(Flow, TheMapDrawsFromTheReadingAlreadyDone) {
  const std::string wav = dir.File("machine.wav");
  WriteTape(wav, {Segment(Program(0x1000, 6, 1), test::MachineTiming(1))});
  Decode(wav, 2);
  ASSERT_TRUE(Logged("Tape reader: its program replaces the words read above"));
  ASSERT_NE(KeptTapeReading(s), nullptr);
  std::filesystem::remove(wav);
  RgbImage image;
  EXPECT_TRUE(TapeMapOfSession(s, image));
  EXPECT_GT(image.width, 0);
  EXPECT_TRUE(platform.messages.empty());

  const std::string other = dir.File("clean.wav");
  WriteTape(other, {Segment(Program(0x0300, 4, 2), test::EncoderTiming(2))});
  platform.QueueFileName(other);
  Click(s, Command::LoadFile);
  EXPECT_EQ(KeptTapeReading(s), nullptr);
  std::filesystem::remove(other);
  EXPECT_TRUE(TapeMapOfSession(s, image));
  EXPECT_TRUE(platform.messages.empty());
  ASSERT_NE(KeptTapeReading(s), nullptr);
  ASSERT_EQ(KeptTapeReading(s)->report.programs.size(), 1u);
  EXPECT_EQ(KeptTapeReading(s)->report.programs[0].load_address, 0x0300);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The tape reader and the map take the recording Load File read: with the
// file gone (or replaced) after the load, they still read what was loaded.
// Once the buffers are rewritten by Normalize, the reader goes back to the
// file, since the buffers no longer hold the recording.
TEST_F(Flow, TheReaderAndTheMapUseTheLoadedRecordingNotTheFileAgain) {
  const test::Z80Program p = Program(0x1000, 4, 3);
  const std::string wav = dir.File("machine.wav");
  WriteTape(wav, {Segment(p, test::MachineTiming(1))});
  platform.QueueFileName(wav);
  Click(s, Command::LoadFile);
  ASSERT_FALSE(s.state.Loaded.channels.empty());
  std::filesystem::remove(wav);

  const TapeReading t = ReadTapeOfSession(s, 2);
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_EQ(t.channels, 2);
  ASSERT_EQ(t.report.programs.size(), 1u);
  EXPECT_EQ(t.report.programs[0].data, p.data);
  RgbImage map;
  EXPECT_TRUE(TapeMapOfSession(s, map));
  EXPECT_GT(map.width, 0);

  log.clear();
  Click(s, Command::WaveToZ1013);
  EXPECT_TRUE(Logged("Tape reader: clock 1 MHz"));
  EXPECT_EQ(log.back(), "File OK!!!");

  Click(s, Command::Normalize);
  EXPECT_TRUE(s.state.Loaded.channels.empty());
  const TapeReading gone = ReadTapeOfSession(s, 2);
  EXPECT_FALSE(gone.ok);
  EXPECT_NE(gone.error.find("File does not exist!"), std::string::npos) << gone.error;
}

}  // namespace
}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// The scan command, run as the built program on a small generated tape
// with two programs of the same name and a plain save.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <filesystem>
#include <regex>

#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

// Builds small tapes in memory, writes them as WAV files to a temporary folder, runs the scan
// command on them as a child process and checks exit codes, JSON, text and written files byte for
// byte. Data takes one path: a program becomes tape blocks, the blocks become half waves, these
// are recorded as two noisy tracks, and the tracks are interleaved into a WAV. The fixture repeats
// this for each test, so no test sees another's output. Later parts feed the same tape through
// standard input and add signal that belongs to no program.
test::Z80Program Program(const std::string& name, uint16_t load, int blocks, uint32_t seed) {
  test::Z80Program p;
  p.load = load;
  // The end address is inclusive: load 0x0100 with 3 blocks gives 0x0100 + 96 - 1 = 0x015F. The
  // sum is an int, hence the cast back to 16 bits.
  p.end = static_cast<uint16_t>(load + 32 * blocks - 1);
  p.start = load;
  p.name = name;
  p.data = test::PatternBytes(static_cast<size_t>(32 * blocks), seed);
  return p;
}

// Members are initialised in the order they are declared, so dir must stay above wav, whose path
// is asked from it. The constructor body then writes the tape, when all three programs are ready.
struct ScanCli : ::testing::Test {
  test::TempDir dir;
  test::Z80Program first = Program("TWIN", 0x0100, 3, 1);
  test::Z80Program second = Program("TWIN", 0x0100, 2, 2);
  test::Z80Program plain = Program("", 0x0000, 2, 3);
  std::string wav = dir.File("tape.wav");

  ScanCli() {
    std::vector<test::TapeSegment> segments(3);
    segments[0].blocks = test::ProgramBlocks(first);
    segments[1].blocks = test::ProgramBlocks(second);
    // The second argument leaves out the header block, so nothing on the tape names this program;
    // the JSON test expects has_header to be false for it.
    segments[2].blocks = test::ProgramBlocks(plain, true);
    for (test::TapeSegment& s : segments) {
      s.timing = test::EncoderTiming(2);
      s.pause_before_s = 1.0;
    }
    // Must follow the loop, which assigns the whole timing and would overwrite this leader.
    segments[2].timing.first_leader = 2000;
    test::TapeChannel a, b;
    a.seed = 1;
    b.seed = 2;
    a.noise_rms = b.noise_rms = 200;
    const auto tracks = test::RecordTape(test::TapeHalfWaves(segments), 44100, {}, {a, b});
    test::WriteFile(wav, test::BuildWav(test::WavLayout{}, test::Interleave(tracks[0], tracks[1])));
  }
};

TEST_F(ScanCli, EveryProgramIntoItsOwnFileAndTheReportAsJson) {
  // The test does not create this folder, so the command has to.
  const std::string out = dir.File("out");
  const test::ProcessResult r = test::RunVelmora({"scan", wav, "-o", out, "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);  // stdout holds the object and nothing else
  EXPECT_EQ(j["exit_code"], 0);
  EXPECT_EQ(j["format"]["samples_per_sec"], 44100);
  EXPECT_EQ(j["format"]["channels"], 2);
  // An ASSERT, because operator[] on a const json array does not check its index; with fewer
  // programs the lines below would read past the end.
  ASSERT_EQ(j["programs"].size(), 3u);

  const nlohmann::json& p1 = j["programs"][0];
  EXPECT_EQ(p1["name"], "TWIN");
  EXPECT_EQ(p1["load"], "0100");
  EXPECT_EQ(p1["end"], "015F");
  EXPECT_EQ(p1["verdict"], "File OK!!!");
  EXPECT_EQ(p1["blocks"].size(), 4u);  // the header block and three data blocks
  // Blocks are numbered by the address of their data, so the first one after the header carries
  // the load address.
  EXPECT_EQ(p1["blocks"][1]["number"], "0100");
  EXPECT_EQ(p1["missing"].size(), 0u);
  EXPECT_EQ(p1["output"], out + "/TWIN.z80");
  // The second TWIN gets a suffix instead of overwriting the first.
  EXPECT_EQ(j["programs"][1]["output"], out + "/TWIN-2.z80");
  const nlohmann::json& p3 = j["programs"][2];
  EXPECT_FALSE(p3["has_header"]);
  const std::string bin = p3["output"];
  // Without a header the file is named after the recording, tape.wav, and the place on the tape.
  // The seconds are left open so that the test does not hang on the exact length of the programs
  // before it.
  EXPECT_TRUE(std::regex_match(bin, std::regex(".*/tape-0m[0-9][0-9]s\\.bin"))) << bin;

  EXPECT_EQ(test::ReadFile(out + "/TWIN.z80"), test::Z80File(first));
  EXPECT_EQ(test::ReadFile(out + "/TWIN-2.z80"), test::Z80File(second));
  // With no header on the tape the file holds the bare data, not a Z1013 file.
  EXPECT_EQ(test::ReadFile(bin), plain.data);
  // the report in words goes to stderr with the log
  EXPECT_NE(r.err.find("Program 1:"), std::string::npos);
}

TEST_F(ScanCli, ExistingFilesAreKeptUnlessForced) {
  const std::string out = dir.File("out");
  ASSERT_EQ(test::RunVelmora({"scan", wav, "-o", out}).exit_code, 0);
  // Three bytes that no scan would write show whether a later run touched the file.
  test::WriteFile(out + "/TWIN.z80", {'o', 'l', 'd'});
  const test::ProcessResult again = test::RunVelmora({"scan", wav, "-o", out});
  // Keeping an existing file is reported as exit code 2, although the tape itself was read as well
  // as before.
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_NE(again.err.find("TWIN.z80 exists; kept"), std::string::npos) << again.err;
  EXPECT_EQ(test::ReadFile(out + "/TWIN.z80"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  const test::ProcessResult forced = test::RunVelmora({"scan", wav, "-o", out, "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(test::ReadFile(out + "/TWIN.z80"), test::Z80File(first));
  // no temporary file is left beside them
  for (const auto& e : std::filesystem::directory_iterator(out))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(ScanCli, TheTextReportAndTheCurrentFolder) {
  // The second argument is put in front of the command, so the folder changes for the child
  // process and not for the test itself. With no -o the files land in that folder, and the report
  // below names them without a path.
  const test::ProcessResult r = test::RunVelmora({"scan", wav}, "cd " + dir.path().string() + " &&");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("3 programs"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Program 1: \"TWIN\" (C) 0100-015F"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-> TWIN-2.z80"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("TWIN.z80")));
}

TEST_F(ScanCli, TheMapIsAPicture) {
  const std::string png = dir.File("map.png");
  const test::ProcessResult r = test::RunVelmora({"scan", wav, "-o", dir.File("out"), "--map", png, "--json"});
  const nlohmann::json j = nlohmann::json::parse(r.out);
  // This check comes before the one on the exit code, so a build without maps is skipped whatever
  // code it returned.
  if (!j["map_written"].get<bool>()) GTEST_SKIP() << "this build draws no maps: " << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> bytes = test::ReadFile(png);
  // More than the 8 bytes of the PNG signature: the next check copies that many, and a file that
  // ended there would hold no picture.
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
}

TEST_F(ScanCli, WhatCannotBeReadIsRefused) {
  // Exit code 2 stands for input that cannot be read; a readable tape without a program gives 1,
  // as the hiss below shows.
  EXPECT_EQ(test::RunVelmora({"scan", dir.File("none.wav")}).exit_code, 2);
  test::WriteFile(dir.File("junk.wav"), {'n', 'o', 'p', 'e'});
  EXPECT_EQ(test::RunVelmora({"scan", dir.File("junk.wav"), "-o", dir.File("o")}).exit_code, 2);
  // a tape of nothing but hiss holds no program
  test::TapeChannel hiss;
  hiss.noise_rms = 3000;
  // One second of zero samples at 44100 Hz, so the noise is the whole signal.
  const std::vector<int16_t> noise = test::SimulateChannel(std::vector<int16_t>(44100, 0), hiss);
  test::WavLayout mono;
  mono.channels = 1;
  test::WriteFile(dir.File("hiss.wav"), test::BuildWav(mono, std::vector<int64_t>(noise.begin(), noise.end())));
  const test::ProcessResult r = test::RunVelmora({"scan", dir.File("hiss.wav"), "-o", dir.File("h")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("No program found"), std::string::npos) << r.out;
}

TEST_F(ScanCli, AHeaderNameBeyondAsciiStaysValidJson) {
  // names may hold the Z1013's graphics characters, bytes that are no UTF-8
  const std::string z80 = dir.File("graphics.z80");
  // A hex escape runs on as long as hex digits follow. L is not one, so the name is the four bytes
  // S, P, C4, L.
  test::WriteFile(z80, test::Z80File(Program("SP\xC4L", 0x0100, 2, 4)));
  const std::string tape = dir.File("graphics.wav");
  ASSERT_EQ(test::RunVelmora({"encode", z80, "-o", tape}).exit_code, 0);
  const test::ProcessResult r = test::RunVelmora({"scan", tape, "-o", dir.File("g"), "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The parser throws on bytes that are not valid UTF-8, so a name passed through raw would fail
  // here.
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["programs"].size(), 1u);
  // C4 is 11 000100 in binary: the upper two bits give C0 + 3 = C3, the lower six give 80 + 04 =
  // 84.
  EXPECT_EQ(j["programs"][0]["name"], "SP\xC3\x84L");  // the byte C4 as U+00C4
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The tape's WAV as a pipe writer sends it: the sizes it cannot know yet.
struct StreamHeader {
  const char* name;
  uint32_t riff_size;
  uint32_t data_size;
  bool list_chunk;  // a chunk before the samples, read through
};

// The WAV is taken by value, so each case patches its own copy. Both sizes are written before the
// LIST chunk goes in, because inserting 14 bytes at 36 moves the data size from offset 40 to 54.
std::vector<uint8_t> AsStream(std::vector<uint8_t> wav, const StreamHeader& h) {
  // Writes the value with its low byte first, as RIFF wants it: 0x0102 becomes 02 01 00 00.
  auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) wav[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  // the builder writes RIFF, fmt (16 bytes), then data at 36
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  put(4, h.riff_size);
  put(40, h.data_size);
  if (h.list_chunk) {
    // The chunk's size is 5, an odd number, so RIFF adds a pad byte that the size does not count.
    // A reader that skips 5 bytes instead of 6 misses the start of the data chunk.
    const std::vector<uint8_t> list{'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0};
    wav.insert(wav.begin() + 36, list.begin(), list.end());
  }
  return wav;
}

TEST_F(ScanCli, StandardInputGivesWhatTheFileGives) {
  const std::string whole = dir.File("whole");
  const test::ProcessResult file = test::RunVelmora({"scan", wav, "-o", whole, "--json"});
  ASSERT_EQ(file.exit_code, 0) << file.err;
  const nlohmann::json jf = nlohmann::json::parse(file.out);
  const std::vector<uint8_t> bytes = test::ReadFile(wav);
  // The header takes 44 bytes: 12 for RIFF, 24 for fmt and 8 for the head of the data chunk.
  const uint32_t data = static_cast<uint32_t>(bytes.size() - 44);
  for (const StreamHeader& h : {StreamHeader{"unknown sizes", 0xFFFFFFFFu, 0xFFFFFFFFu, false},
                                StreamHeader{"zero sizes and a LIST chunk", 0, 0, true},
                                StreamHeader{"true sizes", data + 36, data, false}}) {
    SCOPED_TRACE(h.name);
    const std::string stream = dir.File(std::string(h.name) + ".stream");
    test::WriteFile(stream, AsStream(bytes, h));
    // A folder for each case; in a shared one the second run would find the files of the first and
    // return 2.
    const std::string out = dir.File(std::string(h.name) + " out");
    // The dash makes the command read standard input, which the last argument fills from the file.
    const test::ProcessResult r = test::RunVelmora({"scan", "-", "-o", out, "--json"}, "", stream);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The count must match even where the header says zero or 0xFFFFFFFF, so it has to come from
    // the samples that arrive.
    EXPECT_EQ(j["format"]["sample_count"], jf["format"]["sample_count"]);
    ASSERT_EQ(j["programs"].size(), jf["programs"].size());
    for (size_t i = 0; i < j["programs"].size(); ++i) {
      nlohmann::json p = j["programs"][i], q = jf["programs"][i];
      // a program without header is named after the recording: "stdin" here
      const std::string name = std::filesystem::path(q["output"].get<std::string>()).filename().string();
      const std::string got = std::filesystem::path(p["output"].get<std::string>()).filename().string();
      // tape-0m12s.bin from the file must be stdin-0m12s.bin here. The cut at the dash is
      // evaluated for headerless programs alone: TWIN.z80 has no dash, and substr would throw.
      EXPECT_EQ(got, q["has_header"].get<bool>() ? name : "stdin" + name.substr(name.find('-')));
      EXPECT_EQ(test::ReadFile(p["output"].get<std::string>()), test::ReadFile(q["output"].get<std::string>()));
      // The paths differ by folder and are compared above; everything else in the two reports must
      // be equal.
      p.erase("output");
      q.erase("output");
      EXPECT_EQ(p, q);
    }
  }
  // each program's line comes as the reader has it, the summary last
  const std::string out = dir.File("text");
  const test::ProcessResult t = test::RunVelmora({"scan", "-", "-o", out}, "", wav);
  EXPECT_EQ(t.exit_code, 0) << t.err;
  EXPECT_TRUE(std::regex_search(t.out, std::regex("^Program 1: .*TWIN")));
  EXPECT_TRUE(std::regex_search(t.out, std::regex("standard input: 44100 Hz, 2 channels, [0-9.]+ s, 3 programs\n$")));
  // what is no WAV stream is refused
  test::WriteFile(dir.File("junk"), std::vector<uint8_t>{'n', 'o', 't', 'h', 'i', 'n', 'g'});
  const test::ProcessResult junk = test::RunVelmora({"scan", "-", "-o", out}, "", dir.File("junk"));
  EXPECT_EQ(junk.exit_code, 2);
  // Kept files also give exit code 2, and this folder is already filled, so the message is what
  // proves the refusal.
  EXPECT_NE(junk.err.find("standard input"), std::string::npos);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(ScanStrays, BlockSignalThatGaveNoProgramMakesTheExitCodeOne) {
  // a good program, then a stretch of tape signal that is no program: three
  // blocks whose checksums are sent wrong, or a leader no block follows
  struct Case {
    const char* name;
    bool blocks;  // else a lone leader
    int exit_code;
    const char* line;
  };
  const std::vector<Case> cases{
      {"unreadable blocks", true, 1, "3 blocks (2 MHz) at "},
      {"a leader alone", false, 0, "a leader (2 MHz) at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop, so the second case starts with an empty folder.
    test::TempDir dir;
    const test::Z80Program good = Program("GOOD", 0x0200, 3, 7);
    std::vector<test::TapeSegment> segs(1);
    segs[0].blocks = test::ProgramBlocks(good);
    segs[0].timing = test::EncoderTiming(2);
    segs[0].pause_before_s = 0.5;
    std::vector<double> hw;
    if (c.blocks) {
      for (int k = 0; k < 3; ++k) {
        test::TapeSegment s;
        s.timing = test::EncoderTiming(2);
        // With the short leader and no pause after the first, the three segments follow each other
        // like blocks of one recording and are reported as a single stray. They are separate
        // segments because wrong_checksum_of names one block.
        s.timing.first_leader = s.timing.block_leader;
        s.pause_before_s = k == 0 ? 1.0 : 0.0;
        test::TapeBlock b;
        // 0x6000, 0x6020 and 0x6040, far from the good program at 0x0200 to 0x025F.
        b.number = static_cast<uint16_t>(0x6000 + 32 * k);
        b.words.fill(static_cast<uint16_t>(0x3C3C + k));
        s.blocks = {b};
        s.wrong_checksum_of = b.number;
        s.checksum_xor = 0x0FF0;
        segs.push_back(s);
      }
      hw = test::TapeHalfWaves(segs);
    } else {
      hw = test::TapeHalfWaves(segs);
      hw.push_back(-1.0);
      // 400 half waves of leader length, set off by a negative entry on each side, with no block
      // after them.
      hw.insert(hw.end(), 400, test::EncoderTiming(2).leader_s);
      hw.push_back(-0.5);
    }
    test::TapeChannel a, b;
    a.seed = 11;
    b.seed = 12;
    a.noise_rms = b.noise_rms = 200;
    const auto tracks = test::RecordTape(hw, 44100, {}, {a, b});
    const std::string wav = dir.File("strays.wav");
    test::WriteFile(wav, test::BuildWav(test::WavLayout{}, test::Interleave(tracks[0], tracks[1])));

    const test::ProcessResult r = test::RunVelmora({"scan", wav, "-o", dir.File("out"), "--json"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["exit_code"], c.exit_code);
    // the program is written all the same
    ASSERT_EQ(j["programs"].size(), 1u);
    EXPECT_EQ(j["programs"][0]["verdict"], "File OK!!!");
    EXPECT_EQ(test::ReadFile(dir.File("out") + "/GOOD.z80"), test::Z80File(good));
    ASSERT_EQ(j["strays"].size(), 1u);
    EXPECT_EQ(j["strays"][0]["kind"], c.blocks ? "blocks" : "leader");
    if (c.blocks) EXPECT_EQ(j["strays"][0]["blocks"], 3);
    // The stray must lie behind the last block of the good program, in the order they were
    // recorded.
    EXPECT_GT(j["strays"][0]["seconds"].get<double>(), j["programs"][0]["blocks"].back()["seconds"].get<double>());
    // and the words say where it lies
    const test::ProcessResult text = test::RunVelmora({"scan", wav, "-o", dir.File("text"), "--force"});
    EXPECT_EQ(text.exit_code, c.exit_code);
    EXPECT_NE(text.out.find("Not in any program:"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
  }
}

}  // namespace
}  // namespace velmora

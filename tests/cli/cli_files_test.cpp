// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands write, run as the built program: failures that must leave
// the old output as it was, honest exit codes, and paths taken as typed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kOld = {'O', 'L', 'D'};

bool IsWave(const std::vector<uint8_t>& bytes) {
  return bytes.size() > 46 && std::string(bytes.begin(), bytes.begin() + 4) == "RIFF";
}

// Temporary files the writers leave in a folder (there must be none).
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(".velmora-")) found.push_back(e.path().string());
  }
  return found;
}

// Characters that would steer a terminal: every control character but the line end.
size_t ControlCharacters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F;
  }));
}

// Plotting draws with Qt; a build without the window has no gui command.
bool HasWindow() { return test::RunVelmora({"--help"}).out.find("gui") != std::string::npos; }

struct CliFiles : ::testing::Test {
  test::TempDir dir;
  test::Z80Program program{0x1000, 0x10BF, 0x1000, 'C', "FILES", test::PatternBytes(192, 3)};
  std::string z80 = dir.File("p.z80");
  std::string wav = dir.File("p.wav");

  CliFiles() {
    test::WriteFile(z80, test::Z80File(program));
    EXPECT_EQ(test::RunVelmora({"encode", z80, "-o", wav}).exit_code, 0);
  }
};

TEST_F(CliFiles, FailuresLeaveTheOldOutputAndSayWhy) {
  test::WriteFile(dir.File("plain"), {1});
  fs::create_directory(dir.path() / "empty.dir");
  fs::create_directory(dir.path() / "empty.dir" / "p.z80");
  fs::create_hard_link(wav, dir.File("hard.wav"));
  fs::create_symlink(z80, dir.File("soft.z80"));
  // a recording without any block, one the loader cannot take, and no program
  const std::string silence = dir.File("silence.wav");
  test::WriteFile(silence, test::BuildWav({}, std::vector<int64_t>(20000, 0)));
  const std::string three = dir.File("three.wav");
  test::WavLayout three_channels;
  three_channels.channels = 3;
  test::WriteFile(three, test::BuildWav(three_channels, std::vector<int64_t>(3000, 100)));
  const std::string text = dir.File("notes.z80");
  test::WriteFile(text, std::vector<uint8_t>(100, 'a'));
  const std::string tiny = dir.File("tiny.z80");
  test::WriteFile(tiny, std::vector<uint8_t>(10, 0xD3));
  // headers that end below their load address, also across the top of memory
  test::Z80Program backwards = program;
  backwards.end = 0x0FFF;
  const std::string below = dir.File("below.z80");
  test::WriteFile(below, test::Z80File(backwards));
  test::Z80Program wrapping = program;
  wrapping.load = 0xFFFF;
  wrapping.end = 0x0000;
  const std::string wraps = dir.File("wraps.z80");
  test::WriteFile(wraps, test::Z80File(wrapping));
  // a byte short of a header: as words it is rounded up to a whole one
  std::vector<uint8_t> header_less_one = test::Z80Header(program);
  header_less_one.pop_back();
  const std::string short_header = dir.File("short.z80");
  test::WriteFile(short_header, header_less_one);
  // the folder scan writes into, with the file its one program would take
  const std::string scanned = dir.File("scanned");
  fs::create_directory(scanned);
  const std::string scanned_program = dir.File("scanned/FILES.z80");
  const std::vector<uint8_t> wav_bytes = test::ReadFile(wav);
  const std::vector<uint8_t> z80_bytes = test::ReadFile(z80);
  const std::string out = dir.File("old.out");  // holds kOld before every case

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string said;     // part of stderr
    std::string kept;     // a file that must still hold kOld ("" none); written before the case
    bool needs_window = false;
    std::string shell = {};  // run before the command by the same shell (a limit)
    int signal = 0;       // the signal that must end the command
    bool read_only = false;       // `kept` has no write permission
    bool stdout_to_kept = false;  // standard output is appended to `kept` ...
    std::vector<uint8_t> added = {};  // ... which must hold kOld and then these bytes
  } cases[] = {
      {"decode: parent is a file", {"decode", wav, "-o", dir.File("plain/x.z80")}, 2, "File cannot be created", ""},
      {"decode: a full device", {"decode", wav, "-o", "/dev/full"}, 2, "File cannot be written: /dev/full", ""},
      {"encode: a full device", {"encode", z80, "-o", "/dev/full"}, 2, "File cannot be written: /dev/full", ""},
      {"normalize: a full device", {"normalize", wav, "-o", "/dev/full"}, 2, "File cannot be written: /dev/full",
       ""},
      {"plot: a full device", {"plot", wav, "-o", "/dev/full"}, 2, "File cannot be written: /dev/full", "", true},
      {"encode: parent is a file", {"encode", z80, "-o", dir.File("plain/x.wav")}, 2, "File cannot be created", ""},
      // -o FOLDER takes the default name there; here that name is a folder too
      {"decode: a folder of that name",
       {"decode", wav, "-o", dir.File("empty.dir"), "--force"}, 2, "Is a directory", ""},
      {"decode over its input", {"decode", wav, "-o", wav}, 2, "is the input", ""},
      {"normalize over a hard link of its input", {"normalize", wav, "-o", dir.File("hard.wav")}, 2,
       "is the input", ""},
      {"encode over a symlink to its input", {"encode", z80, "-o", dir.File("soft.z80")}, 2, "is the input", ""},
      {"plot over its input", {"plot", wav, "-o", wav}, 2, "is the input", ""},
      {"amplitude not a number", {"encode", z80, "-o", out, "--amplitude", "abc"}, 2, "1 to 32767", out},
      {"amplitude empty", {"encode", z80, "-o", out, "--amplitude", ""}, 2, "1 to 32767", out},
      {"amplitude 0: a silent tape", {"encode", z80, "-o", out, "--amplitude", "0"}, 2, "1 to 32767", out},
      {"amplitude 1e9", {"encode", z80, "-o", out, "--amplitude", "1e9"}, 2, "1 to 32767", out},
      {"amplitude beyond 16 bits", {"encode", z80, "-o", out, "--amplitude", "40000"}, 2, "1 to 32767", out},
      {"normalize beyond its limit", {"normalize", wav, "-o", out, "--amplitude", "99999"}, 2, "1 to 30000", out},
      {"normalize to 0", {"normalize", wav, "-o", out, "--amplitude", "0"}, 2, "1 to 30000", out},
      {"plot from 0", {"plot", wav, "-o", out, "--from", "0"}, 2, "not in range", out},
      {"plot to abc", {"plot", wav, "-o", out, "--to", "abc"}, 2, "not in range", out},
      {"plot: a refused range", {"plot", wav, "-o", out, "--from", "5000", "--to", "100"}, 2,
       "Error: end smaller than start", out, true},
      {"no such clock", {"decode", wav, "-o", out, "--clock", "3"}, 2, "3", out},
      {"decode: no block at all", {"decode", silence, "-o", out}, 1, "no block was read", out},
      {"decode: a recording it cannot load", {"decode", three, "-o", out}, 2, "not supported", out},
      {"decode: input missing", {"decode", dir.File("gone.wav"), "-o", out}, 2, "File not found", out},
      {"encode: a text file", {"encode", text, "-o", out}, 2, "Missing Header!", out},
      {"encode: shorter than a header", {"encode", tiny, "-o", out}, 2, "shorter than the 32-byte", out},
      {"encode: 31 bytes", {"encode", short_header, "-o", out}, 2, "shorter than the 32-byte", out},
      {"encode: end below load", {"encode", below, "-o", out}, 2, "ends at 0FFF, below its load address 1000", out},
      {"encode: end below load across FFFF", {"encode", wraps, "-o", out}, 2,
       "ends at 0000, below its load address FFFF", out},
      {"encode: a read-only output", {"encode", z80, "-o", out}, 2, "Permission denied", out, false, "", 0, true},
      {"decode: a read-only output", {"decode", wav, "-o", out}, 2, "Permission denied", out, false, "", 0, true},
      {"scan: the map over a program it writes",
       {"scan", wav, "-o", scanned, "--map", scanned_program}, 2, "could be the name of a program", scanned_program},
      {"scan: the map over its input", {"scan", wav, "-o", scanned, "--map", wav}, 2, "is the input", ""},
      {"encode: past the file-size limit", {"encode", z80, "-o", out}, -1, "", out, false, "ulimit -f 40;", SIGXFSZ},
      {"encode: /dev/stdout opened to append", {"encode", z80, "-o", "/dev/stdout"}, 0, "Wave saved", out, false, "",
       0, false, true, wav_bytes},
      {"decode: /dev/fd/1 opened to append", {"decode", wav, "-o", "/dev/fd/1"}, 0, "", out, false, "", 0, false,
       true, z80_bytes},
  };
  const bool window = HasWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_window && !window) continue;
    test::WriteFile(out, kOld);
    if (!c.kept.empty()) {
      test::WriteFile(c.kept, kOld);
      fs::permissions(c.kept, c.read_only ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                                          : fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::vector<uint8_t> wav_before = test::ReadFile(wav);
    const std::vector<uint8_t> z80_before = test::ReadFile(z80);
    const test::ProcessResult r =
        c.stdout_to_kept ? test::RunVelmoraAppending(c.args, c.kept, c.shell) : test::RunVelmora(c.args, c.shell);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.signal, c.signal) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (!c.kept.empty()) {
      std::vector<uint8_t> expected = kOld;
      expected.insert(expected.end(), c.added.begin(), c.added.end());
      EXPECT_EQ(test::ReadFile(c.kept), expected);
      fs::permissions(c.kept, fs::perms::owner_read | fs::perms::owner_write);
    }
    // what reaches the terminal carries no control character but the line ends
    EXPECT_EQ(ControlCharacters(r.out), 0u) << r.out;
    EXPECT_EQ(ControlCharacters(r.err), 0u) << r.err;
    // a refused scan writes nothing into its folder
    for (const auto& e : fs::directory_iterator(scanned)) EXPECT_EQ(e.path().string(), scanned_program);
    EXPECT_EQ(test::ReadFile(wav), wav_before);
    EXPECT_EQ(test::ReadFile(z80), z80_before);
    EXPECT_TRUE(fs::is_symlink(dir.File("soft.z80")));
    EXPECT_TRUE(fs::is_directory(dir.File("empty.dir/p.z80")));
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
  }
}

TEST_F(CliFiles, AReadOfSomeBlocksIsWrittenAndNamesWhatIsMissing) {
  // the tape cut off after the header and the first block or two
  const std::string cut = dir.File("cut.wav");
  test::WriteFile(cut, test::CutEncodedWav(test::ReadFile(wav), 4 * 14000));
  const std::string out = dir.File("cut.z80");
  test::WriteFile(out, kOld);
  const test::ProcessResult r = test::RunVelmora({"decode", cut, "-o", out});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Not readable blocks: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File is not OK!!!"), std::string::npos) << r.err;
  const std::vector<uint8_t> written = test::ReadFile(out);
  ASSERT_GE(written.size(), 32u);
  const std::vector<uint8_t> header = test::Z80Header(program);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), written.begin()));
}

TEST_F(CliFiles, NamesWithSeveralDotsAreTakenAsTyped) {
  fs::create_directories(dir.path() / "tapes.z80");
  fs::create_directories(dir.path() / "my.dir");
  struct Case {
    std::vector<std::string> args;
    std::string written;
    bool wave;  // else the program
  } cases[] = {
      {{"decode", wav, "-o", dir.File("prog.v2.z80")}, dir.File("prog.v2.z80"), false},
      {{"decode", wav, "-o", dir.File("my.dir/C.GAME.z80")}, dir.File("my.dir/C.GAME.z80"), false},
      {{"encode", dir.File("my.dir/C.GAME.z80"), "-o", dir.File("tape.2024.wav")}, dir.File("tape.2024.wav"), true},
      {{"encode", z80, "-o", dir.File("x.z80.wav")}, dir.File("x.z80.wav"), true},
      // the command decides what is written, not the name
      {{"encode", z80, "-o", dir.File("y.z80")}, dir.File("y.z80"), true},
      {{"normalize", dir.File("tape.2024.wav"), "-o", dir.File("tapes.z80/rec.wav")}, dir.File("tapes.z80/rec.wav"),
       true},
      {{"decode", dir.File("tapes.z80/rec.wav"), "-o", dir.File("my.dir/out")}, dir.File("my.dir/out"), false},
      {{"decode", dir.File("x.z80.wav"), "-o", dir.File("back.z80.wav")}, dir.File("back.z80.wav"), false},
      // the longest name the folder takes
      {{"encode", z80, "-o", dir.File(std::string(248, 'n') + ".v1.wav")}, dir.File(std::string(248, 'n') + ".v1.wav"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " -o " + c.args[3]);
    const test::ProcessResult r = test::RunVelmora(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> bytes = test::ReadFile(c.written);
    if (c.wave) {
      EXPECT_TRUE(IsWave(bytes));
    } else {
      EXPECT_EQ(bytes, test::Z80File(program));
    }
  }
  // nothing was written under a cut name
  for (const char* cut : {"prog.v2", "tape.2024", "x.z80", "back.z80", "my.dir/C.GAME"}) {
    EXPECT_FALSE(fs::exists(dir.File(cut))) << cut;
  }
  const test::ProcessResult info = test::RunVelmora({"info", dir.File("tapes.z80/rec.wav")});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Channels: 2"), std::string::npos) << info.out;
}

TEST_F(CliFiles, ADashWritesToStandardOutput) {
  const test::ProcessResult decoded = test::RunVelmora({"decode", wav, "-o", "-"});
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  const std::vector<uint8_t> program_bytes = test::Z80File(program);
  EXPECT_EQ(decoded.out, std::string(program_bytes.begin(), program_bytes.end()));
  // the report moves to stderr so as not to mix with the file
  EXPECT_NE(decoded.err.find("Z-File: FILES"), std::string::npos);

  // standard output by its name: here a file the shell opened, which must
  // get the bytes, not be replaced behind the descriptor
  const test::ProcessResult named = test::RunVelmora({"decode", wav, "-o", "/dev/stdout"});
  ASSERT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(named.out, decoded.out);
  EXPECT_NE(named.err.find("Z-File: FILES"), std::string::npos);

  const test::ProcessResult encoded = test::RunVelmora({"encode", z80, "-o", "-"});
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  const std::vector<uint8_t> file = test::ReadFile(wav);
  EXPECT_EQ(encoded.out, std::string(file.begin(), file.end()));

  const test::ProcessResult normalized = test::RunVelmora({"normalize", wav, "-o", "-", "--amplitude", "100"});
  ASSERT_EQ(normalized.exit_code, 0) << normalized.err;
  EXPECT_EQ(normalized.out.substr(0, 4), "RIFF");
  EXPECT_EQ(normalized.out.size(), file.size());
  EXPECT_NE(normalized.err.find("Amplitude: 100"), std::string::npos);
}

// The monitor's plain save: no header block, every block numbered 0000.
TEST_F(CliFiles, ATapeWithoutHeaderGivesAFileWithoutHeader) {
  std::vector<test::TapeSegment> segments(1);
  segments[0].blocks = test::ProgramBlocks(program, true);
  segments[0].timing = test::EncoderTiming(2);
  segments[0].timing.first_leader = 2000;
  segments[0].pause_before_s = 0.5;
  test::TapeChannel a, b;
  a.seed = 1;
  b.seed = 2;
  const auto tracks = test::RecordTape(test::TapeHalfWaves(segments), 44100, {}, {a, b});
  const std::string bare = dir.File("bare.wav");
  test::WriteFile(bare, test::BuildWav(test::WavLayout{}, test::Interleave(tracks[0], tracks[1])));
  const std::string folder = dir.File("programs");
  fs::create_directory(folder);

  struct Case {
    std::vector<std::string> args;
    std::string written;  // holds the program's bytes alone afterwards
    std::string said = "No header block was read from the tape: the program is written without header to ";  // in the log
  } cases[] = {
      {{"decode", bare}, dir.File("bare.bin")},
      {{"decode", bare, "-o", folder}, folder + "/bare.bin"},
      {{"decode", bare, "--reader", "tape", "-o", folder, "--force"}, folder + "/bare.bin"},
      // the name asked for is taken as typed
      {{"decode", bare, "-o", dir.File("asked.z80")}, dir.File("asked.z80")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.written);
    fs::remove(dir.File("bare.bin"));
    const test::ProcessResult r = test::RunVelmora(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.said + c.written + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadFile(c.written), program.data);
    // never a .z80 of the default name holding bare bytes
    EXPECT_FALSE(fs::exists(dir.File("bare.z80")));
    EXPECT_FALSE(fs::exists(folder + "/bare.z80"));
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
  }

  // a default name that is taken stays as it was without --force
  test::WriteFile(folder + "/bare.bin", kOld);
  const test::ProcessResult kept = test::RunVelmora({"decode", bare, "-o", folder});
  EXPECT_EQ(kept.exit_code, 2) << kept.err;
  EXPECT_NE(kept.err.find("exists already; --force replaces it"), std::string::npos) << kept.err;
  EXPECT_EQ(test::ReadFile(folder + "/bare.bin"), kOld);
}

// A header name can hold any byte; the terminal gets its control characters
// as text, the program file the tape's own bytes.
TEST_F(CliFiles, ControlCharactersOfHeaderNamesReachTheTerminalEscaped) {
  test::Z80Program named = program;
  named.name = std::string("A\x1b[2J\rB\x7f\x01", 9);
  named.type = '\n';
  const std::string named_z80 = dir.File("named.z80");
  test::WriteFile(named_z80, test::Z80File(named));
  const std::string named_wav = dir.File("named.wav");
  ASSERT_EQ(test::RunVelmora({"encode", named_z80, "-o", named_wav}).exit_code, 0);
  const std::string shown = "A\\x1b[2J\\x0dB\\x7f\\x01";
  const std::string decoded = dir.File("decoded.z80");
  const std::string folder = dir.File("programs");

  struct Case {
    std::vector<std::string> args;
    std::string said;     // in stdout or stderr
    std::string written;  // a file that must hold the program as it was ("" none)
  } cases[] = {
      {{"info", named_z80}, "Z-File: " + shown, ""},
      {{"decode", named_wav, "-o", decoded, "--force"}, "Z-File: " + shown, decoded},
      {{"decode", named_wav, "-o", decoded, "--reader", "tape"}, "Tape reader: \"" + shown + "\" (\\x0a)", decoded},
      {{"test-header", named_wav}, "Typ: \\x0a", ""},
      {{"scan", named_wav, "-o", folder, "--force"}, shown, folder + "/A__2J_B__.z80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.said);
    fs::remove(decoded);
    const test::ProcessResult r = test::RunVelmora(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_EQ(ControlCharacters(r.out), 0u) << r.out;
    EXPECT_EQ(ControlCharacters(r.err), 0u) << r.err;
    if (!c.written.empty()) {
      EXPECT_EQ(test::ReadFile(c.written), test::Z80File(named));
    }
  }
}

// A signal that ends the program while the output is being written: the old
// file stays and the temporary file goes, for each signal that ends it.
TEST_F(CliFiles, AnInterruptedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const uint32_t frames = 40'000'000;  // 160 MB of samples: long enough to be caught writing
  const std::string big = dir.File("big.wav");
  {
    test::WavLayout layout;
    layout.data_size = 4 * frames;
    layout.riff_size = 4 * frames + 36;
    std::vector<uint8_t> header = test::BuildWav(layout, {});
    std::ofstream f(big, std::ios::binary);
    f.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); i += 2) block[i + 1] = static_cast<char>((i / 64) % 2 ? 0x30 : 0xD0);
    for (uint64_t done = 0; done < 4ull * frames; done += block.size()) {
      f.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), 4ull * frames - done)));
    }
    ASSERT_TRUE(f.good());
  }
  const std::string out = dir.File("norm.wav");
  // Ctrl-C, kill, a closed terminal, a reader gone from the pipe, a file-size limit
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signal_number));
    test::WriteFile(out, kOld);

    const std::string binary = VELMORA_BINARY;
    std::vector<std::string> args = {binary, "normalize", big, "-o", out};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // whatever this process ignores, the program starts with the default actions
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, binary.c_str(), &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    bool caught = false;
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < give_up) {
      if (!Leftovers(dir.path()).empty()) {
        caught = true;
        ::kill(child, signal_number);
        break;
      }
      if (::waitpid(child, &status, WNOHANG) == child) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (caught) {
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(caught) << "the write was over before it could be interrupted";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
    EXPECT_EQ(test::ReadFile(out), kOld);
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// velmora scan TAPE.wav|- [-o DIR] [--json] [--map FILE.png] [--force]: the
// tape reader on a whole recording or a stream. Every program found becomes a file of
// its own in DIR, the report goes to stdout (as one JSON object with --json,
// the log then on stderr), and --map draws the tape's timeline.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "cli.h"
#include "cli_output.h"
#include "json_report.h"
#include "commands/program_files.h"
#include "commands/tape_reading.h"
#include "display/tape_map.h"
#include "reader/stream.h"
#include "reader/takes.h"
#include "reader/wav_stream.h"
#include "recording/recording_file.h"
#include "wave/output_file.h"
#include "wave/wave_header.h"

#ifdef VELMORA_WITH_GUI
#include <QGuiApplication>

#include "gui/tape_map_view.h"
#endif

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kPcmFormatTag = 1;
constexpr int64_t kFloatFormatTag = 3;

struct ScanArgs {
  std::vector<std::string> inputs;  // one tape; several with merge (its takes)
  bool merge = false;
  std::string input;                // the first
  std::string folder;  // empty: the current folder
  std::optional<std::string> map;
  bool json = false;
  bool force = false;
  Loudness loudness = Loudness::Normal;
};

const char* HowText(reader::BlockHow how) {
  switch (how) {
    case reader::BlockHow::AsRead: return "as read";
    case reader::BlockHow::Combined: return "combined";
    case reader::BlockHow::Repaired: return "repaired";
    case reader::BlockHow::Backwards: return "backwards";
    case reader::BlockHow::Missing: return "missing";
  }
  return "";
}

std::string Tracks(uint8_t tracks) {
  std::string t;
  if (tracks & reader::kTrackA) t += 'A';
  if (tracks & reader::kTrackB) t += 'B';
  return t;
}


nlohmann::json ProgramJson(const reader::Program& p, const Written& w, size_t index) {
  nlohmann::json j;
  j["index"] = index + 1;
  j["has_header"] = p.has_header;
  if (p.has_header) {
    // the header's members as in the other commands' "header", a zero byte
    // ending the name as in the log
    j.update(HeaderJson(p.load_address, p.end_address, p.start_address, static_cast<uint8_t>(p.file_type),
                        p.name.substr(0, p.name.find('\0'))));
  }
  j["first_sample"] = p.first_sample;
  j["last_sample"] = p.last_sample;
  j["seconds"] = p.blocks.empty() ? 0.0 : p.blocks.front().seconds;
  j["clock_mhz"] = p.clock_mhz;
  j["speed"] = p.speed;
  j["complete"] = p.complete;
  j["plain"] = p.plain;
  j["verdict"] = p.complete ? kVerdictOk : kVerdictNotOk;
  j["bytes"] = ProgramFileBytes(p).size();
  j["output"] = w.path;
  j["written"] = w.written;
  if (!w.note.empty()) j["note"] = w.note;
  nlohmann::json blocks = nlohmann::json::array();
  nlohmann::json missing = nlohmann::json::array();
  for (const reader::BlockReport& b : p.blocks) {
    nlohmann::json e;
    e["number"] = Hex4Text(b.number);
    e["sample"] = b.sample;
    e["seconds"] = b.seconds;
    e["tracks"] = Tracks(b.tracks);
    e["how"] = HowText(b.how);
    if (b.how == reader::BlockHow::Repaired) e["bits_changed"] = b.bits_changed;
    e["probability"] = b.probability;
    if (b.takes != 0) {
      nlohmann::json takes = nlohmann::json::array();
      for (int k = 0; k < 32; ++k)
        if (b.takes & (1u << k)) takes.push_back(k + 1);
      e["takes"] = takes;
    }
    blocks.push_back(e);
    if (b.how == reader::BlockHow::Missing) missing.push_back(Hex4Text(b.number));
  }
  j["blocks"] = blocks;
  j["missing"] = missing;
  return j;
}

// One program's file: written unless it would replace the recording or a
// file that exists (without --force).
}  // namespace

Written WriteProgram(Session& s, const std::vector<std::string>& inputs, bool force, const fs::path& path,
                     const reader::Program& p, int& exit_code) {
  auto worse = [&exit_code](int code) { exit_code = std::max(exit_code, code); };
  Written w;
  std::error_code ec;
  w.path = path.string();
  if (!p.complete) worse(kExitNotOk);
  if (std::any_of(inputs.begin(), inputs.end(),
                  [&](const std::string& in) { return in != "-" && SameFile(path.string(), in); })) {
    w.note = "is the recording itself; not written";
    std::cerr << "velmora: " << w.path << " is the recording itself; not written\n";
    worse(kExitUnreadable);
    return w;
  }
  if (fs::exists(fs::symlink_status(path, ec)) && !force) {
    w.note = "exists; kept (--force replaces it)";
    std::cerr << "velmora: " << w.path << " exists; kept (--force replaces it)\n";
    worse(kExitUnreadable);
    return w;
  }
  const std::vector<uint8_t> bytes = ProgramFileBytes(p);
  w.written = WriteOutputFile(s, w.path, bytes.data(), bytes.size());
  if (!w.written) {
    w.note = "could not be written";
    worse(kExitUnreadable);
  }
  return w;
}

void PrintProgram(std::ostream& text, size_t i, const reader::Program& p, const Written& w, int takes, bool trace) {
  text << "Program " << i + 1 << ": " << ProgramTitle(p) << (p.complete ? ", complete" : ", incomplete")
       << (w.written ? " -> " + w.path : ", " + w.path + " " + w.note) << '\n';
  for (const std::string& line : ProgramReportLines(p, 0)) text << "  " << line << '\n';
  if (takes > 1) text << "  " << TakesLine(p, takes) << '\n';
  const std::string missing = MissingBlocksLine(p);
  if (!missing.empty()) text << "  " << missing << '\n';
  if (!trace) return;
  // the trace: every block, where and how it was read
  for (const reader::BlockReport& b : p.blocks) {
    char line[160];
    std::snprintf(line, sizeof line, "  block %s at %.3f s (sample %lld): %s, track %s, probability %.4f",
                  Hex4Text(b.number).c_str(), b.seconds, static_cast<long long>(b.sample), HowText(b.how),
                  Tracks(b.tracks).empty() ? "-" : Tracks(b.tracks).c_str(), b.probability);
    text << line << '\n';
  }
}

std::string RecordingStem(const std::string& input) {
  return input == "-" ? "stdin" : fs::path(input).stem().string();
}

namespace {

// The same folder, whether or not it exists yet.
bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a.empty() ? "." : a, ea), ea);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b.empty() ? "." : b, eb), eb);
  return !ea && !eb && ca == cb;
}

// Why the map must not be drawn where it was asked for, or nothing. The
// programs' names are known only once the tape is read, and every one ends in
// .z80 or .bin in the programs' folder: a map of such a name there could take
// a program's place, so it is refused before anything is read or written.
std::optional<std::string> RefuseMap(const ScanArgs& a) {
  if (!a.map) return std::nullopt;
  if (auto why = RefuseOutput(*a.map, a.inputs)) return why;
  const fs::path map(*a.map);
  const std::string ending = map.extension().string();
  if ((ending == ".z80" || ending == ".bin") && SameFolder(map.parent_path(), a.folder)) {
    return "--map " + *a.map + " could be the name of a program this scan writes into " +
           (a.folder.empty() ? std::string("the current folder") : a.folder) +
           "; choose another name (the map is a PNG)";
  }
  return std::nullopt;
}

int Scan(const ScanArgs& a) {
  CliSession cli;
  Session& s = cli.session;
  // everything but the JSON object goes to stderr with --json; -q keeps the
  // report to its closing line
  std::ostringstream unheard;
  const bool quiet = a.loudness == Loudness::Quiet;
  const bool trace = a.loudness == Loudness::Verbose;
  std::ostream& text = quiet ? unheard : a.json ? std::cerr : std::cout;
  const bool streamed = a.input == "-";
  const int takes = static_cast<int>(a.inputs.size());
  if (auto why = RefuseMap(a)) {
    std::cerr << "velmora: " << *why << '\n';
    return kExitRefused;
  }
  if (takes > 1 && !a.merge) {
    std::cerr << "velmora: scan reads one tape; several recordings of one tape are read together with --merge\n";
    return kExitRefused;
  }
  if (takes > 1 && std::find(a.inputs.begin(), a.inputs.end(), "-") != a.inputs.end()) {
    std::cerr << "velmora: the takes of a tape are read from files, not from standard input\n";
    return kExitRefused;
  }

  std::optional<recording::RecordingRead> wav;
  std::optional<reader::WavStream> stream;
  reader::WavStreamFormat format;
  if (streamed) {
    stream.emplace(0);
    if (!stream->Open()) {
      std::cerr << "velmora: cannot read standard input: " << stream->error() << '\n';
      return kExitUnreadable;
    }
    format = stream->format();
  } else {
    if (!NormalFileExists(a.input)) {
      std::cerr << "velmora: File not found: " << a.input << '\n';
      return kExitUnreadable;
    }
    wav = recording::ReadRecordingFile(a.input);
    if (!wav->ok) {
      std::cerr << "velmora: cannot read " << a.input << ": " << wav->error << '\n';
      return kExitUnreadable;
    }
    format.bits = wav->recording.format.bits;
    format.is_float = wav->recording.format.is_float;
    format.channels = wav->recording.format.channels;
  }
  // the other takes, each read whole by itself; their signals are kept for
  // the blocks no take read, read again where the others put them
  std::vector<reader::TapeReport> other_takes;
  std::vector<reader::Recording> other_signals;
  for (size_t k = 1; k < a.inputs.size(); ++k) {
    const std::string& input = a.inputs[k];
    if (!NormalFileExists(input)) {
      std::cerr << "velmora: File not found: " << input << '\n';
      return kExitUnreadable;
    }
    recording::RecordingRead take = recording::ReadRecordingFile(input);
    if (!take.ok) {
      std::cerr << "velmora: cannot read " << input << ": " << take.error << '\n';
      return kExitUnreadable;
    }
    reader::TapeStream tape(take.recording.sample_rate, static_cast<int>(take.recording.channels.size()), {}, {});
    tape.Feed(take.recording);
    other_takes.push_back(tape.Finish());
    other_signals.push_back(std::move(take.recording));
  }
  std::error_code ec;
  const fs::path folder(a.folder);
  if (!a.folder.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
      std::cerr << "velmora: cannot use " << a.folder << " as the folder for the programs\n";
      return kExitUnreadable;
    }
  }

  int exit_code = kExitOk;
  auto worse = [&exit_code](int code) { exit_code = std::max(exit_code, code); };
  const std::string stem = RecordingStem(a.input);
  std::vector<Written> written;
  reader::TapeReport so_far;
  // each program is written the moment the reader has it, and on a stream
  // its lines are printed then
  auto on_program = [&](const reader::Program& p) {
    so_far.programs.push_back(p);
    const std::string name = ProgramFileNames(so_far, stem).back();
    written.push_back(WriteProgram(s, a.inputs, a.force, a.folder.empty() ? fs::path(name) : folder / name, p, exit_code));
    if (streamed) {
      PrintProgram(text, written.size() - 1, p, written.back(), takes, trace);
      text.flush();
    }
  };
  reader::TapeReport report;
  int channels = 0;
  if (streamed) {
    channels = std::min(format.channels, 2);
    reader::TapeStream tape(format.sample_rate, channels, {}, on_program);
    reader::Recording chunk;
    while (stream->Read(chunk, 4096) > 0) tape.Feed(chunk);
    report = tape.Finish();
  } else if (takes > 1) {
    // the programs of all takes are known only when every take is read
    channels = static_cast<int>(wav->recording.channels.size());
    reader::TapeStream tape(wav->recording.sample_rate, channels, {}, {});
    tape.Feed(wav->recording);
    std::vector<reader::TapeReport> all{tape.Finish()};
    for (reader::TapeReport& r : other_takes) all.push_back(std::move(r));
    std::vector<const reader::Recording*> take_signals{&wav->recording};
    for (const reader::Recording& r : other_signals) take_signals.push_back(&r);
    report = reader::MergeTakes(all, take_signals);
    for (const reader::Program& p : report.programs) on_program(p);
  } else {
    channels = static_cast<int>(wav->recording.channels.size());
    reader::TapeStream tape(wav->recording.sample_rate, channels, {}, on_program);
    tape.Feed(std::move(wav->recording));  // held by the stream while their segment is open
    wav->recording = {};                    // what it did not take is not needed any more
    report = tape.Finish();
  }
  if (report.programs.empty()) worse(kExitNotOk);
  // block signal that gave no program is a program lost, or part of one
  if (HasStrayBlocks(report)) worse(kExitNotOk);

  bool map_written = false;
  if (a.map) {
#ifdef VELMORA_WITH_GUI
    if (auto why = RefuseOutput(*a.map, a.inputs)) {
      std::cerr << "velmora: " << *why << '\n';
      worse(kExitUnreadable);
    } else {
      // the names and the legend are drawn in the window's fonts, which need
      // an application object (without a display)
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      int qt_argc = 1;
      char qt_name[] = "velmora";
      char* qt_argv[] = {qt_name, nullptr};
      QGuiApplication app(qt_argc, qt_argv);
      map_written = WritePng(s, gui::RenderTapeMap(report, channels, {}, true), *a.map);
      if (!map_written) worse(kExitUnreadable);
    }
#else
    std::cerr << "velmora: drawing the map needs the window's libraries, which are not in this build\n";
    worse(kExitUnreadable);
#endif
  }

  // the report
  const double seconds = static_cast<double>(report.sample_count) / std::max(report.sample_rate, 1.0);
  char head[120];
  std::snprintf(head, sizeof head, "%.0f Hz, %d channel%s, %.1f s, %zu program%s", report.sample_rate, channels,
                channels == 1 ? "" : "s", seconds, report.programs.size(), report.programs.size() == 1 ? "" : "s");
  // a stream's programs were told as they came; its summary closes the report
  if (!streamed) text << a.input << ": " << head << '\n';
  if (!streamed)
    for (size_t i = 0; i < report.programs.size(); ++i) PrintProgram(text, i, report.programs[i], written[i], takes, trace);
  const std::vector<std::string> strays = StrayLines(report);
  if (!strays.empty()) {
    text << "Not in any program:\n";
    for (const std::string& line : strays) text << "  " << line << '\n';
  }
  if (report.programs.empty()) text << "No program found on the tape.\n";
  if (streamed) text << "standard input: " << head << '\n';

  if (a.json) {
    JsonReport j("scan", a.input);
    if (takes > 1) j.Set("takes", a.inputs);
    FormatFields fields;
    fields.format_tag = format.is_float ? kFloatFormatTag : kPcmFormatTag;
    fields.channels = format.channels;
    fields.samples_per_sec = std::llround(report.sample_rate);
    fields.bits_per_sample = format.bits;
    fields.sample_count = report.sample_count;
    j.SetFormat(fields);
    nlohmann::json programs = nlohmann::json::array();
    for (size_t i = 0; i < report.programs.size(); ++i) programs.push_back(ProgramJson(report.programs[i], written[i], i));
    j.Set("seconds", seconds);
    j.Set("programs", std::move(programs));
    nlohmann::json strays_json = nlohmann::json::array();
    for (const reader::StrayReport& st : report.strays) {
      strays_json.push_back({{"kind", st.kind == reader::StrayReport::Kind::Leader ? "leader" : "blocks"},
                             {"first_sample", st.first_sample},
                             {"last_sample", st.last_sample},
                             {"seconds", st.seconds},
                             {"blocks", st.blocks},
                             {"clock_mhz", st.clock_mhz}});
    }
    j.Set("strays", std::move(strays_json));
    j.Set("map", a.map ? nlohmann::json(*a.map) : nlohmann::json(nullptr));
    j.Set("map_written", map_written);
    j.Write(std::cout, exit_code);
  }
  return exit_code;
}

}  // namespace

void AddScanCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand(
      "scan",
      "Read every program on a recording with the tape reader: each one into a file of its own "
      "(NAME.z80 after its header name, TAPE-0m12s.bin for one without header), and the report");
  auto a = std::make_shared<ScanArgs>();
  cmd->add_option("TAPE", a->inputs,
                  "recording (WAV, or any format libsndfile reads); - reads a WAV stream from standard input; with --merge every take of the tape")
      ->required();
  cmd->add_flag("--merge", a->merge,
                "the recordings are takes of one tape: every program from all of them, each block from the "
                "take that read it, blocks no take read alone weighed from all");
  cmd->add_option("-o,--output", a->folder, "folder for the programs (default: the current one)");
  cmd->add_flag("--json", a->json, "the report as one JSON object on stdout, the log on stderr");
  cmd->add_option("--map", a->map,
                  "draw the tape's timeline into this PNG: the blocks per channel, green as read, blue from "
                  "both channels, orange repaired, violet read backwards, red missing");
  cmd->add_flag("--force", a->force, "replace program files that exist already");
  AddLoudnessOptions(*cmd, a->loudness);
  cmd->callback([a, &exit_code] {
    a->input = a->inputs.front();
    exit_code = Scan(*a);
    if (a->loudness == Loudness::Quiet) std::cerr << InputLine(a->input, "", exit_code) << '\n';
  });
}

}  // namespace velmora::cli

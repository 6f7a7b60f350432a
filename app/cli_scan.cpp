// velmora scan TAPE.wav [-o DIR] [--json] [--map FILE.png] [--force]: the
// tape reader on a whole recording. Every program found becomes a file of
// its own in DIR, the report goes to stdout (as one JSON object with --json,
// the log then on stderr), and --map draws the tape's timeline.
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
#include "reader/wav_input.h"
#include "wave/output_file.h"
#include "wave/wave_header.h"

#ifdef VELMORA_WITH_GUI
#include "gui/tape_map_view.h"
#endif

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;

struct ScanArgs {
  std::string input;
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

struct Written {
  std::string path;
  bool written = false;
  std::string note;  // why not
};

nlohmann::json ProgramJson(const reader::Program& p, const Written& w, size_t index) {
  nlohmann::json j;
  j["index"] = index + 1;
  j["has_header"] = p.has_header;
  if (p.has_header) {
    // the Z1013's character set, like the other commands' reports
    j["name"] = Latin1ToUtf8(WithoutNamePadding(p.name.substr(0, p.name.find('\0'))));
    j["type"] = Latin1ToUtf8(std::string_view(&p.file_type, 1));
    j["load"] = Hex4Text(p.load_address);
    j["end"] = Hex4Text(p.end_address);
    j["start"] = Hex4Text(p.start_address);
  }
  j["first_sample"] = p.first_sample;
  j["last_sample"] = p.last_sample;
  j["seconds"] = p.blocks.empty() ? 0.0 : p.blocks.front().seconds;
  j["clock_mhz"] = p.clock_mhz;
  j["speed"] = p.speed;
  j["complete"] = p.complete;
  j["verdict"] = p.complete ? "File OK!!!" : "File is not OK!!!";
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
    blocks.push_back(e);
    if (b.how == reader::BlockHow::Missing) missing.push_back(Hex4Text(b.number));
  }
  j["blocks"] = blocks;
  j["missing"] = missing;
  return j;
}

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
  if (auto why = RefuseOutput(*a.map, {a.input})) return why;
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
  std::ostream& text = quiet ? unheard : a.json ? std::cerr : std::cout;

  if (auto why = RefuseMap(a)) {
    std::cerr << "velmora: " << *why << '\n';
    return kExitRefused;
  }
  if (!NormalFileExists(a.input)) {
    std::cerr << "velmora: File not found: " << a.input << '\n';
    return kExitUnreadable;
  }
  reader::WavReadResult wav = reader::ReadWavFile(a.input);
  if (!wav.ok) {
    std::cerr << "velmora: cannot read " << a.input << ": " << wav.error << '\n';
    return kExitUnreadable;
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
  const int channels = static_cast<int>(wav.recording.channels.size());
  const reader::TapeReport report = reader::ReadTape(wav.recording, {});
  wav.recording = {};  // the samples are not needed any more

  int exit_code = kExitOk;
  auto worse = [&exit_code](int code) { exit_code = std::max(exit_code, code); };
  const std::vector<std::string> names = ProgramFileNames(report, fs::path(a.input).stem().string());
  std::vector<Written> written(report.programs.size());
  for (size_t i = 0; i < report.programs.size(); ++i) {
    const reader::Program& p = report.programs[i];
    Written& w = written[i];
    const fs::path path = a.folder.empty() ? fs::path(names[i]) : folder / names[i];
    w.path = path.string();
    if (!p.complete) worse(kExitNotOk);
    if (SameFile(path.string(), a.input)) {
      w.note = "is the recording itself; not written";
      std::cerr << "velmora: " << w.path << " is the recording itself; not written\n";
      worse(kExitUnreadable);
      continue;
    }
    if (fs::exists(fs::symlink_status(path, ec)) && !a.force) {
      w.note = "exists; kept (--force replaces it)";
      std::cerr << "velmora: " << w.path << " exists; kept (--force replaces it)\n";
      worse(kExitUnreadable);
      continue;
    }
    const std::vector<uint8_t> bytes = ProgramFileBytes(p);
    w.written = WriteOutputFile(s, w.path, bytes.data(), bytes.size());
    if (!w.written) {
      w.note = "could not be written";
      worse(kExitUnreadable);
    }
  }
  if (report.programs.empty()) worse(kExitNotOk);

  bool map_written = false;
  if (a.map) {
#ifdef VELMORA_WITH_GUI
    map_written = WritePng(s, gui::ToQImage(DrawTapeMap(report, channels)), *a.map);
    if (!map_written) worse(kExitUnreadable);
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
  text << a.input << ": " << head << '\n';
  for (size_t i = 0; i < report.programs.size(); ++i) {
    const reader::Program& p = report.programs[i];
    const Written& w = written[i];
    text << "Program " << i + 1 << ": " << ProgramTitle(p) << (p.complete ? ", complete" : ", incomplete")
         << (w.written ? " -> " + w.path : ", " + w.path + " " + w.note) << '\n';
    for (const std::string& line : ProgramReportLines(p, 0)) text << "  " << line << '\n';
    const std::string missing = MissingBlocksLine(p);
    if (!missing.empty()) text << "  " << missing << '\n';
    if (a.loudness == Loudness::Verbose) {
      // the trace: every block, where and how it was read
      for (const reader::BlockReport& b : p.blocks) {
        char line[160];
        std::snprintf(line, sizeof line, "  block %s at %.3f s (sample %lld): %s, track %s, probability %.4f",
                      Hex4Text(b.number).c_str(), b.seconds, static_cast<long long>(b.sample), HowText(b.how),
                      Tracks(b.tracks).empty() ? "-" : Tracks(b.tracks).c_str(), b.probability);
        text << line << '\n';
      }
    }
  }
  if (report.programs.empty()) text << "No program found on the tape.\n";

  if (a.json) {
    nlohmann::json j;
    j["input"] = a.input;
    j["format"] = {{"sample_rate", report.sample_rate},
                   {"channels", channels},
                   {"bits", wav.bits},
                   {"float", wav.is_float},
                   {"samples", report.sample_count},
                   {"seconds", seconds}};
    nlohmann::json programs = nlohmann::json::array();
    for (size_t i = 0; i < report.programs.size(); ++i) programs.push_back(ProgramJson(report.programs[i], written[i], i));
    j["programs"] = programs;
    j["map"] = a.map ? nlohmann::json(*a.map) : nlohmann::json(nullptr);
    j["map_written"] = map_written;
    j["exit_code"] = exit_code;
    std::cout << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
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
  cmd->add_option("TAPE", a->input, "recording (WAV)")->required();
  cmd->add_option("-o,--output", a->folder, "folder for the programs (default: the current one)");
  cmd->add_flag("--json", a->json, "the report as one JSON object on stdout, the log on stderr");
  cmd->add_option("--map", a->map,
                  "draw the tape's timeline into this PNG: the blocks per channel, green as read, blue from "
                  "both channels, orange repaired, violet read backwards, red missing");
  cmd->add_flag("--force", a->force, "replace program files that exist already");
  AddLoudnessOptions(*cmd, a->loudness);
  cmd->callback([a, &exit_code] {
    exit_code = Scan(*a);
    if (a->loudness == Loudness::Quiet) std::cerr << InputLine(a->input, "", exit_code) << '\n';
  });
}

}  // namespace velmora::cli

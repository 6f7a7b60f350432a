// velmora decode IN.wav -o OUT.z80: Load File, Wave->Z1013 and Save File;
// velmora test-header IN.wav: Load File and Test Z-Header. Both as a user
// would click them in the window.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli.h"
#include "commands/form1_handlers.h"
#include "wave/wave_header.h"

namespace velmora::cli {

namespace {

struct DecodeArgs {
  std::string input;
  std::string output;
  int clock = 2;
  bool no_header = false;
  bool trace = false;
  std::string reader = "auto";
};

ReaderChoice ReaderNamed(const std::string& name) {
  if (name == "classic") return ReaderChoice::Classic;
  if (name == "tape") return ReaderChoice::Tape;
  return ReaderChoice::Auto;
}

bool HasZ1013Name(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(".z80") != std::string::npos;
}

size_t ClockIndex(int clock) { return clock == 1 ? 0 : clock == 2 ? 1 : 2; }

void PrintHeaderFields(const Form1& f) {
  std::cout << "Begin: " << f.FeldBeginn.Text << '\n'
            << "End: " << f.FeldEnde.Text << '\n'
            << "Start: " << f.FeldStart.Text << '\n'
            << "Typ: " << f.FeldTyp.Text << '\n'
            << "Z-File: " << f.FeldName.Text << '\n';
}

// Load File on a recording; false (after saying why) when it cannot be read.
bool LoadRecording(CliSession& cli, const std::string& input) {
  Session& s = cli.session;
  if (HasZ1013Name(input)) {
    std::cerr << "velmora: not a recording but a Z1013 file name (.z80): " << input << '\n';
    return false;
  }
  if (!NormalFileExists(input)) {
    std::cerr << "velmora: File not found: " << input << '\n';
    return false;
  }
  cli.platform.QueueFileName(input);
  Click(s, Command::LoadFile);
  // the header reader and the loader have said why in a message box
  const WaveInfoRecord& w = s.state.WaveInfo;
  return w.Channels > 0 && w.SampleCount > 0 && s.state.ChannelA.size() > 1;
}

int Decode(const DecodeArgs& a) {
  if (!HasZ1013Name(a.output)) {
    std::cerr << "velmora: the program is saved as a Z1013 file: the output name must contain .z80\n";
    return kExitUnreadable;
  }
  CliSession cli(true);
  Session& s = cli.session;
  s.form.DebugA.Value = a.trace ? 1 : 0;
  s.settings.Reader = ReaderNamed(a.reader);
  SelectOption(s.form.Option3, ClockIndex(a.clock));
  if (!LoadRecording(cli, a.input)) return kExitUnreadable;

  // Loading a recording with a valid header ticks the box; the user unticks it.
  if (a.no_header) s.form.HeaderBox.Value = 0;
  Click(s, Command::WaveToZ1013);
  const auto& lines = s.state.StatusLines;
  const bool ok = s.state.StatusLast >= 0 && lines[static_cast<size_t>(s.state.StatusLast)] == "File OK!!!";
  PrintHeaderFields(s.form);

  // A header block found on the tape ticks the box again; the program is
  // still wanted without its header.
  if (a.no_header) s.form.HeaderBox.Value = 0;
  // the log ends with the verdict; saving only reports failures
  s.StatusListener = nullptr;
  std::error_code ec;
  std::filesystem::remove(a.output, ec);
  cli.platform.QueueFileName(a.output);
  Click(s, Command::SaveFile);
  if (!NormalFileExists(a.output)) {
    std::cerr << "velmora: the program was not written to " << a.output << '\n';
    return kExitNotOk;
  }
  return ok ? kExitOk : kExitNotOk;
}

int TestHeader(const std::string& input, int clock) {
  CliSession cli(true);
  Session& s = cli.session;
  SelectOption(s.form.Option3, ClockIndex(clock));
  if (!LoadRecording(cli, input)) return kExitUnreadable;

  std::vector<std::string> lines;
  s.StatusListener = [&lines](const std::string& text) {
    std::cerr << text << '\n';
    lines.push_back(text);
  };
  Click(s, Command::TestHeader);
  PrintHeaderFields(s.form);
  const bool missing = std::find(lines.begin(), lines.end(), "File without Z1013-Header!") != lines.end();
  return !missing && s.form.HeaderBox.Value == 1 ? kExitOk : kExitNotOk;
}

}  // namespace

void AddDecodeCommands(CLI::App& app, int& exit_code) {
  auto* decode = app.add_subcommand("decode", "Decode a cassette recording (WAV) into a .z80 program");
  auto args = std::make_shared<DecodeArgs>();
  decode->add_option("IN", args->input, "recording (WAV)")->required();
  decode->add_option("-o,--output", args->output, "Z1013 program to write (.z80)")->required();
  decode->add_option("--clock", args->clock,
                     "clock of the Z1013 that wrote the tape, in MHz (the classic decoder's setting; a hint to "
                     "the tape reader, which measures it)")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_val(2);
  decode->add_option("--reader", args->reader,
                     "classic: the classic decoder only; tape: the tape reader only; auto: the classic decoder, "
                     "then the tape reader when its verdict is not OK")
      ->check(CLI::IsMember({"classic", "tape", "auto"}))
      ->default_val("auto");
  decode->add_flag("--no-header", args->no_header, "untick \"With Header\" before decoding");
  decode->add_flag("--trace", args->trace, "tick \"Trace\": diagnostic lines in the log");
  decode->callback([args, &exit_code] { exit_code = Decode(*args); });

  auto* test = app.add_subcommand("test-header", "Look for the Z1013 header block in a recording");
  auto input = std::make_shared<std::string>();
  auto clock = std::make_shared<int>(2);
  test->add_option("IN", *input, "recording (WAV)")->required();
  test->add_option("--clock", *clock, "clock of the Z1013 that wrote the tape, in MHz")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_val(2);
  test->callback([input, clock, &exit_code] { exit_code = TestHeader(*input, *clock); });
}

}  // namespace velmora::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// velmora decode IN.wav... [-o OUT.z80|DIR]: Load File, Wave->Z1013 and Save
// File for each recording;
// velmora test-header IN.wav: Load File and Test Z-Header. The same flows as
// the window's buttons, with the paths as typed.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli.h"
#include "cli_batch.h"
#include "commands/form1_handlers.h"
#include "wave/output_file.h"
#include "stdin_spool.h"
#include "wave/wave_header.h"
#include "z1013/z1013_file.h"

namespace velmora::cli {

namespace {

struct DecodeArgs {
  BatchArgs batch;
  int clock = 2;
  bool no_header = false;
  bool trace = false;
  std::string reader = "auto";
  bool merge = false;               // the inputs are takes of one tape
  std::vector<std::string> takes;   // with merge: the inputs after the first
};

ReaderChoice ReaderNamed(const std::string& name) {
  if (name == "classic") return ReaderChoice::Classic;
  if (name == "tape") return ReaderChoice::Tape;
  return ReaderChoice::Auto;
}

void PrintHeaderFields(std::ostream& out, const Form1& f) {
  out << "Begin: " << f.FeldBeginn.Text << '\n'
      << "End: " << f.FeldEnde.Text << '\n'
      << "Start: " << f.FeldStart.Text << '\n'
      << "Typ: " << ShownName(f.FeldTyp.Text) << '\n'
      << "Z-File: " << ShownName(f.FeldName.Text) << '\n';
}

// Load File on a recording, whatever its name; false (after saying why) when
// it cannot be read whole.
bool LoadRecording(CliSession& cli, const std::string& input) {
  if (!NormalFileExists(input)) {
    cli.platform.MessageBox("File not found: " + input);
    return false;
  }
  Session& s = cli.session;
  return RunStep(s, [&] { return LoadChosenFile(s, input, FileKind::Wave); });
}

int Decode(const DecodeArgs& a, InputJob& job) {
  const bool quiet = a.batch.Quiet();
  CliSession cli(job.io, !quiet, job.json);
  Session& s = cli.session;
  std::vector<std::string> inputs{job.input};
  inputs.insert(inputs.end(), a.takes.begin(), a.takes.end());
  if (auto why = RefuseOutput(job.output, inputs)) {
    cli.platform.MessageBox(*why);
    return kExitRefused;
  }
  for (const std::string& take : a.takes) {
    if (!NormalFileExists(take)) {
      cli.platform.MessageBox("File not found: " + take);
      return kExitUnreadable;
    }
  }
  // the loader's trace and Load File's header search still go by the controls
  s.form.DebugA.Value = a.trace || a.batch.Verbose() ? 1 : 0;
  s.settings.Reader = ReaderNamed(a.reader);
  SelectOption(s.form.Option3, ClockIndex(a.clock));
  // the classic chain seeks in the recording: a stream is kept whole first
  SpooledInput spooled;
  if (job.input == kStandardInputName) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (!spooled.Spool(0, ec ? std::string(".") : folder.string())) {
      cli.platform.MessageBox(spooled.error());
      return kExitUnreadable;
    }
  }
  if (!LoadRecording(cli, job.input == kStandardInputName ? spooled.path() : job.input)) return kExitUnreadable;
  if (job.json) job.json->SetWaveFormat(s.state.WaveInfo);
  s.settings.Takes = a.takes;

  DecodeSettings settings;
  settings.ClockMHz = a.clock;
  settings.Trace = a.trace || a.batch.Verbose();
  settings.SampleLimit = s.state.WaveInfo.SampleCount;
  // Load File ticks "With Header" only for a recording whose header it read
  // with its label right, as the window would show it
  settings.WithHeader = !a.no_header && s.form.HeaderBox.Value == 1;
  DecodeResult result;
  RunCommand(s, [&] { result = WaveToZ1013(s, settings); });
  if (job.json) {
    job.json->SetDecodeResult(result);
  } else if (!quiet) {
    PrintHeaderFields(ReportStream(job), s.form);
  }

  // A header block found on the tape ticks the box again; the program is
  // still wanted without its header.
  if (a.no_header) s.form.HeaderBox.Value = 0;
  std::string output = job.output;
  if (!a.no_header && s.form.FeldBeginn.Text.empty() && s.state.BlocksFromTape != 0) {
    // no header block was read: the program goes out without one, under
    // the default name of a program without header, never as a .z80 of bare
    // bytes; a name given with -o is taken as typed
    s.form.HeaderBox.Value = 0;
    if (!job.named_output && output != kStandardOutputName) {
      output = std::filesystem::path(output).replace_extension(".bin").string();
      if (auto why = RefuseOutput(output, {job.input})) {
        cli.platform.MessageBox(*why);
        return kExitRefused;
      }
      if (!a.batch.force && std::filesystem::exists(std::filesystem::symlink_status(output))) {
        cli.platform.MessageBox(output + " exists already; --force replaces it");
        return kExitRefused;
      }
    }
    if (!quiet) {
      job.io.err << "No header block was read from the tape: the program is written without header to "
                 << (output == kStandardOutputName ? std::string("standard output") : output) << '\n';
    }
  }
  // the log ends with the verdict and its lists of missing blocks; saving
  // only reports failures
  s.StatusListener = nullptr;
  if (RunStep(s, [&] { return SaveChosenFile(s, output, FileKind::Z1013); })) {
    job.io.written = output;
    return result.Ok ? kExitOk : kExitNotOk;
  }
  // nothing read to save: the recording is what is wrong, not the output
  if (result.BlocksFromTape == 0 || Z1013FileBytes(s.state, s.form.HeaderBox.Value == 1).empty()) {
    return kExitNotOk;
  }
  return kExitUnreadable;  // the save has said why
}

struct TestHeaderArgs {
  std::string input;
  int clock = 2;
  Loudness loudness = Loudness::Normal;
};

int TestHeader(const TestHeaderArgs& a) {
  const bool quiet = a.loudness == Loudness::Quiet;
  CliSession cli(!quiet);
  Session& s = cli.session;
  s.form.DebugA.Value = a.loudness == Loudness::Verbose ? 1 : 0;
  SelectOption(s.form.Option3, ClockIndex(a.clock));
  if (!LoadRecording(cli, a.input)) {
    if (quiet) std::cerr << InputLine(a.input, "", kExitUnreadable) << '\n';
    return kExitUnreadable;
  }

  DecodeSettings settings;
  settings.ClockMHz = a.clock;
  settings.Trace = a.loudness == Loudness::Verbose;
  settings.SampleLimit = s.state.WaveInfo.SampleCount;
  int16_t code = -1;
  RunCommand(s, [&] { code = TestZHeader(s, settings); });
  PrintHeaderFields(std::cout, s.form);
  const int exit_code = code == 0 ? kExitOk : kExitNotOk;
  if (quiet) std::cerr << InputLine(a.input, "", exit_code) << '\n';
  return exit_code;
}

}  // namespace

void AddDecodeCommands(CLI::App& app, int& exit_code) {
  auto* decode = app.add_subcommand("decode", "Decode a cassette recording (WAV, FLAC, Ogg, MP3, ...) into a Z1013 program");
  auto args = std::make_shared<DecodeArgs>();
  const OutputSpec output{OutputKind::Program, "Z1013 program to write, whatever its name (- for stdout)",
                          "NAME.z80 beside each input, NAME.bin with --no-header"};
  AddBatchOptions(decode, args->batch, "recording (WAV, or any format libsndfile reads)", &output, true);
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
  decode->add_flag("--no-header", args->no_header,
                   "untick \"With Header\": the program is written without its 32-byte header");
  decode->add_flag("--trace", args->trace, "tick \"Trace\": diagnostic lines in the log (as -v)");
  decode->add_flag("--merge", args->merge,
                   "the inputs are takes (recordings) of one tape: one program from all of them, read "
                   "together by the tape reader (the classic decoder reads the first take alone)");
  decode->callback([args, &exit_code] {
    const std::vector<std::string>& in = args->batch.inputs;
    const auto streams = std::count(in.begin(), in.end(), kStandardInputName);
    // the takes after the first are read by the tape reader from their files
    if (streams > 1 || (streams == 1 && args->merge && in.front() != kStandardInputName)) {
      std::cerr << "velmora: standard input (-) is read once" << (args->merge ? ", as the first take" : "") << '\n';
      exit_code = kExitRefused;
      return;
    }
    const OutputKind kind = args->no_header ? OutputKind::BareProgram : OutputKind::Program;
    if (args->merge) {
      if (args->reader == "classic") {
        std::cerr << "velmora: --merge reads the takes with the tape reader; --reader classic reads one recording\n";
        exit_code = kExitRefused;
        return;
      }
      // one job: the first take, with the others beside it
      DecodeArgs merged = *args;
      merged.takes.assign(args->batch.inputs.begin() + 1, args->batch.inputs.end());
      merged.batch.inputs.resize(1);
      exit_code = RunBatch("decode", merged.batch, &kind, [&](InputJob& job) { return Decode(merged, job); });
      return;
    }
    exit_code = RunBatch("decode", args->batch, &kind, [&](InputJob& job) { return Decode(*args, job); });
  });

  auto* test = app.add_subcommand("test-header", "Look for the Z1013 header block in a recording");
  auto t = std::make_shared<TestHeaderArgs>();
  test->add_option("IN", t->input, "recording (WAV, or any format libsndfile reads)")->required();
  test->add_option("--clock", t->clock, "clock of the Z1013 that wrote the tape, in MHz")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_val(2);
  AddLoudnessOptions(*test, t->loudness);
  test->callback([t, &exit_code] { exit_code = TestHeader(*t); });
}

}  // namespace velmora::cli

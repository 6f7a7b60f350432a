// SPDX-License-Identifier: GPL-3.0-or-later
// velmora encode IN.z80... [-o OUT.wav|DIR]: Load File, Z1013->Wave and Save File, the
// window's flows with the paths as typed: the input is read as a Z1013
// program and the output written as a WAV, whatever their names.
#include <filesystem>
#include <memory>

#include "cli.h"
#include "cli_batch.h"
#include "commands/form1_handlers.h"
#include "session/status_log.h"
#include "wave/wave_header.h"
#include "z1013/z1013_file.h"

namespace velmora::cli {

namespace {

inline constexpr int kLargestAmplitude = 32767;

struct EncodeArgs {
  BatchArgs batch;
  int clock = 2;
  int amplitude = 30000;
  TapeTiming timing = TapeTiming::Classic;
  // a memory image without a header: the header's fields
  std::string load, start, name, type = "C";
};

// Why the loaded file is no program to put on tape, or "" when it is one: the
// tape carries the header block first, and a file without one would be sent
// with whatever its first 32 bytes are. Such a file is most likely a memory
// image, which --load takes.
std::string NotAProgram(Session& s, const std::string& input) {
  const std::string image = "; to put a memory image without header on tape, give its load address with --load ADDR";
  // the words round an odd length up, so 31 bytes would pass for a header
  std::error_code ec;
  const uintmax_t bytes = std::filesystem::file_size(input, ec);
  if (ec || bytes < 2 * static_cast<uintmax_t>(kHeaderWords) || s.state.WordCount < kHeaderWords) {
    return input + " is shorter than the 32-byte Z1013 header" + image;
  }
  if (s.form.HeaderBox.Value != 1) return input + " has no Z1013 header (Missing Header!)" + image;
  // the machine loads from the load address up to the end address; an end
  // below it (FFFF to 0000 as well) would put the header alone on tape
  const Z1013Header& h = s.state.Header;
  if (h.EndAddress < h.LoadAddress) {
    return input + "'s header ends at " + Hex4(s, h.EndAddress) + ", below its load address " +
           Hex4(s, h.LoadAddress) + ": there is no program to load";
  }
  return "";
}

int Refuse(CliSession& cli, const std::string& why) {
  cli.platform.MessageBox(why);
  return kExitRefused;
}

// --load: the whole file is a memory image; its header is made from the
// options and the result stands in the word buffer as a loaded program
// would. 0, or the exit code of a refusal.
int PutImage(CliSession& cli, const EncodeArgs& a, const std::string& input) {
  Session& s = cli.session;
  const std::optional<int32_t> load = ParseHexAddress(a.load);
  if (!load) return Refuse(cli, "--load " + a.load + ": not an address (one to four hex digits, as 0100 or 100)");
  const std::optional<int32_t> start = a.start.empty() ? load : ParseHexAddress(a.start);
  if (!start) return Refuse(cli, "--start " + a.start + ": not an address (one to four hex digits, as 0100 or 100)");
  if (a.name.size() > 16) return Refuse(cli, "--name " + a.name + ": at most 16 characters");
  if (a.type.size() != 1) return Refuse(cli, "--type " + a.type + ": one character");
  std::vector<uint8_t> image;
  int64_t length = 0;
  if (!ReadFileStart(input, kAddressSpace + 1, image, length)) {
    cli.platform.MessageBox("File cannot be read: " + input);
    return kExitUnreadable;
  }
  if (length == 0) return Refuse(cli, input + " is empty: nothing to put on tape");
  if (*load + length > kAddressSpace) {
    return Refuse(cli, input + " (" + std::to_string(length) + " bytes) does not fit between its load address " +
                  Hex4(s, *load) + " and FFFF");
  }
  ImageHeader h;
  h.LoadAddress = *load;
  h.StartAddress = *start;
  h.FileType = a.type[0];
  h.Name = a.name.empty() ? std::filesystem::path(input).stem().string() : a.name;
  s.state.WordCount = StoreFileWords(Z1013FileFromImage(image, h), s.state.Words);
  s.form.txtReadF.Text = input;
  ParseZ1013Header(s);
  return 0;
}

int Encode(const EncodeArgs& a, InputJob& job) {
  // -v: the log from the load on; by default from the generation on
  CliSession cli(job.io, a.batch.Verbose(), job.json);
  Session& s = cli.session;
  if (a.batch.Verbose()) s.form.DebugA.Value = 1;
  if (auto why = RefuseOutput(job.output, {job.input})) return Refuse(cli, *why);
  if (!NormalFileExists(job.input)) {
    cli.platform.MessageBox("File not found: " + job.input);
    return kExitUnreadable;
  }
  if (!a.load.empty()) {
    if (const int refused = PutImage(cli, a, job.input)) return refused;
  } else {
    // the load reports every failure in a message box (missing, too big, unreadable)
    if (!RunStep(s, [&] { return LoadChosenFile(s, job.input, FileKind::Z1013); })) return kExitUnreadable;
    if (const std::string why = NotAProgram(s, job.input); !why.empty()) {
      return Refuse(cli, "not a Z1013 program: " + why);
    }
  }
  if (job.json) job.json->SetHeader(s.state.Header);

  s.settings.Timing = a.timing;
  SelectOption(s.form.Option3, ClockIndex(a.clock));
  s.form.Amplitude.Text = std::to_string(a.amplitude);
  if (a.batch.Quiet()) s.StatusListener = nullptr;
  else EchoStatus(s, job.io.err);
  Click(s, Command::Z1013ToWave);
  if (s.state.WaveInfo.SampleCount <= 0) return kExitUnreadable;  // the generator has said why
  if (job.json) job.json->SetWaveFormat(s.state.WaveInfo, false);
  if (!RunStep(s, [&] { return SaveChosenFile(s, job.output, FileKind::Wave); })) return kExitUnreadable;
  job.io.written = job.output;
  return kExitOk;
}

}  // namespace

void AddEncodeCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("encode", "Turn a Z1013 program into its tape signal as a WAV file");
  auto args = std::make_shared<EncodeArgs>();
  const OutputSpec output{OutputKind::Wave, "WAV file to write, whatever its name (- for stdout)"};
  AddBatchOptions(cmd, args->batch, "Z1013 program (with its 32-byte header), or a memory image with --load", &output,
                  true);
  cmd->add_option("--clock", args->clock, "clock of the target Z1013 in MHz")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_val(2);
  cmd->add_option("--amplitude", args->amplitude, "sample amplitude, a whole number from 1 to 32767")
      ->check(CLI::Range(1, kLargestAmplitude))
      ->default_val(30000);
  AddTimingOption(*cmd, args->timing);
  auto* load = cmd->add_option("--load", args->load,
                               "IN is a memory image without header, loaded at this address (hex, as 0100)");
  cmd->add_option("--start", args->start, "start address of the image (hex; default: the load address)")->needs(load);
  cmd->add_option("--name", args->name, "name in the header (default: IN's name without extension, 16 characters)")
      ->needs(load);
  cmd->add_option("--type", args->type, "file type letter in the header")->default_str("C")->needs(load);
  cmd->callback([args, &exit_code] {
    const OutputKind kind = OutputKind::Wave;
    exit_code = RunBatch("encode", args->batch, &kind, [&](InputJob& job) { return Encode(*args, job); });
  });
}

}  // namespace velmora::cli

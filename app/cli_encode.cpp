// velmora encode IN.z80 -o OUT.wav: Load File, Z1013->Wave and Save File, as
// a user would click them in the window.
#include <filesystem>
#include <memory>

#include "cli.h"
#include "commands/form1_handlers.h"
#include "session/status_log.h"
#include "wave/wave_header.h"
#include "z1013/z1013_file.h"

namespace velmora::cli {

namespace {

struct EncodeArgs {
  std::string input;
  std::string output;
  int clock = 2;
  std::string amplitude = "30000";
  TapeTiming timing = TapeTiming::Classic;
  // a memory image without a header: the header's fields
  std::string load, start, name, type = "C";
};

bool HasZ1013Name(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(".z80") != std::string::npos;
}

int Refuse(const std::string& why) {
  std::cerr << "velmora: " << why << '\n';
  return kExitUnreadable;
}

// --load: the whole file is a memory image; its header is made from the
// options and the result stands in the word buffer as a loaded program
// would. 0, or the exit code of a refusal.
int PutImage(Session& s, const EncodeArgs& a) {
  const std::optional<int32_t> load = ParseHexAddress(a.load);
  if (!load) return Refuse("--load " + a.load + ": not an address (one to four hex digits, as 0100 or 100)");
  const std::optional<int32_t> start = a.start.empty() ? load : ParseHexAddress(a.start);
  if (!start) return Refuse("--start " + a.start + ": not an address (one to four hex digits, as 0100 or 100)");
  if (a.name.size() > 16) return Refuse("--name " + a.name + ": at most 16 characters");
  if (a.type.size() != 1) return Refuse("--type " + a.type + ": one character");
  if (!NormalFileExists(a.input)) return Refuse("File does not exist: " + a.input);
  std::vector<uint8_t> image;
  int64_t length = 0;
  if (!ReadFileStart(a.input, kAddressSpace + 1, image, length)) return Refuse("File cannot be read: " + a.input);
  if (length == 0) return Refuse(a.input + " is empty: nothing to put on tape");
  if (*load + length > kAddressSpace) {
    return Refuse(a.input + " (" + std::to_string(length) + " bytes) does not fit between its load address " +
                  Hex4(s, *load) + " and FFFF");
  }
  ImageHeader h;
  h.LoadAddress = *load;
  h.StartAddress = *start;
  h.FileType = a.type[0];
  h.Name = a.name.empty() ? std::filesystem::path(a.input).stem().string() : a.name;
  s.state.WordCount = StoreFileWords(Z1013FileFromImage(image, h), s.state.Words);
  s.form.txtReadF.Text = a.input;
  ParseZ1013Header(s);
  return 0;
}

// Without --load only a Z1013 program is taken; a file that can be read and
// lacks the header marker is most likely a memory image.
int RefuseWithoutHeader(const std::string& path) {
  std::vector<uint8_t> start;
  int64_t length = 0;
  if (!NormalFileExists(path) || !ReadFileStart(path, 2 * kHeaderWords, start, length)) return 0;
  if (HasHeaderMarker(start)) return 0;
  return Refuse(path + " has no Z1013 header (no marker D3 D3 D3 at bytes 13 to 15); to put a memory image on "
                "tape, give its load address with --load ADDR");
}

int Encode(const EncodeArgs& a) {
  CliSession cli;
  Session& s = cli.session;
  if (!a.load.empty()) {
    if (const int refused = PutImage(s, a)) return refused;
  } else {
    if (const int refused = RefuseWithoutHeader(a.input)) return refused;
    if (!HasZ1013Name(a.input)) {
      std::cerr << "velmora: not a Z1013 file name (.z80): " << a.input << '\n';
      return kExitUnreadable;
    }
    cli.platform.QueueFileName(a.input);
    Click(s, Command::LoadFile);
    // the load reports every failure in a message box (missing, too big, unreadable)
    if (!cli.platform.messages.empty() || !s.state.IsZ1013File) return kExitUnreadable;
  }
  s.settings.Timing = a.timing;
  const size_t index = a.clock == 1 ? 0 : a.clock == 2 ? 1 : 2;

  SelectOption(s.form.Option3, index);
  s.form.Amplitude.Text = a.amplitude;
  EchoStatus(s);
  Click(s, Command::Z1013ToWave);

  cli.platform.QueueFileName(a.output);
  Click(s, Command::SaveFile);
  // an old file of that name must not pass for the new one: a WAV written
  // from the generated signal has exactly 46 + 4 x SampleCount bytes
  const std::string written = s.form.txtWriteF.Text;
  std::error_code ec;
  const auto size = std::filesystem::file_size(written, ec);
  const auto expected = 46 + 4 * static_cast<uintmax_t>(s.state.WaveInfo.SampleCount);
  if (ec || (!s.state.IsZ1013File && size != expected)) {
    std::cerr << "velmora: the wave was not written to " << written << '\n';
    return kExitNotOk;
  }
  return kExitOk;
}

}  // namespace

void AddEncodeCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("encode", "Turn a .z80 program into its tape signal as a WAV file");
  auto args = std::make_shared<EncodeArgs>();
  cmd->add_option("IN", args->input, "Z1013 program (.z80), or a memory image with --load")->required();
  cmd->add_option("-o,--output", args->output, "WAV file to write")->required();
  cmd->add_option("--clock", args->clock, "clock of the target Z1013 in MHz")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_val(2);
  cmd->add_option("--amplitude", args->amplitude, "sample amplitude (limited to 32767)")->default_val("30000");
  AddTimingOption(*cmd, args->timing);
  auto* load = cmd->add_option("--load", args->load,
                               "IN is a memory image without header, loaded at this address (hex, as 0100)");
  cmd->add_option("--start", args->start, "start address of the image (hex; default: the load address)")->needs(load);
  cmd->add_option("--name", args->name, "name in the header (default: IN's name without extension, 16 characters)")
      ->needs(load);
  cmd->add_option("--type", args->type, "file type letter in the header")->default_str("C")->needs(load);
  cmd->callback([args, &exit_code] { exit_code = Encode(*args); });
}

}  // namespace velmora::cli

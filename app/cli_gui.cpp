#include "cli.h"

#include <memory>

#include "commands/form1_handlers.h"
#include "wave/wave_header.h"

#ifdef VELMORA_WITH_GUI
#include <QApplication>
#include <QPixmap>

#include "gui/main_window.h"
#endif
#ifdef VELMORA_WITH_SOUND
#include "sound/portaudio_device.h"
#endif

namespace velmora::cli {

#ifdef VELMORA_WITH_GUI

namespace {

std::unique_ptr<AudioDevice> MakeSoundCard() {
#ifdef VELMORA_WITH_SOUND
  return MakePortAudioDevice();
#else
  return nullptr;
#endif
}

// Renders the window without a display, after Load File on `wav` when given,
// the recording taken as typed, as the file dialog would have handed it over.
int Screenshot(const std::string& png, const std::string& wav) {
  if (auto why = RefuseOutput(png, {wav})) {
    std::cerr << "velmora: " << *why << '\n';
    return kExitRefused;
  }
  if (!wav.empty() && !NormalFileExists(wav)) {
    std::cerr << "velmora: File not found: " << wav << '\n';
    return kExitUnreadable;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "velmora";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  gui::MainWindow window;
  window.platform().SetMessageFunction([](const std::string& text) {
    std::cerr << "velmora: " << text << '\n';
  });
  window.show();
  QApplication::processEvents();
  Session& s = window.session();
  const bool read = wav.empty() || RunStep(s, [&] { return LoadChosenFile(s, wav, FileKind::Wave); });
  window.SyncFromModel();
  QApplication::processEvents();
  if (!WritePng(s, window.grab().toImage(), png)) return kExitUnreadable;
  return read ? kExitOk : kExitUnreadable;
}

}  // namespace

void AddGuiCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("gui", "Render the window into a PNG file (no display needed)");
  auto png = std::make_shared<std::string>();
  auto wav = std::make_shared<std::string>();
  cmd->add_option("--screenshot", *png, "PNG file to write")->required();
  cmd->add_option("WAVFILE", *wav, "recording to load first");
  cmd->callback([png, wav, &exit_code] { exit_code = Screenshot(*png, *wav); });
}

int RunWindow(int argc, char** argv) {
  // without a display Qt would abort with a core dump; say what to do instead
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::cerr << "velmora: no display to open the window on; see velmora --help for the commands\n";
    return kExitUnreadable;
  }
  QApplication app(argc, argv);
  // the sound card outlives the window that uses it
  std::unique_ptr<AudioDevice> sound_card = MakeSoundCard();
  gui::MainWindow window;
  window.session().audio = sound_card.get();
  window.show();
  return app.exec();
}

#else

void AddGuiCommand(CLI::App&, int&) {}

int RunWindow(int, char**) {
  std::cerr << "velmora: the window is not available in this build\n";
  return kExitUnreadable;
}

#endif

}  // namespace velmora::cli

// Makes examples/example.wav: the program examples/example.z80 through the
// project's own Z1013->Wave at 2 MHz, then through the tape-channel simulator
// of the tests (a worn deck, a short dropout on the left channel).
//
//   c++ -std=c++20 -O2 -Isrc -Itests examples/make_example.cpp \
//       build/tests/libvelmora_test_support.a build/src/libvelmora_core.a -o /tmp/make_example
//   /tmp/make_example examples
#include <filesystem>
#include <iostream>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/tape_sim.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

int main(int argc, char** argv) {
  using namespace velmora;
  const std::filesystem::path folder = argc > 1 ? argv[1] : "examples";
  test::Z80Program program;
  program.load = 0x0100;
  program.end = 0x04FF;
  program.start = 0x0100;
  program.name = "EXAMPLE";
  program.data = test::PatternBytes(1024, 2013);
  const std::string z80 = (folder / "example.z80").string();
  test::WriteFile(z80, test::Z80File(program));

  HeadlessPlatform platform;
  Session s{platform};
  platform.QueueFileName(z80);
  Click(s, Command::LoadFile);
  SelectOption(s.form.Option3, 1);
  Click(s, Command::Z1013ToWave);

  test::TapeChannel left;
  left.seed = 1;
  left.speed = 1.015;
  left.lowpass_hz = 9000;
  left.highpass_hz = 60;
  left.gain = 0.5;
  left.noise_rms = 400;
  left.hum = 150;
  left.lead_in_s = 0.8;
  left.dropouts = {{2.0, 0.04, 0.0}};
  test::TapeChannel right = left;
  right.seed = 2;
  right.dropouts.clear();
  const auto a = test::SimulateChannel(s.state.ChannelA, left);
  const auto b = test::SimulateChannel(s.state.ChannelA, right);
  test::WavLayout layout;
  test::WriteFile((folder / "example.wav").string(), test::BuildWav(layout, test::Interleave(a, b)));
  std::cout << "wrote " << (folder / "example.wav").string() << '\n';
}

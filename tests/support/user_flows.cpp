// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/user_flows.h"

#include <filesystem>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"

namespace velmora::test {

// Drives one Session through the window's commands, queueing each file name just before the click
// that uses it and gathering the statuses in Decoded. ClockOption gives 0 for 1, 1 for 2 and 2 for
// any other number.
size_t ClockOption(int mhz) { return mhz == 1 ? 0 : mhz == 2 ? 1 : 2; }

Decoded DecodeWavFile(const TempDir& dir, const std::string& wav, int mhz, bool with_header, ReaderChoice reader) {
  HeadlessPlatform platform;
  Session s{platform};
  s.settings.Reader = reader;
  Decoded d;
  s.StatusListener = [&d](const std::string& text) { d.log.push_back(text); };
  SelectOption(s.form.Option3, ClockOption(mhz));
  platform.QueueFileName(wav);
  Click(s, Command::LoadFile);
  if (!with_header) s.form.HeaderBox.Value = 0;
  Click(s, Command::WaveToZ1013);
  // Taken before the save, whose statuses go to the same log.
  d.verdict = d.log.empty() ? "" : d.log.back();
  const std::string out = dir.File("out.z80");
  // An out.z80 left by an earlier call would otherwise pass for this run's program when nothing is
  // saved.
  std::filesystem::remove(out);
  platform.QueueFileName(out);
  Click(s, Command::SaveFile);
  if (std::filesystem::exists(out)) d.program = ReadFile(out);
  return d;
}

}  // namespace velmora::test

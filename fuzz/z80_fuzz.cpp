// SPDX-License-Identifier: GPL-3.0-or-later
// The program path: load, parse the header, generate the tape signal.
#include "encoder/generate.h"
#include "fuzz_session.h"
#include "z1013/z1013_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  if (size > 70000) return 0;
  const std::string path = fuzz::InputPath(".z80");
  if (!fuzz::WriteInput(path, data, size)) return 0;
  fuzz::QuietSession q;
  Session& s = q.session;
  if (size > 0) {
    SelectOption(s.form.Option3, data[0] % 3);
    s.form.HeaderBox.Value = (data[0] >> 2) & 1;
    // amplitudes beyond 16 bits must be limited, not wrap
    static const char* kAmplitudes[] = {"30000", "40000", "-40000", "0", "abc", "32767"};
    s.form.Amplitude.Text = kAmplitudes[(data[0] >> 3) % 6];
  }
  LoadZ1013File(s, path);
  ParseZ1013Header(s);
  GenerateWave(s);
  std::remove(path.c_str());
  return 0;
}

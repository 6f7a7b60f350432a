// SPDX-License-Identifier: GPL-3.0-or-later
// The classic signal, byte for byte: three programs turned into WAV files by
// a tape signal generator written separately from this one. Their files are
// not kept here; their FNV-1a hashes stand for them.
#include <gtest/gtest.h>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "encoder/generate.h"
#include "session/session.h"
#include "support/test_support.h"
#include "wave/wave_writer.h"
#include "z1013/z1013_file.h"

namespace velmora {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

// Header and three full data blocks.
const std::string kHello =
    "00015F01000100000000000043D3D3D348454C4C4F2020202020202020202020AAF912DA04ACCE2DBF4CC3066759D1A3"
    "EAF18F5DE5E69E77739C6F145F1FD95E1A36B9A4C7DCDB5A286BC0D45C675FCA5C5B55B4A881B7E71720A1B8CE04672D"
    "4FB3C3DBA2E71CA70D1D3519F6915D4C3194692AB2D58AF771965BBAD44C7BEB";
// The end address lies inside the fifth block; the file is padded to whole blocks.
const std::string kPartial =
    "00109510001000000000000043D3D3D35041525449414C20424C4F434B20202018DD5148D46DC8A20029AB9AFB0CB3C0"
    "6150361ED61CE18335C900A524DF6DD31449F5A74211C9721B5ECB75B669BC560DDB40282A6724479797682595F6F039"
    "DA7792DAC1EE9B8676227317B840506E1A3352458434C6A9737F8ED48B83490341DE3F7781979C72BB969EFD2D7D7C5D"
    "58C74B2ABD930532A2D6407A35214998E9D99953D8AE706F06B8CCA9413ECC4C9CD7F8F67F4B00000000000000000000";

TEST(ReferenceSignal, ClassicWaveFilesAreByteForByteTheSame) {
  struct Case {
    const char* name;
    std::vector<uint8_t> program;
    int mhz;
    size_t size;
    uint64_t hash;
  } cases[] = {
      {"hello", FromHex(kHello), 1, 204882, 0xBAE6F12260B0FB12ull},
      {"hello", FromHex(kHello), 2, 106450, 0x80C9AB8014DBFB52ull},
      {"hello", FromHex(kHello), 4, 49998, 0x4E29A1CF109FA15Aull},
      {"partial", FromHex(kPartial), 1, 293806, 0xBFA1F1E63161343Aull},
      {"partial", FromHex(kPartial), 2, 152878, 0xCE1C43854C396876ull},
      {"partial", FromHex(kPartial), 4, 71406, 0x6BF0657BF4C5677Eull},
      {"zeros", std::vector<uint8_t>(32, 0), 1, 71950, 0x880F2B68A2BF83FDull},
      {"zeros", std::vector<uint8_t>(32, 0), 2, 37390, 0x981EEF90512E9797ull},
      {"zeros", std::vector<uint8_t>(32, 0), 4, 17822, 0x09441EE29B785AC2ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.mhz) + " MHz");
    test::TempDir dir;
    HeadlessPlatform platform;
    Session s{platform};
    test::WriteFile(dir.File("in.z80"), c.program);
    platform.QueueFileName(dir.File("in.z80"));
    Click(s, Command::LoadFile);
    SelectOption(s.form.Option3, c.mhz == 1 ? 0 : c.mhz == 2 ? 1 : 2);
    Click(s, Command::Z1013ToWave);
    SaveWave(s, dir.File("out.wav"));
    const std::vector<uint8_t> wav = test::ReadFile(dir.File("out.wav"));
    EXPECT_EQ(wav.size(), c.size);
    EXPECT_EQ(Fnv1a(wav), c.hash);
  }
}

}  // namespace
}  // namespace velmora

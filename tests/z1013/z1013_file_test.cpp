// SPDX-License-Identifier: GPL-3.0-or-later
#include "z1013/z1013_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "support/test_support.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

using test::Z80Program;

// Loads, parses and saves Z1013 files through a session and checks its words, header record, form
// boxes, log and messages. Loading packs the file's bytes in pairs into words, parsing reads the
// header from the first 16 words, and saving writes the words out again with or without those 16.
// The fixture can also put header words in place directly, so parsing is tested without a file.
struct Fixture {
  HeadlessPlatform platform;
  Session s{platform};
  test::TempDir dir;

  bool LogHas(const std::string& line) const {
    const auto& lines = s.state.StatusLines;
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir.File(name);
    test::WriteFile(path, bytes);
    return path;
  }
  void PutHeaderWords(const std::vector<uint8_t>& header) {
    // The low byte comes first: header byte 12 goes to Words[6].Lo and byte 13 to Words[6].Hi.
    for (int k = 0; k < 16; ++k) s.state.Words[k] = DataWord{header[2 * k], header[2 * k + 1]};
  }
  // Fills the boxes with a known text, so that emptied and untouched boxes can be told apart.
  void MarkBoxes() {
    for (TextBox* b : HeaderBoxes()) b->Text = "old";
  }
  std::vector<TextBox*> HeaderBoxes() {
    Form1& f = s.form;
    return {&f.FeldBeginn, &f.FeldEnde, &f.FeldStart, &f.FeldName, &f.FeldTyp};
  }
};

TEST(ParseZ1013Header, MarkerBytesDecideWhatIsShown) {
  // A wrong first marker empties the boxes and logs a line. A wrong second or third one leaves the
  // boxes as they were and logs nothing.
  enum class Boxes { Filled, Emptied, Kept };
  struct Case {
    const char* what;
    int broken_byte;  // header byte set to 0, -1 for none
    bool found;
    bool missing_line;
    Boxes boxes;
  } cases[] = {
      {"all three markers right", -1, true, false, Boxes::Filled},
      {"first marker wrong", 13, false, true, Boxes::Emptied},
      {"second marker wrong", 14, false, false, Boxes::Kept},
      {"third marker wrong", 15, false, false, Boxes::Kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx;
    std::vector<uint8_t> header = test::Z80Header(Z80Program{0x1234, 0xABCD, 0x00FF, 'B', "GAME", {}});
    if (c.broken_byte >= 0) header[c.broken_byte] = 0;
    fx.PutHeaderWords(header);
    fx.MarkBoxes();
    fx.s.form.HeaderBox.Value = c.found ? 0 : 1;  // the outcome must set it either way

    EXPECT_EQ(ParseZ1013Header(fx.s), c.found);
    EXPECT_EQ(fx.s.form.HeaderBox.Value, c.found ? 1 : 0);
    EXPECT_EQ(fx.LogHas("Missing Header!"), c.missing_line);
    // the record is filled whatever the markers say
    EXPECT_EQ(fx.s.state.Header.LoadAddress, 0x1234);
    EXPECT_EQ(fx.s.state.Header.EndAddress, 0xABCD);
    EXPECT_EQ(fx.s.state.Header.StartAddress, 0x00FF);
    const Form1& f = fx.s.form;
    switch (c.boxes) {
      case Boxes::Filled:
        EXPECT_EQ(f.FeldBeginn.Text, "1234");
        EXPECT_EQ(f.FeldEnde.Text, "ABCD");
        EXPECT_EQ(f.FeldStart.Text, "00FF");
        EXPECT_EQ(f.FeldTyp.Text, "B");
        EXPECT_EQ(f.FeldName.Text, "GAME            ");
        break;
      case Boxes::Emptied:
        for (TextBox* b : fx.HeaderBoxes()) EXPECT_EQ(b->Text, "");
        break;
      case Boxes::Kept:
        for (TextBox* b : fx.HeaderBoxes()) EXPECT_EQ(b->Text, "old");
        break;
    }
  }
}

TEST(ParseZ1013Header, FieldsComeFromTheirBytes) {
  Fixture fx;
  std::vector<uint8_t> header = test::Z80Header(Z80Program{0x0100, 0x0200, 0x0300, 'C', "AB", {}});
  // Bytes 6 to 11 get the values 0x16 to 0x1B, all different, so a shifted read would be noticed.
  for (int i = 6; i < 12; ++i) header[i] = static_cast<uint8_t>(0x10 + i);
  // a name with zero bytes keeps them as characters
  std::fill(header.begin() + 16, header.end(), 0);
  header[16] = 'X';
  header[20] = 'Y';
  header[31] = 0xE4;
  fx.PutHeaderWords(header);

  ASSERT_TRUE(ParseZ1013Header(fx.s));
  const Z1013Header& h = fx.s.state.Header;
  EXPECT_EQ(h.LoadAddress, 256);
  EXPECT_EQ(fx.s.form.FeldBeginn.Text, "0100");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.Reserved[i], 0x16 + i) << i;
  // Only six bytes lie between the start address and the type at byte 12, so the seventh element
  // is not taken from the file and stays 0. The fourth marker element below is the same.
  EXPECT_EQ(h.Reserved[6], 0);
  EXPECT_EQ(h.FileType, 'C');
  EXPECT_EQ((std::array<uint8_t, 4>{0xD3, 0xD3, 0xD3, 0}), h.Marker);
  // The length is given because a plain C string would end at the first zero. 5 + 10 + 1
  // characters make the full 16.
  const std::string name = std::string("X\0\0\0Y", 5) + std::string(10, '\0') + "\xE4";
  EXPECT_EQ(h.Name, name);
  EXPECT_EQ(fx.s.form.FeldName.Text, name);
}

TEST(LoadZ1013File, LengthsGiveTheirWordCounts) {
  // The word count is half the length, rounded up: 33 bytes need 17 words. 64000 is the largest
  // length accepted.
  struct Case {
    size_t length;
    int32_t words;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {32, 16}, {33, 17}, {35, 18}, {64000, 32000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Fixture fx;
    // cells the file does not reach keep what an earlier load left there
    for (auto& w : fx.s.state.Words) w = DataWord{0xAA, 0xBB};
    const std::vector<uint8_t> bytes = test::PatternBytes(c.length, static_cast<uint32_t>(c.length));
    LoadZ1013File(fx.s, fx.Write("p.z80", bytes));

    EXPECT_TRUE(fx.platform.messages.empty());
    ASSERT_EQ(fx.s.state.WordCount, c.words);
    const auto& w = fx.s.state.Words;
    for (size_t i = 0; i < c.length; ++i) {
      const DataWord& cell = w[i / 2];
      ASSERT_EQ(i % 2 == 0 ? cell.Lo : cell.Hi, bytes[i]) << "byte " << i;
    }
    if (c.length % 2 == 1) {
      // Without clearing, the high half would still hold the 0xBB put there before the load.
      EXPECT_EQ(w[c.length / 2].Hi, 0) << "an odd last byte stands in a word of its own";
    }
    // The first cell past the file must be untouched. For 64000 bytes that is index 32000, so the
    // buffer has to be larger than the biggest file.
    EXPECT_EQ(w[c.words].Lo, 0xAA);
    EXPECT_EQ(w[c.words].Hi, 0xBB);
  }
}

TEST(LoadZ1013File, RefusedFilesChangeNothing) {
  struct Case {
    const char* what;
    bool create;
    size_t length;
    const char* message;
  } cases[] = {
      {"one byte too big", true, 64001, "File to big (>64kByte)!"},
      {"far too big", true, 200000, "File to big (>64kByte)!"},
      {"missing", false, 0, "File does not exist!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx;
    // Known values in each cell, so even a partial load before the refusal would be seen.
    for (auto& w : fx.s.state.Words) w = DataWord{1, 2};
    fx.s.state.WordCount = 7;
    std::string path = fx.dir.File("big.z80");
    if (c.create) fx.Write("big.z80", std::vector<uint8_t>(c.length, 0x55));
    LoadZ1013File(fx.s, path);
    EXPECT_EQ(fx.platform.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(fx.s.state.WordCount, 7);
    EXPECT_TRUE(std::all_of(fx.s.state.Words.begin(), fx.s.state.Words.end(),
                            [](const DataWord& w) { return w.Lo == 1 && w.Hi == 2; }));
  }
}

TEST(SaveZ1013File, RoundTripWithAndWithoutHeader) {
  struct Case {
    // The last row is the upper limit: 63968 bytes and the 32 of the header make exactly 64000.
    size_t data_bytes;
  } cases[] = {{64}, {2}, {63968}};
  for (const Case& c : cases) {
    for (int ticked : {1, 0}) {
      SCOPED_TRACE(std::to_string(c.data_bytes) + (ticked ? " with header" : " without header"));
      Fixture fx;
      const std::vector<uint8_t> file =
          test::Z80File(Z80Program{0x0100, 0x0200, 0x0100, 'C', "ROUND", test::PatternBytes(c.data_bytes, 7)});
      LoadZ1013File(fx.s, fx.Write("in.z80", file));
      ParseZ1013Header(fx.s);
      // Must come after parsing, which ticks the box itself when it finds a header.
      fx.s.form.HeaderBox.Value = ticked;
      const std::string out = fx.dir.File("out.z80");
      SaveZ1013File(fx.s, out);

      std::vector<uint8_t> expected = file;
      // Without the header, the output starts at the 17th word, which is byte 32 of the input. The
      // count in the log shrinks with it, from 96 to 64 in the first row.
      if (!ticked) expected.erase(expected.begin(), expected.begin() + 32);
      EXPECT_EQ(test::ReadFile(out), expected);
      EXPECT_TRUE(fx.LogHas(std::to_string(expected.size()) +
                            (ticked ? " Bytes with Header" : " Bytes without Header")));
      EXPECT_TRUE(fx.platform.messages.empty());
    }
  }
}

TEST(SaveZ1013File, OddFileKeepsItsLastByte) {
  Fixture fx;
  std::vector<uint8_t> file = test::Z80File(Z80Program{0x0100, 0x0120, 0x0100, 'C', "ODD", {1, 2, 3}});
  // 32 + 3 bytes need 18 words, and the last byte goes into the low half of Words[17]. The old
  // high byte 0x88 must not reach the saved file.
  fx.s.state.Words[17] = DataWord{0x77, 0x88};  // an old word where the last byte lands
  LoadZ1013File(fx.s, fx.Write("odd.z80", file));
  const std::string out = fx.dir.File("out.z80");
  SaveZ1013File(fx.s, out);
  // Whole words are written, so 35 bytes come back as 36, the last one zero.
  file.push_back(0);
  EXPECT_EQ(test::ReadFile(out), file);
}

TEST(SaveZ1013File, NothingToWriteWritesNoFile) {
  // The header takes 16 words, so with the box clear a count of 16 or less leaves no data. With
  // the box ticked only a count of 0 does.
  struct Case {
    int ticked;
    int32_t words;
  } cases[] = {{1, 0}, {0, 16}, {0, 3}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ticked) + "/" + std::to_string(c.words));
    Fixture fx;
    fx.s.form.HeaderBox.Value = c.ticked;
    fx.s.state.WordCount = c.words;
    const std::string out = fx.dir.File("empty.z80");
    SaveZ1013File(fx.s, out);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(fx.platform.messages.size(), 1u);
  }
}

TEST(SaveZ1013File, WordCountBeyondTheBufferWritesTheBufferOnly) {
  Fixture fx;
  // A count above the buffer size is cut to it, so the file gets 2 bytes for each existing cell
  // and nothing is read beyond the end.
  fx.s.state.WordCount = kWordCells + 100;
  const std::string out = fx.dir.File("all.z80");
  SaveZ1013File(fx.s, out);
  EXPECT_EQ(std::filesystem::file_size(out), 2u * kWordCells);
}

TEST(SaveZ1013File, UnwritablePathIsReported) {
  Fixture fx;
  fx.s.state.WordCount = 20;
  SaveZ1013File(fx.s, fx.dir.File("no-such-folder/out.z80"));
  EXPECT_EQ(fx.platform.messages.size(), 1u);
  // 20 words would be 40 bytes; the line that reports success must not appear when the file could
  // not be made.
  EXPECT_FALSE(fx.LogHas("40 Bytes with Header"));
}

TEST(LoadFileCommand, Z1013FileShowsItsHeaderAndEnablesZ1013ToWave) {
  Fixture fx;
  const std::string path =
      fx.Write("prog.Z80", test::Z80File(Z80Program{0x2000, 0x203F, 0x2010, 'C', "CLICK", test::PatternBytes(64)}));
  // Queued before the click, because the command asks the platform for the file name while it
  // runs.
  fx.platform.QueueFileName(path);
  ASSERT_TRUE(Click(fx.s, Command::LoadFile));
  const Form1& f = fx.s.form;
  EXPECT_EQ(f.FeldBeginn.Text, "2000");
  EXPECT_EQ(f.FeldEnde.Text, "203F");
  EXPECT_EQ(f.FeldStart.Text, "2010");
  EXPECT_EQ(f.HeaderBox.Value, 1);
  EXPECT_TRUE(f.nachWave.Enabled);
  // 32 bytes of header and 64 of data are 96 bytes, or 48 words.
  EXPECT_EQ(fx.s.state.WordCount, 48);
}

TEST(ShownName, ControlCharactersAsTextAndNoZeroPadding) {
  // Zeros at the end are dropped, but one between characters is shown as \x00. Bytes below 0x20
  // and 0x7f become \x and two hex digits, so a name cannot send control codes to a terminal. A
  // backslash in the name is not doubled.
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"GAME            ", "GAME            "},
      {std::string("AB\0\0\0", 5), "AB"},
      {std::string("X\0Y\0", 4), "X\\x00Y"},
      {"\x1b[2J", "\\x1b[2J"},
      {"A\r\nB\t", "A\\x0d\\x0aB\\x09"},
      {"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f"},
      {"\xe4\x80\xff", "\xe4\x80\xff"},  // the Z1013's graphics characters stay as they are
      {"C:\\TAPE", "C:\\TAPE"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace velmora

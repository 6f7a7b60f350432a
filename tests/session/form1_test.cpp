// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/form1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "commands/form1_handlers.h"
#include "commands/headless_platform.h"
#include "session/session.h"
#include "session/status_log.h"
#include "support/test_support.h"
#include "support/wav_builder.h"
#include "support/z80_builder.h"

namespace velmora {
namespace {

using Enabled = std::map<std::string, bool>;

// Tests the Form1 window without a screen: a Session runs on a HeadlessPlatform, commands are sent
// through Click, and the resulting form, state and log are compared with expected values. File
// dialogs are answered from a queue, so a test queues a file name or a cancel before the click
// that asks for it. Buttons takes a snapshot of the Enabled flags and With derives the expected
// snapshot from an earlier one, so a button changed by mistake fails the comparison too. The later
// tests share a fixture with a temporary folder, and the last one chains load, convert, save and
// decode through a single session.
Enabled Buttons(const Form1& f) {
  return {{"cmdReadA", f.cmdReadA.Enabled},   {"CPlot", f.CPlot.Enabled},
          {"TestHeader", f.TestHeader.Enabled}, {"Normalisieren", f.Normalisieren.Enabled},
          {"nachWave", f.nachWave.Enabled},   {"Speichern", f.Speichern.Enabled},
          {"AllesZeichnen", f.AllesZeichnen.Enabled}, {"Auswerten", f.Auswerten.Enabled},
          {"AnZ1013", f.AnZ1013.Enabled},     {"Save", f.Save.Enabled},
          {"Exit", f.Exit.Enabled}};
}

// The base is taken by value, so the caller's snapshot stays as it was. A name that is not in the
// map makes at() throw instead of quietly adding an entry.
Enabled With(Enabled base, std::initializer_list<std::pair<const char*, bool>> changes) {
  for (const auto& [name, on] : changes) base.at(name) = on;
  return base;
}

TEST(Form1Model, StartsWithTheDesignedControls) {
  Form1 f;
  struct Row {
    const char* control;
    std::string text;
    std::string expected;
  } rows[] = {
      {"caption", f.Caption, "Velmora"},
      {"txtReadF", f.txtReadF.Text, "File to read"},
      {"txtWriteF", f.txtWriteF.Text, "File to write"},
      {"cmdReadA", f.cmdReadA.Caption, "Load File"},
      {"CPlot", f.CPlot.Caption, "Plot"},
      {"TestHeader", f.TestHeader.Caption, "Test Z-Header"},
      {"Normalisieren", f.Normalisieren.Caption, "Normalize"},
      {"nachWave", f.nachWave.Caption, "Z1013->Wave"},
      {"Speichern", f.Speichern.Caption, "Save File"},
      {"AllesZeichnen", f.AllesZeichnen.Caption, "Plot all"},
      {"Auswerten", f.Auswerten.Caption, "Wave->Z1013"},
      {"AnZ1013", f.AnZ1013.Caption, "Play Z1013"},
      {"Save", f.Save.Caption, "Record Z1013"},
      {"Exit", f.Exit.Caption, "Exit"},
      {"Amplitude", f.Amplitude.Text, "30000"},
      {"Von", f.Von.Text, "1"},
      {"Bis", f.Bis.Text, "1000"},
      {"Block(0)", f.Block[0].Text, "at least"},
      {"FeldBeginn", f.FeldBeginn.Text, "Header"},
      {"FeldEnde", f.FeldEnde.Text, "Header"},
      {"FeldStart", f.FeldStart.Text, "Header"},
      {"FeldName", f.FeldName.Text, " Name in Z-Header"},
      {"FeldTyp", f.FeldTyp.Text, ""},
      {"Status", f.Status.Text, "Statuszeile\n"},
      {"HeaderBox", f.HeaderBox.Caption, "With Header"},
      {"DebugA", f.DebugA.Caption, "Trace"},
      {"Label1(1)", f.Label1[1].Caption, "nPoints:"},
      {"Label1(4)", f.Label1[4].Caption, "Riff Length:"},
      {"Label1(6)", f.Label1[6].Caption, "Header Type:"},
      {"Label4(2)", f.Label4[2].Caption, "Block"},
      {"Label10", f.Label10.Caption, "Z-File"},
      {"mnuOpen", f.mnuOpen.Caption, "&Open "},
      {"mnuOpen key", f.mnuOpen.Shortcut, "Ctrl+O"},
      {"mnuExit key", f.mnuExit.Shortcut, "Shift+F4"},
      {"mnuInfo", f.mnuInfo.Caption, "&Info zum Velmora"},
      {"mnuInfo key", f.mnuInfo.Shortcut, "Ctrl+I"},
      {"Speichern tip", f.Speichern.ToolTipText, "Speichert das Wave- oder Z1013-File"},
      {"txtReadF tip", f.txtReadF.ToolTipText,
       "Welche Datei soll eingelesen werden (oder Auswahl über \"Load\")?"},
      {"Von tip", f.Von.ToolTipText, "Ende für \"Plot\" bzw. Beginn des Z1013-Blocks."},
      {"Status tip", f.Status.ToolTipText, "Anzeige der Statusinformationen"},
  };
  // The control name is printed on a mismatch, because all rows fail at this same line.
  for (const Row& r : rows) EXPECT_EQ(r.text, r.expected) << r.control;
  for (const Label& l : f.Label2) EXPECT_EQ(l.Caption, "0");

  Enabled all_off;
  // The keys come from Buttons itself, so the expected map covers the same controls and the three
  // buttons named below are the only ones allowed to be on.
  for (const auto& [name, on] : Buttons(f)) all_off[name] = false;
  EXPECT_EQ(Buttons(f), With(all_off, {{"cmdReadA", true}, {"Save", true}, {"Exit", true}}));

  EXPECT_TRUE(f.Option1[1].Value);
  EXPECT_FALSE(f.Option1[0].Value);
  EXPECT_TRUE(f.Option2[1].Value);
  // These two entries cannot be picked by the user at the start, yet loading a 24 or 32 bit wave
  // still selects them, as the bit depth test below shows.
  EXPECT_FALSE(f.Option2[2].Enabled);
  EXPECT_FALSE(f.Option2[3].Enabled);
  EXPECT_EQ(ClockMHz(f), 2);
  EXPECT_EQ(f.HeaderBox.Value, 1);
  EXPECT_EQ(f.DebugA.Value, 0);
}

class Form1Flows : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Declared before the session, which is constructed with it and keeps using it. Members are
  // destroyed in reverse order, so the platform outlives the session.
  HeadlessPlatform platform;
  Session s{platform};

  // Runs before each test of this fixture, so the snapshots taken in the tests show the form after
  // loading and not the bare design.
  void SetUp() override { Form_Load(s); }

  // Writes a square wave and returns its path. The index counts interleaved samples, so the level
  // changes after 8 values, which is 4 frames in stereo and 8 in mono.
  std::string WaveFile(const test::WavLayout& layout, size_t frames, const std::string& name = "tape.wav") {
    std::vector<int64_t> samples;
    for (size_t i = 0; i < frames * static_cast<size_t>(layout.channels); ++i) {
      int64_t v = (i / 8) % 2 ? 1000 : -1000;
      // Eight bit wave samples are unsigned with silence at 128, so 1000 becomes 228 and -1000
      // becomes 28. Wider samples are signed and keep their value.
      samples.push_back(layout.bits == 8 ? v / 10 + 128 : v);
    }
    std::string path = dir.File(name);
    test::WriteFile(path, test::BuildWav(layout, samples));
    return path;
  }
  std::string Z80File() {
    test::Z80Program p;
    p.data = test::PatternBytes(256);
    std::string path = dir.File("prog.z80");
    // The qualified name is needed, since the plain one would find this member function, which
    // takes no argument.
    test::WriteFile(path, test::Z80File(p));
    return path;
  }
};

TEST_F(Form1Flows, ACancelledLoadOnlyEmptiesTheHeaderBoxesAndTheLog) {
  // Fills the log first, so that an empty status text afterwards proves it was cleared.
  for (const char* t : {"a", "b"}) ShowStatus(s, t);
  // Set by hand to show that a cancelled load leaves the kind of the current file alone.
  s.state.IsZ1013File = true;
  Enabled before = Buttons(s.form);
  platform.QueueCancel();
  EXPECT_TRUE(Click(s, Command::LoadFile));
  const Form1& f = s.form;
  for (const TextBox* box : {&f.FeldBeginn, &f.FeldEnde, &f.FeldStart, &f.FeldName, &f.FeldTyp}) {
    EXPECT_EQ(box->Text, "");
  }
  EXPECT_EQ(f.Status.Text, "");
  EXPECT_EQ(Buttons(f), before);
  EXPECT_EQ(f.txtReadF.Text, "File to read");
  EXPECT_TRUE(s.state.IsZ1013File);
}

TEST_F(Form1Flows, LoadingAWaveEnablesTheWaveCommandsAndShowsItsFormat) {
  std::string path = WaveFile({}, 500);
  Enabled before = Buttons(s.form);
  // while the file loads, Load File and Record Z1013 are off and say so
  std::vector<std::pair<bool, std::string>> during;
  // Called while the command is still running. The two flags are joined with "or", so a stored
  // false means that both buttons were off.
  platform.OnDoEvents = [&] { during.emplace_back(s.form.cmdReadA.Enabled || s.form.Save.Enabled,
                                                  s.form.cmdReadA.Caption); };
  platform.QueueFileName(path);
  ASSERT_TRUE(Click(s, Command::LoadFile));
  // Must stop the test here, because front() on an empty vector is undefined.
  ASSERT_FALSE(during.empty());
  // Looks at the first event only; later ones may differ without failing the test.
  EXPECT_EQ(during.front(), std::make_pair(false, std::string("Working ...")));

  const Form1& f = s.form;
  // The one button that stays off is nachWave, since a wave needs no conversion into a wave.
  EXPECT_EQ(Buttons(f), With(before, {{"Auswerten", true}, {"AllesZeichnen", true}, {"CPlot", true},
                                      {"AnZ1013", true}, {"TestHeader", true}, {"Normalisieren", true},
                                      {"Speichern", true}}));
  EXPECT_EQ(f.cmdReadA.Caption, "Load File");
  EXPECT_EQ(f.txtReadF.Text, path);
  EXPECT_EQ(f.Label2[0].Caption, "2");
  EXPECT_EQ(f.Label2[1].Caption, "500");
  EXPECT_EQ(f.Label2[2].Caption, "16");
  // The sample data in bytes: 500 frames of 2 channels with 2 bytes each give 2000.
  EXPECT_EQ(f.Label2[3].Caption, "2000");
  EXPECT_EQ(f.Label2[6].Caption, "16");
  EXPECT_EQ(f.Label2[7].Caption, std::to_string(std::filesystem::file_size(path)));
  // The RIFF length field does not count itself or the tag before it, hence 8 bytes less than the
  // file size.
  EXPECT_EQ(f.Label2[4].Caption, std::to_string(std::filesystem::file_size(path) - 8));
  EXPECT_TRUE(f.Status.Text.starts_with("-Reading Header!-")) << f.Status.Text;
  EXPECT_TRUE(f.Status.Text.ends_with("Ready for next step!-")) << f.Status.Text;
}

TEST_F(Form1Flows, LoadingAProgramEnablesOnlyZ1013ToWave) {
  std::string path = Z80File();
  Enabled before = Buttons(s.form);
  platform.QueueFileName(path);
  ASSERT_TRUE(Click(s, Command::LoadFile));
  // Relies on a session that has loaded nothing yet, so the wave commands are still off and must
  // stay so.
  EXPECT_EQ(Buttons(s.form), With(before, {{"nachWave", true}, {"Speichern", true}}));
  EXPECT_TRUE(s.state.IsZ1013File);
  EXPECT_EQ(s.form.Label2[1].Caption, "0") << "a program is no wave";
}

TEST_F(Form1Flows, TheOpenMenuShowsTheFormatAndEnablesNothing) {
  test::WavLayout mono8;
  mono8.channels = 1;
  mono8.bits = 8;
  std::string path = WaveFile(mono8, 300);
  Enabled before = Buttons(s.form);
  platform.QueueFileName(path);
  ASSERT_TRUE(Click(s, Command::Open));
  const Form1& f = s.form;
  EXPECT_EQ(Buttons(f), before);
  EXPECT_EQ(f.Label2[1].Caption, "300");
  // The design value of 30000 does not fit into 8 bits, so the amplitude is lowered to the largest
  // signed 8 bit value.
  EXPECT_EQ(f.Amplitude.Text, "127");
  EXPECT_TRUE(f.Option1[0].Value);
  EXPECT_TRUE(f.Option2[0].Value);

  // cancelled, it shows again what txtReadF names
  s.form.Label2[1].Caption = "stale";
  // The label was overwritten just before, otherwise the 300 left by the first Open would pass
  // without any reading.
  platform.QueueCancel();
  ASSERT_TRUE(Click(s, Command::Open));
  EXPECT_EQ(f.Label2[1].Caption, "300");
}

TEST_F(Form1Flows, TheBitDepthAndChannelCountSelectTheirOptions) {
  struct Case {
    int bits;
    int channels;
    int option2;  // -1: the group stays as it was
    // Here too -1 means that the group stays as it was, which is the case for 3 channels.
    int option1;
  } cases[] = {{16, 1, 1, 0}, {24, 2, 2, 1}, {32, 2, 3, 1}, {12, 2, -1, 1}, {16, 3, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
    // Each case gets its own session, so an option selected by the case before cannot pass for an
    // untouched one.
    Session fresh{platform};
    test::WavLayout layout;
    layout.channels = c.channels;
    // The 12 bit case is built as a 16 bit file first and its header is patched below.
    layout.bits = c.bits == 12 ? 16 : c.bits;
    std::vector<uint8_t> bytes = test::BuildWav(layout, std::vector<int64_t>(40 * c.channels, 0));
    if (c.bits == 12) {
      // 12 declared bits in a file whose byte rate says 12 too: 3 bytes for 2 channels
      const uint32_t avg = 44100 * 3;
      // Offset 28 holds the byte rate with its lowest byte first: 132300 is 0x000204CC and is
      // stored as CC 04 02 00.
      for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<uint8_t>(avg >> (8 * i));
      // Offset 34 is the low byte of the bits per sample; the high byte is already zero from the
      // 16 written before.
      bytes[34] = 12;
    }
    std::string path = dir.File("depth.wav");
    test::WriteFile(path, bytes);
    fresh.form.txtReadF.Text = path;
    ShowWaveInfo(fresh);
    // An untouched form supplies the expected values for the groups that must not change.
    const Form1 design;
    for (size_t i = 0; i < 4; ++i) {
      bool expected = c.option2 < 0 ? design.Option2[i].Value : static_cast<int>(i) == c.option2;
      EXPECT_EQ(fresh.form.Option2[i].Value, expected) << i;
    }
    for (size_t i = 0; i < 2; ++i) {
      bool expected = c.option1 < 0 ? design.Option1[i].Value : static_cast<int>(i) == c.option1;
      EXPECT_EQ(fresh.form.Option1[i].Value, expected) << i;
    }
    // The end of the range keeps its design value even though the file has just 40 frames.
    EXPECT_EQ(fresh.form.Bis.Text, "1000");
    EXPECT_EQ(fresh.form.Label2[2].Caption, std::to_string(c.bits));
  }
}

// Records whether Save File was off while its dialog was open.
class WatchingPlatform : public HeadlessPlatform {
 public:
  // Has to be set before the first dialog, which reads the form through it. It cannot be passed at
  // construction, because the session itself needs the platform first.
  Session* session = nullptr;
  std::vector<bool> speichern_during_dialog;
  FileDialogResult ShowFileDialog(const FileDialogRequest& request) override {
    // The flag is read before the base class answers, while the save command is still waiting for
    // a name.
    speichern_during_dialog.push_back(session->form.Speichern.Enabled);
    return HeadlessPlatform::ShowFileDialog(request);
  }
};

TEST(Form1SaveFile, IsOffWhileAskingAndOnAfterwardsAlsoWhenCancelled) {
  test::TempDir dir;
  WatchingPlatform platform;
  Session s{platform};
  platform.session = &s;
  // The design starts with this button off, so it is turned on to make the change during the
  // dialog visible.
  s.form.Speichern.Enabled = true;
  s.form.FeldName.Text = "GAME";
  platform.QueueCancel();
  ASSERT_TRUE(Click(s, Command::SaveFile));
  EXPECT_TRUE(s.form.Speichern.Enabled);
  EXPECT_EQ(s.form.txtWriteF.Text, "File to write");
  // Stops the test if no dialog was opened, as the next lines index the first request.
  ASSERT_EQ(platform.dialog_requests.size(), 1u);
  EXPECT_EQ(platform.dialog_requests[0].FileName, "GAME.z80");
  EXPECT_EQ(platform.dialog_requests[0].DefaultExt, "*.z80");
  EXPECT_EQ(platform.dialog_requests[0].Action, 2);

  platform.QueueFileName(dir.File("out.z80.wav"));
  ASSERT_TRUE(Click(s, Command::SaveFile));
  // The .wav ending of the chosen name is dropped, leaving out.z80.
  EXPECT_EQ(s.form.txtWriteF.Text, dir.File("out.z80"));
  EXPECT_TRUE(s.state.IsZ1013File);
  EXPECT_TRUE(s.form.Speichern.Enabled);
  // One entry for the cancelled dialog and one for the answered one.
  EXPECT_EQ(platform.speichern_during_dialog, (std::vector<bool>{false, false}));
}

TEST_F(Form1Flows, AClickWhileACommandRunsIsIgnored) {
  std::string path = WaveFile({}, 200);
  std::vector<bool> inner;
  platform.OnDoEvents = [&] {
    // Clicks at the first event only, so that inner holds exactly one result for each of the two
    // commands.
    if (inner.empty()) {
      inner.push_back(Click(s, Command::LoadFile));
      inner.push_back(Click(s, Command::Exit));
    }
  };
  platform.QueueFileName(path);
  EXPECT_TRUE(Click(s, Command::LoadFile));
  EXPECT_EQ(inner, (std::vector<bool>{false, false}));
  EXPECT_EQ(platform.close_requests, 0);
  // The single request belongs to the outer click; the refused one opened no dialog.
  EXPECT_EQ(platform.dialog_requests.size(), 1u);
  EXPECT_FALSE(s.CommandRunning);
  // The same Exit that was refused above goes through once the running command has ended.
  EXPECT_TRUE(Click(s, Command::Exit));
  EXPECT_EQ(platform.close_requests, 1);
}

// The whole road through the window: a program to tape and back. Saving a
// recording as a program is refused until it has been decoded, and every
// write says in the log what it wrote.
TEST_F(Form1Flows, AProgramGoesToTapeAndBackWithALogLineForEachWrite) {
  test::Z80Program program;
  program.name = "ROUND TRIP";
  program.data = test::PatternBytes(256);
  const std::string source = dir.File("prog.z80");
  test::WriteFile(source, test::Z80File(program));
  const std::string tape = dir.File("tape.wav");
  const std::string back = dir.File("back.z80");
  const std::string early = dir.File("early.z80");
  // Reads the index at each call, so it gives the newest entry at that moment.
  auto last_line = [&] { return s.state.StatusLines[static_cast<size_t>(s.state.StatusLast)]; };

  platform.QueueFileName(source);
  ASSERT_TRUE(Click(s, Command::LoadFile));
  ASSERT_TRUE(Click(s, Command::Z1013ToWave));
  const int32_t samples = s.state.WaveInfo.SampleCount;
  ASSERT_GT(samples, 0);
  char seconds[16];
  // One decimal place, as in the log: 66150 samples would give 1.5.
  std::snprintf(seconds, sizeof seconds, "%.1f", samples / 44100.0);
  EXPECT_EQ(last_line(), "Wave generated: " + std::to_string(samples) + " samples per channel (" + seconds +
                             " s) for 2 MHz");

  platform.QueueFileName(tape);
  ASSERT_TRUE(Click(s, Command::SaveFile));
  const auto tape_bytes = std::filesystem::file_size(tape);
  // A header of 46 bytes and 4 bytes for each stereo frame of 16 bits, so 1000 samples per channel
  // would make 4046.
  EXPECT_EQ(tape_bytes, 46 + 4 * static_cast<uintmax_t>(samples));
  EXPECT_EQ(last_line(), "Wave saved: " + std::to_string(tape_bytes) + " Bytes, " + std::to_string(samples) +
                             " samples per channel");

  // the recording's header block alone is not a program
  platform.QueueFileName(tape);
  ASSERT_TRUE(Click(s, Command::LoadFile));
  // The name comes from the header block padded with blanks to 16 characters, while the file name
  // offered below has lost them.
  EXPECT_EQ(s.form.FeldName.Text, "ROUND TRIP      ");
  platform.QueueFileName(early);
  ASSERT_TRUE(Click(s, Command::SaveFile));
  EXPECT_EQ(platform.dialog_requests.back().FileName, "ROUND TRIP.z80");
  // Comparing the whole list also proves that the steps before showed no message.
  EXPECT_EQ(platform.messages, std::vector<std::string>{kNothingDecodedMessage});
  EXPECT_FALSE(std::filesystem::exists(early));
  EXPECT_TRUE(s.form.Speichern.Enabled);

  ASSERT_TRUE(Click(s, Command::WaveToZ1013));
  platform.QueueFileName(back);
  ASSERT_TRUE(Click(s, Command::SaveFile));
  // After decoding, the saved program matches the source byte for byte, header included.
  EXPECT_EQ(test::ReadFile(back), test::ReadFile(source));
  // Still the one message from the refused save, so this one passed without complaint.
  EXPECT_EQ(platform.messages.size(), 1u);

  // Test Z-Header reads the header block into a fresh buffer again
  ASSERT_TRUE(Click(s, Command::TestHeader));
  platform.QueueFileName(early);
  ASSERT_TRUE(Click(s, Command::SaveFile));
  EXPECT_EQ(platform.messages.back(), kNothingDecodedMessage);
  EXPECT_FALSE(std::filesystem::exists(early));
  // a recording may still be saved as a wave
  platform.QueueFileName(dir.File("copy.wav"));
  // The recording is as undecoded as in the refused save just before; the wave name makes the
  // difference.
  ASSERT_TRUE(Click(s, Command::SaveFile));
  EXPECT_EQ(std::filesystem::file_size(dir.File("copy.wav")), tape_bytes);
}

}  // namespace
}  // namespace velmora

#include "commands/tape_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/program_files.h"
#include "decoder/evaluate.h"
#include "reader/wav_input.h"
#include "session/session.h"
#include "session/status_log.h"
#include "z1013/z1013_file.h"

namespace velmora {

namespace {

constexpr uint16_t kHeaderNumber = 224;
constexpr size_t kWordsPerBlock = 16;

std::string Hex4Of(uint32_t v) { return Hex2(static_cast<int32_t>(v >> 8)) + Hex2(static_cast<int32_t>(v)); }

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

// a zero byte ends the name for the log, whatever follows it
std::string TrimmedName(const std::string& name) { return WithoutNamePadding(name.substr(0, name.find('\0'))); }

bool IsHeaderBlock(const reader::Program& p, size_t i) {
  return p.has_header && i == 0 && p.blocks[0].number == kHeaderNumber;
}

std::string LastStatusLine(const Session& s) {
  const int16_t last = s.state.StatusLast;
  return last >= 0 ? s.state.StatusLines[static_cast<size_t>(last)] : std::string();
}

// The words as the classic chain would leave them for this program: its
// header block in words 0 to 15, the data from word 16 on; without a header
// the data from word 0 on.
void TakeProgram(Session& s, const reader::Program& p) {
  WorkingState& st = s.state;
  Form1& f = s.form;
  std::vector<uint8_t> bytes = ProgramFileBytes(p);
  const size_t room = 2 * (st.Words.size() - kWordsPerBlock);
  if (bytes.size() > room) bytes.resize(room);
  st.WordCount = StoreFileWords(bytes, st.Words);
  st.HeaderInFirstSlot = p.has_header;
  st.BlocksFromTape = static_cast<int32_t>(std::count_if(p.blocks.begin(), p.blocks.end(), [](const reader::BlockReport& b) {
    return b.how != reader::BlockHow::Missing;
  }));
  // the report lists now speak of the program the words hold, so that what a
  // script reads from them agrees with the verdict
  st.UnreadableList = kUnreadableListStart;
  st.ChannelBList = kChannelBListStart;
  st.CorrectedList = kCorrectedListStart;
  st.CopiedList = kCopiedListStart;
  for (const reader::BlockReport& b : p.blocks) {
    const std::string number = Hex4Of(b.number);
    if (b.how == reader::BlockHow::Missing) st.UnreadableList += number + "/" + number + ", ";
    if (b.how == reader::BlockHow::Repaired) st.CorrectedList += number + ", ";
  }
  if (p.has_header) {
    ParseZ1013Header(s);
  } else {
    for (TextBox* box : {&f.FeldBeginn, &f.FeldEnde, &f.FeldStart, &f.FeldName, &f.FeldTyp}) box->Text.clear();
    f.HeaderBox.Value = 0;
  }
}

// The program Wave->Z1013 is about: the first one on the tape, or, when a
// header is wanted, the first one with a header (if there is one).
const reader::Program* ChosenProgram(const reader::TapeReport& report, bool header_wanted) {
  if (report.programs.empty()) return nullptr;
  if (header_wanted) {
    for (const reader::Program& p : report.programs) {
      if (p.has_header) return &p;
    }
  }
  return &report.programs.front();
}

// The reader's lines in the log, and its program in the words when it read
// more good blocks than the classic chain (`classic_good`; -1: the classic
// chain did not run).
void TapeReaderPass(Session& s, bool header_wanted, int classic_good) {
  const TapeReading t = ReadTapeOfSession(s);
  if (!t.ok) {
    ShowStatus(s, "Tape reader: " + t.error);
    ShowStatus(s, "File is not OK!!!");
    return;
  }
  const reader::Program* p = ChosenProgram(t.report, header_wanted);
  if (p == nullptr) {
    ShowStatus(s, "Tape reader: no block found on the tape");
    ShowStatus(s, "File is not OK!!!");
    return;
  }
  ShowStatus(s, "Tape reader: " + ProgramTitle(*p));
  for (const std::string& line : ProgramReportLines(*p, ClockMHz(s.form))) ShowStatus(s, "Tape reader: " + line);
  if (t.report.programs.size() > 1) {
    std::string others = "Tape reader: other programs on the tape: ";
    bool first = true;
    for (const reader::Program& q : t.report.programs) {
      if (&q == p) continue;
      others += (first ? "" : ", ") + ProgramTitle(q) + (q.complete ? "" : " (incomplete)");
      first = false;
    }
    ShowStatus(s, others);
  }
  const bool replace = classic_good < 0 || GoodDataBlocks(*p) > classic_good;
  if (!replace) {
    ShowStatus(s, "Tape reader: no more good blocks than above; the words read above are kept");
    ShowStatus(s, "File is not OK!!!");
    return;
  }
  TakeProgram(s, *p);
  if (classic_good >= 0) ShowStatus(s, "Tape reader: its program replaces the words read above");
  if (!p->complete) {
    const std::string missing = MissingBlocksLine(*p);
    if (!missing.empty()) ShowStatus(s, missing);
  }
  ShowStatus(s, p->complete ? "File OK!!!" : "File is not OK!!!");
}

}  // namespace

TapeReading ReadTapeOfSession(Session& s) {
  TapeReading t;
  const std::string& path = s.form.txtReadF.Text;
  reader::WavReadResult wav = reader::ReadWavFile(path);
  if (!wav.ok) {
    t.error = "cannot read " + path + ": " + wav.error;
    return t;
  }
  reader::ReaderOptions options;
  options.clock_hint_mhz = ClockMHz(s.form);
  t.channels = static_cast<int>(wav.recording.channels.size());
  t.report = reader::ReadTape(wav.recording, options);
  t.ok = true;
  return t;
}

bool TapeMapOfSession(Session& s, RgbImage& image) {
  // the map is of the recording that Load File read: none yet, or a program file
  if (s.state.IsZ1013File || s.state.WaveInfo.Channels == 0) {
    s.MsgBox("Load a recording first!");
    return false;
  }
  const TapeReading t = ReadTapeOfSession(s);
  if (!t.ok) {
    s.MsgBox("The tape reader " + t.error);
    return false;
  }
  image = DrawTapeMap(t.report, t.channels);
  return true;
}

int GoodDataBlocks(const reader::Program& p) {
  int good = 0;
  for (size_t i = 0; i < p.blocks.size(); ++i) {
    if (!IsHeaderBlock(p, i) && p.blocks[i].how != reader::BlockHow::Missing) ++good;
  }
  return good;
}

std::string BlockPlace(const reader::BlockReport& b) { return Hex4Of(b.number) + " at " + Seconds(b.seconds); }

std::string ProgramTitle(const reader::Program& p) {
  const double at = p.blocks.empty() ? 0.0 : p.blocks.front().seconds;
  char where[48];
  std::snprintf(where, sizeof where, " at %.1f s", at);
  if (!p.has_header) return std::string("a program without header") + where;
  return "\"" + ShownName(TrimmedName(p.name)) + "\" (" + ShownName(std::string(1, p.file_type)) + ") " + Hex4Of(p.load_address) + "-" +
         Hex4Of(p.end_address) + where;
}

std::vector<std::string> ProgramReportLines(const reader::Program& p, int clock_option) {
  std::vector<std::string> lines;
  char text[160];
  double percent = (p.speed - 1.0) * 100.0;
  if (std::fabs(percent) < 0.05) percent = 0.0;  // no "-0.0 %"

  std::snprintf(text, sizeof text, "clock %d MHz, speed %+.1f %% against the machine's own timing", p.clock_mhz, percent);
  std::string clock_line = text;
  if (clock_option != 0 && clock_option != p.clock_mhz) {
    clock_line += " (the clock option is " + std::to_string(clock_option) + " MHz)";
  }
  lines.push_back(clock_line);

  int read = 0, combined = 0, backwards = 0;
  std::string repaired;
  int repaired_count = 0, unread_count = 0;
  for (const reader::BlockReport& b : p.blocks) {
    switch (b.how) {
      case reader::BlockHow::AsRead: ++read; break;
      case reader::BlockHow::Combined: ++combined; break;
      case reader::BlockHow::Backwards: ++backwards; break;
      case reader::BlockHow::Repaired:
        repaired += (repaired_count++ ? ", " : "") + BlockPlace(b) + " (" + std::to_string(b.bits_changed) +
                    (b.bits_changed == 1 ? " bit)" : " bits)");
        break;
      case reader::BlockHow::Missing: ++unread_count; break;
    }
  }
  std::snprintf(text, sizeof text,
                "%d blocks read (%d as read, %d from both channels, %d backwards), %d repaired, "
                "%d not read",
                read + combined + backwards + repaired_count, read, combined, backwards, repaired_count,
                unread_count);
  lines.push_back(text);
  if (repaired_count > 0) lines.push_back("repaired " + repaired);
  return lines;
}

std::string MissingBlocksLine(const reader::Program& p) {
  std::string line = "Missing blocks: ";
  bool any = false;
  for (const reader::BlockReport& b : p.blocks) {
    if (b.how != reader::BlockHow::Missing) continue;
    line += (any ? ", " : "") + BlockPlace(b);
    any = true;
  }
  return any ? line : std::string();
}

void EvaluateRecording(Session& s) {
  const ReaderChoice choice = s.settings.Reader;
  const bool header_wanted = s.form.HeaderBox.Value == 1;
  if (choice == ReaderChoice::Tape) {
    s.form.Speichern.Enabled = false;
    ShowStatus(s, "#CLS");
    s.state.StatusLast = -1;
    s.state.WordCount = 0;
    s.state.BlocksFromTape = 0;
    TapeReaderPass(s, header_wanted, -1);
    s.form.Speichern.Enabled = true;
    return;
  }
  EvaluateWave(s);
  if (choice == ReaderChoice::Classic || LastStatusLine(s) == "File OK!!!") return;
  s.form.Speichern.Enabled = false;
  TapeReaderPass(s, header_wanted, s.state.BlocksRead);
  s.form.Speichern.Enabled = true;
}

}  // namespace velmora

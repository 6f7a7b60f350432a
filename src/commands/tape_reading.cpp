// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/tape_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "commands/background_work.h"
#include "commands/program_files.h"
#include "decoder/evaluate.h"
#include "reader/stream.h"
#include "reader/takes.h"
#include "recording/recording_file.h"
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

// The words as the classic chain would leave them for this program: its
// header block in words 0 to 15, the data from word 16 on; without a header
// the data from word 0 on.
void TakeProgram(Session& s, const reader::Program& p, DecodeResult& result) {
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
  result.Unreadable.clear();
  result.ChannelB.clear();
  result.Corrected.clear();
  result.Copied.clear();
  for (const reader::BlockReport& b : p.blocks) {
    const std::string number = Hex4Of(b.number);
    if (b.how == reader::BlockHow::Missing) {
      st.UnreadableList += number + "/" + number + ", ";
      result.Unreadable.push_back({b.number, b.number});
    }
    if (b.how == reader::BlockHow::Repaired) {
      st.CorrectedList += number + ", ";
      result.Corrected.push_back({b.number, b.number});
    }
  }
  result.Ok = p.complete;
  result.BlocksRead = GoodDataBlocks(p);
  result.BlocksFromTape = st.BlocksFromTape;
  result.Words.assign(st.Words.begin(), st.Words.begin() + st.WordCount);
  result.HeaderInFirstSlot = st.HeaderInFirstSlot;
  result.Header.reset();
  if (p.has_header) {
    if (ParseZ1013Header(s)) result.Header = st.Header;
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
// chain did not run). `result` is the classic chain's and becomes the
// reader's when its program is taken. The reading is kept for the map.
void TapeReaderPass(Session& s, const DecodeSettings& settings, int classic_good, DecodeResult& result) {
  KeepTapeReading(s, ReadTapeOfSession(s, settings.ClockMHz));
  const TapeReading& t = *KeptTapeReading(s);
  result.Ok = false;
  if (!t.ok) {
    ShowStatus(s, "Tape reader: " + t.error);
    ShowStatus(s, kVerdictNotOk);
    return;
  }
  const reader::Program* p = ChosenProgram(t.report, settings.WithHeader);
  if (p == nullptr) {
    ShowStatus(s, "Tape reader: no block found on the tape");
    ShowStatus(s, kVerdictNotOk);
    return;
  }
  ShowStatus(s, "Tape reader: " + ProgramTitle(*p));
  for (const std::string& line : ProgramReportLines(*p, settings.ClockMHz)) ShowStatus(s, "Tape reader: " + line);
  if (t.takes > 1) ShowStatus(s, "Tape reader: " + std::to_string(t.takes) + " takes read together; " + TakesLine(*p, t.takes));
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
  for (const std::string& line : StrayLines(t.report)) ShowStatus(s, "Tape reader: not in any program: " + line);
  const bool replace = classic_good < 0 || GoodDataBlocks(*p) > classic_good;
  if (!replace) {
    ShowStatus(s, "Tape reader: no more good blocks than above; the words read above are kept");
    ShowStatus(s, kVerdictNotOk);
    return;
  }
  TakeProgram(s, *p, result);
  // From and To point at the last block the words hold, as after the classic
  // chain (a block of another take has its place on that take)
  for (size_t i = p->blocks.size(); i-- > 0;) {
    const reader::BlockReport& b = p->blocks[i];
    if (b.how == reader::BlockHow::Missing || (b.takes != 0 && !(b.takes & 1u))) continue;
    ShowBlockRange(s, *p, i, t.report.sample_rate);
    break;
  }
  if (classic_good >= 0) ShowStatus(s, "Tape reader: its program replaces the words read above");
  if (!p->complete) {
    const std::string missing = MissingBlocksLine(*p);
    if (!missing.empty()) ShowStatus(s, missing);
  }
  ShowStatus(s, result.Verdict());
}

}  // namespace

namespace {

// A recording read by the tape reader is cut, in the first pause after this
// long, into stretches read one by one.
constexpr double kFileSegmentSeconds = 60.0;

// A recording that holds its samples itself, not as a view of the loader's.
recording::Recording OwnedCopy(const recording::Recording& r) {
  recording::Recording copy = r;
  for (recording::ChannelSamples& c : copy.channels) {
    if (!c.narrow.empty() && !c.narrow_store)
      c.SetNarrow(std::vector<int16_t>(c.narrow.begin(), c.narrow.end()), c.narrow_zero, c.narrow_scale);
  }
  return copy;
}

}  // namespace

void TakeReaderProgram(Session& s, const reader::Program& p, DecodeResult& result) { TakeProgram(s, p, result); }

TapeReading ReadTapeOfSession(Session& s, int clock_hint_mhz) {
  TapeReading t;
  // the recording Load File read, even when "File to read" names another by now
  const std::string path = s.form.LoadedRecording ? s.form.LoadedFile : s.form.txtReadF.Text;
  t.path = path;
  reader::ReaderOptions options;
  options.clock_hint_mhz = clock_hint_mhz;
  // Its samples as Load File holds them, unless its buffers have been
  // rewritten since (then the file is read again). A worker that may outlive
  // a Cancel makes a copy of its own first (the window may load another file
  // after it), and a Cancel waits for that.
  const recording::Recording* loaded = s.state.Loaded.channels.empty() ? nullptr : &s.state.Loaded;
  const bool copy = loaded && s.platform.WorkOutlivesCancel();
  std::vector<std::string> takes = s.settings.Takes;
  auto result = std::make_shared<TapeReading>();
  result->path = path;
  auto work = std::make_shared<Work>([path, takes, loaded, copy, options, result](WorkProgress& progress) {
    std::vector<reader::TapeReport> reports;
    // each take's signal, for the blocks no take read (read again where the others put them)
    std::vector<const recording::Recording*> take_signals;
    std::vector<std::unique_ptr<recording::Recording>> kept;
    auto read = [&](const recording::Recording& r) {
      take_signals.push_back(&r);
      result->channels = std::max(result->channels, static_cast<int>(r.channels.size()));
      // stretch by stretch, as scan reads a file: the reader's working
      // memory stays that of one stretch, however long the recording
      reader::StreamOptions stream;
      stream.reader = options;
      // a stretch is cut only in a pause between programs: short ones keep
      // the working memory small
      stream.max_segment_seconds = kFileSegmentSeconds;
      reports.push_back(reader::ReadTapeInSegments(r, stream));
    };
    if (loaded && copy) {
      kept.push_back(std::make_unique<recording::Recording>(OwnedCopy(*loaded)));
      progress.LetGo();
      read(*kept.back());
    } else if (loaded) {
      read(*loaded);
    }
    std::vector<std::string> files = takes;
    if (!loaded) files.insert(files.begin(), path);
    for (const std::string& file : files) {
      if (progress.Cancelled()) return;
      recording::RecordingRead wav = recording::ReadRecordingFile(file);
      if (!wav.ok) {
        result->error = "cannot read " + file + ": " + wav.error;
        return;
      }
      kept.push_back(std::make_unique<recording::Recording>(std::move(wav.recording)));
      read(*kept.back());
    }
    result->takes = static_cast<int>(reports.size());
    result->report = reports.size() == 1 ? std::move(reports.front()) : reader::MergeTakes(reports, take_signals);
    result->ok = true;
  });
  if (!RunInBackground(s, "Reading the tape", work, copy)) {
    t.error = "was cancelled";
    t.cancelled = true;
    return t;
  }
  return *result;
}

std::string TakesLine(const reader::Program& p, int takes) {
  std::vector<int> from(static_cast<size_t>(takes), 0);
  int several = 0;
  for (const reader::BlockReport& b : p.blocks) {
    if (b.how == reader::BlockHow::Missing || b.takes == 0) continue;
    if ((b.takes & (b.takes - 1)) != 0) {
      ++several;
      continue;
    }
    for (int k = 0; k < takes; ++k)
      if (b.takes == (1u << k)) ++from[static_cast<size_t>(k)];
  }
  std::string line = "blocks from take ";
  for (int k = 0; k < takes; ++k)
    line += (k ? ", take " : "") + std::to_string(k + 1) + ": " + std::to_string(from[static_cast<size_t>(k)]);
  return line + ", from several takes: " + std::to_string(several);
}

void KeepTapeReading(Session& s, TapeReading reading) { s.KeptReading = std::move(reading); }

const TapeReading* KeptTapeReading(const Session& s) { return std::any_cast<TapeReading>(&s.KeptReading); }

void ForgetTapeReading(Session& s) { s.KeptReading.reset(); }

bool TapeMapReading(Session& s, TapeReading& t) {
  // the map is of the recording that Load File read: none yet, or a program file
  // (what the last file dialog named does not matter: Save File names a ".z80")
  if (!s.form.LoadedRecording) {
    s.MsgBox("Load a recording first!");
    return false;
  }
  // Wave->Z1013 may have read the tape already; a map drawn before it keeps
  // its reading for the next one
  const std::string& loaded = s.form.LoadedFile;
  const TapeReading* kept = KeptTapeReading(s);
  if (kept == nullptr || kept->path != loaded) {
    TapeReading fresh = ReadTapeOfSession(s, ClockMHz(s.form));
    if (fresh.cancelled) return false;
    KeepTapeReading(s, std::move(fresh));
    kept = KeptTapeReading(s);
  }
  if (!kept->ok) {
    s.MsgBox("The tape reader " + kept->error);
    return false;
  }
  t = *kept;
  return true;
}

bool TapeMapOfSession(Session& s, RgbImage& image) {
  TapeReading t;
  if (!TapeMapReading(s, t)) return false;
  image = DrawTapeMap(t.report, t.channels);
  return true;
}

void ShowBlockRange(Session& s, const reader::Program& p, size_t i, double sample_rate) {
  const SampleSpan span = BlockSpan(p, i, sample_rate);
  s.form.Von.Text = std::to_string(span.first + 1);
  s.form.Bis.Text = std::to_string(span.last);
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
  if (p.plain) lines.push_back("a plain save: its blocks are counted by its pace, but where it ends cannot be checked");
  return lines;
}

std::vector<std::string> StrayLines(const reader::TapeReport& report) {
  std::vector<std::string> lines;
  for (const reader::StrayReport& s : report.strays) {
    const double to = static_cast<double>(s.last_sample) / std::max(report.sample_rate, 1.0);
    char text[160];
    if (s.kind == reader::StrayReport::Kind::Leader)
      std::snprintf(text, sizeof text, "a leader (%d MHz) at %.2f s to %.2f s that no block follows", s.clock_mhz,
                    s.seconds, to);
    else
      std::snprintf(text, sizeof text, "%d block%s (%d MHz) at %.2f s to %.2f s that gave no program", s.blocks,
                    s.blocks == 1 ? "" : "s", s.clock_mhz, s.seconds, to);
    lines.push_back(text);
  }
  return lines;
}

bool HasStrayBlocks(const reader::TapeReport& report) {
  return std::any_of(report.strays.begin(), report.strays.end(),
                     [](const reader::StrayReport& s) { return s.kind == reader::StrayReport::Kind::Blocks; });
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

DecodeResult EvaluateRecording(Session& s, const DecodeSettings& settings) {
  const ReaderChoice choice = s.settings.Reader;
  s.form.Speichern.Enabled = false;
  DecodeResult result;
  if (choice == ReaderChoice::Tape) {
    ShowStatus(s, "#CLS");
    s.state.StatusLast = -1;
    s.state.WordCount = 0;
    s.state.BlocksFromTape = 0;
    TapeReaderPass(s, settings, -1, result);
  } else {
    result = EvaluateWave(s, settings);
    if (choice == ReaderChoice::Auto && !result.Ok) TapeReaderPass(s, settings, result.BlocksRead, result);
  }
  s.form.Speichern.Enabled = true;
  return result;
}

}  // namespace velmora

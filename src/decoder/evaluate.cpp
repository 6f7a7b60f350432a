#include "decoder/evaluate.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "decoder/half_waves.h"
#include "decoder/recovery.h"
#include "decoder/trace.h"
#include "state/numbers.h"
#include "z1013/z1013_file.h"

namespace velmora {

namespace {

constexpr int32_t kHeaderBlock = 224;
constexpr int32_t kBlockStep = 32;
constexpr int32_t kWordsPerBlock = 16;
constexpr int32_t kHighestBlock = 0xFFFF;

int32_t TableEnd(const WorkingState& st) { return std::max(st.HalfWaveLast[0], st.HalfWaveLast[1]); }

// The next slot would not fit into the word buffer: say so and stop.
bool WordBufferFull(Session& s) {
  WorkingState& st = s.state;
  if (st.WordCount <= static_cast<int32_t>(st.Words.size()) - kWordsPerBlock) return false;
  ShowStatus(s, "Word buffer is full! Evaluation stopped.");
  st.EvaluationIncomplete = true;
  return true;
}

void EmptyHeaderBoxes(Form1& f) {
  for (TextBox* box : {&f.FeldBeginn, &f.FeldEnde, &f.FeldStart, &f.FeldName, &f.FeldTyp}) box->Text.clear();
}

void HeaderPass(Session& s) {
  WorkingState& st = s.state;
  st.BlockExpected = st.Header.LoadAddress;
  while (st.BlockExpected <= st.Header.EndAddress) {
    if (WordBufferFull(s)) return;
    s.DoEvents();
    ReadNextBlock(s, st.BlockExpected);
    st.BlockExpected += kBlockStep;
  }
}

void OpenPass(Session& s) {
  WorkingState& st = s.state;
  while (st.ReadPos < TableEnd(st)) {
    if (WordBufferFull(s)) return;
    s.DoEvents();
    st.ListPassedOverBlocks = true;
    const int16_t r = ReadNextBlock(s, 0, true);
    st.ListPassedOverBlocks = false;
    if (r == 1) return;
  }
}

void ContinuationPass(Session& s, int32_t first) {
  WorkingState& st = s.state;
  st.BlockExpected = first;
  while (st.ReadPos < TableEnd(st)) {
    if (st.BlockExpected + kBlockStep > kHighestBlock) return;  // no block carries a higher number
    if (WordBufferFull(s)) return;
    st.BlockExpected += kBlockStep;
    if (ReadNextBlock(s, st.BlockExpected, true) == 1) return;
  }
}

// What follows the search for the header block: the header pass, the open
// pass after a wrongly labelled header (with the lines that say so), or
// nothing when no header block was read.
void PassAfterHeader(Session& s, int16_t header_code, std::initializer_list<const char*> wrong_label_lines) {
  switch (header_code) {
    case 0:
      HeaderPass(s);
      break;
    case -2:
      for (const char* line : wrong_label_lines) ShowStatus(s, line);
      OpenPass(s);
      break;
    default:
      ShowStatus(s, "Header not readable!");
      s.state.EvaluationIncomplete = true;
      break;
  }
}

bool Grew(const std::string& list, const char* start) { return list.size() > std::char_traits<char>::length(start); }

}  // namespace

int16_t ReadNextBlock(Session& s, int32_t e, bool stop_at_tape_end) {
  WorkingState& st = s.state;
  st.BackupSaved = false;
  const int32_t p = st.ReadPos;
  const int32_t w = st.WordCount;
  int16_t result = -1;
  if (ReadSave(s, w, e) == 0) {
    const bool ended_on_a = st.TapeEnded;
    Trace(s, "Block " + Hex4(s, e) + " will searched in channel B!");
    // the same place on tape, not the same index: the tables count differently
    st.Channel = 1;
    st.ReadPos = MapHalfWaveIndex(s, p, 0, 1);
    const bool read_on_b = ReadSave(s, w, e) != 0;
    st.ReadPos = MapHalfWaveIndex(s, st.ReadPos, 1, 0);
    if (read_on_b) {
      Trace(s, "Block " + Hex4(s, e) + " detected in channel B!");
      st.ChannelBList += Hex4(s, st.BlockRead) + "/" + Hex4(s, st.BlockRead) + ", ";
    } else {
      result = 0;
      if (st.BackupSaved) {
        // This block's own copy: its data may be right, but its checksum was
        // not, so the report says where it came from.
        std::copy_n(st.BackupBlock.begin(), kWordsPerBlock, st.Words.begin() + w);
        Trace(s, "Block " + Hex4(s, e) + "/" + Hex4(s, st.BlockRead) + " error corrected!");
        st.CopiedList += Hex4(s, e) + "/" + Hex4(s, st.BlockRead) + ", ";
      } else if (stop_at_tape_end && ended_on_a && st.TapeEnded) {
        st.Channel = 0;
        return 1;
      } else {
        st.UnreadableList += Hex4(s, e) + "/" + Hex4(s, st.BlockRead) + ", ";
      }
    }
    st.Channel = 0;
  }
  if (result == -1 || st.BackupSaved) ++st.BlocksFromTape;
  st.WordCount += kWordsPerBlock;
  return result;
}

int16_t ReadHeaderBlock_Code(Session& s) {
  WorkingState& st = s.state;
  st.WordCount = 0;
  st.BlocksFromTape = 0;
  st.ReadPos = 0;
  st.BlockExpected = kHeaderBlock;
  st.SampleLimit = RoundHalfEven(NumberAtStart(s.form.Label2[1].Caption));
  st.Channel = 0;
  std::fill_n(st.Words.begin(), kWordsPerBlock, DataWord{});
  if (ReadNextBlock(s, st.BlockExpected) == -1) return ParseZ1013Header(s) ? 0 : -2;
  EmptyHeaderBoxes(s.form);
  ShowStatus(s, "File without Z1013-Header!");
  return -1;
}

bool ReadHeaderBlock(Session& s) { return ReadHeaderBlock_Code(s) != -1; }

void EvaluateWave(Session& s) {
  WorkingState& st = s.state;
  Form1& f = s.form;
  f.Speichern.Enabled = false;
  ShowStatus(s, "#CLS");
  st.UnreadableList = kUnreadableListStart;
  st.ChannelBList = kChannelBListStart;
  st.CorrectedList = kCorrectedListStart;
  st.CopiedList = kCopiedListStart;
  st.EvaluationIncomplete = false;
  st.StatusLast = -1;
  st.SampleLimit = RoundHalfEven(NumberAtStart(f.Label2[1].Caption));
  st.WordCount = 0;
  st.BlocksFromTape = 0;
  st.ReadPos = 0;
  st.Channel = 0;

  if (f.HeaderBox.Value == 1) {
    PassAfterHeader(s, ReadHeaderBlock_Code(s), {"Invalid Header. Wrong label", "File will be read without Header!"});
  } else {
    ReadNextBlock(s, 0);
    const int32_t first = st.BlockRead;
    if (first == 0) {
      OpenPass(s);
    } else if (first == kHeaderBlock) {
      PassAfterHeader(s, ReadHeaderBlock_Code(s), {"Invalid Header. Wrong label. File will read without Header!"});
    } else {
      ContinuationPass(s, first);
    }
  }

  bool not_ok = st.EvaluationIncomplete;
  if (Grew(st.UnreadableList, kUnreadableListStart)) {
    ShowStatus(s, st.UnreadableList);
    not_ok = true;
  }
  if (Grew(st.ChannelBList, kChannelBListStart)) ShowStatus(s, st.ChannelBList);
  if (Grew(st.CorrectedList, kCorrectedListStart)) ShowStatus(s, st.CorrectedList);
  if (Grew(st.CopiedList, kCopiedListStart)) {
    ShowStatus(s, st.CopiedList);
    not_ok = true;
  }
  ShowStatus(s, not_ok ? "File is not OK!!!" : "File OK!!!");
  f.Speichern.Enabled = true;
}

}  // namespace velmora

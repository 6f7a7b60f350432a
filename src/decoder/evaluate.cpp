// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/evaluate.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "decoder/block_reader.h"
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

// ReadHeaderBlock with the settings already in place.
int16_t HeaderSearch(Session& s);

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

bool HasHeaderMarker(const std::vector<DataWord>& words, int32_t w) {
  return words[w + 6].Hi == kHeaderMarkerByte && words[w + 7].Lo == kHeaderMarkerByte &&
         words[w + 7].Hi == kHeaderMarkerByte;
}

// The next program's header block ends the program being read: the data
// blocks behind it may carry the same numbers, and one of them taken for a
// missing block would mix two programs. Looks for it on both channels from
// ReadPos on with the base thresholds and sets ProgramEnd for both tracks
// from the earlier find, so that neither channel's search runs past it.
// `own_header`: the header block just read (a copy of it before any data
// block is a repeat, not a new program), or null. `header_number_is_data`:
// 224 is also one of this program's block numbers, so only a header block
// with a right checksum counts.
void FindProgramEnd(Session& s, const DataWord* own_header, bool header_number_is_data) {
  WorkingState& st = s.state;
  st.ProgramEnd = {INT32_MAX, INT32_MAX};
  const int32_t w = st.WordCount;
  if (w < 0 || static_cast<size_t>(w) + kWordsPerBlock > st.Words.size()) return;

  // the search reads as the passes do; put back what they go on from
  struct Kept {
    int32_t ReadPos, Channel, BlockRead, PairSum, LeaderAt, LeaderLimit, SyncLimit, BitLimit;
    std::array<int16_t, 2> Pair;
    bool ChecksumPending, TableEnded;
    std::string Von, Bis, Block;
    std::array<DataWord, kWordsPerBlock> slot;
  } kept{st.ReadPos,     st.Channel,         st.BlockRead,      st.PairSum,    st.LeaderAt, st.LeaderLimit,
         st.SyncLimit,   st.BitLimit,        st.Pair,           st.ChecksumPending, st.TableEnded,
         s.form.Von.Text, s.form.Bis.Text,   s.form.Block[0].Text, {}};
  std::copy_n(st.Words.begin() + w, kWordsPerBlock, kept.slot.begin());

  std::array<int32_t, 2> end{INT32_MAX, INT32_MAX};
  for (int c = 0; c < 2; ++c) {
    if (st.HalfWaveLast[c] < 0) continue;
    st.Channel = c;
    st.ReadPos = c == 0 ? kept.ReadPos : MapHalfWaveIndex(s, kept.ReadPos, 0, 1);
    bool met_data = false;
    for (;;) {
      if (met_data) {
        // Only a header block matters from here on: the block number tells,
        // and the rest of a data block is passed over by the leader search.
        SetSyncLimits(s, 0, 0);
        SetBitLimit(s, 0);
        st.ChecksumPending = false;
        st.TableEnded = false;
        if (!FindBlockStart(s)) break;
        const int32_t leader = st.LeaderAt;
        if (ReadWord(s).Value() != kHeaderBlock) continue;
        st.ReadPos = std::max(leader - 4, 0);  // read it whole, from its leader
      }
      const int16_t r = TryReadBlock(s, w);
      if (st.TableEnded) break;
      const bool header = st.BlockRead == kHeaderBlock && HasHeaderMarker(st.Words, w) &&
                          (r == -1 || !header_number_is_data);
      if (!header) {
        met_data = met_data || r == -1;
        continue;
      }
      const bool repeat = own_header != nullptr && !met_data && r == -1 &&
                          std::equal(own_header, own_header + kWordsPerBlock, st.Words.begin() + w,
                                     [](DataWord a, DataWord b) { return a.Value() == b.Value(); });
      if (repeat) continue;
      const int32_t leader = std::max(st.LeaderAt - 3, 0);  // the first of its four leader half-waves
      end[c] = std::min(end[c], leader);
      end[1 - c] = std::min(end[1 - c], MapHalfWaveIndex(s, leader, c, 1 - c));
      break;
    }
  }

  st.ReadPos = kept.ReadPos;
  st.Channel = kept.Channel;
  st.BlockRead = kept.BlockRead;
  st.PairSum = kept.PairSum;
  st.LeaderAt = kept.LeaderAt;
  st.LeaderLimit = kept.LeaderLimit;
  st.SyncLimit = kept.SyncLimit;
  st.BitLimit = kept.BitLimit;
  st.Pair = kept.Pair;
  st.ChecksumPending = kept.ChecksumPending;
  st.TableEnded = kept.TableEnded;
  s.form.Von.Text = kept.Von;
  s.form.Bis.Text = kept.Bis;
  s.form.Block[0].Text = kept.Block;
  std::copy(kept.slot.begin(), kept.slot.end(), st.Words.begin() + w);
  st.ProgramEnd = end;
}

void HeaderPass(Session& s) {
  WorkingState& st = s.state;
  const Z1013Header& h = st.Header;
  const bool header_number_is_data = h.LoadAddress <= kHeaderBlock && kHeaderBlock <= h.EndAddress &&
                                     (kHeaderBlock - h.LoadAddress) % kBlockStep == 0;
  FindProgramEnd(s, st.Words.data(), header_number_is_data);
  st.BlockExpected = st.Header.LoadAddress;
  while (st.BlockExpected <= st.Header.EndAddress) {
    if (WordBufferFull(s)) break;
    s.DoEvents();
    if (ReadNextBlock(s, st.BlockExpected) == -1) ++st.BlocksRead;
    st.BlockExpected += kBlockStep;
  }
  st.ProgramEnd = {INT32_MAX, INT32_MAX};
}

void OpenPass(Session& s) {
  WorkingState& st = s.state;
  // any block is taken, but not those of the next program on the tape
  FindProgramEnd(s, nullptr, true);
  while (st.ReadPos < TableEnd(st)) {
    if (WordBufferFull(s)) break;
    s.DoEvents();
    st.ListPassedOverBlocks = true;
    const int16_t r = ReadNextBlock(s, 0, true);
    st.ListPassedOverBlocks = false;
    if (r == 1) break;
    if (r == -1) ++st.BlocksRead;
  }
  st.ProgramEnd = {INT32_MAX, INT32_MAX};
}

void ContinuationPass(Session& s, int32_t first) {
  WorkingState& st = s.state;
  const bool header_number_is_data = first < kHeaderBlock && (kHeaderBlock - first) % kBlockStep == 0;
  FindProgramEnd(s, nullptr, header_number_is_data);
  st.BlockExpected = first;
  while (st.ReadPos < TableEnd(st)) {
    if (st.BlockExpected + kBlockStep > kHighestBlock) break;  // no block carries a higher number
    if (WordBufferFull(s)) break;
    st.BlockExpected += kBlockStep;
    const int16_t r = ReadNextBlock(s, st.BlockExpected, true);
    if (r == 1) break;
    if (r == -1) ++st.BlocksRead;
  }
  st.ProgramEnd = {INT32_MAX, INT32_MAX};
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
    bool read_on_b = false;
    Trace(s, "Block " + Hex4(s, e) + " will searched in channel B!");
    // A mono recording has no channel B: a second try there would only put
    // the reader back to where this block's search began, and the same
    // stretch would be read again and again.
    if (st.HalfWaveLast[1] >= 0) {
      // the same place on tape, not the same index: the tables count differently
      st.Channel = 1;
      st.ReadPos = MapHalfWaveIndex(s, p, 0, 1);
      read_on_b = ReadSave(s, w, e) != 0;
      st.ReadPos = MapHalfWaveIndex(s, st.ReadPos, 1, 0);
    }
    if (read_on_b) {
      Trace(s, "Block " + Hex4(s, e) + " detected in channel B!");
      st.ChannelBList += Hex4(s, st.BlockRead) + "/" + Hex4(s, st.BlockRead) + ", ";
      st.ChannelBBlocks.push_back({st.BlockRead, st.BlockRead});
    } else {
      result = 0;
      if (st.BackupSaved) {
        // This block's own copy: its data may be right, but its checksum was
        // not, so the report says where it came from.
        std::copy_n(st.BackupBlock.begin(), kWordsPerBlock, st.Words.begin() + w);
        Trace(s, "Block " + Hex4(s, e) + "/" + Hex4(s, st.BlockRead) + " error corrected!");
        st.CopiedList += Hex4(s, e) + "/" + Hex4(s, st.BlockRead) + ", ";
        st.CopiedBlocks.push_back({e, st.BlockRead});
      } else if (stop_at_tape_end && ended_on_a && st.TapeEnded) {
        st.Channel = 0;
        return 1;
      } else {
        st.UnreadableList += Hex4(s, e) + "/" + Hex4(s, st.BlockRead) + ", ";
        st.UnreadableBlocks.push_back({e, st.BlockRead});
      }
    }
    st.Channel = 0;
  }
  if (result == -1 || st.BackupSaved) ++st.BlocksFromTape;
  st.WordCount += kWordsPerBlock;
  return result;
}

int16_t ReadHeaderBlock(Session& s, const DecodeSettings& settings) {
  s.state.Decoding = settings;
  return HeaderSearch(s);
}

namespace {

int16_t HeaderSearch(Session& s) {
  WorkingState& st = s.state;
  st.WordCount = 0;
  st.BlocksFromTape = 0;
  st.ReadPos = 0;
  st.BlockExpected = kHeaderBlock;
  st.SampleLimit = st.Decoding.SampleLimit;
  st.Channel = 0;
  st.ProgramEnd = {INT32_MAX, INT32_MAX};
  st.HeaderInFirstSlot = true;
  std::fill_n(st.Words.begin(), kWordsPerBlock, DataWord{});
  if (ReadNextBlock(s, st.BlockExpected) == -1) return ParseZ1013Header(s) ? 0 : -2;
  EmptyHeaderBoxes(s.form);
  ShowStatus(s, "File without Z1013-Header!");
  return -1;
}

}  // namespace

DecodeResult EvaluateWave(Session& s, const DecodeSettings& settings) {
  WorkingState& st = s.state;
  st.Decoding = settings;
  ShowStatus(s, "#CLS");
  st.UnreadableList = kUnreadableListStart;
  st.ChannelBList = kChannelBListStart;
  st.CorrectedList = kCorrectedListStart;
  st.CopiedList = kCopiedListStart;
  st.UnreadableBlocks.clear();
  st.ChannelBBlocks.clear();
  st.CorrectedBlocks.clear();
  st.CopiedBlocks.clear();
  st.EvaluationIncomplete = false;
  st.BlocksRead = 0;
  st.ProgramEnd = {INT32_MAX, INT32_MAX};
  st.HeaderInFirstSlot = true;
  st.StatusLast = -1;
  st.SampleLimit = settings.SampleLimit;
  st.WordCount = 0;
  st.BlocksFromTape = 0;
  st.ReadPos = 0;
  st.Channel = 0;

  int16_t header_code = -1;
  if (settings.WithHeader) {
    header_code = HeaderSearch(s);
    PassAfterHeader(s, header_code, {"Invalid Header. Wrong label", "File will be read without Header!"});
  } else {
    // A first block passed over for its wrong checksum is a block of the
    // program lost, as in the open pass.
    st.ListPassedOverBlocks = true;
    const int16_t r = ReadNextBlock(s, 0);
    st.ListPassedOverBlocks = false;
    const int32_t first = st.BlockRead;
    if (first != kHeaderBlock) {
      // no header block: the program starts in words 0 to 15
      st.HeaderInFirstSlot = false;
      if (r == -1) ++st.BlocksRead;
    }
    if (first == 0) {
      OpenPass(s);
    } else if (first == kHeaderBlock) {
      header_code = HeaderSearch(s);
      PassAfterHeader(s, header_code, {"Invalid Header. Wrong label. File will read without Header!"});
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
  ShowStatus(s, not_ok ? kVerdictNotOk : kVerdictOk);

  DecodeResult result;
  result.Ok = !not_ok;
  result.BlocksRead = st.BlocksRead;
  result.BlocksFromTape = st.BlocksFromTape;
  result.Unreadable = st.UnreadableBlocks;
  result.ChannelB = st.ChannelBBlocks;
  result.Corrected = st.CorrectedBlocks;
  result.Copied = st.CopiedBlocks;
  const auto held = static_cast<size_t>(std::clamp<int64_t>(st.WordCount, 0, static_cast<int64_t>(st.Words.size())));
  result.Words.assign(st.Words.begin(), st.Words.begin() + static_cast<std::ptrdiff_t>(held));
  result.HeaderInFirstSlot = st.HeaderInFirstSlot;
  if (header_code == 0) result.Header = st.Header;
  return result;
}

}  // namespace velmora

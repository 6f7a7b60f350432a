// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/recovery.h"

#include <algorithm>
#include <array>
#include <string>

#include "decoder/block_reader.h"
#include "decoder/trace.h"
#include "state/numbers.h"

namespace velmora {

namespace {

// Reads one wanted block in stages, each costlier than the last, and leaves ReadPos where the next
// attempt should begin. ReadSave drives it: SeekBlock reads forward, and its result picks either
// RetryBitLimit, for a block whose number was right but checksum wrong, or CorrectBlock, which
// first lets SearchBlock find workable thresholds. The steps share the session's state: ReadPos,
// the thresholds, BlockRead and the backup copy. Since reads move ReadPos, each stage notes it on
// entry and sets it back before every new try.
constexpr int32_t kSearchBack = 500;
// A lower-numbered block read back sends ReadSave round again from just after
// it; the same start gives the same outcome, so a start is never tried twice,
// and the rounds are few.
constexpr int kMaxRounds = 8;

// Stops at the table's start: 700 gives 200, while 500 and 300 both give 0.
int32_t SearchStart(int32_t p) { return p > kSearchBack ? p - kSearchBack : 0; }

// Any Channel other than 1 uses entry 0.
int32_t LastIndex(const Session& s) { return s.state.HalfWaveLast[s.state.Channel == 1 ? 1 : 0]; }

std::string PI(int32_t pos) { return "PI: " + std::to_string(pos); }

}  // namespace

// A range that does not fit wholly in Words is refused and leaves both the old copy and
// BackupSaved as they were. With 100 words, w = 84 is the last start accepted.
void SaveBackupBlock(Session& s, int32_t w) {
  WorkingState& st = s.state;
  if (w < 0 || static_cast<size_t>(w) + 16 > st.Words.size()) return;
  std::copy_n(st.Words.begin() + w, 16, st.BackupBlock.begin());
  st.BackupSaved = true;
}

// The loop depends on TryReadBlock moving ReadPos on, because blocks that are neither wanted nor a
// reason to stop are simply passed over.
int16_t SeekBlock(Session& s, int32_t w, int32_t e) {
  WorkingState& st = s.state;
  bool met_block = false;  // a block of the tape: right checksum, or the wanted number
  for (;;) {
    // Checked before each read, so a start beyond the last half-wave returns 2 at once with
    // TapeEnded set.
    if (st.ReadPos > LastIndex(s)) {
      st.TapeEnded = !met_block;
      return 2;
    }
    s.DoEvents();
    const int16_t r = TryReadBlock(s, w);
    if (st.TableEnded) {
      st.TapeEnded = !met_block;
      return 2;
    }
    if (r == 0) {
      if (st.BlockRead == e) {
        // Copied now because the retries that follow read into the same words.
        SaveBackupBlock(s, w);
        return 1;
      }
      if (e == 0 && st.ListPassedOverBlocks) {
        st.UnreadableList += Hex4(s, e) + "/" + Hex4(s, st.BlockRead) + ", ";
        st.UnreadableBlocks.push_back({e, st.BlockRead});
      }
      continue;
    }
    // Reached only with a right checksum, so damaged blocks with other numbers do not stop
    // TapeEnded from being set at the end.
    met_block = true;
    if (st.BlockRead == e || e == 0) return 0;
    if (e < st.BlockRead && st.BlockRead <= st.Header.EndAddress) {
      // With e = 256, block 352 matches at k = 3 and returns 4. Block 480 is seven steps on and
      // matches no k, so the search reads past it.
      for (int k = 1; k <= 6; ++k) {
        if (e + 32 * k == st.BlockRead) {
          Trace(s, "Block expected: " + Hex4(s, e) + " / is: " + Hex4(s, st.BlockRead));
          return 4;
        }
        Trace(s, "Invalid blocknumber:" + Hex4(s, st.BlockRead));
      }
    }
  }
}

// Success needs the right number as well as the checksum, since a read from ReadPos may meet
// another block first. After a failure ReadPos is wherever the last try stopped, and ReadSave puts
// it back.
int16_t RetryBitLimit(Session& s, int32_t w) {
  WorkingState& st = s.state;
  const int32_t p = st.ReadPos;
  Trace(s, "Begin Corr-reading block " + Hex4(s, st.BlockExpected) + "/" + Hex4(s, st.BlockRead));
  SetSyncLimits(s, 0, 0);
  for (int i = 0; i <= 4; ++i) {
    const int32_t d = i - 2;
    s.DoEvents();
    st.ReadPos = p;
    SetBitLimit(s, d);
    const int16_t r = ReadBlock(s, w);
    if (r == -1 && !st.TableEnded && st.BlockRead == st.BlockExpected) {
      Trace(s, "Try impulsevalue with " + std::to_string(d) + " in block " + Hex4(s, st.BlockExpected) +
                   " is all OK!");
      return -1;
    }
  }
  Trace(s, "Tolerance block " + Hex4(s, st.BlockExpected) + "/" + Hex4(s, st.BlockRead) + " not possible");
  return 0;
}

// With n = m = 4 both offsets run from -2 to 2, at most 25 reads, and the second sync argument
// stays at -2. A good block with a lower number does not end the search. The result i + 1 is 1 to
// 5 here, which keeps it apart from 0 and 100.
int16_t SearchBlock(Session& s, int32_t n, int32_t m) {
  WorkingState& st = s.state;
  const int32_t p = st.ReadPos;
  Trace(s, "Begin SearchBlock " + Hex4(s, st.BlockExpected));
  for (int32_t i = 0; i <= n; ++i) {
    s.DoEvents();
    const double leader_offset = i - n / 2.0;
    SetSyncLimits(s, static_cast<int32_t>(RoundHalfEven(leader_offset)),
                  static_cast<int32_t>(RoundHalfEven(-n / 2.0)));
    for (int32_t j = 0; j <= m; ++j) {
      const double bit_offset = j - m / 2.0;
      st.ReadPos = SearchStart(p);
      SetBitLimit(s, static_cast<int32_t>(RoundHalfEven(bit_offset)));
      // Reads at WordCount, not at the caller's position; CorrectBlock does the read that counts.
      const int16_t r = ReadBlock(s, st.WordCount);
      if (st.TableEnded) continue;
      // found even with a wrong checksum: CorrectBlock reads it again
      if (st.BlockRead == st.BlockExpected) {
        Trace(s, "Try limit with " + TraceNumber(leader_offset) + " / " + TraceNumber(bit_offset) + " in block " +
                     Hex4(s, st.BlockExpected) + " is OK!");
        return static_cast<int16_t>(i + 1);
      }
      if (r == -1 && st.BlockExpected < st.BlockRead && st.BlockRead <= st.Header.EndAddress) {
        Trace(s, "Blocknumber for block " + Hex4(s, st.BlockExpected) + "to high:" + Hex4(s, st.BlockRead));
        return 100;
      }
    }
  }
  return 0;
}

int16_t CorrectBlock(Session& s, int32_t w) {
  WorkingState& st = s.state;
  // Taken before SearchBlock, which moves ReadPos, so the re-reads start from the same place as
  // the search.
  const int32_t p = st.ReadPos;
  const int16_t found = SearchBlock(s, 4, 4);
  if (found == 0) {
    Trace(s, "Block " + Hex4(s, st.BlockExpected) + ": No synchronisation detected!");
    return 1;
  }
  if (found == 100) return 4;
  // the leader and sync thresholds stay as the successful try left them
  for (int i = 0; i <= 4; ++i) {
    const int32_t d = i - 2;
    s.DoEvents();
    st.ReadPos = SearchStart(p);
    SetBitLimit(s, d);
    const int16_t r = ReadBlock(s, w);
    if (st.TableEnded) continue;
    if (r == -1) {
      if (st.BlockRead == st.BlockExpected) {
        Trace(s, "Try limit with -2 / " + std::to_string(d) + " in block " + Hex4(s, st.BlockExpected) + " is OK!");
        return 0;
      }
      // ReadPos stays just behind this lower block, and ReadSave begins its next round there.
      if (st.BlockRead < st.BlockExpected) {
        Trace(s, "CorrectionBlock: Blocknumber to small.");
        return 3;
      }
      if (st.BlockRead > st.Header.EndAddress) return 1;
      Trace(s, "CorrektionBlock: Blocknumber" + Hex4(s, st.BlockExpected) + "to high: " + Hex4(s, st.BlockRead));
      Trace(s, "CorrBlock3: Index back!");
      return 4;
    }
    // The first damaged copy with the right number is kept; later tries do not replace it.
    if (st.BlockRead == st.BlockExpected && !st.BackupSaved) SaveBackupBlock(s, w);
  }
  Trace(s, "Try to read block wit tolerance " + Hex4(s, st.BlockExpected) + " is misscarried");
  return 1;
}

// SeekBlock looks for e but the correction steps compare with BlockExpected, so for a wanted block
// the two must agree before the call.
int16_t ReadSave(Session& s, int32_t w, int32_t e) {
  WorkingState& st = s.state;
  const int32_t first_start = st.ReadPos;
  std::array<int32_t, kMaxRounds> starts{};
  int rounds = 0;
  for (;;) {
    const int32_t p = st.ReadPos;
    starts[rounds++] = p;
    // Cleared every round so that no number or tape end is carried over from the round before.
    st.BlockRead = 0;
    st.TapeEnded = false;
    switch (SeekBlock(s, w, e)) {
      case 0:
        return -1;
      case 1: {
        Trace(s, PI(st.ReadPos) + "ReadBlockSave1: Block correct");
        const int32_t q = st.ReadPos;
        st.ReadPos = p;
        Trace(s, PI(st.ReadPos));
        if (RetryBitLimit(s, w) == -1) {
          Trace(s, "Corrected reading OK!");
          return -1;
        }
        // The retries failed, so reading goes on behind the damaged block, whose copy SeekBlock
        // has saved.
        st.ReadPos = q;
        return 0;
      }
      case 2: {
        // Any block would have done: nothing is left to correct towards.
        if (e == 0) return 0;
        Trace(s, PI(st.ReadPos) + "Checksum error");
        const int32_t q = st.ReadPos;
        st.ReadPos = p;
        Trace(s, PI(st.ReadPos) + "Corr-Block!");
        // Of the outcomes below, only the unidentified one passes SeekBlock's finding on; the
        // others met a block and clear it.
        const bool tape_ended = st.TapeEnded;
        switch (CorrectBlock(s, w)) {
          case 0:
            Trace(s, "Now OK!");
            st.CorrectedList += Hex4(s, e) + ", ";
            st.CorrectedBlocks.push_back({e, st.BlockRead});
            st.TapeEnded = false;
            return -1;
          case 3: {
            Trace(s, "ReadSave: Blocknr. to small!");
            Trace(s, PI(st.ReadPos));
            st.TapeEnded = false;
            const bool tried = std::find(starts.begin(), starts.begin() + rounds, st.ReadPos) !=
                               starts.begin() + rounds;
            // The eighth round always ends here at the latest, so starts is never written past its
            // end. Giving up returns to where the call began, not to the last round's start.
            if (tried || rounds == kMaxRounds) {
              st.ReadPos = first_start;
              return 0;
            }
            continue;  // again, from just after the lower block
          }
          case 4:
            Trace(s, "ReadBlockSave4: Blocknumber to high! -> BufferBegin");
            // Going back leaves the later block ahead of ReadPos, where a following call can still
            // read it.
            st.ReadPos = p;
            st.TapeEnded = false;
            return 0;
          default:
            Trace(s, "Not identified!");
            st.ReadPos = q;
            st.TapeEnded = tape_ended;
            return 0;
        }
      }
      default:  // 4: a later block was met
        Trace(s, PI(st.ReadPos));
        Trace(s, "ReadSave: Blocknr. to high!");
        Trace(s, PI(st.ReadPos));
        Trace(s, PI(p));
        st.ReadPos = p;
        return 0;
    }
  }
}

}  // namespace velmora

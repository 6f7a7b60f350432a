// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tape reader tells: every program found, every block of it as it
// was read (or where it should have been), and the tape signal that gave no
// program.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::reader {

enum class BlockHow : uint8_t {
  AsRead,     // one channel, checksum right as read
  Combined,   // both channels weighed cell by cell
  Repaired,   // bits flipped until the checksum matched (see bits_changed)
  Backwards,  // read from the following leader backwards, spliced in
  Missing,    // not read; `sample` says where it should have been
};

// Which tracks a block came from.
inline constexpr uint8_t kTrackA = 1;
inline constexpr uint8_t kTrackB = 2;

// One reading of a block as the signal gave it: the log-likelihood ratios of
// the sync's last cell and the 288 cells after it (positive: the polarity of
// the leader), and the prior odds of a slip they do not show.
struct SoftReading {
  std::array<float, 289> llr{};
  double eps = 1.0;
  uint8_t tracks = 0;
};

struct BlockReport {
  uint16_t number = 0;     // the block number as on tape (224 for a header block)
  int64_t sample = 0;      // where the block's sync begins, in samples from the start
  double seconds = 0.0;    // the same in seconds
  uint8_t tracks = 0;      // kTrackA | kTrackB
  BlockHow how = BlockHow::Missing;
  int bits_changed = 0;    // for Repaired
  double probability = 0;  // that the block is right, as the reader weighed it
  std::array<uint16_t, 16> words{};  // the data words (zeros for a missing block)
  // Bit k: take k of several recordings of one tape gave the block (0 when
  // only one recording was read).
  uint32_t takes = 0;
  // A block not accepted keeps its readings, so that another take of the same
  // tape can be weighed together with them.
  std::vector<SoftReading> soft;
};

// One program: a header block and the data blocks after it, or, for a plain
// monitor save, the run of blocks numbered 0000 without a header block.
struct Program {
  bool has_header = false;
  std::array<uint8_t, 32> header{};  // the header block's bytes, when has_header
  uint16_t load_address = 0;         // from the header; without one, the first block's
                                     // number (0 for a plain save)
  uint16_t end_address = 0;
  uint16_t start_address = 0;
  char file_type = ' ';
  std::string name;                  // 16 characters as on tape, blanks kept
  int64_t first_sample = 0;          // the program's first leader
  int64_t last_sample = 0;           // the end of its last block
  int clock_mhz = 0;                 // 1, 2 or 4 as measured
  double speed = 1.0;                // tape speed against the machine's own timing (its
                                     // leader half-wave of 1.54 ms at 1 MHz), 1.0 = exact
  std::vector<BlockReport> blocks;   // in program order, missing ones included
  std::vector<uint8_t> data;         // the program's bytes, load address on
                                     // (missing blocks as zeros)
  // Every block up to the end address read and accepted at a probability of
  // at least 0.9999. Without a header only a plain save can be complete: every
  // block from its first to its last read so (its end is not known); blocks
  // numbered by address whose header was lost never are.
  bool complete = false;
  // A plain save: every block numbered 0000, no header. Its blocks are
  // counted by the save's pace (a gap where blocks would fit is that many
  // missing), but where it ends cannot be checked.
  bool plain = false;
  // Without a header: the readings of the unread block before the first data
  // block where a header would stand (a long leader, right before it), so
  // that another take of the tape can help to weigh it as the header.
  std::vector<SoftReading> lost_header;
};

// Tape signal that gave no program: a leader no block followed, or blocks
// that did not read and belong to no program read.
struct StrayReport {
  enum class Kind : uint8_t { Leader, Blocks };
  Kind kind = Kind::Blocks;
  int64_t first_sample = 0;
  int64_t last_sample = 0;
  double seconds = 0.0;  // of first_sample
  int blocks = 0;        // for Blocks: how many block starts
  int clock_mhz = 0;
  // For Blocks: those not read, with their places and readings, so that
  // another take of the tape that holds their program can weigh them too.
  std::vector<BlockReport> unread;
};

struct TapeReport {
  double sample_rate = 44100.0;
  int64_t sample_count = 0;
  int takes = 1;  // recordings of the tape read together (blocks say which in `takes`)
  std::vector<Program> programs;     // in tape order
  std::vector<StrayReport> strays;   // in tape order
};

}  // namespace velmora::reader

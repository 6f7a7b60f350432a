// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Last stage: the blocks read, in tape order, made into programs in three
// steps. Finding cuts the tape into programs: a header block starts one; a
// data block belongs only to the program whose header precedes it, and only
// within that program's stretch of tape (up to the next header or the next
// long leader that is not its first data block's); a run of blocks without a
// header (a plain monitor save, or a program whose header is lost) is a
// program of its own. Placing tells which block of its program each one is:
// by its number, or, not read, by its place (a plain save by its pace).
// Assembling makes the program and its report from that. What belongs to no
// program is reported as a stray.
#include <optional>
#include <vector>

#include "reader/event_read.h"
#include "reader/leaders.h"
#include "reader/tape_reader.h"

namespace velmora::reader {

struct ReadBlock {
  const Event* event = nullptr;
  EventResult* result = nullptr;
};

// A leader at least this long opens a program (a header's or a first data block's).
inline constexpr double kLongLeader = 40;
// Two block starts closer than this many periods share one block (a start
// found inside it).
inline constexpr double kSameBlock = 0.5;
// The number the header block carries.
inline constexpr uint16_t kHeaderNumber = 0x00E0;

// Whether a program of that range has a data block numbered as a header.
bool RangeCoversHeaderNumber(uint16_t load, uint16_t end);

// Finding: the blocks of one program, as indices into the blocks, in tape order.
struct ProgramDraft {
  std::vector<size_t> members;
  bool header_first = false;  // members[0] is its header
};
// A long leader on the tape, on either track (runs of it joined across breaks).
struct LongLeader {
  double start = 0, end = 0;  // in samples
};

// Also weighs again a header not read whose first data block tells that it
// is one and its load address. A data block after a header is that header's
// only where its number and its place both fit it; `leaders`: the long
// leaders of the tape, in tape order.
std::vector<ProgramDraft> FindPrograms(std::vector<ReadBlock>& blocks, double period,
                                       const std::vector<LongLeader>& leaders);

// Placing: the program's blocks in program order.
struct Placement {
  struct Slot {
    std::optional<size_t> block;  // the block read for it
    uint16_t number = 0;          // the number it carries (or must carry)
    double where = 0;             // where its sync is or should be, in samples
    std::vector<size_t> unread;   // blocks not read whose place says they are this one
  };
  std::vector<Slot> slots;
  bool plain = false;          // every block read numbered 0000
  bool bounded = false;        // a header tells where the program ends
  std::vector<size_t> strays;  // blocks read that are no block of it
};
// Weighs a block not read again, knowing what its place says it must be.
// `leaders`: the long leaders of the tape, in tape order; a plain save whose
// first block read has a short leader lost the blocks since its long one.
Placement PlaceBlocks(const ProgramDraft& draft, std::vector<ReadBlock>& blocks, double period,
                      const std::vector<LongLeader>& leaders);

// Assembling: the program from its placed blocks.
Program AssembleProgram(const ProgramDraft& draft, const Placement& placement, const std::vector<ReadBlock>& blocks,
                        double sample_rate, int clock, double period);

struct Grouped {
  std::vector<Program> programs;
  std::vector<StrayReport> strays;
};
// The three steps over the blocks of one clock. `period`: a block after the
// next with the encoder's short leader, the pace to expect.
// A long leader no block follows and no program holds is a stray.
Grouped GroupPrograms(std::vector<ReadBlock>& blocks, double sample_rate, int clock, double period,
                      const std::vector<LongLeader>& leaders);

}  // namespace velmora::reader

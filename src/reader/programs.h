#pragma once
// Last stage: the blocks read, in tape order, grouped into programs. A
// header block starts a program; a data block belongs only to the program
// whose header precedes it, and only within that program's stretch of tape
// (up to the next header or the next long leader that is not its first data
// block's). A run of blocks without a header (a plain monitor save, or a
// program whose header is lost) is a program of its own, in tape order.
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

std::vector<Program> GroupPrograms(std::vector<ReadBlock>& blocks, double sample_rate, int clock, double speed,
                                   double block_period);

}  // namespace velmora::reader

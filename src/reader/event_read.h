// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Third stage: every event read every way there is (each track alone, both
// weighed together, backwards from the block's end and spliced), until a
// reading is sure enough.
#include <optional>
#include <vector>

#include "reader/block_read.h"
#include "reader/scan.h"
#include "reader/leaders.h"
#include "reader/tape_reader.h"
#include "reader/verify.h"

namespace velmora::reader {

// An LLR this large is a sure decision: two readings sure of opposite g slipped.
inline constexpr float kSureLlr = 5.0f;
// Prior odds of a slip the LLRs do not show, where the block number its
// place calls for, as read, rules one out (each agreement has its own below).
inline constexpr double kSlipRuledOut = 1e-3;
// Two tracks read forwards share the tape's one timing error, so their
// agreeing tells less than two timings apart do. (Held against the truth on
// the stress bench, their wrong readings all fell under the line, while
// those of the two rulings below passed it now and then.)
inline constexpr double kSlipTracksAgree = 2e-2;
// A forward and a backward reading that agree, and a splice of parts timed
// apart, against the same truth: about 1 time in 300 to 450.
inline constexpr double kSlipDirectionsAgree = 2.2e-3;
inline constexpr double kSlipSplice = 3.1e-3;
// The number as read and a ruling of the reading's own timing (readings
// timed apart that agree, its end heard where timed) rule a slip out each
// its own way: held against the stress bench's truth, readings of the number
// and an agreement slipped about 1 time in 4000 to 8000.
inline constexpr double kSlipNumberAndAgree = 3e-4;
// The odds a slip is given once `by` ruled it out.
double SlipOddsOf(SlipRuling by);

struct Candidate {
  std::array<float, kBlockBits + 1> llr{};
  uint8_t tracks = 0;
  BlockHow how = BlockHow::AsRead;
  double eps = 1.0;  // prior odds of a slip the LLRs do not show
  // A dropout's cells weighed by the leader's noise read far surer than
  // their own spread bears out (the level they are weighed against follows
  // the cells and lags behind the dropout's edges, and the filters change
  // the signal there), and where that opinion is wrong it is confidently
  // wrong: a cell the plain reading barely decides is held too sure to flip,
  // and the checksum is met by a repair elsewhere. Such a second opinion is
  // weighed only once the block's place tells its number, which a repair
  // made in the wrong place must meet as well.
  bool second_opinion = false;
  // Timed, in part, from where the block was taken to end without the
  // signal showing it there (the bits' length, the tape's pace): begun a
  // cell off, such a reading misreads the block's last cells, and reads its
  // number last and right all the same.
  bool end_guessed = false;
  SlipRuling ruling = SlipRuling::None;  // what brought eps below 1
  // A forward reading whose timing ends where the block's end is heard: it
  // slipped nowhere on the whole, or slipped back. A start off its place
  // that the timing made up for within a few cells ends there too, and
  // reads the first cells wrong: this rules a slip out only with the number
  // as read.
  bool end_heard = false;
};

struct EventResult {
  bool accepted = false;
  Verdict verdict;        // of the accepted reading, or the likeliest one
  uint8_t tracks = 0;
  BlockHow how = BlockHow::Missing;
  std::vector<Candidate> candidates;  // kept to be weighed again knowing the number
  int taken = -1;                     // which of them gave the block, once accepted
  // The leader goes on where the block should begin (a leader broken by a
  // dropout or a click): no block was there to read, and the event is none.
  bool inside_leader = false;
  std::array<double, 2> end{};        // where each track's forward reading ended
  double end_x = 0;                   // where the block ends, from the reading taken
};

struct ReadContext {
  const Recording* recording = nullptr;
  int clock = 2;
  CellGeometry geometry;
  std::array<double, 2> sigma{};  // each channel's usual noise, 0: not known
  std::array<const Crossings*, 2> crossings{};  // each track's, to find where a block ends
  // the silence between a block's end and the next leader, in samples, as
  // this tape keeps it; below 0 while not known
  double pause = -1;
  // from a block's end to where the next block's cells begin (its pause and
  // leader), in samples, as this tape keeps it; below 0 while not known
  double next_start = -1;
  // where a track saw no leader, its start lies where the other's and this
  // skew put it
  TrackSkew skew;
};

// How far up the ladder of readings an event is read: every reading, or the
// forward readings alone (a first look that costs a reading or two a track).
// A ladder read whole after its forward readings repeats them first, as the
// same candidates (see DropRepeated).
enum class Readings { All, Forward };

// Reads one event. `next` is the following event, whose leader bounds the block.
EventResult ReadEvent(const ReadContext& ctx, const Event& e, const Event* next, Readings readings = Readings::All);

// A first look at how sure an event's forward readings (each track, both)
// would be, without weighing them against the checksum, so that it is no
// try of its own: the cells the likeliest of them is expected to hold
// wrong, each wrong with the odds its LLR gives it; infinite where there is
// no block to read.
double ForwardDoubt(const ReadContext& ctx, const Event& e, const Event* next);

// `whole`, read up the whole ladder, less the readings `look` (the same
// event read forwards only) holds already: the ladder repeats them, and a
// reading tried twice is one chance of luck, not two.
EventResult DropRepeated(EventResult whole, const EventResult& look);

// A forward and a backward reading of one block joined where both are least
// sure (`out`); true where the join can be trusted: the signal gone in one
// stretch only, the join inside it, and the two agreeing on every sure cell
// outside it.
bool Splice(const BlockReading& forward, const BlockReading& backward, std::array<float, kBlockBits + 1>& out);

// Whether a second opinion (`second`, the cells of `plain` with a dropout's
// weighed by the half-cell noise) may keep the slip ruling of its reading,
// which rests on that reading agreeing with `other`, read with other timing:
// the agreement looked at the cells both were sure of, and a dropout's cells
// were sure in neither. So every cell the second opinion alone is sure of
// must be read the same way, and fairly surely, by `other`'s own second
// opinion; where the other timing hears nothing there, the second opinion's
// certainty of those cells stands on nothing but itself.
bool SecondOpinionBacked(const std::array<float, kBlockBits + 1>& plain, const std::array<float, kBlockBits + 1>& second,
                         const std::array<float, kBlockBits + 1>& other);

// Weighs the kept readings again, knowing which block it must be.
// `second`: the block's next word, when its place tells that too.
bool Reweigh(EventResult& r, uint16_t number, std::optional<uint16_t> second = std::nullopt);

}  // namespace velmora::reader

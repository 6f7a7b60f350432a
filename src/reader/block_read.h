// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading one block from the signal: a biphase code has a transition at
// every bit-cell boundary and one more inside a 0 cell, so the polarity g of
// the last half of a cell changes after a 1 and stays after a 0. g is seen,
// with the energy of two half cells, in the integral of the half cell before
// a boundary minus that of the half cell after it: DC, hum and polarity fall
// out, and noise averages. Each track keeps its own boundary time and speed
// (the tracks of a tape do not run in step) and coasts where its signal has
// gone; the tracks' observations are weighed by their signal to noise ratio.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "reader/signal_window.h"

namespace velmora::reader {

inline constexpr int kBlockBits = 288;  // block number, 16 data words, checksum
inline constexpr int kBlockWords = 18;

// The long and the short half-wave in leader half-waves, as measured on the tape.
struct CellGeometry {
  double long_ratio = 0.5;
  double short_ratio = 0.26;
};

struct TrackStart {
  const SignalWindow* window = nullptr;
  double x = 0;        // forward: the end of the leader; backward: the end of the block
  double leader = 0;   // the leader half-wave here, in samples
  int polarity = 1;    // forward: sign of the last leader half-wave; backward: of the first after the block
  double sigma = 0;    // the channel's usual noise per sample, 0 if not known yet
  uint8_t track = 0;   // kTrackA or kTrackB
};

// One track's observation of one g, for deciding the cells as a sequence:
// about mu (g + prev g[index - 1] + next g[index + 1]), with its spread.
struct CellObservation {
  int index = 0;
  double h = 0, mu = 0, prev = 0, next = 0, var = 1;
};

struct BlockReading {
  // Log-likelihood ratios of g for the sync's last cell (known) and the 288
  // cells after it; positive: g as the leader's polarity.
  std::array<float, kBlockBits + 1> llr{};
  // The same where a dropout is weighed by the noise the leader shows rather
  // than by the spread of the whole block (which a band-limited tape widens
  // with the signal): surer inside a dropout. A second opinion, tried when
  // the first does not suffice.
  std::array<float, kBlockBits + 1> llr_dropout{};
  // Where band limits make each cell lean on its neighbours, the cells can
  // be decided as a sequence too (each g given every observation), a third
  // opinion: SequenceLlrs works it out from these when it is wanted.
  bool sequence = false;
  std::vector<CellObservation> observations;
  int sequence_g0 = 1;       // the sync's g in the observations' own sign
  float sequence_sign = 1;   // turns the sequence's LLRs as this reading's were turned
  // How sure the reading is of the sync's own g, against which every bit
  // is read: known forwards (the leader tells it), read last backwards
  float sync_llr = 0;
  bool present = false;     // signal over most of the block on some track
  uint8_t tracks = 0;
  std::vector<double> ends;      // per track: the boundary after the last cell (forward)
  std::vector<double> sigmas;    // per track: the noise this block showed
  std::array<float, kBlockBits + 1> weakness{};  // per g: 1 where no track had signal
};

// Reads forwards from the leader's end (two sync 1 bits, then 288 cells), or
// backwards from the block's end (the transition into the next leader).
BlockReading ReadBlockCells(std::span<const TrackStart> starts, const CellGeometry& geometry, bool forward = true);

// The LLRs of a reading's cells decided as a sequence (its `sequence` set).
std::array<float, kBlockBits + 1> SequenceLlrs(const BlockReading& r);

// The words of a reading decided by the signs of its LLRs.
std::array<uint16_t, kBlockWords> WordsOf(const std::array<float, kBlockBits + 1>& llr);
bool ChecksumRight(const std::array<uint16_t, kBlockWords>& w);

}  // namespace velmora::reader

// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/tone_activity.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "reader/leaders.h"

namespace velmora::reader {

namespace {

// Hum and DC out below this (they are alike at every lag of a leader).
constexpr double kHighPassHz = 150;
// The lags step by this factor: a square wave's likeness to itself shifted
// falls off over a good share of its half-wave, so a coarse grid finds it.
constexpr double kLagStep = 1.15;
// The lags from half the shortest leader half-wave (a 4 MHz block's cells)
// to the longest
constexpr double kShortestLag = 0.5;
// The stretch the means are taken over: long enough to average hiss out
// far below a signal 36 dB too low, short enough to let a segment close soon
// after the tape stops.
constexpr double kMeanSeconds = 0.25;
// The rate the samples are brought down to (by means of a few).
constexpr double kTapeRate = 11025;
// A tape's pace: the mean product at some lag below this share of the
// energy (a clean tape about 0.9, a tape 36 dB down under a sound card's
// hiss about 0.2; hiss alone about 0 within a few hundredths); and heard
// again until it rises above the second.
constexpr double kHeardShare = 0.14, kLostShare = 0.1;
// A tape plays on: what holds a tape's pace for less than this (a voice now
// and then) is not one.
constexpr double kHeldSeconds = 0.5;
// The means fall together where a loud sound stops and keep their ratio for
// long: where the level of the last few milliseconds falls below this share
// of the stretch's, they start again; no tone is heard below a floor of a
// few steps of 16 bits (digital silence).
constexpr double kRecentSeconds = 0.01;
constexpr double kSteadyShare = 0.5;
constexpr double kEnergyFloor = 1e-8;

}  // namespace

ToneActivity::ToneActivity(double rate) {
  // the samples are averaged in groups down to about kTapeRate: a leader's
  // tone lies far below it, and the noise above it goes
  every_ = std::max(1, static_cast<int>(std::lround(rate / kTapeRate)));
  const double slow = rate / every_;
  const std::pair<double, double> range = LeaderRange(rate);
  for (double lag = std::max(2.0 * every_, kShortestLag * range.first); lag <= range.second; lag *= kLagStep) {
    const int l = static_cast<int>(std::lround(lag / every_));
    if (lags_.empty() || l > lags_.back()) lags_.push_back(l);
  }
  ring_.assign(static_cast<size_t>(lags_.empty() ? 1 : lags_.back() + 1), 0.0f);
  product_.assign(lags_.size(), 0.0);
  hp_gain_ = 1 - std::exp(-2 * std::numbers::pi * kHighPassHz / slow);
  mean_gain_ = std::min(1.0, 1 / (kMeanSeconds * slow));
  recent_gain_ = std::min(1.0, 1 / (kRecentSeconds * slow));
  settle_ = static_cast<int64_t>(2 / mean_gain_);
  settled_at_ = settle_;
  hold_ = static_cast<int64_t>(kHeldSeconds * slow);
}

bool ToneActivity::Step(float x) {
  sum_ += x;
  if (++in_group_ < every_) return heard_ && fed_ - heard_from_ >= hold_;
  const double v = sum_ / every_;
  sum_ = 0;
  in_group_ = 0;
  ++fed_;
  dc_ += hp_gain_ * (v - dc_);
  const auto y = static_cast<float>(v - dc_);
  at_ = at_ + 1 == ring_.size() ? 0 : at_ + 1;
  ring_[at_] = y;
  if (lags_.empty()) return false;
  energy_ += mean_gain_ * (static_cast<double>(y) * y - energy_);
  recent_ += recent_gain_ * (static_cast<double>(y) * y - recent_);
  if (recent_ < kEnergyFloor) {
    // digital silence (a card muted, a file's zeros) holds no pace: the
    // means start again when sound comes, and the lags are not worked through
    if (!silent_) std::fill(product_.begin(), product_.end(), 0.0);
    silent_ = true;
    settled_at_ = fed_ + settle_;
    return heard_ = false;
  }
  silent_ = false;
  double lowest = 0;
  for (size_t k = 0; k < lags_.size(); ++k) {
    const size_t back = static_cast<size_t>(lags_[k]);
    const float then = ring_[at_ >= back ? at_ - back : at_ + ring_.size() - back];
    product_[k] += mean_gain_ * (static_cast<double>(y) * then - product_[k]);
    lowest = std::min(lowest, product_[k]);
  }
  if (recent_ < kSteadyShare * energy_) {
    // what the means hold is of a louder sound that has stopped: they start
    // again at the level now
    energy_ = recent_;
    std::fill(product_.begin(), product_.end(), 0.0);
    settled_at_ = fed_ + settle_;
    return heard_ = false;
  }
  // not before the means have settled
  if (fed_ < settled_at_ || energy_ < kEnergyFloor) return heard_ = false;
  const double share = -lowest / energy_;
  const bool was = heard_;
  heard_ = heard_ ? share > kLostShare : share > kHeardShare;
  if (heard_ && !was) heard_from_ = fed_;
  return heard_ && fed_ - heard_from_ >= hold_;
}

}  // namespace velmora::reader

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tape signal heard sample by sample where its crossings are the noise's: a
// tape recorded far too low. A leader is a square wave of half-wave P, so
// the signal a half-wave later is its opposite; a block's cells keep that
// pace too, at P or half of it. Hiss shows no such likeness at those lags,
// so the mean of y[n] y[n - L] against the mean of y[n]^2, for lags L over
// every leader's range, falls well below 0 only where a tape plays, however
// deep in the noise (the means average the noise out, not the tone).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::reader {

class ToneActivity {
 public:
  explicit ToneActivity(double sample_rate);
  // One sample more (on the scale of the samples, any level); true while a
  // tape's pace has been heard over the last stretch, and for long enough.
  bool Step(float x);

 private:
  std::vector<int> lags_;
  std::vector<float> ring_;      // the samples brought down and high-passed, the last at `at_`
  std::vector<double> product_;  // per lag: the mean of y[n] y[n - lag]
  double energy_ = 0;            // the mean of y[n]^2
  double recent_ = 0;            // the same over the last few milliseconds
  double dc_ = 0;                // what the high-pass takes off
  double hp_gain_ = 0, mean_gain_ = 0, recent_gain_ = 0;
  size_t at_ = 0;
  int64_t fed_ = 0;
  int64_t settled_at_ = 0;       // the means hold enough of the level now from here
  int64_t settle_ = 0;
  int64_t heard_from_ = 0, hold_ = 0;
  double sum_ = 0;               // of the group of samples under way
  int in_group_ = 0;
  int every_ = 1;
  bool heard_ = false;
  bool silent_ = false;          // the last samples were digital silence
};

}  // namespace velmora::reader

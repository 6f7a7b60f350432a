// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/plot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "session/session.h"
#include "state/numbers.h"
#include "wave/wave_header.h"

namespace velmora {

namespace {

int32_t ClampTo32(double value) {
  int64_t v = RoundHalfEven(value);
  v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(v);
}

// The same rounding as ClampTo32 (nearest, halves to even, in the default
// rounding mode), kept inline and free of library calls because it runs for
// every sample of recordings of millions of samples.
inline int32_t Pixel(double value) {
  if (!(value > -2147483648.5)) return std::numeric_limits<int32_t>::min();  // also NaN
  if (value >= 2147483647.5) return std::numeric_limits<int32_t>::max();
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: the sum keeps no fraction bits
  return static_cast<int32_t>((value + kShift) - kShift);
}

int16_t SampleAt(const std::vector<int16_t>& channel, int64_t i) {
  return i >= 0 && i < static_cast<int64_t>(channel.size()) ? channel[static_cast<size_t>(i)] : 0;
}

// yyc of every 16-bit sample value, so a point costs a look-up instead of a multiplication and a rounding.
std::vector<int32_t> RowTable(const Form1& f) {
  std::vector<int32_t> rows(65536);
  for (int v = -32768; v <= 32767; ++v) rows[static_cast<size_t>(v + 32768)] = yyc(f, v);
  return rows;
}

// The points of one curve are made piece by piece, just before the piece is
// drawn: all of them at once would cost 8 bytes per sample, four times what a
// 16-bit stereo recording's channels take. Point k is (xxc(k + 1),
// yyc(channel(from + k))); a channel shorter than the range (channel B of a
// mono recording) reads as silence beyond its end, and when to is below from
// (`filled` false) every point stays (0, 0).
struct CurveSource {
  const Form1& f;
  const std::vector<int32_t>& rows;
  const std::vector<int16_t>& channel;
  int64_t from;
  bool filled;

  void Fill(int64_t first, int64_t n, PlotPoint* out) const {
    if (!filled) {
      std::fill(out, out + n, PlotPoint{});
      return;
    }
    const double offset_x = f.OffsetX, scale_x = f.ScaleX;
    const int64_t held = Held(first, n);
    const int16_t* in = channel.data() + from + first;
    for (int64_t k = 0; k < n; ++k) {
      out[k].x = Pixel(offset_x + scale_x * static_cast<double>(first + k + 1));
      out[k].y = k < held ? rows[static_cast<size_t>(in[k] + 32768)] : rows[32768];
    }
  }

  // Points first .. first + n - 1 that the channel holds; the rest are silence.
  int64_t Held(int64_t first, int64_t n) const {
    return std::clamp<int64_t>(static_cast<int64_t>(channel.size()) - from - first, 0, n);
  }

  // Many points to a pixel column: the curve of points first .. first + n - 1
  // drawn as one line makes the same pixels as the few points this writes
  // into `out` (the first and the last point of every column, and the
  // column's highest and lowest row where they matter). A line covers each
  // segment's first pixel but not its last, so within a column it covers
  // the rows from the lowest to the highest point that a segment leaves,
  // stretched towards the column's last point without reaching it; the
  // segments between columns run from one column's last point to the next
  // one's first.
  bool Reducible() const {
    const double scale_x = f.ScaleX;
    return filled && scale_x > 0 && scale_x <= 0.25 && std::isfinite(scale_x) && std::isfinite(f.OffsetX);
  }

  void FillReduced(int64_t first, int64_t n, std::vector<PlotPoint>& out) const {
    out.clear();
    const double offset_x = f.OffsetX, scale_x = f.ScaleX;
    const int64_t held = Held(first, n);
    const int16_t* in = channel.data() + from + first;
    auto x_of = [&](int64_t k) { return Pixel(offset_x + scale_x * static_cast<double>(first + k + 1)); };
    auto sample = [&](int64_t k) -> int32_t { return k < held ? in[k] : 0; };
    auto row = [&](int64_t k) { return rows[static_cast<size_t>(sample(k) + 32768)]; };
    int64_t i = 0;
    while (i < n) {
      const int32_t x = x_of(i);
      // the column's end: the first point of the next column, found from the
      // scale and settled by the rounding itself
      const double guess = std::ceil((x + 0.5 - offset_x) / scale_x) - static_cast<double>(first) - 1;
      int64_t j = static_cast<int64_t>(std::clamp(guess, static_cast<double>(i + 1), static_cast<double>(n)));
      while (j > i + 1 && x_of(j - 1) != x) --j;
      while (j < n && x_of(j) == x) ++j;
      const int64_t last = j - 1;
      if (last - i < 4) {
        for (int64_t k = i; k <= last; ++k) out.push_back({x, row(k)});
        i = j;
        continue;
      }
      const PlotPoint head{x, row(i)};
      const PlotPoint tail{x, row(last)};
      // the points at the end on the last point's row leave no segment behind
      int64_t t = last;
      while (t > i && row(t - 1) == tail.y) --t;
      out.push_back(head);
      if (t > i) {
        // rows fall or rise with the sample, so the extreme rows are those of the extreme samples
        int32_t low = std::numeric_limits<int32_t>::max(), high = std::numeric_limits<int32_t>::min();
        const int64_t inside = std::min(t, held);
        if (inside > i) {
          const int16_t* v = in + i;
          int16_t lo = v[0], hi = v[0];
          for (int64_t k = 1; k < inside - i; ++k) {
            lo = v[k] < lo ? v[k] : lo;
            hi = v[k] > hi ? v[k] : hi;
          }
          low = lo;
          high = hi;
        }
        if (t > inside) {
          low = std::min(low, 0);
          high = std::max(high, 0);
        }
        const int32_t r1 = rows[static_cast<size_t>(low + 32768)], r2 = rows[static_cast<size_t>(high + 32768)];
        const int32_t top = std::min(r1, r2), bottom = std::max(r1, r2);
        if (tail.y < top) {
          out.push_back({x, bottom});
        } else if (tail.y > bottom) {
          out.push_back({x, top});
        } else if (tail.y != bottom) {
          out.push_back({x, top});
          out.push_back({x, bottom});
        } else {
          out.push_back({x, bottom});
          out.push_back({x, top});
        }
      }
      out.push_back(tail);
      i = j;
    }
  }
};

// One call below the limit; otherwise pieces of 16000 points and a shorter
// last one. The point of sample `to` (index count) is never part of a line,
// and the pieces are not joined to each other.
void DrawCurve(Platform& platform, CurveBox box, const CurveSource& curve, int64_t count,
               std::vector<PlotPoint>& piece_points) {
  if (curve.Reducible()) {
    // the same calls as below, each with the points of its piece reduced
    const int64_t piece = count < kPolylineLimit ? count : kPolylinePiece;
    int64_t k = 0;
    do {
      curve.FillReduced(k, std::min(piece, count - k), piece_points);
      platform.Polyline(box, piece_points.data(), static_cast<int>(piece_points.size()));
      k += piece;
    } while (k < count);
    return;
  }
  if (count < kPolylineLimit) {
    piece_points.resize(static_cast<size_t>(count));
    curve.Fill(0, count, piece_points.data());
    platform.Polyline(box, piece_points.data(), static_cast<int>(count));
    return;
  }
  piece_points.resize(kPolylinePiece);
  int64_t k = 0;
  int64_t piece = kPolylinePiece;
  do {
    curve.Fill(k, piece, piece_points.data());
    platform.Polyline(box, piece_points.data(), static_cast<int>(piece));
    k += piece;
    if (count - k < kPolylinePiece) piece = count - k;
  } while (piece != 0);
}

// A curve of at least this many samples has its points made beside the
// window, which answers meanwhile (they are few once reduced to columns).
constexpr int64_t kAsideSamples = int64_t{1} << 20;

// The reduced points of a curve's pieces, as DrawCurve would hand them on.
void ReducedPieces(const CurveSource& curve, int64_t count, std::vector<std::vector<PlotPoint>>& out,
                   WorkProgress& progress, double done, double share) {
  const int64_t piece = count < kPolylineLimit ? count : kPolylinePiece;
  const int64_t pieces = (count + piece - 1) / piece;
  int64_t k = 0;
  do {
    if (progress.Cancelled()) return;
    out.emplace_back();
    curve.FillReduced(k, std::min(piece, count - k), out.back());
    k += piece;
    progress.fraction.store(done + share * static_cast<double>(out.size()) / static_cast<double>(pieces));
  } while (k < count);
}

void ScaleFor(Form1& f, const PictureBox& pic, double amplitude) {
  const int32_t w = pic.ScaleWidth;
  const int32_t h = pic.ScaleHeight;
  int32_t a = ClampTo32(2 * amplitude);
  if (a == 0) a = 1000;
  const int32_t margin_y = ClampTo32(0.01 * h);
  f.OffsetX = ClampTo32(0.02 * w);
  f.OffsetY = ClampTo32(h / 2.0);
  // PlotCount 0 (From equal to To) has no horizontal scale; plot_wave refuses it
  f.ScaleX = f.PlotCount == 0 ? 0.0f : static_cast<float>(static_cast<double>(w - 2 * f.OffsetX) / f.PlotCount);
  f.ScaleY = static_cast<float>(static_cast<double>(h - margin_y) / a);
}

// Both curves of samples from..to at the current scale. A redraw runs it
// again without messages and without letting events run in between.
void DrawCurves(Session& s, int64_t from, int64_t to, bool interactive) {
  Form1& f = s.form;
  const WaveState& w = s.state;
  Platform& p = s.platform;
  p.Cls(CurveBox::Picture1);
  p.Cls(CurveBox::Picture2);
  if (interactive) s.DoEvents();

  const int32_t first_x = xxc(f, 1);
  p.PSet(CurveBox::Picture1, first_x, yyc(f, w.ChannelA[static_cast<size_t>(from)]));
  const int32_t first_b_y = yyc(f, SampleAt(w.ChannelB, from));
  p.PSet(CurveBox::Picture2, first_x, first_b_y);

  int64_t count;
  if (to - from < 0) {
    if (interactive) s.MsgBox("Error: end smaller than start");
    count = 10;
  } else {
    count = to - from;
  }

  const bool filled = to >= from;
  const std::vector<int32_t> rows = RowTable(f);
  const CurveSource curve_a{f, rows, w.ChannelA, from, filled};
  const CurveSource curve_b{f, rows, w.ChannelB, from, filled};
  const bool both = w.WaveInfo.Channels != 1;
  if (interactive && count >= kAsideSamples && curve_a.Reducible()) {
    // a long curve: its points made on a worker, which only reads the
    // channels and the scale and ends at a Cancel before the window goes on;
    // the drawing stays here, in the same calls
    std::vector<std::vector<PlotPoint>> pieces_a, pieces_b;
    auto work = std::make_shared<Work>([&](WorkProgress& progress) {
      ReducedPieces(curve_a, count, pieces_a, progress, 0.0, both ? 0.5 : 1.0);
      if (both) ReducedPieces(curve_b, count, pieces_b, progress, 0.5, 0.5);
    });
    if (!p.RunWork("Plotting", work, true)) return;
    for (const auto& piece : pieces_a) p.Polyline(CurveBox::Picture1, piece.data(), static_cast<int>(piece.size()));
    if (!both) return;
    s.DoEvents();
    for (const auto& piece : pieces_b) p.Polyline(CurveBox::Picture2, piece.data(), static_cast<int>(piece.size()));
    p.Refresh(CurveBox::Picture2);
    p.PSet(CurveBox::Picture2, first_x, first_b_y);
    return;
  }
  std::vector<PlotPoint> piece_points;
  DrawCurve(p, CurveBox::Picture1, curve_a, count, piece_points);
  if (w.WaveInfo.Channels == 1) return;
  if (interactive) s.DoEvents();

  DrawCurve(p, CurveBox::Picture2, curve_b, count, piece_points);
  p.Refresh(CurveBox::Picture2);
  p.PSet(CurveBox::Picture2, first_x, first_b_y);
}

}  // namespace

void fact(Form1& f, const PictureBox& pic) { ScaleFor(f, pic, NumberAtStart(f.Amplitude.Text)); }

int32_t xxc(const Form1& f, double x) { return Pixel(f.OffsetX + static_cast<double>(f.ScaleX) * x); }

int32_t yyc(const Form1& f, double y) { return Pixel(f.OffsetY - static_cast<double>(f.ScaleY) * y); }

void plot_wave(Session& s, const std::string& fname) {
  Form1& f = s.form;
  const WaveState& w = s.state;
  if (!NormalFileExists(fname)) {
    s.MsgBox("File does not exist!");
    return;
  }
  if (f.PlotCount == 0) {
    s.MsgBox("Error: end equal to start");
    return;
  }
  int64_t from = RoundHalfEven(NumberAtStart(f.Von.Text));
  if (from < 1) from = 1;
  int64_t to = RoundHalfEven(NumberAtStart(f.Bis.Text));
  const int64_t upper = static_cast<int64_t>(w.ChannelA.size()) - 1;
  if (upper < to) to = upper;
  // the first point reads sample `from`, which must exist
  if (from > upper) {
    s.MsgBox("Error: start beyond the last sample (" + std::to_string(std::max<int64_t>(upper, 0)) + ")");
    return;
  }

  f.LastPlot = {true, from, to, f.PlotCount, NumberAtStart(f.Amplitude.Text)};
  DrawCurves(s, from, to, true);
}

bool RedrawPlot(Session& s) {
  Form1& f = s.form;
  const Form1::PlotView view = f.LastPlot;
  // the curves stand for samples that a later load may have taken away
  const int64_t upper = static_cast<int64_t>(s.state.ChannelA.size()) - 1;
  if (!view.Shown || view.From > upper) return false;
  f.PlotCount = view.PlotCount;
  ScaleFor(f, f.Picture1, view.Amplitude);
  DrawCurves(s, view.From, std::min(view.To, upper), false);
  return true;
}

}  // namespace velmora

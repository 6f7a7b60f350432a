// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/plot_handlers.h"

#include "display/plot.h"
#include "session/session.h"
#include "state/numbers.h"

namespace velmora {

void CPlot_Click(Session& s) {
  Form1& f = s.form;
  f.CPlot.Enabled = false;
  const double from = NumberAtStart(f.Von.Text);
  f.PlotCount = RoundHalfEven(NumberAtStart(f.Bis.Text) - from);
  fact(f, f.Picture1);
  plot_wave(s, f.txtReadF.Text);
  f.CPlot.Enabled = true;
}

void AllesZeichnen_Click(Session& s) {
  Form1& f = s.form;
  f.AllesZeichnen.Enabled = false;
  f.Von.Text = std::string(1, '0');  // not from a literal: GCC 12 warns falsely (-Wrestrict) on that
  f.Bis.Text = f.Label2[1].Caption;
  CPlot_Click(s);
  f.AllesZeichnen.Enabled = true;
}

}  // namespace velmora

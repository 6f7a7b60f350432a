// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/background_work.h"

#include <array>

#include "session/session.h"

namespace velmora {

bool RunInBackground(Session& s, const std::string& what, const std::shared_ptr<Work>& work, bool borrows) {
  Form1& f = s.form;
  // the running command has turned its own buttons off already; these are
  // the ones that would load, change or overwrite what the work reads
  const std::array<CommandButton*, 7> inputs = {&f.cmdReadA, &f.Normalisieren, &f.nachWave, &f.Save,
                                                &f.Auswerten, &f.TestHeader,   &f.Speichern};
  std::array<bool, 7> before{};
  for (size_t i = 0; i < inputs.size(); ++i) {
    before[i] = inputs[i]->Enabled;
    inputs[i]->Enabled = false;
  }
  const bool finished = s.platform.RunWork(what, work, borrows);
  for (size_t i = 0; i < inputs.size(); ++i) inputs[i]->Enabled = before[i];
  return finished;
}

}  // namespace velmora

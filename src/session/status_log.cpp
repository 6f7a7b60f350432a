// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/status_log.h"

#include "session/session.h"

namespace velmora {

void ShowStatus(Session& s, const std::string& text) {
  auto& lines = s.state.StatusLines;
  int16_t& last = s.state.StatusLast;
  if (text == "#CLS" || text == "#cls") {
    for (int i = 0; i <= 100; ++i) lines[i].clear();
    s.form.Status.Text.clear();
    return;
  }
  // The log holds at most 101 entries, index 0 to 100. Once full, each entry moves down one place
  // and the oldest drops out. The last step reads lines[101], so the array needs at least 102
  // elements.
  if (last >= 100) {
    for (int i = 0; i <= 100; ++i) lines[i] = lines[i + 1];
    last = 100;
  } else {
    ++last;
  }
  lines[last] = text;
  std::string display;
  for (int i = 0; i <= last; ++i) {
    display += lines[i];
    display += '-';
  }
  s.form.Status.Text = std::move(display);
  // The listener gets the new entry alone, after the box is updated; clearing the log does not
  // reach it.
  if (s.StatusListener) s.StatusListener(text);
}

std::string Hex2(int32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  unsigned v = static_cast<unsigned>(value) & 0xFFu;
  return std::string{kDigits[v / 16], kDigits[v % 16]};
}

// Too large a value is shown in a message box, then cut to its low 16 bits: 70000 becomes 4464,
// which gives "11" and "70".
std::string Hex4(Platform& platform, int32_t value) {
  if (value > 65535) {
    platform.MessageBox("Hexzahl>0FFFFh:" + std::to_string(value));
    value %= 65536;
  }
  if (value < 0) value &= 0xFFFF;  // callers pass no negative values; keep four digits anyway
  return Hex2(value / 256) + Hex2(value % 256);
}

std::string Hex4(Session& s, int32_t value) { return Hex4(s.platform, value); }

}  // namespace velmora

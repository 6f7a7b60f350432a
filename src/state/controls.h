// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controls of the windows as plain data. The Qt window mirrors them; the
// headless session and the tests read them directly.
#include <cstddef>
#include <string>

namespace velmora {

struct TextBox {
  std::string Text;
  bool Enabled = true;
  std::string ToolTipText;
};

struct CommandButton {
  std::string Caption;
  bool Enabled = true;
  std::string ToolTipText;
};

struct OptionButton {
  std::string Caption;
  bool Value = false;
  bool Enabled = true;
  std::string ToolTipText;
};

struct CheckBox {
  std::string Caption;
  int Value = 0;  // 0 unticked, 1 ticked
  bool Enabled = true;
  std::string ToolTipText;
};

struct Label {
  std::string Caption;
};

struct PictureBox {
  std::string ToolTipText;
  // drawing area in pixels; the window sets the real size
  int ScaleWidth = 732;
  int ScaleHeight = 90;
};

struct MenuItem {
  std::string Caption;
  std::string Shortcut;  // as QKeySequence spells it, empty for none
};

// Selecting an option deselects the others of its group; a disabled option
// can be selected too.
template <typename Group>
void SelectOption(Group& group, size_t index) {
  for (size_t i = 0; i < group.size(); ++i) group[i].Value = (i == index);
}

}  // namespace velmora

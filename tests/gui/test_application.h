// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One application object for every Qt test of the binary; it lives to the end.
#include <QApplication>

namespace velmora::test {

inline QApplication& TestApplication() {
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "velmora_gui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  return *qApp;
}

}  // namespace velmora::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window as a model: every control with its caption or text, its
// enabled state and tool tip. The Qt window mirrors this; no behaviour lives
// in widget code.
#include <array>
#include <cstdint>
#include <string>

#include "state/controls.h"

namespace velmora {

struct Form1 {
  std::string Caption;
  PictureBox Picture1;  // channel A
  PictureBox Picture2;  // channel B

  // format strip: Label1(i) fixed captions, Label2(i) values
  std::array<Label, 8> Label1;
  std::array<Label, 8> Label2;

  std::array<OptionButton, 2> Option1;  // Mono, Stereo
  std::array<OptionButton, 4> Option2;  // 8, 16, 24, 32 Bit
  Label Label3;
  TextBox Amplitude;

  TextBox txtReadF;
  CommandButton cmdReadA;
  CommandButton CPlot;
  CommandButton TestHeader;
  CommandButton Normalisieren;
  CommandButton nachWave;
  TextBox txtWriteF;
  CommandButton Speichern;
  CommandButton AllesZeichnen;
  CommandButton Auswerten;
  CommandButton AnZ1013;
  CommandButton Save;

  std::array<Label, 3> Label4;  // From, To, Block
  TextBox Von;
  TextBox Bis;
  std::array<TextBox, 1> Block;
  std::array<OptionButton, 3> Option3;  // 1, 2, 4 MHz
  CheckBox HeaderBox;
  CheckBox DebugA;
  CheckBox StopWhenComplete;  // Record Z1013 ends once a program read live is complete

  Label Label7, Label8, Label9, Label10, Label11;
  TextBox FeldBeginn;
  TextBox FeldEnde;
  TextBox FeldStart;
  TextBox FeldName;
  TextBox FeldTyp;
  CommandButton Exit;

  TextBox Status;

  MenuItem mnuFile, mnuOpen, mnuX1, mnuExit, mnuHilfe, mnuInfo;

  // scale of the curve boxes, set by every plot and kept until the next one
  int32_t OffsetX = 0;  // left margin in pixels
  int32_t OffsetY = 0;  // pixel row of the value 0
  float ScaleX = 0;     // pixels per sample step
  float ScaleY = 0;     // pixels per unit of sample value
  int64_t PlotCount = 0;  // a long 8-bit recording has more than 2^31 samples

  // What the curve boxes show, so that the window can draw it again at a new
  // size: the sample range of the last plot and the amplitude it was scaled to.
  struct PlotView {
    bool Shown = false;
    int64_t From = 0;
    int64_t To = 0;
    int64_t PlotCount = 0;
    double Amplitude = 0;
  } LastPlot;

  // The word buffer holds only the header block that Load File or Test
  // Z-Header read from a recording, not a program: Save File as a Z1013 file
  // would write the 32 header bytes alone.
  bool NothingDecoded = false;

  // The file the last Load File read, and whether it was a recording (the
  // tape reader, the map and Save All read that one, not whatever "File to
  // read" names by now).
  std::string LoadedFile;
  bool LoadedRecording = false;
  // File > Open named another file than the loaded one: the commands that
  // work on the loaded data are off until Load File (or until Open names the
  // loaded file again), each with the enabled state it had.
  bool HeldByOpen = false;
  std::array<bool, 8> EnabledBeforeOpen{};

  Form1();
};

// The clock chosen in Option3: 1, 2 or 4 (MHz); 0 when none is selected.
int ClockMHz(const Form1& form);

}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/form1.h"

namespace velmora {

namespace {

CommandButton Button(const char* caption, bool enabled, const char* tip) {
  return CommandButton{caption, enabled, tip};
}

// Unlike Button, this takes no enabled flag: it passes a fixed true, so text boxes start out
// usable.
TextBox Box(const char* text, const char* tip) { return TextBox{text, true, tip}; }

}  // namespace

// Sets the state the window has before anything is loaded. Of the command buttons, Load File,
// Record Z1013 and Exit start enabled; the others start disabled because they need a file or data
// first. Members not set here, such as the plot scale and LastPlot, keep the initial values from
// the class.
Form1::Form1() {
  Caption = "Velmora";
  Picture1.ToolTipText = "Wellenform für Kanal A.";
  Picture2.ToolTipText = "Wellenform für Kanal B.";

  // The position in this list ties a caption to its value: names[3], "DataLength:", stands beside
  // Label2[3]. Reordering it without changing the code that fills Label2 would put values under
  // the wrong captions.
  const char* names[8] = {"Channels:", "nPoints:", "BitsPerSample", "DataLength:",
                          "Riff Length:", "SPS", "Header Type:", "Filelength:"};
  for (int i = 0; i < 8; ++i) {
    Label1[i] = Label{names[i]};
    Label2[i] = Label{"0"};
  }

  // In each option group exactly one button starts selected, here Stereo and 16 Bit. 24 Bit and 32
  // Bit start disabled as well as unselected.
  Option1 = {OptionButton{"Mono", false, true, ""}, OptionButton{"Stereo", true, true, ""}};
  Option2 = {OptionButton{"8 Bit", false, true, ""}, OptionButton{"16 Bit", true, true, ""},
             OptionButton{"24 Bit", false, false, ""}, OptionButton{"32 Bit", false, false, ""}};
  Label3.Caption = "Amplitude";
  Amplitude = Box("30000", "Maximale Amplitude des Wave-Files bzw. Wert für die Normaliserung.");

  txtReadF = Box("File to read",
                 "Welche Datei soll eingelesen werden (oder Auswahl über \"Load\")?");
  cmdReadA = Button("Load File", true, "Lädt ein Wave- oder Z1013-File");
  CPlot = Button("Plot", false, "Zeigt den Ausschnitt des Wave-Files an");
  TestHeader = Button("Test Z-Header", false, "Prüft, ob ein Z1013-File-Header vorhanden ist.");
  Normalisieren = Button("Normalize", false, "Normalisiert das Wave-File.");
  nachWave = Button("Z1013->Wave", false, "Wandelt ein Z1013-File in ein Wave-File um.");
  txtWriteF = Box("File to write",
                  "Welche Datei soll abgespeichert werden (oder Auswahl über \"Save\")?");
  Speichern = Button("Save File", false, "Speichert das Wave- oder Z1013-File");
  AllesZeichnen = Button("Plot all", false, "Zeigt das gesamte Wave-File");
  Auswerten = Button("Wave->Z1013", false, "Wandelt das Wave-File in den Z1013-Hexcode um.");
  AnZ1013 = Button("Play Z1013", false, "Spielt das Wave-File vor, z.B. zur Ausgabe an den Z1013.");
  Save = Button("Record Z1013", true, "Soll mal die Soundkarte zur Aufnahme steuern.");

  Label4 = {Label{"From"}, Label{"To"}, Label{"Block"}};
  // Von and Bis serve two commands, as the sample range of a plot and as the bounds of a Z1013
  // block. They hold text, so a reader has to convert it.
  Von = Box("1", "Ende für \"Plot\" bzw. Beginn des Z1013-Blocks.");
  Bis = Box("1000", "Ende für \"Plot\" bzw. des Z1013-Blocks.");
  // The starting text is not a number, so code reading the block number must cope with words here.
  Block[0] = Box("at least", "Zu lesende Block-Nummer.");
  // ClockMHz relies on this order: index 0, 1 and 2 mean 1, 2 and 4 MHz. With the second one
  // selected it returns 2 at the start.
  Option3 = {OptionButton{"1 MHz", false, true, ""}, OptionButton{"2 MHz", true, true, ""},
             OptionButton{"4 MHz", false, true, ""}};
  HeaderBox = CheckBox{"With Header", 1, true, "Auswerten des Z1013-Headers."};
  DebugA = CheckBox{"Trace", 0, true, "Ausgabe von Trace-Informationen."};
  StopWhenComplete = CheckBox{"Stop when complete", 0, true,
                              "Record Z1013 ends by itself once a program on the tape is read complete."};

  Label7.Caption = "Begin";
  Label8.Caption = "End";
  Label9.Caption = "Start";
  Label10.Caption = "Z-File";
  Label11.Caption = "Typ";
  FeldBeginn = Box("Header", "Prpgramm-Beginn laut Z1013-Header.");
  FeldEnde = Box("Header", "Prpgramm-Ende laut Z1013-Header.");
  FeldStart = Box("Header", "Prpgramm-Start laut Z1013-Header.");
  FeldName = Box(" Name in Z-Header", "Name des Programms lt. Header.");
  FeldTyp = Box("", "Programmtyp lt. Z1013-Header.");
  Exit = Button("Exit", true, "Das Programm wird verlassen.");

  // This text lasts until the first ShowStatus call, which replaces the whole box with the log.
  Status = Box("Statuszeile\n", "Anzeige der Statusinformationen");

  // The ampersand marks the access key of a menu entry, and a lone "-" stands for a separator
  // line.
  mnuFile = {"&File", ""};
  mnuOpen = {"&Open ", "Ctrl+O"};
  mnuX1 = {"-", ""};
  mnuExit = {"&Exit", "Shift+F4"};
  mnuHilfe = {"&?", ""};
  mnuInfo = {"&Info zum Velmora", "Ctrl+I"};
}

// The first selected button wins. Check for 0 before dividing by the result, since it means that
// no clock is selected.
int ClockMHz(const Form1& form) {
  if (form.Option3[0].Value) return 1;
  if (form.Option3[1].Value) return 2;
  if (form.Option3[2].Value) return 4;
  return 0;
}

}  // namespace velmora

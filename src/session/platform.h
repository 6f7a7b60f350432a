#pragma once
// The few services of the window system that the behaviour relies on. The Qt
// window and the headless session (command line, tests) implement them.
#include <string>
#include <vector>

namespace velmora {

struct FileDialogRequest {
  std::string DialogTitle;
  std::string DefaultExt;  // "*.wav" or empty
  std::string FileName;    // initial file name
  std::string Filter;      // "Description|pattern|Description|pattern..."
  int Action = 1;          // 1 open, 2 save
};

struct FileDialogResult {
  enum class Outcome { Chosen, Cancelled, Error };
  Outcome outcome = Outcome::Cancelled;
  std::string FileName;   // when chosen
  std::string ErrorText;  // when the dialog itself failed
};

struct PlotPoint {
  int x = 0;
  int y = 0;
};

enum class CurveBox { Picture1 = 0, Picture2 = 1 };

class Platform {
 public:
  virtual ~Platform() = default;

  // A modal box with the text and one OK button; returns once it is closed.
  virtual void MessageBox(const std::string& text) = 0;
  // Let pending window events run (repaint, clicks). The window also mirrors
  // the controls of the model here.
  virtual void DoEvents() = 0;
  virtual FileDialogResult ShowFileDialog(const FileDialogRequest& request) = 0;

  // Drawing into a curve box's kept image.
  virtual void Cls(CurveBox box) = 0;
  virtual void PSet(CurveBox box, int x, int y) = 0;
  virtual void Polyline(CurveBox box, const PlotPoint* points, int count) = 0;
  virtual void Refresh(CurveBox box) = 0;

  // Windows of the program.
  virtual void ShowAboutBox() = 0;
  virtual void CloseMainWindow() = 0;
};

}  // namespace velmora

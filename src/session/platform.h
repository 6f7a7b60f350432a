// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few services of the window system that the behaviour relies on. The Qt
// window and the headless session (command line, tests) implement them.
#include <atomic>
#include <functional>
#include <memory>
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

// What a piece of work on a worker thread and the window tell each other:
// how far it has come (0..1, below 0 when it cannot tell) and whether the
// user has asked it to stop.
struct WorkProgress {
  std::atomic<double> fraction{-1.0};
  std::atomic<bool> cancel{false};
  // A work that starts by taking what it needs of the session's data sets
  // this once it has let go of it; until then a Cancel waits.
  std::atomic<bool> borrowing{false};
  bool Cancelled() const { return cancel.load(std::memory_order_relaxed); }
  void LetGo() { borrowing.store(false); }
};
using Work = std::function<void(WorkProgress&)>;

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

  // Runs `work` off the window's thread while the window goes on answering,
  // with `what` and the progress shown and a Cancel; returns once the work
  // has ended, false when the user cancelled it (the work has then stopped
  // at its next look at Cancelled(), or is left to end on its own; it must
  // own what it uses). Without a window it runs right here.
  // `borrows`: the work looks at the session's data until it calls LetGo().
  virtual bool RunWork(const std::string& what, const std::shared_ptr<Work>& work, bool borrows = false) {
    (void)what;
    (void)borrows;
    WorkProgress progress;
    (*work)(progress);
    return true;
  }
  // Whether a cancelled work may still run after RunWork has returned (and
  // so must not look at anything of the session's).
  virtual bool WorkOutlivesCancel() const { return false; }

  // Windows of the program.
  virtual void ShowAboutBox() = 0;
  virtual void CloseMainWindow() = 0;
};

}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/headless_platform.h"

namespace velmora {

// Stands in for the window without showing anything: requests are kept in lists and counters for
// the caller to look at afterwards, drawing calls only while RecordDrawing is set.
void HeadlessPlatform::MessageBox(const std::string& text) {
  messages.push_back(text);
  if (OnMessage) OnMessage(text);
}

void HeadlessPlatform::DoEvents() {
  ++do_events;
  if (OnDoEvents) OnDoEvents();
}

FileDialogResult HeadlessPlatform::ShowFileDialog(const FileDialogRequest& request) {
  dialog_requests.push_back(request);
  // An empty script answers as Cancel, so a command that asks unexpectedly never waits.
  if (dialog_answers_.empty()) return {FileDialogResult::Outcome::Cancelled, "", ""};
  FileDialogResult answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

void HeadlessPlatform::Cls(CurveBox box) {
  if (RecordDrawing) draw_calls.push_back({DrawCall::Kind::Cls, box, {}});
}

void HeadlessPlatform::PSet(CurveBox box, int x, int y) {
  if (RecordDrawing) draw_calls.push_back({DrawCall::Kind::PSet, box, {PlotPoint{x, y}}});
}

void HeadlessPlatform::Polyline(CurveBox box, const PlotPoint* points, int count) {
  if (RecordDrawing) {
    // The points are copied, so the record does not depend on the caller's array afterwards.
    draw_calls.push_back({DrawCall::Kind::Polyline, box, std::vector<PlotPoint>(points, points + count)});
  }
}

void HeadlessPlatform::Refresh(CurveBox box) {
  if (RecordDrawing) draw_calls.push_back({DrawCall::Kind::Refresh, box, {}});
}

}  // namespace velmora

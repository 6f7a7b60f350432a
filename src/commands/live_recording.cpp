// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/live_recording.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "commands/background_work.h"
#include "commands/live_reading.h"
#include "commands/sound_handlers.h"
#include "session/session.h"
#include "session/status_log.h"
#include "sound/audio_device.h"
#include "sound/sound_commands.h"

namespace velmora {

namespace {

constexpr uint16_t kHeaderNumber = 224;
constexpr size_t kNameOffset = 16;  // in the header block's bytes
constexpr size_t kNameLength = 16;

struct LiveRecording {
  std::shared_ptr<LiveTapeReader> reader;
  bool running = false;
  std::vector<reader::Program> programs;        // told in the log
  std::optional<reader::Program> told_early;    // complete before its segment closed
  std::vector<reader::BlockReport> under_way;   // seen since the latest program
  TapeReading map;
};

LiveRecording* Live(Session& s) {
  auto* p = std::any_cast<std::shared_ptr<LiveRecording>>(&s.LiveRecording);
  return p ? p->get() : nullptr;
}
const LiveRecording* Live(const Session& s) {
  auto* p = std::any_cast<std::shared_ptr<LiveRecording>>(&s.LiveRecording);
  return p ? p->get() : nullptr;
}

// The name of the program under way, from its header block once that is read.
std::string NameUnderWay(const std::vector<reader::BlockReport>& blocks) {
  if (blocks.empty() || blocks.front().number != kHeaderNumber || blocks.front().how == reader::BlockHow::Missing)
    return {};
  std::string name;
  for (size_t i = kNameOffset; i < kNameOffset + kNameLength; ++i) {
    const uint16_t w = blocks.front().words[i / 2];
    name += static_cast<char>(i % 2 ? w >> 8 : w & 0xFF);
  }
  return name;
}

void RebuildMap(LiveRecording& live, int64_t frames) {
  TapeReading& t = live.map;
  t.ok = true;
  t.channels = kRecordingChannels;
  t.report.sample_rate = kRecordingRate;
  t.report.sample_count = frames;
  t.report.programs = live.programs;
  if (!live.under_way.empty()) {
    reader::Program p;
    p.blocks = live.under_way;
    p.name = NameUnderWay(p.blocks);
    p.has_header = !p.name.empty();
    p.first_sample = p.blocks.front().sample;
    p.last_sample = std::min(frames, p.blocks.back().sample + 1);
    t.report.programs.push_back(std::move(p));
  }
}

// What the reader saw since the last look: programs into the log, blocks
// onto the map. True when anything came.
bool SameProgram(const reader::Program& a, const reader::Program& b) {
  return a.blocks.size() == b.blocks.size() && !a.blocks.empty() && a.data == b.data &&
         a.blocks.front().number == b.blocks.front().number;
}

bool TakeWhatWasSeen(LiveRecording& live, Session& s, LiveTapeReader::Seen seen) {
  if (seen.complete) {
    ShowStatus(s, "Read while recording: " + ProgramTitle(*seen.complete) + ", complete");
    live.told_early = std::move(seen.complete);
  }
  for (const reader::Program& p : seen.programs) {
    live.programs.push_back(p);
    if (!(live.told_early && SameProgram(*live.told_early, p)))
      ShowStatus(s, "Read while recording: " + ProgramTitle(p) + (p.complete ? ", complete" : ", incomplete"));
    // the sightings it holds are in the program now
    std::erase_if(live.under_way, [&p](const reader::BlockReport& b) { return b.sample <= p.last_sample; });
  }
  for (const reader::BlockReport& b : seen.blocks) {
    if (!live.programs.empty() && b.sample <= live.programs.back().last_sample) continue;
    live.under_way.push_back(b);
  }
  return !seen.programs.empty() || !seen.blocks.empty();
}

// The program Save File is to write: the first complete one, else the one
// with the most good blocks.
const reader::Program* ChosenProgram(const reader::TapeReport& report) {
  const reader::Program* best = nullptr;
  for (const reader::Program& p : report.programs) {
    if (p.complete) return &p;
    if (!best || GoodDataBlocks(p) > GoodDataBlocks(*best)) best = &p;
  }
  return best;
}

}  // namespace

void BeginLiveReading(Session& s) {
  auto live = std::make_shared<LiveRecording>();
  live->reader = std::make_shared<LiveTapeReader>(kRecordingRate, kRecordingChannels, true);
  live->running = true;
  live->map.path = RecordingFilePath(s);
  RebuildMap(*live, 0);
  s.LiveRecording = live;
}

bool LiveReadingRuns(const Session& s) {
  const LiveRecording* live = Live(s);
  return live && live->running;
}

const TapeReading* LiveTapeReading(const Session& s) {
  const LiveRecording* live = Live(s);
  return live ? &live->map : nullptr;
}

bool LiveReadingTick(Session& s) {
  LiveRecording* live = Live(s);
  if (!live || !live->running || s.CommandRunning || !s.audio) return false;
  const int64_t before = live->reader->frames();
  live->reader->Poll(*s.audio, kCaptureAlias);
  LiveTapeReader::Seen seen = live->reader->TakeSeen();
  const bool complete = seen.complete.has_value() || live->told_early.has_value();
  // the map grows with the tape, blocks or not
  const bool changed = TakeWhatWasSeen(*live, s, std::move(seen)) || live->reader->frames() != before;
  if (changed) RebuildMap(*live, live->reader->frames());
  if (complete && s.form.StopWhenComplete.Value == 1 && s.state.Recording) {
    ShowStatus(s, "Read while recording: a program is complete; the recording ends");
    RunCommand(s, [&] { Save_Click(s); });
    return true;
  }
  return changed;
}

void SettleLiveReading(Session& s) {
  if (LiveRecording* live = Live(s); live && live->running) live->reader->WaitIdle();
}

void StopLiveReading(Session& s) {
  LiveRecording* live = Live(s);
  if (!live || !live->running) return;
  live->running = false;
  // what came before the stop is read too
  if (s.audio) live->reader->Poll(*s.audio, kCaptureAlias);
}

void FinishLiveReading(Session& s) {
  StopLiveReading(s);  // when the device had nothing to save
  LiveRecording* live = Live(s);
  if (!live || live->running || !live->reader) return;
  const int64_t frames = live->reader->frames();
  auto report = std::make_shared<reader::TapeReport>();
  auto work = std::make_shared<Work>([reader = live->reader, report](WorkProgress&) { *report = reader->Finish(); });
  const bool finished = RunInBackground(s, "Reading the end of the recording", work);
  // the worker may still run after a Cancel; it holds its own reader
  live->reader.reset();
  if (!finished) {
    ShowStatus(s, "Read while recording: cancelled; the words are kept as they were");
    return;
  }
  // the log has told the programs found before; those of the last segment now
  LiveTapeReader::Seen rest;
  rest.programs.assign(report->programs.begin() + static_cast<std::ptrdiff_t>(std::min(live->programs.size(), report->programs.size())),
                       report->programs.end());
  TakeWhatWasSeen(*live, s, std::move(rest));
  live->under_way.clear();
  live->programs = report->programs;
  RebuildMap(*live, frames);
  live->map.report.strays = report->strays;

  const reader::Program* p = ChosenProgram(*report);
  if (!p) {
    ShowStatus(s, "Read while recording: no program found on the tape");
    return;
  }
  DecodeResult result;
  TakeReaderProgram(s, *p, result);
  s.form.NothingDecoded = false;
  // the words are the program now, whatever was loaded: Save File writes them
  if (!s.form.HeldByOpen) s.form.Speichern.Enabled = true;
  ShowStatus(s, "Read while recording: the words hold " + ProgramTitle(*p));
  const std::string missing = MissingBlocksLine(*p);
  if (!missing.empty()) ShowStatus(s, missing);
  ShowStatus(s, result.Verdict());
}

}  // namespace velmora

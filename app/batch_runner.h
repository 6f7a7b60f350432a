// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several inputs in one run: each input is worked on by itself (its own
// headless session) on a pool of threads, its output is kept until every
// input before it has been reported, so the reports come in input order and
// never interleave, and a failure does not stop the others.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

// Where one input's command writes: `out` for results, `err` for the log and
// the messages. `written` is set by the command to the file it wrote.
struct Console {
  std::ostream& out;
  std::ostream& err;
  std::string written;
};

// Works on input `index`, writing only to `io`; returns its exit code
// (0 done, 1 the result is not right, 2 nothing usable).
using InputWork = std::function<int(size_t index, Console& io)>;

// The number of inputs worked on at once when -j is not given.
unsigned DefaultJobs();

// The line that reports one input of several: "IN -> OUT: OK".
std::string InputLine(const std::string& input, const std::string& written, int exit_code);
// The closing line of a run over several inputs: "3 inputs: 1 OK, 1 not OK, 1 failed".
std::string SummaryLine(const std::vector<int>& exit_codes);

// Told how a run over several inputs goes on (a progress line on a terminal),
// always from the thread that writes the reports.
struct RunProgress {
  std::function<void(size_t done, size_t count)> Update;  // now and then, and after every report
  std::function<void()> Clear;                            // before a report is written
  std::function<void()> Finish;                           // after the last report, before the summary
};

// Runs `work` over all inputs and returns the worst exit code (the highest).
// One input runs on the calling thread and writes straight to `out` and
// `err`, as it always has. Several run on up to `jobs` threads (0: the
// machine's cores); each one's output, then its line, follows in input order,
// and the summary closes the run; those lines go to `err` so that `out`
// keeps only the results (one JSON object per input with --json).
// `quiet`: every input gets its line, one input too, and there is no summary.
int RunInputs(const std::vector<std::string>& inputs, unsigned jobs, const InputWork& work, std::ostream& out,
              std::ostream& err, const RunProgress* progress = nullptr, bool quiet = false);

}  // namespace velmora::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// Several inputs: reports in input order, past failures, the worst exit code.
#include "batch_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velmora::cli {
namespace {

// Calls RunInputs directly, with small work functions in place of real conversions, and compares
// the whole text of both streams. A work function gets the index of its input and a Console for
// its log, its result and the name of what it wrote; its return value, or an exception, becomes
// the verdict on that input. Sleeps make the inputs finish out of order, so the expected text
// shows that reports are held back until their turn.
TEST(BatchRunner, ReportsInInputOrderWhateverOrderTheyFinishIn) {
  const std::vector<std::string> inputs = {"a", "b", "c", "d", "e", "f"};
  std::atomic<int> running{0}, most{0};
  const InputWork work = [&](size_t i, Console& io) {
    const int now = ++running;
    int seen = most.load();
    // Raises `most` to the highest number seen running at once. A failed exchange reloads `seen`,
    // so the loop stops as soon as another thread has stored an equal or higher number.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    io.err << "log of " << inputs[i] << " 1\n";
    // the first inputs take longest, so they finish last
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * static_cast<int>(inputs.size() - i)));
    io.err << "log of " << inputs[i] << " 2\n";
    io.out << "result of " << inputs[i] << '\n';
    io.written = inputs[i] + ".z80";
    --running;
    // Only "c" returns 1, which gives its line "not OK" and the whole run its result of 1.
    return i == 2 ? 1 : 0;
  };
  std::ostringstream out, err;
  EXPECT_EQ(RunInputs(inputs, 3, work, out, err), 1);
  EXPECT_EQ(out.str(), "result of a\nresult of b\nresult of c\nresult of d\nresult of e\nresult of f\n");
  std::string expected;
  for (size_t i = 0; i < inputs.size(); ++i) {
    expected += "log of " + inputs[i] + " 1\nlog of " + inputs[i] + " 2\n";
    expected += inputs[i] + " -> " + inputs[i] + ".z80: " + (i == 2 ? "not OK" : "OK") + "\n";
  }
  expected += "6 inputs: 5 OK, 1 not OK, 0 failed\n";
  EXPECT_EQ(err.str(), expected);
  // Three is the limit passed to RunInputs. The lower bound is only 2, since the scheduler need
  // not let all three overlap.
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 2);  // the work did run side by side
}

TEST(BatchRunner, GoesOnPastFailuresAndReturnsTheWorst) {
  const std::vector<std::string> inputs = {"ok", "throws", "bad", "ok2"};
  const InputWork work = [](size_t i, Console& io) -> int {
    if (i == 1) throw std::runtime_error("broken");
    // "bad" names no written file, so its line has no arrow; its return value of 2 makes it
    // "failed".
    io.written = i == 2 ? "" : "w";
    return i == 2 ? 2 : 0;
  };
  std::ostringstream out, err;
  EXPECT_EQ(RunInputs(inputs, 0, work, out, err), 2);
  // The exception becomes a log line of its input and counts as a failure, just like the returned
  // 2, and "ok2" is still processed.
  EXPECT_EQ(err.str(), "ok -> w: OK\nvelmora: broken\nthrows: failed\nbad: failed\nok2 -> w: OK\n"
                       "4 inputs: 2 OK, 0 not OK, 2 failed\n");
}

TEST(BatchRunner, TheProgressLineMakesWayForEveryReport) {
  const std::vector<std::string> inputs = {"a", "b", "c", "d"};
  const InputWork work = [](size_t i, Console& io) {
    // With two jobs, the other three inputs are done long before the first one's 450 ms are over.
    // Their reports have to wait, which leaves time for progress updates in between.
    std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 450 : 5));
    io.err << "log\n";
    return 0;
  };
  std::ostringstream out, err;
  std::vector<std::pair<size_t, size_t>> updates;
  // Clear and finish write marks into the same stream as the reports, so the expected text fixes
  // their place: a clear before each report, the finish before the summary.
  const RunProgress progress{
      [&](size_t done, size_t count) { updates.emplace_back(done, count); },
      [&] { err << "<clear>"; },
      [&] { err << "<finish>"; },
  };
  EXPECT_EQ(RunInputs(inputs, 2, work, out, err, &progress), 0);
  EXPECT_EQ(err.str(), "<clear>log\na: OK\n<clear>log\nb: OK\n<clear>log\nc: OK\n<clear>log\nd: OK\n"
                       "<finish>4 inputs: 4 OK, 0 not OK, 0 failed\n");
  // one after every report at least, and more while the first input runs
  ASSERT_GE(updates.size(), inputs.size());
  // The number done may repeat but not fall, and stays within the number of inputs; the total is
  // the same in each update.
  for (size_t i = 0; i < updates.size(); ++i) {
    EXPECT_EQ(updates[i].second, inputs.size());
    EXPECT_LE(updates[i].first, inputs.size());
    if (i > 0) {
      EXPECT_GE(updates[i].first, updates[i - 1].first);
    }
  }
  EXPECT_EQ(updates.back().first, inputs.size());
}

TEST(BatchRunner, OneInputWritesStraightThroughWithoutLines) {
  std::ostringstream out, err;
  const InputWork work = [&](size_t, Console& io) {
    // nothing kept back: the log of a long decode shows while it runs
    EXPECT_EQ(&io.err, &err);
    io.err << "log\n";
    io.out << "result\n";
    return 1;
  };
  // Four jobs are allowed, but with one input the result is passed through and stderr holds the
  // log alone: no verdict line, no summary.
  EXPECT_EQ(RunInputs({"one"}, 4, work, out, err), 1);
  EXPECT_EQ(out.str(), "result\n");
  EXPECT_EQ(err.str(), "log\n");
}

}  // namespace
}  // namespace velmora::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include <map>

#include "commands/form1_handlers.h"

namespace velmora::cli {

// Runs the program's form code without a window, and holds the option helpers that commands share.
// Both constructors install the platform callbacks before Form_Load runs, so a message raised
// during loading already reaches an error stream. A status listener is attached here only on
// request; EchoStatus can attach one later.
CliSession::CliSession(bool echo_status) : session(platform) {
  platform.RecordDrawing = false;
  platform.OnMessage = [](const std::string& text) { std::cerr << "velmora: " << text << '\n'; };
  if (echo_status) {
    session.StatusListener = [](const std::string& text) { std::cerr << text << '\n'; };
  }
  Form_Load(session);
}

// The callbacks keep a reference to io.err and the bare json pointer, so both must outlive the
// session. With a null json, messages go to the stream only.
CliSession::CliSession(Console& io, bool echo_status, JsonReport* json) : session(platform) {
  platform.RecordDrawing = false;
  std::ostream& err = io.err;
  platform.OnMessage = [&err, json](const std::string& text) {
    err << "velmora: " << text << '\n';
    if (json) json->AddMessage(text);
  };
  if (echo_status) {
    session.StatusListener = [&err](const std::string& text) { err << text << '\n'; };
  }
  Form_Load(session);
}

void AddLoudnessOptions(CLI::App& cmd, Loudness& loudness) {
  auto* quiet = cmd.add_flag_callback(
      "-q,--quiet", [&loudness] { loudness = Loudness::Quiet; },
      "print only the messages and each input's closing line (IN -> OUT: OK), no log");
  auto* verbose = cmd.add_flag_callback(
      "-v,--verbose", [&loudness] { loudness = Loudness::Verbose; },
      "print the whole log on stderr, with the trace (as \"Trace\" ticked)");
  // Giving both flags is a parse error, so their order never decides the result.
  quiet->excludes(verbose);
}

void AddTimingOption(CLI::App& cmd, TapeTiming& timing) {
  const std::map<std::string, TapeTiming> names{{"classic", TapeTiming::Classic}, {"machine", TapeTiming::Machine}};
  // The default_str call only sets the help text; without the option, timing keeps the value the
  // caller gave it.
  cmd.add_option("--timing", timing,
                 "half-wave lengths: classic (whole samples, the default) or machine (the lengths the Z1013's own "
                 "save writes)")
      ->transform(CLI::CheckedTransformer(names, CLI::ignore_case))
      ->default_str("classic")
      ->option_text("classic|machine");
}

// The generation's log lines (padding added, say) belong on stderr.
void EchoStatus(Session& s, std::ostream& err) {
  s.StatusListener = [&err](const std::string& text) { err << text << '\n'; };
}

}  // namespace velmora::cli

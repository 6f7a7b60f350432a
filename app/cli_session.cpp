#include "cli.h"

#include "commands/form1_handlers.h"

namespace velmora::cli {

CliSession::CliSession(bool echo_status) : session(platform) {
  platform.RecordDrawing = false;
  platform.OnMessage = [](const std::string& text) { std::cerr << "velmora: " << text << '\n'; };
  if (echo_status) {
    session.StatusListener = [](const std::string& text) { std::cerr << text << '\n'; };
  }
  Form_Load(session);
}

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

}  // namespace velmora::cli

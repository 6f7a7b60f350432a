#pragma once
// The machine-readable report of a command (--json): one JSON object per
// input, written as one line on stdout so that a script reads the results of
// a whole batch line by line. The log stays on stderr.
//
// Every command fills the members that it knows about; a member a command
// does not fill is left out, never given an invented value. README.md has the
// table of the members.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
struct WaveInfoRecord;
struct Z1013Header;
struct DecoderState;
}  // namespace velmora

namespace velmora::cli {

class JsonReport {
 public:
  JsonReport(std::string_view command, std::string_view input);

  // "format": the fmt fields and the sample count of a recording or a
  // generated wave, and where its data chunk lies in the file (a generated
  // wave is in no file yet: `in_file` false leaves that out).
  void SetWaveFormat(const WaveInfoRecord& w, bool in_file = true);
  // "header": the Z1013 header, its addresses as the four hex digits the
  // Z1013 shows ("0100"); "header": null when there is none.
  void SetHeader(const Z1013Header& h);
  void SetNoHeader();
  // "verdict": the log's last word on the program, "ok": whether it is
  // "File OK!!!"-like (the command decides).
  void SetVerdict(std::string_view verdict, bool ok);
  // "blocks": the report lists of an evaluation as block numbers, four hex
  // digits each.
  void SetBlockLists(const DecoderState& st);
  // "output": the file written (only once it has been written).
  void SetOutput(std::string_view path);
  // "messages": what the message boxes said, in order.
  void AddMessage(std::string_view text);
  // Any other member a command wants to report ("amplitude", a scan's finds).
  void Set(const std::string& key, nlohmann::json value);

  const nlohmann::json& object() const { return json_; }
  // The object with "exit_code" as one line; bytes that are not UTF-8 (in a
  // path) are replaced rather than making the line unreadable.
  std::string Line(int exit_code) const;
  void Write(std::ostream& out, int exit_code) const;

 private:
  nlohmann::json json_;
};

// The block numbers of a report list such as "Not readable blocks: 1000/1020,
// 1040/1060, " (the block sought, before the slash, for every entry), as the
// list writes them.
std::vector<std::string> BlockNumbers(std::string_view list, std::string_view start);

// A 16-bit address or block number as the Z1013 shows it: four hex digits.
std::string Hex4Text(int32_t value);

// Header names and the type letter are bytes of the Z1013's character set;
// each byte becomes the character of that code (Latin-1), so a name with
// graphics characters still gives valid JSON and loses nothing.
std::string Latin1ToUtf8(std::string_view bytes);

}  // namespace velmora::cli

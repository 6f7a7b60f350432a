// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
struct WaveInfoRecord;
struct Z1013Header;
struct DecodeResult;
}  // namespace velmora

namespace velmora::cli {

// A recording's format in the members every command uses; a source that
// does not know a member leaves it out.
struct FormatFields {
  std::optional<int64_t> format_tag, channels, samples_per_sec, avg_bytes_per_sec, block_align, bits_per_sample,
      sample_count, data_position, data_length;
};
FormatFields FormatOf(const WaveInfoRecord& w, bool in_file = true);

// A Z1013 header's members: "load", "end", "start" (four hex digits as the
// Z1013 shows them, "0100"), "type" and "name" (padding removed).
nlohmann::json HeaderJson(int32_t load, int32_t end, int32_t start, uint8_t type, std::string_view name);

class JsonReport {
 public:
  JsonReport(std::string_view command, std::string_view input);

  // "format": the fmt fields and the sample count of a recording or a
  // generated wave, and where its data chunk lies in the file (a generated
  // wave is in no file yet: `in_file` false leaves that out).
  void SetWaveFormat(const WaveInfoRecord& w, bool in_file = true);
  void SetFormat(const FormatFields& format);
  // "header": the Z1013 header; "header": null when there is none.
  void SetHeader(const Z1013Header& h);
  void SetNoHeader();
  // What Wave->Z1013 gave: "verdict", "ok", "blocks" (the report lists as
  // the numbers sought, four hex digits each) and "header".
  void SetDecodeResult(const DecodeResult& result);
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

// A 16-bit address or block number as the Z1013 shows it: four hex digits.
std::string Hex4Text(int32_t value);

// Header names and the type letter are bytes of the Z1013's character set;
// each byte becomes the character of that code (Latin-1), so a name with
// graphics characters still gives valid JSON and loses nothing.
std::string Latin1ToUtf8(std::string_view bytes);

}  // namespace velmora::cli

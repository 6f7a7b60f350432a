// SPDX-License-Identifier: GPL-3.0-or-later
#include "json_report.h"

#include <cstdio>

#include "commands/program_files.h"
#include "state/decode_values.h"
#include "state/wave_state.h"
#include "state/z1013_state.h"

namespace velmora::cli {

namespace {

// Collects the results for one command input in a JSON object and prints it as a single line. The
// setters may run in any order, and a repeated call replaces its member, except that AddMessage
// appends. Line adds the exit code to a copy, so the report can still be filled or printed again
// afterwards.
nlohmann::json BlockList(const std::vector<ListedBlock>& list) {
  // Starting from an explicit array makes an empty list print as []; a default-constructed value
  // would print as null.
  nlohmann::json numbers = nlohmann::json::array();
  for (const ListedBlock& b : list) numbers.push_back(Hex4Text(b.Sought));
  return numbers;
}

}  // namespace

JsonReport::JsonReport(std::string_view command, std::string_view input)
    : json_{{"command", std::string(command)}, {"input", std::string(input)}} {}

FormatFields FormatOf(const WaveInfoRecord& w, bool in_file) {
  FormatFields f;
  f.format_tag = w.FormatTag;
  f.channels = w.Channels;
  f.samples_per_sec = w.SamplesPerSec;
  f.avg_bytes_per_sec = w.AvgBytesPerSec;
  f.block_align = w.BlockAlign;
  f.bits_per_sample = w.BitsPerSample;
  f.sample_count = w.SampleCount;
  // Left unset, these two are skipped by SetFormat instead of being reported as zeros.
  if (in_file) {
    f.data_position = w.DataPosition;
    f.data_length = w.DataLength;
  }
  return f;
}

nlohmann::json HeaderJson(int32_t load, int32_t end, int32_t start, uint8_t type, std::string_view name) {
  return {
      {"load", Hex4Text(load)},
      {"end", Hex4Text(end)},
      {"start", Hex4Text(start)},
      {"type", Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(&type), 1))},
      {"name", Latin1ToUtf8(WithoutNamePadding(std::string(name)))},
  };
}

void JsonReport::SetWaveFormat(const WaveInfoRecord& w, bool in_file) { SetFormat(FormatOf(w, in_file)); }

void JsonReport::SetFormat(const FormatFields& f) {
  nlohmann::json format = nlohmann::json::object();
  // The pairs refer to the optionals inside f rather than copying them, and each key stands beside
  // its own field.
  const std::pair<const char*, const std::optional<int64_t>&> members[] = {
      {"format_tag", f.format_tag},       {"channels", f.channels},
      {"samples_per_sec", f.samples_per_sec}, {"avg_bytes_per_sec", f.avg_bytes_per_sec},
      {"block_align", f.block_align},     {"bits_per_sample", f.bits_per_sample},
      {"sample_count", f.sample_count},   {"data_position", f.data_position},
      {"data_length", f.data_length},
  };
  for (const auto& [key, value] : members) {
    if (value) format[key] = *value;
  }
  json_["format"] = std::move(format);
}

void JsonReport::SetHeader(const Z1013Header& h) {
  json_["header"] = HeaderJson(h.LoadAddress, h.EndAddress, h.StartAddress, h.FileType, h.Name);
}

void JsonReport::SetNoHeader() { json_["header"] = nullptr; }

void JsonReport::SetDecodeResult(const DecodeResult& result) {
  json_["verdict"] = result.Verdict();
  json_["ok"] = result.Ok;
  json_["blocks"] = {
      {"unreadable", BlockList(result.Unreadable)},
      {"channel_b", BlockList(result.ChannelB)},
      {"corrected", BlockList(result.Corrected)},
      {"copied", BlockList(result.Copied)},
  };
  // Either branch overwrites a header set earlier, so the member always matches this result.
  if (result.Header) SetHeader(*result.Header);
  else SetNoHeader();
}

void JsonReport::SetOutput(std::string_view path) { json_["output"] = std::string(path); }

void JsonReport::AddMessage(std::string_view text) {
  // Indexing creates the member as null on first use, which the next line turns into an array. A
  // report without messages therefore has no such member.
  nlohmann::json& messages = json_["messages"];
  if (messages.is_null()) messages = nlohmann::json::array();
  messages.push_back(std::string(text));
}

// A key used by another setter is overwritten too, and a value stored as "exit_code" is replaced
// in Line.
void JsonReport::Set(const std::string& key, nlohmann::json value) { json_[key] = std::move(value); }

std::string JsonReport::Line(int exit_code) const {
  nlohmann::json line = json_;
  line["exit_code"] = exit_code;
  // An indent of -1 puts everything on one line, and line breaks inside strings are escaped. The
  // replace handler matters because dump would otherwise throw on invalid UTF-8.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonReport::Write(std::ostream& out, int exit_code) const { out << Line(exit_code) << '\n'; }

std::string Hex4Text(int32_t value) {
  char text[8];
  // The mask keeps the low 16 bits, so the text is exactly four digits and fits the buffer: 60
  // gives "003C", and -1 gives "FFFF".
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value) & 0xFFFFu);
  return text;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      text += c;
    } else {
      // Codes from 0x80 up need two UTF-8 bytes, the top two bits in the first and the low six in
      // the second: 0xE4 becomes 0xC3 0xA4.
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

}  // namespace velmora::cli

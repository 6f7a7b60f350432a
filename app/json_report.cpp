#include "json_report.h"

#include <cstdio>

#include "decoder/evaluate.h"
#include "state/decoder_state.h"
#include "state/wave_state.h"
#include "state/z1013_state.h"

namespace velmora::cli {

namespace {

// The header pads its name with blanks (or zero bytes) to 16 characters.
std::string_view TrimmedName(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\0')) --end;
  return name.substr(0, end);
}

bool IsHex4(std::string_view text) {
  if (text.size() != 4) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

JsonReport::JsonReport(std::string_view command, std::string_view input)
    : json_{{"command", std::string(command)}, {"input", std::string(input)}} {}

void JsonReport::SetWaveFormat(const WaveInfoRecord& w, bool in_file) {
  nlohmann::json format = {
      {"format_tag", w.FormatTag},
      {"channels", w.Channels},
      {"samples_per_sec", w.SamplesPerSec},
      {"avg_bytes_per_sec", w.AvgBytesPerSec},
      {"block_align", w.BlockAlign},
      {"bits_per_sample", w.BitsPerSample},
      {"sample_count", w.SampleCount},
  };
  if (in_file) {
    format["data_position"] = w.DataPosition;
    format["data_length"] = w.DataLength;
  }
  json_["format"] = std::move(format);
}

void JsonReport::SetHeader(const Z1013Header& h) {
  json_["header"] = {
      {"load", Hex4Text(h.LoadAddress)},
      {"end", Hex4Text(h.EndAddress)},
      {"start", Hex4Text(h.StartAddress)},
      {"type", Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(&h.FileType), 1))},
      {"name", Latin1ToUtf8(TrimmedName(h.Name))},
  };
}

void JsonReport::SetNoHeader() { json_["header"] = nullptr; }

void JsonReport::SetVerdict(std::string_view verdict, bool ok) {
  json_["verdict"] = std::string(verdict);
  json_["ok"] = ok;
}

void JsonReport::SetBlockLists(const DecoderState& st) {
  json_["blocks"] = {
      {"unreadable", BlockNumbers(st.UnreadableList, kUnreadableListStart)},
      {"channel_b", BlockNumbers(st.ChannelBList, kChannelBListStart)},
      {"corrected", BlockNumbers(st.CorrectedList, kCorrectedListStart)},
      {"copied", BlockNumbers(st.CopiedList, kCopiedListStart)},
  };
}

void JsonReport::SetOutput(std::string_view path) { json_["output"] = std::string(path); }

void JsonReport::AddMessage(std::string_view text) {
  nlohmann::json& messages = json_["messages"];
  if (messages.is_null()) messages = nlohmann::json::array();
  messages.push_back(std::string(text));
}

void JsonReport::Set(const std::string& key, nlohmann::json value) { json_[key] = std::move(value); }

std::string JsonReport::Line(int exit_code) const {
  nlohmann::json line = json_;
  line["exit_code"] = exit_code;
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonReport::Write(std::ostream& out, int exit_code) const { out << Line(exit_code) << '\n'; }

std::vector<std::string> BlockNumbers(std::string_view list, std::string_view start) {
  std::vector<std::string> numbers;
  if (!list.starts_with(start)) return numbers;
  list.remove_prefix(start.size());
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    entry = entry.substr(0, entry.find('/'));
    if (IsHex4(entry)) numbers.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return numbers;
}

std::string Hex4Text(int32_t value) {
  char text[8];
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
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

}  // namespace velmora::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "z1013/z1013_file.h"

#include <algorithm>
#include <cstdio>

#include "session/session.h"
#include "session/status_log.h"
#include "wave/output_file.h"
#include "wave/wave_header.h"

namespace velmora {

// Moves Z1013 programs between file bytes, the session's word buffer and the form. Loading fills
// Words through StoreFileWords; ParseZ1013Header then reads words 0 to 15 into the header record
// and the text boxes, and sets HeaderBox. Saving goes the other way through Z1013FileBytes and
// asks HeaderBox whether the header is written, so parsing a header also decides what a later save
// contains. The functions that build a file from a bare memory image work on their arguments alone
// and leave the session untouched.
int32_t StoreFileWords(std::span<const uint8_t> bytes, std::vector<DataWord>& words) {
  const size_t pairs = bytes.size() / 2;
  for (size_t k = 0; k < pairs; ++k) {
    words[k].Lo = bytes[2 * k];
    words[k].Hi = bytes[2 * k + 1];
  }
  // collections carry many files with an odd length; their last byte is part
  // of the program, so it must reach the tape too
  if (bytes.size() % 2 != 0) {
    words[pairs].Lo = bytes.back();
    words[pairs].Hi = 0;
    return static_cast<int32_t>(pairs + 1);
  }
  return static_cast<int32_t>(pairs);
}

// Needs at least 16 words in the buffer, as the indexes are not checked. The marker is not judged
// here; callers compare it themselves.
Z1013Header HeaderFromWords(const std::vector<DataWord>& words) {
  Z1013Header h;
  h.LoadAddress = words[0].Value();
  h.EndAddress = words[1].Value();
  h.StartAddress = words[2].Value();
  // Words 3 to 5 are file bytes 6 to 11, split again into single bytes.
  for (int i = 0; i < 3; ++i) {
    h.Reserved[2 * i] = words[3 + i].Lo;
    h.Reserved[2 * i + 1] = words[3 + i].Hi;
  }
  // The type is byte 12, the low half of word 6, so the three marker bytes begin in its high half
  // and run on through word 7.
  h.FileType = words[6].Lo;
  h.Marker[0] = words[6].Hi;
  h.Marker[1] = words[7].Lo;
  h.Marker[2] = words[7].Hi;
  h.Name.reserve(16);
  for (int i = 8; i < 16; ++i) {
    h.Name += static_cast<char>(words[i].Lo);
    h.Name += static_cast<char>(words[i].Hi);
  }
  return h;
}

std::vector<uint8_t> Z1013FileBytes(const Z1013State& z, bool with_header) {
  // When the first slot holds no header, word 0 is already program data, and skipping 16 words
  // would lose its first 32 bytes.
  const int32_t first = with_header || !z.HeaderInFirstSlot ? 0 : kHeaderWords;
  // a decoded recording may claim more words than the buffer has cells
  const int32_t end = std::min<int32_t>(z.WordCount, static_cast<int32_t>(z.Words.size()));
  std::vector<uint8_t> bytes;
  // Besides the empty buffer this catches a program of 16 words or fewer saved without its header,
  // and keeps the size for reserve from turning negative.
  if (end <= first) return bytes;
  bytes.reserve(2 * static_cast<size_t>(end - first));
  for (int32_t i = first; i < end; ++i) {
    bytes.push_back(z.Words[i].Lo);
    bytes.push_back(z.Words[i].Hi);
  }
  return bytes;
}

bool HasHeaderMarker(std::span<const uint8_t> file) {
  // The size is tested first, so a short file is answered with false before byte 13 is touched.
  return file.size() >= 16 && file[13] == kHeaderMarkerByte && file[14] == kHeaderMarkerByte &&
         file[15] == kHeaderMarkerByte;
}

std::optional<int32_t> ParseHexAddress(std::string_view text) {
  // Four digits at most keep the value within FFFF hex and the multiplication below free of
  // overflow.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    // "1F0" grows from 1 to 31 to 496.
    value = value * 16 + digit;
  }
  return value;
}

std::string HeaderName(std::string_view name) {
  std::string out(name.substr(0, 16));
  out.resize(16, ' ');
  return out;
}

std::vector<uint8_t> ImageHeaderBytes(const ImageHeader& h, size_t size) {
  // The end address is that of the last byte, not the one after it: 128 bytes at 1000 hex end at
  // 107F.
  const int32_t end = h.LoadAddress + static_cast<int32_t>(size) - 1;
  std::vector<uint8_t> out;
  out.reserve(2 * kHeaderWords);
  for (int32_t address : {h.LoadAddress, end, h.StartAddress}) {
    out.push_back(static_cast<uint8_t>(address & 0xFF));
    out.push_back(static_cast<uint8_t>((address >> 8) & 0xFF));
  }
  // Six address bytes stand so far; growing to 12 adds the reserved zeros and puts the type at
  // byte 12, the marker at 13 to 15 and the name at 16 to 31.
  out.resize(12, 0);
  out.push_back(static_cast<uint8_t>(h.FileType));
  out.insert(out.end(), 3, kHeaderMarkerByte);
  for (char c : HeaderName(h.Name)) out.push_back(static_cast<uint8_t>(c));
  return out;
}

std::string ShownName(std::string_view name) {
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    // A plain char may be signed; bytes from 80 hex up would then compare as less than 0x20 and be
    // escaped like control characters.
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code != 0x7F) {
      shown += c;
      continue;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    // The byte 1B becomes the four characters \x1b. A zero byte in the middle of a name is shown
    // as \x00, since only those at the end were removed.
    shown += "\\x";
    shown += kDigits[code >> 4];
    shown += kDigits[code & 15];
  }
  return shown;
}

std::vector<uint8_t> Z1013FileFromImage(std::span<const uint8_t> image, const ImageHeader& h) {
  std::vector<uint8_t> out = ImageHeaderBytes(h, image.size());
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool LoadZ1013File(Session& s, const std::string& path) {
  if (!NormalFileExists(path)) {
    s.MsgBox("File does not exist!");
    return false;
  }
  // one byte more than allowed is enough to tell a file that is too big
  std::vector<uint8_t> bytes;
  int64_t length = 0;
  if (!ReadFileStart(path, kMaxZ1013FileBytes + 1, bytes, length)) {
    s.MsgBox("File cannot be read: " + path);
    return false;
  }
  if (length > kMaxZ1013FileBytes) {
    s.MsgBox("File to big (>64kByte)!");
    return false;
  }
  // The session changes only from here on, after the checks, so a refused file leaves the loaded
  // program in place.
  s.state.WordCount = StoreFileWords(bytes, s.state.Words);
  s.state.HeaderInFirstSlot = true;
  // A 0 left from a decode that read no block would make SaveZ1013File refuse the program just
  // loaded.
  s.state.BlocksFromTape = -1;
  return true;
}

bool ParseZ1013Header(Session& s) {
  Form1& f = s.form;
  // Cleared before the marker is tested, so that both early returns leave the box unticked and a
  // save then omits the header.
  f.HeaderBox.Value = 0;
  s.state.Header = HeaderFromWords(s.state.Words);
  const Z1013Header& h = s.state.Header;
  if (h.Marker[0] != kHeaderMarkerByte) {
    ShowStatus(s, "Missing Header!");
    for (TextBox* box : {&f.FeldBeginn, &f.FeldEnde, &f.FeldStart, &f.FeldName, &f.FeldTyp}) box->Text.clear();
    return false;
  }
  // a first marker byte that is right but a second or third that is not
  // leaves the boxes as they were
  if (h.Marker[1] != kHeaderMarkerByte || h.Marker[2] != kHeaderMarkerByte) return false;
  const auto& w = s.state.Words;
  // The high byte is shown first, the reverse of its order in the file: bytes 00 10 read as 1000.
  f.FeldBeginn.Text = Hex2(w[0].Hi) + Hex2(w[0].Lo);
  f.FeldEnde.Text = Hex2(w[1].Hi) + Hex2(w[1].Lo);
  f.FeldStart.Text = Hex2(w[2].Hi) + Hex2(w[2].Lo);
  f.FeldName.Text = h.Name;
  f.FeldTyp.Text = std::string(1, static_cast<char>(h.FileType));
  f.HeaderBox.Value = 1;
  s.DoEvents();
  return true;
}

bool SaveZ1013File(Session& s, const std::string& path) {
  const bool with_header = s.form.HeaderBox.Value == 1;
  // a decode that read no block at all leaves only what the buffer held
  // before; saved, it would pass for a program
  if (s.state.BlocksFromTape == 0) {
    s.MsgBox("Nothing to save: no block was read from the tape!");
    return false;
  }
  const std::vector<uint8_t> bytes = Z1013FileBytes(s.state, with_header);
  // Without the header this also happens when the buffer holds a header and nothing behind it,
  // hence the two texts.
  if (bytes.empty()) {
    s.MsgBox(with_header ? "Nothing to save: no words in the buffer!"
                         : "Nothing to save: no program data after the header!");
    return false;
  }
  // written aside and renamed into place, so a failed write leaves no half file
  if (!WriteOutputFile(s, path, bytes.data(), bytes.size())) return false;
  ShowStatus(s, std::to_string(bytes.size()) + (with_header ? " Bytes with Header" : " Bytes without Header"));
  return true;
}

}  // namespace velmora

#include "z1013/z1013_file.h"

#include <algorithm>
#include <cstdio>

#include "session/session.h"
#include "session/status_log.h"
#include "wave/output_file.h"
#include "wave/wave_header.h"

namespace velmora {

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

Z1013Header HeaderFromWords(const std::vector<DataWord>& words) {
  Z1013Header h;
  h.LoadAddress = words[0].Value();
  h.EndAddress = words[1].Value();
  h.StartAddress = words[2].Value();
  for (int i = 0; i < 3; ++i) {
    h.Reserved[2 * i] = words[3 + i].Lo;
    h.Reserved[2 * i + 1] = words[3 + i].Hi;
  }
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
  const int32_t first = with_header || !z.HeaderInFirstSlot ? 0 : kHeaderWords;
  // a decoded recording may claim more words than the buffer has cells
  const int32_t end = std::min<int32_t>(z.WordCount, static_cast<int32_t>(z.Words.size()));
  std::vector<uint8_t> bytes;
  if (end <= first) return bytes;
  bytes.reserve(2 * static_cast<size_t>(end - first));
  for (int32_t i = first; i < end; ++i) {
    bytes.push_back(z.Words[i].Lo);
    bytes.push_back(z.Words[i].Hi);
  }
  return bytes;
}

void LoadZ1013File(Session& s, const std::string& path) {
  if (!NormalFileExists(path)) {
    s.MsgBox("File does not exist!");
    return;
  }
  // one byte more than allowed is enough to tell a file that is too big
  std::vector<uint8_t> bytes;
  int64_t length = 0;
  if (!ReadFileStart(path, kMaxZ1013FileBytes + 1, bytes, length)) {
    s.MsgBox("File cannot be read: " + path);
    return;
  }
  if (length > kMaxZ1013FileBytes) {
    s.MsgBox("File to big (>64kByte)!");
    return;
  }
  s.state.WordCount = StoreFileWords(bytes, s.state.Words);
  s.state.HeaderInFirstSlot = true;
}

bool ParseZ1013Header(Session& s) {
  Form1& f = s.form;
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
  f.FeldBeginn.Text = Hex2(w[0].Hi) + Hex2(w[0].Lo);
  f.FeldEnde.Text = Hex2(w[1].Hi) + Hex2(w[1].Lo);
  f.FeldStart.Text = Hex2(w[2].Hi) + Hex2(w[2].Lo);
  f.FeldName.Text = h.Name;
  f.FeldTyp.Text = std::string(1, static_cast<char>(h.FileType));
  f.HeaderBox.Value = 1;
  s.DoEvents();
  return true;
}

void SaveZ1013File(Session& s, const std::string& path) {
  const bool with_header = s.form.HeaderBox.Value == 1;
  const std::vector<uint8_t> bytes = Z1013FileBytes(s.state, with_header);
  if (bytes.empty()) {
    s.MsgBox(with_header ? "Nothing to save: no words in the buffer!"
                         : "Nothing to save: no program data after the header!");
    return;
  }
  // written aside and renamed into place, so a failed write leaves no half file
  OutputFile out = CreateOutputFile(s, path);
  if (!out.IsOpen()) return;
  out.Write(bytes.data(), bytes.size());
  if (!CloseOutputFile(s, out)) return;
  ShowStatus(s, std::to_string(bytes.size()) + (with_header ? " Bytes with Header" : " Bytes without Header"));
}

}  // namespace velmora

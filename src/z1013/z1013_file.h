#pragma once
// Z1013 program files (".z80"): a 32-byte header, when present, then the
// program as little-endian 16-bit words. The file is read once and parsed
// from memory; the session procedures are thin adapters on top.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "state/z1013_state.h"

namespace velmora {
struct Session;

inline constexpr int64_t kMaxZ1013FileBytes = 64000;
inline constexpr int32_t kHeaderWords = 16;
inline constexpr uint8_t kHeaderMarkerByte = 211;  // 0xD3, three of them at bytes 13 to 15

// Stores the bytes into words 0, 1, ... (first byte of a pair Lo, second Hi)
// and returns the word count. An odd last byte becomes the Lo of a last word
// whose Hi is 0. Cells beyond the count keep their content. `bytes` must fit
// the buffer (at most 2 x words.size()).
int32_t StoreFileWords(std::span<const uint8_t> bytes, std::vector<DataWord>& words);

// Fills the record from words 0 to 15, whatever they hold.
Z1013Header HeaderFromWords(const std::vector<DataWord>& words);

// The bytes of the file SaveZ1013File writes: words 0 (with the header) or
// 16 (without) up to WordCount - 1, Lo before Hi; from word 0 either way when
// the first slot holds no header block. Empty when there is nothing.
std::vector<uint8_t> Z1013FileBytes(const Z1013State& z, bool with_header);

// Reads a Z1013 file into Words and sets WordCount; a failure is shown in a
// message box and changes nothing.
void LoadZ1013File(Session& s, const std::string& path);
// Interprets words 0 to 15 as the Z1013 header and shows it; true when all
// three marker bytes are right.
bool ParseZ1013Header(Session& s);
// Writes Words to a Z1013 file, with the header when HeaderBox is ticked.
void SaveZ1013File(Session& s, const std::string& path);

}  // namespace velmora

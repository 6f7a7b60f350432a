// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Z1013 program files (".z80"): a 32-byte header, when present, then the
// program as little-endian 16-bit words. The file is read once and parsed
// from memory; the session procedures are thin adapters on top.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// True when bytes 13 to 15 are the header marker.
bool HasHeaderMarker(std::span<const uint8_t> file);

// What a header made for a memory image without one says about it.
struct ImageHeader {
  int32_t LoadAddress = 0;
  int32_t StartAddress = 0;
  char FileType = 'C';
  std::string Name;  // cut or padded with blanks to 16 characters
};
inline constexpr int32_t kAddressSpace = 0x10000;

// An address as the Z1013 takes it: one to four hexadecimal digits, either
// letter case ("0100", "100", "f000"); nothing when the text is not one.
std::optional<int32_t> ParseHexAddress(std::string_view text);

// A header name (or type) as the log and the terminal show it: each control
// character (00 to 1F, 7F) as \xNN, so that a name read from tape cannot move
// the cursor or clear the screen, and without the zero bytes that pad its end.
// Every other byte stays; the file written keeps the tape's own bytes.
std::string ShownName(std::string_view name);

// The 16 name bytes of a header: the text cut to 16 bytes, padded with blanks.
std::string HeaderName(std::string_view name);

// The 32-byte header of an image of `size` bytes (at least 1) at the load
// address: the end address is LoadAddress + size - 1, which must stay
// below 10000 hex; reserved bytes 0, the marker, type and name.
std::vector<uint8_t> ImageHeaderBytes(const ImageHeader& h, size_t size);

// The Z1013 file of a memory image: that header, then the image unchanged.
std::vector<uint8_t> Z1013FileFromImage(std::span<const uint8_t> image, const ImageHeader& h);

// Reads a Z1013 file into Words and sets WordCount; a failure is shown in a
// message box and changes nothing; the result is false then.
bool LoadZ1013File(Session& s, const std::string& path);
// Interprets words 0 to 15 as the Z1013 header and shows it; true when all
// three marker bytes are right.
bool ParseZ1013Header(Session& s);
// Writes Words to a Z1013 file, with the header when HeaderBox is ticked.
// False (after a message) when nothing was written: nothing to save, or the
// file could not be written.
bool SaveZ1013File(Session& s, const std::string& path);

}  // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way a recording file comes in: its first bytes decide which reader
// takes it. WAV files go to the WAV parser, whose acceptance and refusals are
// byte for byte the program's own; the containers libsndfile knows go to it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "recording/sound_file.h"
#include "recording/wav.h"

namespace velmora::recording {

enum class Container : uint8_t {
  Wav,        // RIFF or RF64
  SoundFile,  // a container libsndfile reads (FLAC, Ogg, MP3, AIFF, W64, ...)
  Unknown,    // neither magic: the WAV parser has the first word
};

// Which reader the first bytes of a file (16 of them, or all there are)
// point at.
Container ContainerOf(std::span<const uint8_t> head);

// A file opened by the reader its content chose.
struct OpenedRecording {
  enum class Kind : uint8_t {
    Missing,    // no normal file of that name
    Unreadable, // it could not be read at all
    Wav,        // `wav` holds its parse (which may refuse it)
    SoundFile,  // `sound` is open
    Refused,    // `error` says why no reader takes it
  };
  Kind kind = Kind::Missing;
  WavFile wav;
  std::unique_ptr<SoundFile> sound;
  std::string error;
};
OpenedRecording OpenRecordingFile(const std::string& path);

// Reads the whole recording, whatever the container; the one entry every
// reader of recordings uses.
RecordingRead ReadRecordingFile(const std::string& path);

// Reads an opened libsndfile recording into a Recording, as ReadWavFile reads
// a WAV file of the same samples. A stream that ends before its header's
// count keeps what came before.
RecordingRead ReadSoundRecording(SoundFile& file);

}  // namespace velmora::recording

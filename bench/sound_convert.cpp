// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a recording again in another container through libsndfile, for the
// compressed copies of the benchmark tapes where sox lacks the format (MP3).
//
//   sound_convert IN OUT.flac|OUT.ogg|OUT.opus|OUT.mp3|OUT.aiff|OUT.w64 [--kbps N | --quality Q]
//
// --kbps: a constant bit rate (MP3, Opus); --quality: libsndfile's
// compression level, 0 (best) to 1.
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int FormatFor(const std::string& out, int in_format) {
  auto ends = [&out](const char* tail) {
    const size_t n = std::strlen(tail);
    return out.size() >= n && out.compare(out.size() - n, n, tail) == 0;
  };
  const int sub = in_format & SF_FORMAT_SUBMASK;
  const int pcm = sub == SF_FORMAT_PCM_24 ? SF_FORMAT_PCM_24 : sub == SF_FORMAT_PCM_U8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16;
  if (ends(".flac")) return SF_FORMAT_FLAC | pcm;
  if (ends(".ogg")) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  if (ends(".opus")) return SF_FORMAT_OGG | SF_FORMAT_OPUS;
  if (ends(".mp3")) return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  if (ends(".aiff") || ends(".aif")) return SF_FORMAT_AIFF | pcm;
  if (ends(".w64")) return SF_FORMAT_W64 | pcm;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sound_convert IN OUT [--kbps N | --quality Q]\n");
    return 2;
  }
  SF_INFO in_info{};
  SNDFILE* in = sf_open(argv[1], SFM_READ, &in_info);
  if (!in) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  SF_INFO out_info{};
  out_info.samplerate = in_info.samplerate;
  out_info.channels = in_info.channels;
  out_info.format = FormatFor(argv[2], in_info.format);
  if (out_info.format == 0 || !sf_format_check(&out_info)) {
    std::fprintf(stderr, "%s: no format libsndfile writes for this name\n", argv[2]);
    return 2;
  }
  SNDFILE* out = sf_open(argv[2], SFM_WRITE, &out_info);
  if (!out) {
    std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(nullptr));
    return 1;
  }
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--kbps") {
      // libsndfile takes a level from 0 to 1 for the bit rate; for MPEG
      // layer III it maps the level linearly from 320 down to 32 kbit/s
      int mode = SF_BITRATE_MODE_CONSTANT;
      sf_command(out, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
      double level = (320.0 - std::stod(argv[i + 1])) / (320.0 - 32.0);
      sf_command(out, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    } else if (opt == "--quality") {
      double level = std::stod(argv[i + 1]);
      sf_command(out, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
  }
  std::vector<float> buf(static_cast<size_t>(4096 * in_info.channels));
  sf_count_t n;
  while ((n = sf_readf_float(in, buf.data(), 4096)) > 0) {
    if (sf_writef_float(out, buf.data(), n) != n) {
      std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(out));
      return 1;
    }
  }
  sf_close(in);
  return sf_close(out) == 0 ? 0 : 1;
}

// Headers of sound files: RIFF WAVE (little-endian), AIFF and AIFC (big-endian) and NeXT/Sun
// ".snd" (big-endian). The readers fill one information record; the writers put a header in
// front of sample data that the caller writes afterwards. No sample is converted here.
//
// Every size read from a file is bounded by its chunk and by the file: a chunk that claims more
// than the file holds is cut at the end of the file, the walk always moves forward, and the
// copies of the AIFF instrument and marker chunks never read or describe bytes beyond what was
// copied.
#pragma once

#include <cstdint>

#include "kernel/api.h"

struct sysfile_handle;

// Four-character codes: the first character is the high byte.
constexpr uint32_t sf_fourcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// File types and sample encodings.
enum : uint32_t {
  SF_TYPE_WAVE = sf_fourcc("WAVE"),
  SF_TYPE_DOTWAV = sf_fourcc(".WAV"),
  SF_TYPE_AIFF = sf_fourcc("AIFF"),
  SF_TYPE_AIFC = sf_fourcc("AIFC"),
  SF_TYPE_ULAW = sf_fourcc("ULAW"),
  SF_TYPE_NXTS = sf_fourcc("NxTS"),
  SF_COMP_NONE = sf_fourcc("NONE"),
  SF_COMP_UNSN = sf_fourcc("UNSN"),
  SF_COMP_ULAW = sf_fourcc("ULAW"),
  SF_COMP_ALAW = sf_fourcc("ALAW"),
  SF_COMP_FL32 = sf_fourcc("FL32"),
  SF_COMP_FL64 = sf_fourcc("FL64"),
  SF_COMP_UNKNOWN = sf_fourcc("????"),
};

struct soundfile_inforec {
  int32_t samplerate;   // frames per second
  uint32_t datasize;    // bytes of sample data
  int32_t samplesize;   // bytes per sample of one channel
  uint32_t filetype;    // as given, or as looked up
  uint32_t comptype;    // SF_COMP_*
  char name[128];       // the name passed to the reader
  int32_t bigendian;    // 1: samples stored big-endian
  int32_t channels;
  int32_t frames;       // datasize / framesize
  char* inst;           // AIFF "INST" copy (sysmem pointer, the caller's), or null
  char* mark;           // AIFF "MARK" copy (sysmem pointer, the caller's), or null
  int32_t framesize;    // channels * samplesize
  int32_t dataoffset;   // byte position of the first sample
};

// The layout of the instrument copy: the chunk with its 8-byte header, every 16-bit field and the
// size in host order. The block is at least SF_INST_BYTES long.
enum : int32_t {
  SF_INST_BYTES = 28,
  SF_INST_BASENOTE = 8,
  SF_INST_DETUNE = 9,
  SF_INST_LOWNOTE = 10,
  SF_INST_HIGHNOTE = 11,
  SF_INST_LOWVELOCITY = 12,
  SF_INST_HIGHVELOCITY = 13,
  SF_INST_GAIN = 14,
  SF_INST_SUSTAIN = 16,  // play mode, begin marker, end marker
  SF_INST_RELEASE = 22,
  // The marker copy: the chunk with its header, size and count (16-bit at 8) in host order, then
  // markers from byte 10: id (16-bit), position (32-bit), name (count byte and characters,
  // padded to an even length). The count is the number of whole markers inside the copy.
  SF_MARK_MIN_BYTES = 272,
  SF_MARK_COUNT = 8,
  SF_MARK_FIRST = 10,
};

// 0, or an error: -1 for a file that is not a readable sound file, or the code of the type
// look-up or of opening the file. A type of 0 asks for the file's type.
ZUB_API int16_t soundfile_info(const char* name, int16_t path, uint32_t type,
                               soundfile_inforec* info);
ZUB_API int16_t sndfile_info(const char* name, int16_t path, uint32_t type,
                             soundfile_inforec* info);
// Writes a header for 'WAVE', 'AIFF' or 'ULAW' at the file's position, leaving the position at
// the first sample: 0, or -1 (nothing written) for another type, no channels, no sample size or
// a failed write.
ZUB_API int32_t sndfile_writeheader(sysfile_handle* fh, uint32_t type, uint32_t datasize,
                                    int16_t channels, int16_t samplesize, int32_t samplerate,
                                    uint32_t comptype);

// The readers under soundfile_info. Each zeroes the outputs, sets the compression to 'NONE' and
// walks the file from its start: 0 or -1.
ZUB_API int16_t wave_parse(sysfile_handle* fh, int32_t* dataoffset, uint32_t* datasize,
                           int32_t* channels, int32_t* samplesize, int32_t* samplerate,
                           uint32_t* comptype);
// `inst` and `mark` may be null (those chunks are then skipped); `little` is set for "sowt".
ZUB_API int16_t aiff_parse(sysfile_handle* fh, int32_t* dataoffset, uint32_t* datasize,
                           int32_t* channels, int32_t* samplesize, int32_t* samplerate,
                           uint32_t* comptype, char** inst, char** mark, int32_t* little);
ZUB_API int16_t au_parse(sysfile_handle* fh, int32_t* dataoffset, uint32_t* datasize,
                         int32_t* channels, int32_t* samplesize, int32_t* samplerate,
                         uint32_t* comptype);

// The writers under sndfile_writeheader (same arguments and results).
ZUB_API int32_t sf_wave_writeheader(sysfile_handle* fh, uint32_t datasize, int16_t channels,
                                    int16_t samplesize, int32_t samplerate, uint32_t comptype);
ZUB_API int32_t sf_aiff_writeheader(sysfile_handle* fh, uint32_t datasize, int16_t channels,
                                    int16_t samplesize, int32_t samplerate, uint32_t comptype);
ZUB_API int32_t sf_au_writeheader(sysfile_handle* fh, uint32_t datasize, int16_t channels,
                                  int16_t samplesize, int32_t samplerate, uint32_t comptype);

// The big-endian 80-bit extended form of AIFF sample rates.
ZUB_API double aiff_extended80ToDouble(const unsigned char* bytes);
ZUB_API void double_to_ieee_80(double value, unsigned char* bytes);

// Looks up a marker of a marker copy: its position, 0 when not found (or no copy).
ZUB_API int32_t sf_mark_position(const char* mark, int32_t id);

namespace zub {
// The header bytes sndfile_writeheader writes (empty for a refused header).
int32_t soundfile_header_bytes(uint32_t type, uint32_t datasize, int16_t channels,
                               int16_t samplesize, int32_t samplerate, uint32_t comptype,
                               unsigned char* out, int32_t room);
// The largest header any writer makes.
constexpr int32_t SF_HEADER_MOST = 80;
}  // namespace zub

// "jsoundfile": sound files for audio code, over the toolkit's audio-format layer (WAV, AIFF,
// FLAC, Ogg Vorbis) plus headerless raw files. Reads samples as 32-bit floats, writes WAV, AIFF,
// FLAC and raw files, gives the instrument and marker data of AIFF files, and plays a file block
// by block (transport with looping, speed and position). The operations are plain functions;
// the nobox class "jsoundfile" carries them as direct methods under their message names.
//
// The toolkit's objects stay out of this header: they live behind `state`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

namespace zub {
struct SoundFileState;
}

struct _jsoundfile {
  object ob;
  object* cbobj;                // argument of the end-of-play callback
  void (*callback)(object*);    // called once when playing reaches its end
  zub::SoundFileState* state;   // the toolkit's reader, player and target file
  int32_t samplerate;           // writing rate and the player's preparation rate
  int32_t blocksize;            // the player's prepared block length (0: not prepared)
  uint32_t format;              // 'FLAC', 'WAVE', 'AIFF', 'DATA' or '????'
  int32_t sustainmode, sustainstart, sustainend;
  int32_t releasemode, releasestart, releaseend;
  int32_t basepitch, detune, lowpitch, highpitch, lowvelocity, highvelocity;
  int32_t gain;
  char started;
  char* markers;                // the AIFF marker copy (kernel/files/soundfile.h), or null
  char forcefloat;              // attribute "forcefloat": integer buffers hold float bits
  char open;
};
typedef _jsoundfile t_jsoundfile;

ZUB_API void jsoundfile_initclass(void);
ZUB_API t_jsoundfile* jsoundfile_new(void);
ZUB_API void jsoundfile_free(t_jsoundfile* x);
// 0; -1 when no reader could be made; or the error of opening the file. A path id below 0 (a
// folder of the path table) reads the file where it lies and makes it the target of writing,
// even when no reader could be made (a new file); other ids read the file into memory.
// `channels` < 0 takes the file's; a non-zero `buflen` builds the player.
ZUB_API long jsoundfile_open(t_jsoundfile* x, int16_t path, const char* name, long channels,
                             long buflen);
ZUB_API void jsoundfile_close(t_jsoundfile* x);
// Interleaved floats of `frames` frames from `start`; 1 channel of a file with more mixes down.
// A failed read writes "jsoundfile fail" to the system log.
ZUB_API void jsoundfile_readfloats(t_jsoundfile* x, float* out, long start, long frames,
                                   long channels);
// Writes interleaved floats to the target file in the format set (0 bits: 24): 0 or -1. The
// file is written beside the target under a temporary name and then renamed over it, so a
// failed write leaves the old file as it was.
ZUB_API long jsoundfile_writefloats(t_jsoundfile* x, const float* in, long frames, long channels,
                                    long bits, long isfloat);
ZUB_API void jsoundfile_sr(t_jsoundfile* x, double rate);
ZUB_API long jsoundfile_getsr(t_jsoundfile* x);
ZUB_API void jsoundfile_format(t_jsoundfile* x, uint32_t code);
ZUB_API uint32_t jsoundfile_getformat(t_jsoundfile* x);
ZUB_API long jsoundfile_getchannelcount(t_jsoundfile* x);
ZUB_API long jsoundfile_getlength(t_jsoundfile* x);
ZUB_API long jsoundfile_getsustainloopmode(t_jsoundfile* x);
ZUB_API long jsoundfile_getsustainloopstart(t_jsoundfile* x);
ZUB_API long jsoundfile_getsustainloopend(t_jsoundfile* x);
ZUB_API long jsoundfile_getreleaseloopmode(t_jsoundfile* x);
ZUB_API long jsoundfile_getreleaseloopstart(t_jsoundfile* x);
ZUB_API long jsoundfile_getreleaseloopend(t_jsoundfile* x);
ZUB_API long jsoundfile_getbasepitch(t_jsoundfile* x);
ZUB_API long jsoundfile_getdetune(t_jsoundfile* x);
ZUB_API long jsoundfile_getlowpitch(t_jsoundfile* x);
ZUB_API long jsoundfile_gethighpitch(t_jsoundfile* x);
ZUB_API long jsoundfile_getlowvelocity(t_jsoundfile* x);
ZUB_API long jsoundfile_gethighvelocity(t_jsoundfile* x);
ZUB_API long jsoundfile_getgain(t_jsoundfile* x);
// The position of the first marker with the id; 0 when there is none.
ZUB_API long jsoundfile_searchmarkers(t_jsoundfile* x, long id);
ZUB_API void jsoundfile_start(t_jsoundfile* x);
ZUB_API void jsoundfile_stop(t_jsoundfile* x);
ZUB_API void jsoundfile_pause(t_jsoundfile* x);
ZUB_API void jsoundfile_resume(t_jsoundfile* x);
ZUB_API void jsoundfile_loop(t_jsoundfile* x, long on);
// A negative ratio is ignored.
ZUB_API void jsoundfile_speed(t_jsoundfile* x, const double* ratio);
// The play position as a fraction of the length.
ZUB_API void jsoundfile_getposition(t_jsoundfile* x, double* out);
ZUB_API void jsoundfile_preparetoplay(t_jsoundfile* x, long blocksize, const double* rate);
// Renders `frames` frames into the `channels` arrays given (each at least `frames` long): the
// player's channels go to the first of them, the rest get zeros; nothing is written past the
// arrays given or past the player's buffer.
ZUB_API void jsoundfile_playsamples(t_jsoundfile* x, long channels, long frames, double** outs);
ZUB_API void jsoundfile_setcallback(t_jsoundfile* x, object* cbobj, void (*callback)(object*));

namespace zub {
// Opens a file already in memory (the bytes are copied), as jsoundfile_open does with a file
// read whole: 0 or -1.
long jsoundfile_open_memory(t_jsoundfile* x, const void* data, size_t size, long channels,
                            long buflen);
// The start offset of the player's buffer (where the next block is rendered).
long jsoundfile_bufferoffset(t_jsoundfile* x);
}  // namespace zub

#include "audio/jsoundfile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "audio/rawaudio.h"
#include "kernel/files/fileops.h"
#include "kernel/files/potentialnames.h"
#include "kernel/files/soundfile.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"

namespace zub {

namespace {

constexpr uint32_t kFLAC = sf_fourcc("FLAC");
constexpr uint32_t kWAVE = sf_fourcc("WAVE");
constexpr uint32_t kAIFF = sf_fourcc("AIFF");
constexpr uint32_t kDATA = sf_fourcc("DATA");
constexpr uint32_t kUnknown = sf_fourcc("????");
constexpr float kIntScale = 4.656613e-10f;  // 2^-31

}  // namespace

// Plays a positionable source: start, stop, position and the end of a file that does not loop.
// (The toolkit's own transport lives in its device module, which Zub does not build.)
class SoundFileTransport : public juce::AudioSource {
 public:
  explicit SoundFileTransport(juce::PositionableAudioSource* src, double rate) : src_(src), rate_(rate) {}
  void start() { playing_ = true; }
  void stop() { playing_ = false; }
  bool isPlaying() const { return playing_; }
  void setPosition(double seconds) {
    src_->setNextReadPosition(juce::int64(std::max(0.0, seconds) * rate_));
  }
  double getCurrentPosition() const { return rate_ > 0 ? double(src_->getNextReadPosition()) / rate_ : 0; }
  double getLengthInSeconds() const { return rate_ > 0 ? double(src_->getTotalLength()) / rate_ : 0; }
  void setLooping(bool on) { src_->setLooping(on); }
  void prepareToPlay(int block, double rate) override { src_->prepareToPlay(block, rate); }
  void releaseResources() override { src_->releaseResources(); }
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    if (!playing_) {
      info.clearActiveBufferRegion();
      return;
    }
    src_->getNextAudioBlock(info);
    if (!src_->isLooping() && src_->getNextReadPosition() >= src_->getTotalLength())
      playing_ = false;
  }

 private:
  juce::PositionableAudioSource* src_;
  double rate_;
  std::atomic<bool> playing_{false};
};

struct SoundFileState {
  juce::AudioFormatManager manager;
  TQ8RawAudioFormat* raw = nullptr;  // owned by the manager
  std::optional<juce::File> file;    // the target of writing, opened through a path-table folder
  char* data = nullptr;              // the whole file, for the memory stream (sysmem)
  std::unique_ptr<juce::AudioFormatReader> reader;
  std::unique_ptr<juce::AudioFormatReaderSource> source;
  std::unique_ptr<SoundFileTransport> transport;
  std::unique_ptr<juce::ResamplingAudioSource> resampler;
  std::unique_ptr<juce::AudioBuffer<float>> buffer;
  juce::AudioSourceChannelInfo info;
  bool prepared = false;
  // What readfloats reads the toolkit's integers into, kept between calls.
  std::vector<int> readints;
  std::vector<int*> readdest;

  SoundFileState() {
    manager.registerBasicFormats();
    raw = new TQ8RawAudioFormat();
    manager.registerFormat(raw, false);
  }
};

namespace {

std::atomic<zubclass*> g_jsoundfile_class{nullptr};

SoundFileState* state_of(t_jsoundfile* x) {
  if (!x->state) x->state = new (std::nothrow) SoundFileState();
  return x->state;
}

uint32_t format_of(const juce::String& name) {
  if (name == "FLAC file") return kFLAC;
  if (name == "WAV file") return kWAVE;
  if (name == "AIFF file") return kAIFF;
  if (name == TQ8_RAW_FORMAT_NAME) return kDATA;
  return kUnknown;
}

void clear_instrument(t_jsoundfile* x) {
  x->sustainmode = x->sustainstart = x->sustainend = 0;
  x->releasemode = x->releasestart = x->releaseend = 0;
  x->basepitch = x->detune = x->lowpitch = x->highpitch = x->lowvelocity = x->highvelocity = 0;
  x->gain = 0;
}

// The instrument and marker chunks of an AIFF file, read by the header parser.
void read_aiff_extras(t_jsoundfile* x, sysfile_handle* fh) {
  int32_t offset, channels, samplesize, rate, little;
  uint32_t size, comp;
  char* inst = nullptr;
  char* mark = nullptr;
  if (aiff_parse(fh, &offset, &size, &channels, &samplesize, &rate, &comp, &inst, &mark,
                 &little) != 0) {
    if (inst) sysmem_freeptr(inst);
    if (mark) sysmem_freeptr(mark);
    return;
  }
  if (inst) {
    auto i16 = [inst](int at) {
      int16_t v;
      std::memcpy(&v, inst + at, 2);
      return int32_t(v);
    };
    auto u8 = [inst](int at) { return int32_t(uint8_t(inst[at])); };
    x->sustainmode = i16(SF_INST_SUSTAIN);
    x->sustainstart = i16(SF_INST_SUSTAIN + 2);
    x->sustainend = i16(SF_INST_SUSTAIN + 4);
    x->releasemode = i16(SF_INST_RELEASE);
    x->releasestart = i16(SF_INST_RELEASE + 2);
    x->releaseend = i16(SF_INST_RELEASE + 4);
    x->basepitch = u8(SF_INST_BASENOTE);
    x->detune = u8(SF_INST_DETUNE);
    x->lowpitch = u8(SF_INST_LOWNOTE);
    x->highpitch = u8(SF_INST_HIGHNOTE);
    x->lowvelocity = u8(SF_INST_LOWVELOCITY);
    x->highvelocity = u8(SF_INST_HIGHVELOCITY);
    x->gain = i16(SF_INST_GAIN);
    sysmem_freeptr(inst);
  }
  x->markers = mark;
}

// Whether the chunks of a WAV or AIFF file claim no more than the file holds where the toolkit's
// readers trust the claim: they allocate what an instrument chunk (and a WAV file's "bext",
// "smpl" and "cue " chunks) claims before reading it, and walk every AIFF marker and comment a
// count claims, past its chunk. Such files are refused here; other files pass.
bool chunk_claims_fit(sysfile_handle* fh) {
  int64_t eof = 0;
  unsigned char h[12];
  int32_t n = 12;
  if (!fh || sysfile_geteof_64(fh, &eof) != 0 || sysfile_setpos_64(fh, SYSFILE_FROMSTART, 0) != 0 ||
      sysfile_read(fh, &n, h) != 0 || n != 12)
    return true;
  const bool aiff = std::memcmp(h, "FORM", 4) == 0;
  const bool wave = std::memcmp(h, "RIFF", 4) == 0 || std::memcmp(h, "RF64", 4) == 0;
  if (!aiff && !wave) return true;
  auto is = [&h](const char* id) { return std::memcmp(h, id, 4) == 0; };
  for (int64_t at = 12; at + 8 <= eof;) {
    n = 8;
    if (sysfile_setpos_64(fh, SYSFILE_FROMSTART, at) != 0 || sysfile_read(fh, &n, h) != 0 || n != 8)
      break;
    uint32_t size = aiff ? (uint32_t(h[4]) << 24) | (uint32_t(h[5]) << 16) | (uint32_t(h[6]) << 8) | h[7]
                         : uint32_t(h[4]) | (uint32_t(h[5]) << 8) | (uint32_t(h[6]) << 16) |
                               (uint32_t(h[7]) << 24);
    const bool held = aiff ? is("INST") : (is("bext") || is("smpl") || is("inst") || is("INST") ||
                                          is("cue "));
    if (wave && is("fmt ") && size >= 4) {
      // The toolkit names the channels of a wide WAV file with channel types it counts past
      // the end of their enumeration from the 129th on: such files are refused.
      unsigned char f[4];
      n = 4;
      if (sysfile_read(fh, &n, f) == 0 && n == 4 && (f[2] | (f[3] << 8)) > 128) return false;
    }
    const bool listed = aiff && (is("MARK") || is("COMT"));
    if ((held || listed) && int64_t(size) > eof - at - 8) return false;
    if (listed) {
      // Each marker or comment takes at least 8 bytes after the 2-byte count.
      unsigned char c[2];
      n = 2;
      if (size < 2 || sysfile_read(fh, &n, c) != 0 || n != 2) return false;
      if (int64_t((c[0] << 8) | c[1]) * 8 > int64_t(size) - 2) return false;
    }
    at += 8 + int64_t(size) + int64_t(size & 1);
  }
  return true;
}

// The most channels and frames the player's buffer takes: a header may claim anything.
constexpr long kPlayerChannelsMost = 1024;
constexpr long kPlayerFramesMost = 1 << 22;

// Whether a reader and the player asked for make sense: a file of no channels, or a player
// buffer beyond the limits, is refused rather than allocated.
bool open_sane(const juce::AudioFormatReader* r, long channels, long buflen) {
  if (r->numChannels == 0 || r->numChannels > 65535) return false;
  // An AIFF frame count of 2^31 or more reads back negative; the toolkit then takes the frames
  // left after a read position as an int that wraps to a huge count and writes far past the
  // caller's buffers. A file claiming less than nothing is refused.
  if (r->lengthInSamples < 0) return false;
  // The toolkit's WAV and AIFF readers copy through a buffer of 5760 bytes a few frames at a
  // time: a frame of no bytes divides by zero there, and one larger than the buffer makes their
  // read loop forever. They size a frame as channels times bits, in whole bytes rounded down,
  // so one channel of 4-bit samples is a frame of no bytes.
  uint32_t format = format_of(r->getFormatName());
  uint64_t floor_frame = (uint64_t(r->numChannels) * r->bitsPerSample) >> 3;
  uint64_t frame = uint64_t(r->numChannels) * ((r->bitsPerSample + 7) / 8);
  if ((format == kWAVE || format == kAIFF) && (floor_frame == 0 || frame > 5760)) return false;
  // Their samples are copied for 8, 16, 24 and 32 bits only; any other size would read as
  // silence, one complaint per buffer, however long the file claims to be.
  if ((format == kWAVE || format == kAIFF) && r->bitsPerSample != 8 && r->bitsPerSample != 16 &&
      r->bitsPerSample != 24 && r->bitsPerSample != 32)
    return false;
  if (buflen == 0) return true;
  long ch = channels < 0 ? long(r->numChannels) : channels;
  return buflen > 0 && buflen <= kPlayerFramesMost && ch <= kPlayerChannelsMost;
}

// Builds the player and reads what the format tells; the reader is in place.
void finish_open(t_jsoundfile* x, SoundFileState* s, long channels, long buflen, int64_t bytes,
                 sysfile_handle* extras) {
  juce::AudioFormatReader* r = s->reader.get();
  x->format = format_of(r->getFormatName());
  if (x->format == kDATA) r->lengthInSamples = bytes / 4;
  if (x->format == kAIFF && extras) read_aiff_extras(x, extras);
  if (buflen > 0) {
    int ch = channels < 0 ? int(r->numChannels) : int(channels);
    s->source = std::make_unique<juce::AudioFormatReaderSource>(r, false);
    s->transport = std::make_unique<SoundFileTransport>(s->source.get(), r->sampleRate);
    s->resampler = std::make_unique<juce::ResamplingAudioSource>(s->transport.get(), false, 2);
    s->buffer = std::make_unique<juce::AudioBuffer<float>>(ch, int(buflen));
    s->buffer->clear();
    s->info = juce::AudioSourceChannelInfo(s->buffer.get(), 0, 0);
    s->transport->setPosition(0);
    if (x->blocksize > 0) {
      s->resampler->prepareToPlay(x->blocksize, x->samplerate > 0 ? x->samplerate : r->sampleRate);
      s->prepared = true;
    }
  }
  x->open = 1;
}

void reset_for_open(t_jsoundfile* x) {
  x->open = 0;
  if (x->state && x->state->transport) x->state->transport->stop();
  jsoundfile_close(x);
}

void* creator(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  return jsoundfile_new();
}

void sr_message(t_jsoundfile* x, long rate) { jsoundfile_sr(x, double(rate)); }

}  // namespace

long jsoundfile_open_memory(t_jsoundfile* x, const void* bytes, size_t size, long channels,
                            long buflen) {
  if (!x || (!bytes && size)) return -1;
  reset_for_open(x);
  SoundFileState* s = state_of(x);
  if (!s) return -1;
  s->data = static_cast<char*>(sysmem_newptr(size ? size : 1));
  if (!s->data) return -1;
  if (size) std::memcpy(s->data, bytes, size);
  sysfile_handle* fh = nullptr;
  sysfile_openptrsize(s->data, intptr_t(size), 0, &fh);
  if (chunk_claims_fit(fh)) {
    auto* stream = new juce::MemoryInputStream(s->data, size, false);
    s->reader.reset(s->manager.createReaderFor(std::unique_ptr<juce::InputStream>(stream)));
  }
  if (!s->reader || !open_sane(s->reader.get(), channels, buflen)) {
    if (fh) sysfile_close(fh);
    jsoundfile_close(x);
    return -1;
  }
  finish_open(x, s, channels, buflen, int64_t(size), fh);
  if (fh) sysfile_close(fh);
  return 0;
}

long jsoundfile_bufferoffset(t_jsoundfile* x) {
  return x && x->state ? long(x->state->info.startSample) : 0;
}

}  // namespace zub

using zub::SoundFileState;

void jsoundfile_initclass(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("jsoundfile", zub::to_method(&zub::creator),
                            zub::to_method(&jsoundfile_free), long(sizeof(t_jsoundfile)), nullptr,
                            ATYPE_CANT, 0);
    if (!c) return;
    using namespace zub;
    add_direct<&jsoundfile_open>(c, "open");
    add_direct<&jsoundfile_close>(c, "close");
    add_direct<&jsoundfile_readfloats>(c, "readfloats");
    add_direct<&jsoundfile_writefloats>(c, "writefloats");
    add_direct<&zub::sr_message>(c, "sr");
    add_direct<&jsoundfile_getsr>(c, "getsr");
    add_direct<&jsoundfile_format>(c, "format");
    add_direct<&jsoundfile_getformat>(c, "getformat");
    add_direct<&jsoundfile_getchannelcount>(c, "getchannelcount");
    add_direct<&jsoundfile_getlength>(c, "getlength");
    add_direct<&jsoundfile_getsustainloopmode>(c, "getsustainloopmode");
    add_direct<&jsoundfile_getsustainloopstart>(c, "getsustainloopstart");
    add_direct<&jsoundfile_getsustainloopend>(c, "getsustainloopend");
    add_direct<&jsoundfile_getreleaseloopmode>(c, "getreleaseloopmode");
    add_direct<&jsoundfile_getreleaseloopstart>(c, "getreleaseloopstart");
    add_direct<&jsoundfile_getreleaseloopend>(c, "getreleaseloopend");
    add_direct<&jsoundfile_getbasepitch>(c, "getbasepitch");
    add_direct<&jsoundfile_getdetune>(c, "getdetune");
    add_direct<&jsoundfile_getlowpitch>(c, "getlowpitch");
    add_direct<&jsoundfile_gethighpitch>(c, "gethighpitch");
    add_direct<&jsoundfile_getlowvelocity>(c, "getlowvelocity");
    add_direct<&jsoundfile_gethighvelocity>(c, "gethighvelocity");
    add_direct<&jsoundfile_getgain>(c, "getgain");
    add_direct<&jsoundfile_searchmarkers>(c, "searchmarkers");
    add_direct<&jsoundfile_start>(c, "start");
    add_direct<&jsoundfile_stop>(c, "stop");
    add_direct<&jsoundfile_pause>(c, "pause");
    add_direct<&jsoundfile_resume>(c, "resume");
    add_direct<&jsoundfile_loop>(c, "loop");
    add_direct<&jsoundfile_speed>(c, "speed");
    add_direct<&jsoundfile_getposition>(c, "getposition");
    add_direct<&jsoundfile_preparetoplay>(c, "preparetoplay");
    add_direct<&jsoundfile_playsamples>(c, "playsamples");
    add_direct<&jsoundfile_setcallback>(c, "setcallback");
    if (void* a = attr_offset_new("forcefloat", gensym("char"), 0, nullptr, nullptr,
                                  long(offsetof(t_jsoundfile, forcefloat))))
      class_addattr(c, a);
    class_register(gensym("nobox"), c);
    g_jsoundfile_class.store(c, std::memory_order_release);
  });
}

t_jsoundfile* jsoundfile_new(void) {
  jsoundfile_initclass();
  zubclass* c = zub::g_jsoundfile_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* x = static_cast<t_jsoundfile*>(object_alloc(c));
  if (!x) return nullptr;
  x->cbobj = nullptr;
  x->callback = nullptr;
  x->state = nullptr;
  x->samplerate = 0;
  x->blocksize = 0;
  x->format = zub::kFLAC;
  zub::clear_instrument(x);
  x->started = 0;
  x->markers = nullptr;
  x->forcefloat = 0;
  x->open = 0;
  return x;
}

void jsoundfile_free(t_jsoundfile* x) {
  if (!x) return;
  jsoundfile_close(x);
  delete x->state;
  x->state = nullptr;
}

long jsoundfile_open(t_jsoundfile* x, int16_t path, const char* name, long channels,
                     long buflen) {
  if (!x || !name) return -1;
  zub::reset_for_open(x);
  if (path >= 0) {
    sysfile_handle* fh = nullptr;
    if (int16_t err = path_opensysfile(name, path, &fh, PATH_READ_PERM)) return err;
    char* data = nullptr;
    zub_err err = sysfile_readtoptr(fh, &data);
    sysfile_close(fh);
    if (err || !data) return err ? long(err) : -1;
    long result = zub::jsoundfile_open_memory(x, data, sysmem_ptrsize(data), channels, buflen);
    sysmem_freeptr(data);
    return result;
  }
  SoundFileState* s = zub::state_of(x);
  if (!s) return -1;
  char full[SYSTEM_PATH_CHARS];
  if (path_toabsolutesystempath(path, name, full) != 0) return -1;
  s->file = juce::File(juce::String::fromUTF8(full));
  sysfile_handle* fh = nullptr;
  if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0) fh = nullptr;
  if (!fh || zub::chunk_claims_fit(fh)) s->reader.reset(s->manager.createReaderFor(*s->file));
  // Without a reader the file stays the target of writing: a new file is written this way.
  if (!s->reader || !zub::open_sane(s->reader.get(), channels, buflen)) {
    if (fh) sysfile_close(fh);
    if (s->reader) jsoundfile_close(x);
    return -1;
  }
  zub::finish_open(x, s, channels, buflen, s->file->getSize(), fh);
  if (fh) sysfile_close(fh);
  return 0;
}

void jsoundfile_close(t_jsoundfile* x) {
  if (!x) return;
  if (SoundFileState* s = x->state) {
    s->resampler.reset();
    s->transport.reset();
    s->source.reset();
    s->reader.reset();
    s->file.reset();
    s->buffer.reset();
    s->info = juce::AudioSourceChannelInfo();
    s->prepared = false;
    if (s->data) sysmem_freeptr(s->data);
    s->data = nullptr;
  }
  if (x->markers) sysmem_freeptr(x->markers);
  x->markers = nullptr;
  zub::clear_instrument(x);
  x->open = 0;
}

namespace zub {
namespace {

// One sample of the toolkit's integers as a float: the float bits themselves, or the integer at
// full scale. Both the vector and the plain paths convert and scale exactly so (a conversion to
// the nearest float, then one multiply by a power of two), so their results are identical.
inline float sample_of(int v, bool floats) {
  if (floats) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  return float(v) * kIntScale;
}

// Two channels interleaved, from the first frame `i`, four frames at a time; answers where it
// stopped.
template <bool Floats>
int interleave_two_sse(float* out, const int* l, const int* r, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(kIntScale);
  auto convert = [&](__m128i v) {
    return Floats ? _mm_castsi128_ps(v) : _mm_mul_ps(_mm_cvtepi32_ps(v), scale);
  };
  for (; i + 4 <= n; i += 4) {
    const __m128 lf = convert(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i)));
    const __m128 rf = convert(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i)));
    _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(lf, rf));
    _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(lf, rf));
  }
#endif
  return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight frames at a time, on processors that have the wider vectors.
template <bool Floats>
__attribute__((target("avx2"))) int interleave_two_avx2(float* out, const int* l, const int* r,
                                                       int n) {
  const __m256 scale = _mm256_set1_ps(kIntScale);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i li = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + i));
    const __m256i ri = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
    __m256 lf, rf;
    if constexpr (Floats) {
      lf = _mm256_castsi256_ps(li);
      rf = _mm256_castsi256_ps(ri);
    } else {
      lf = _mm256_mul_ps(_mm256_cvtepi32_ps(li), scale);
      rf = _mm256_mul_ps(_mm256_cvtepi32_ps(ri), scale);
    }
    // Within each half: frames 0-1 and 4-5 low, 2-3 and 6-7 high.
    const __m256 lo = _mm256_unpacklo_ps(lf, rf);
    const __m256 hi = _mm256_unpackhi_ps(lf, rf);
    _mm256_storeu_ps(out + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  return i;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

template <bool Floats>
void interleave_two(float* out, const int* l, const int* r, int n) {
  int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (has_avx2()) i = interleave_two_avx2<Floats>(out, l, r, n);
#endif
  i += interleave_two_sse<Floats>(out + 2 * i, l + i, r + i, n - i);
  for (; i < n; ++i) {
    out[2 * i] = sample_of(l[i], Floats);
    out[2 * i + 1] = sample_of(r[i], Floats);
  }
}

// The channels read by the toolkit, converted and interleaved into `out` in one pass.
void interleave(float* out, int* const* from, int channels, int n, bool floats) {
  if (channels == 1) {
    if (floats)
      std::memcpy(out, from[0], size_t(n) * sizeof(float));
    else
      juce::FloatVectorOperations::convertFixedToFloat(out, from[0], kIntScale, n);
    return;
  }
  if (channels == 2) {
    if (floats)
      interleave_two<true>(out, from[0], from[1], n);
    else
      interleave_two<false>(out, from[0], from[1], n);
    return;
  }
  for (int c = 0; c < channels; ++c) {
    const int* p = from[c];
    float* q = out + c;
    for (int i = 0; i < n; ++i) q[size_t(i) * size_t(channels)] = sample_of(p[i], floats);
  }
}

// Frames read at a time. The toolkit's WAV and AIFF readers copy through a buffer of 5760 bytes
// (a whole number of frames each time): a multiple of the frames it takes keeps every read of
// the file whole. At most 8192 samples (4096 frames of two channels), the integers stay in the
// first-level cache between the toolkit writing them and the conversion reading them, and a
// read of a thousand channels keeps them small.
int chunk_frames(const juce::AudioFormatReader* r, int readch) {
  const int target = std::max(1, 8192 / readch);
  const uint32_t format = format_of(r->getFormatName());
  const unsigned frame = r->numChannels * (r->bitsPerSample / 8);
  if ((format != kWAVE && format != kAIFF) || frame == 0 || frame > 5760) return target;
  const int per = int(5760 / frame);
  return per <= target ? per * (target / per) : target;
}

}  // namespace
}  // namespace zub

void jsoundfile_readfloats(t_jsoundfile* x, float* out, long start, long frames, long channels) {
  SoundFileState* s = x ? x->state : nullptr;
  juce::AudioFormatReader* r = s ? s->reader.get() : nullptr;
  if (!r || !out || start < 0 || frames < 0 || channels <= 0 || channels > 1024) {
    cpost("jsoundfile fail\n");
    return;
  }
  if (frames == 0) return;
  const bool floats = r->usesFloatingPointData || x->forcefloat;
  const int filech = int(r->numChannels);
  const bool mix = channels == 1 && filech > 1;
  const int readch = mix ? filech : int(channels);
  const int chunk = zub::chunk_frames(r, readch);
  s->readints.resize(std::max(s->readints.size(), size_t(readch) * size_t(chunk)));
  s->readdest.resize(size_t(readch));
  int* const* dest = s->readdest.data();
  for (int c = 0; c < readch; ++c) s->readdest[size_t(c)] = s->readints.data() + size_t(c) * chunk;
  for (long done = 0; done < frames;) {
    int n = int(std::min<long>(chunk, frames - done));
    if (!r->read(dest, readch, juce::int64(start + done), n, true)) {
      cpost("jsoundfile fail\n");
      return;
    }
    float* o = out + done * channels;
    if (mix) {
      // Integers become floats in place, with the toolkit's vector conversion, then are summed.
      for (int c = 0; c < readch; ++c) {
        auto* f = reinterpret_cast<float*>(dest[c]);
        if (!floats) juce::FloatVectorOperations::convertFixedToFloat(f, dest[c], zub::kIntScale, n);
      }
      const float share = 1.0f / float(readch);
      const auto* f0 = reinterpret_cast<const float*>(dest[0]);
      std::copy(f0, f0 + n, o);
      for (int c = 1; c < readch; ++c)
        juce::FloatVectorOperations::add(o, reinterpret_cast<const float*>(dest[c]), n);
      juce::FloatVectorOperations::multiply(o, share, n);
    } else {
      zub::interleave(o, dest, readch, n, floats);
    }
    done += n;
  }
}

namespace {

// One channel's samples as the writer wants them: float bits, or integers at full scale.
int to_int(float v) {
  if (!(v == v)) return 0;  // NaN
  double d = std::clamp(double(v), -1.0, 1.0) * 2147483647.0;
  return int(d);
}

// The published extensible header of 32-bit integer samples, for more than two channels: every
// reader finds its identifier at offset 24 of the format data. (The header writer of the sound-file
// headers keeps the layout its own older files have, which other readers refuse.)
int32_t wave_extensible_header(unsigned char* p, uint32_t datasize, uint16_t channels,
                               int32_t rate) {
  auto le16 = [](unsigned char* q, uint32_t v) { q[0] = uint8_t(v), q[1] = uint8_t(v >> 8); };
  auto le32 = [&](unsigned char* q, uint32_t v) { le16(q, v), le16(q + 2, v >> 16); };
  const uint32_t align = 4u * channels;
  std::memcpy(p, "RIFF", 4);
  le32(p + 4, 60 + datasize);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  le32(p + 16, 40);
  unsigned char* f = p + 20;
  le16(f, 0xFFFE);
  le16(f + 2, channels);
  le32(f + 4, uint32_t(rate));
  le32(f + 8, uint32_t(rate) * align);
  le16(f + 12, align);
  le16(f + 14, 32);
  le16(f + 16, 22);
  le16(f + 18, 32);
  le32(f + 20, channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1);
  const unsigned char pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  std::memcpy(f + 24, pcm, 16);
  std::memcpy(p + 60, "data", 4);
  le32(p + 64, datasize);
  return 68;
}

// Writes a WAV or AIFF file the toolkit cannot write (32-bit integer WAV, float or 32-bit AIFF)
// with our own header and packing.
bool write_own(juce::OutputStream& os, uint32_t format, const float* in, long frames, long channels,
               int32_t rate, bool isfloat) {
  uint64_t datasize = uint64_t(frames) * uint64_t(channels) * 4u;
  if (datasize > 0xFFFFFFF0u) return false;
  unsigned char header[zub::SF_HEADER_MOST];
  uint32_t comp = isfloat ? SF_COMP_FL32 : SF_COMP_NONE;
  int32_t n = format == zub::kWAVE && channels > 2
                  ? wave_extensible_header(header, uint32_t(datasize), uint16_t(channels), rate)
                  : zub::soundfile_header_bytes(format == zub::kWAVE ? SF_TYPE_WAVE : SF_TYPE_AIFF,
                                                uint32_t(datasize), int16_t(channels), 4, rate,
                                                comp, header, sizeof header);
  if (n <= 0) return false;
  if (format != zub::kWAVE && isfloat) {
    // The sample-size field of a float AIFC file: other readers take it at its word.
    for (int32_t at = 12; at + 16 <= n; ++at)
      if (std::memcmp(header + at, "COMM", 4) == 0) {
        header[at + 14] = 0;
        header[at + 15] = 32;
        break;
      }
  }
  if (!os.write(header, size_t(n))) return false;
  const bool big = format != zub::kWAVE;
  std::vector<unsigned char> bytes(static_cast<size_t>(datasize));
  size_t total = size_t(frames) * size_t(channels);
  for (size_t i = 0; i < total; ++i) {
    uint32_t w;
    if (isfloat)
      std::memcpy(&w, in + i, 4);
    else
      w = uint32_t(to_int(in[i]));
    unsigned char* p = bytes.data() + 4 * i;
    if (big) {
      p[0] = uint8_t(w >> 24), p[1] = uint8_t(w >> 16), p[2] = uint8_t(w >> 8), p[3] = uint8_t(w);
    } else {
      p[0] = uint8_t(w), p[1] = uint8_t(w >> 8), p[2] = uint8_t(w >> 16), p[3] = uint8_t(w >> 24);
    }
  }
  return os.write(bytes.data(), bytes.size());
}

}  // namespace

long jsoundfile_writefloats(t_jsoundfile* x, const float* in, long frames, long channels,
                            long bits, long isfloat) {
  if (!x || !in || frames <= 0 || channels <= 0 || channels > 65535) return -1;
  SoundFileState* s = x->state;
  if (!s || !s->file) return -1;
  juce::TemporaryFile temp(*s->file);
  auto stream = std::make_unique<juce::FileOutputStream>(
      temp.getFile(), size_t(std::min<long>(frames * channels * 4, 1 << 20)));
  if (stream->failedToOpen()) {
    error("jsoundfile_writefloats: could not create output stream. check permissions of output "
          "directory.");
    return -1;
  }
  if (bits == 0) bits = 24;
  const uint32_t fmt = x->format;
  const double rate = x->samplerate;
  bool ok;
  // What the toolkit cannot write, we write ourselves: integer 32-bit WAV (it marks every 32-bit
  // WAV as float), and float or 32-bit AIFF.
  const bool own = (fmt == zub::kWAVE && bits == 32 && !isfloat) || (fmt == zub::kAIFF && bits == 32);
  if (own) {
    ok = write_own(*stream, fmt, in, frames, channels, x->samplerate, isfloat != 0);
    stream->flush();
    ok = ok && stream->getStatus().wasOk();
    stream.reset();
  } else {
    juce::StringPairArray meta;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // Float samples go out as floats only where the file holds floats; every integer writer
    // gets them converted.
    bool floats = isfloat && bits == 32;
    juce::AudioFormat* af = nullptr;
    if (fmt == zub::kAIFF)
      af = s->manager.findFormatForFileExtension("aiff");
    else if (fmt == zub::kFLAC)
      af = s->manager.findFormatForFileExtension("flac");
    else if (fmt == zub::kWAVE)
      af = s->manager.findFormatForFileExtension("wav");
    if (fmt == zub::kAIFF || fmt == zub::kFLAC || fmt == zub::kWAVE) {
      if (fmt == zub::kFLAC) floats = false;
      if (af)
        writer.reset(af->createWriterFor(stream.get(), rate, unsigned(channels), int(bits), meta, 0));
    } else {
      writer.reset(s->raw->createWriterFor(stream.get(), rate, unsigned(channels), int(bits), meta,
                                           0, isfloat != 0));
      floats = isfloat && bits == 32;
    }
    if (!writer) {
      error("jsoundfile_writefloats: bogus format specified");
      return -1;
    }
    stream.release();  // the writer owns it now
    std::vector<std::vector<int>> split(static_cast<size_t>(channels));
    for (auto& v : split) v.resize(static_cast<size_t>(frames));
    std::vector<const int*> ptrs(size_t(channels) + 1, nullptr);
    for (long c = 0; c < channels; ++c) {
      int* d = split[size_t(c)].data();
      for (long i = 0; i < frames; ++i) {
        float v = in[i * channels + c];
        if (floats)
          std::memcpy(d + i, &v, 4);
        else
          d[i] = to_int(v);
      }
      ptrs[size_t(c)] = d;
    }
    ok = writer->write(ptrs.data(), int(frames));
    writer.reset();  // finishes the file
  }
  if (!ok) {
    error("jsoundfile_writefloats: not enough memory for file, try running in 64-bits");
    return -1;
  }
  if (!temp.overwriteTargetFileWithTemporary()) {
    error("jsoundfile_writefloats: could not replace %s", s->file->getFullPathName().toRawUTF8());
    return -1;
  }
  return 0;
}

void jsoundfile_sr(t_jsoundfile* x, double rate) {
  if (!x || !std::isfinite(rate) || rate < 0 || rate > 2147483647.0) return;
  x->samplerate = int32_t(rate);
}

long jsoundfile_getsr(t_jsoundfile* x) {
  if (!x || !x->state || !x->state->reader) return 0;
  double r = x->state->reader->sampleRate;
  return std::isfinite(r) && r >= 0 && r < 2147483647.0 ? long(r) : 0;
}

void jsoundfile_format(t_jsoundfile* x, uint32_t code) {
  if (x) x->format = code;
}
uint32_t jsoundfile_getformat(t_jsoundfile* x) { return x ? x->format : 0; }

long jsoundfile_getchannelcount(t_jsoundfile* x) {
  return x && x->state && x->state->reader ? long(x->state->reader->numChannels) : 0;
}
long jsoundfile_getlength(t_jsoundfile* x) {
  return x && x->state && x->state->reader ? long(x->state->reader->lengthInSamples) : 0;
}

long jsoundfile_getsustainloopmode(t_jsoundfile* x) { return x ? x->sustainmode : 0; }
long jsoundfile_getsustainloopstart(t_jsoundfile* x) { return x ? x->sustainstart : 0; }
long jsoundfile_getsustainloopend(t_jsoundfile* x) { return x ? x->sustainend : 0; }
long jsoundfile_getreleaseloopmode(t_jsoundfile* x) { return x ? x->releasemode : 0; }
long jsoundfile_getreleaseloopstart(t_jsoundfile* x) { return x ? x->releasestart : 0; }
long jsoundfile_getreleaseloopend(t_jsoundfile* x) { return x ? x->releaseend : 0; }
long jsoundfile_getbasepitch(t_jsoundfile* x) { return x ? x->basepitch : 0; }
long jsoundfile_getdetune(t_jsoundfile* x) { return x ? x->detune : 0; }
long jsoundfile_getlowpitch(t_jsoundfile* x) { return x ? x->lowpitch : 0; }
long jsoundfile_gethighpitch(t_jsoundfile* x) { return x ? x->highpitch : 0; }
long jsoundfile_getlowvelocity(t_jsoundfile* x) { return x ? x->lowvelocity : 0; }
long jsoundfile_gethighvelocity(t_jsoundfile* x) { return x ? x->highvelocity : 0; }
long jsoundfile_getgain(t_jsoundfile* x) { return x ? x->gain : 0; }

long jsoundfile_searchmarkers(t_jsoundfile* x, long id) {
  return x ? sf_mark_position(x->markers, int32_t(id)) : 0;
}

void jsoundfile_start(t_jsoundfile* x) {
  if (!x || !x->state || !x->state->transport) return;
  x->state->transport->setPosition(0);
  x->state->transport->start();
  x->started = 1;
}

void jsoundfile_stop(t_jsoundfile* x) {
  if (x && x->state && x->state->transport) x->state->transport->stop();
}
void jsoundfile_pause(t_jsoundfile* x) { jsoundfile_stop(x); }
void jsoundfile_resume(t_jsoundfile* x) {
  if (x && x->state && x->state->transport) x->state->transport->start();
}

void jsoundfile_loop(t_jsoundfile* x, long on) {
  if (x && x->state && x->state->transport) x->state->transport->setLooping(on != 0);
}

void jsoundfile_speed(t_jsoundfile* x, const double* ratio) {
  if (!x || !ratio || !std::isfinite(*ratio) || *ratio < 0) return;
  if (x->state && x->state->resampler && *ratio > 0) x->state->resampler->setResamplingRatio(*ratio);
}

void jsoundfile_getposition(t_jsoundfile* x, double* out) {
  if (!out) return;
  *out = 0;
  if (!x || !x->state || !x->state->transport) return;
  double len = x->state->transport->getLengthInSeconds();
  if (len > 0) *out = x->state->transport->getCurrentPosition() / len;
}

void jsoundfile_preparetoplay(t_jsoundfile* x, long blocksize, const double* rate) {
  if (!x || !rate || blocksize <= 0 || !std::isfinite(*rate) || *rate <= 0 ||
      *rate > 2147483647.0)
    return;
  x->blocksize = int32_t(std::min<long>(blocksize, 1 << 24));
  x->samplerate = int32_t(*rate);
  if (x->state && x->state->resampler) {
    x->state->resampler->prepareToPlay(x->blocksize, x->samplerate);
    x->state->prepared = true;
  }
}

void jsoundfile_playsamples(t_jsoundfile* x, long channels, long frames, double** outs) {
  if (!x || !outs || channels <= 0 || frames <= 0) return;
  SoundFileState* s = x->state;
  if (!s || !s->resampler || !s->buffer) {
    for (long c = 0; c < channels; ++c)
      if (outs[c]) std::fill(outs[c], outs[c] + frames, 0.0);
    return;
  }
  if (!s->prepared) {
    // Rendering before any preparation: prepare for blocks of this size at the file's rate.
    s->resampler->prepareToPlay(int(frames), s->reader->sampleRate);
    s->prepared = true;
  }
  juce::AudioBuffer<float>& buf = *s->buffer;
  const int buflen = buf.getNumSamples();
  const long bufch = buf.getNumChannels();
  // A block longer than what is left of the buffer renders in pieces that wrap around it.
  for (long done = 0; done < frames;) {
    int at = s->info.startSample;
    if (at >= buflen || at < 0) at = 0;
    int n = int(std::min<long>(frames - done, buflen - at));
    s->info.startSample = at;
    s->info.numSamples = n;
    s->resampler->getNextAudioBlock(s->info);
    for (long c = 0; c < channels; ++c) {
      double* o = outs[c];
      if (!o) continue;
      if (c < bufch) {
        const float* p = buf.getReadPointer(int(c), at);
        for (int i = 0; i < n; ++i) o[done + i] = p[i];
      } else {
        std::fill(o + done, o + done + n, 0.0);
      }
    }
    at += n;
    if (at >= buflen) at -= buflen;
    s->info.startSample = at;
    done += n;
  }
  if (!s->transport->isPlaying() && x->started && x->open) {
    x->started = 0;
    if (x->callback) x->callback(x->cbobj);
  }
}

void jsoundfile_setcallback(t_jsoundfile* x, object* cbobj, void (*callback)(object*)) {
  if (!x) return;
  x->cbobj = cbobj;
  x->callback = callback;
}

/*
 * Reads and writes the headers of WAVE, AIFF/AIFC and AU sound files. soundfile_info opens a file,
 * picks the parser by file type and turns the result into one record; the parsers walk the chunks
 * through a buffered Reader and leave fields at zero when their chunk is absent, which
 * soundfile_info then refuses. Instrument and marker chunks are copied into blocks in host byte
 * order, and sf_mark_position relies on the marker count corrected during that copy. In the other
 * direction, the header builders fill a memory buffer, which is either written to a file or handed
 * to the caller.
 */
#include "kernel/files/soundfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/system/byteorder.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Byte order helpers

using zub::be16;
using zub::be32;
using zub::le16;
using zub::le32;
using zub::put_be16;
using zub::put_be32;
using zub::put_le16;
using zub::put_le32;

// Rewrites a big-endian field in place in the machine's own order. Each field must be converted
// exactly once, since a second call on a little-endian machine would swap it back.
void host16(unsigned char* p) {
  uint16_t v = be16(p);
  std::memcpy(p, &v, 2);
}
void host32(unsigned char* p) {
  uint32_t v = be32(p);
  std::memcpy(p, &v, 4);
}

bool id_is(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// ---------------------------------------------------------------------------------------------
// Reading with bounds

// Reads through one buffer that it refills at need: a header walk costs a few system calls,
// not three per chunk. The position is the reader's own.
struct Reader {
  // The handle is borrowed: Reader does not close it.
  sysfile_handle* fh;
  int64_t eof = 0;
  int64_t at = 0;  // the position
  // File offset of buf[0]; together with blen it tells which part of the file the buffer holds. A
  // blen of 0 makes the first copy refill.
  int64_t bstart = 0;
  int32_t blen = 0;
  unsigned char buf[4096] = {};

  bool start() {
    at = 0;
    blen = 0;
    return sysfile_geteof_64(fh, &eof) == 0;
  }
  int64_t pos() const { return at; }
  bool seek(int64_t p) {
    // The end of the file itself is a valid position; a read from there returns nothing.
    if (p < 0 || p > eof) return false;
    at = p;
    return true;
  }
  // Copies up to n bytes from the position (cut at the end of the file): the count.
  int64_t copy(unsigned char* dst, int64_t n) {
    int64_t done = 0;
    while (done < n && at < eof) {
      if (at < bstart || at >= bstart + blen) {
        // The file position is set before each refill because seek only moves the reader's own
        // position. At 5000 in a file of 6000 bytes the refill asks for the remaining 1000, not
        // 4096.
        if (sysfile_setpos_64(fh, SYSFILE_FROMSTART, at) != 0) break;
        int32_t count = int32_t(std::min<int64_t>(int64_t(sizeof buf), eof - at));
        // A read that reports an error but delivered bytes is still used; only an empty one ends
        // the copy, which then returns a short count.
        if (sysfile_read(fh, &count, buf) != 0 && count <= 0) break;
        if (count <= 0) break;
        bstart = at;
        blen = count;
      }
      int64_t take = std::min<int64_t>(n - done, bstart + blen - at);
      std::memcpy(dst + done, buf + (at - bstart), size_t(take));
      done += take;
      at += take;
    }
    return done;
  }
  // Reads exactly n bytes, or fails.
  bool read(void* dst, int32_t n) { return copy(static_cast<unsigned char*>(dst), n) == n; }
  // Reads up to n bytes; the rest of the buffer is zero. The count read.
  int64_t read_some(void* dst, int64_t n) {
    // The destination must have room for all n bytes, however few the file still holds.
    std::memset(dst, 0, size_t(n));
    return copy(static_cast<unsigned char*>(dst), n);
  }
};

// The next chunk's header. False at the end of the file (or a header cut by it).
struct Chunk {
  unsigned char id[4];
  uint32_t size;
  int64_t start;  // position of the identifier
  // The position after the chunk and its pad byte.
  int64_t next(bool pad = true) const {
    // Computed in 64 bits so that a size near 4 GiB cannot wrap. A chunk at 12 with size 5 ends at
    // 25, and its pad byte makes the next one start at 26.
    return start + 8 + int64_t(size) + (pad ? int64_t(size & 1) : 0);
  }
};

// On success the position is just after the 8 header bytes, which lets the RIFF and FORM branches
// read the form type directly.
bool next_chunk(Reader& r, Chunk& c, bool big) {
  c.start = r.pos();
  if (c.start >= r.eof || r.eof - c.start < 8) return false;
  unsigned char h[8];
  if (!r.read(h, 8)) return false;
  std::memcpy(c.id, h, 4);
  c.size = big ? be32(h + 4) : le32(h + 4);
  return true;
}

// A rate the record can hold, or -1.
bool rate_fits(double rate) {
  // The upper bound is 2^31, excluded, so the later cast to int32_t is defined. NaN and infinity
  // fail the first test.
  return std::isfinite(rate) && rate >= 0.0 && rate < 2147483648.0;
}

int32_t bytes_of_bits(int32_t bits) {
  // Samples occupy whole bytes: 12-bit samples take two, as the formats store them.
  return bits > 0 ? (bits + 7) / 8 : 0;
}

// ---------------------------------------------------------------------------------------------
// WAVE

constexpr unsigned char kGuidTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  unsigned char data4[8];
};

// A WAVE sub-format identifier carries the plain format tag in its first field, followed by a
// fixed remainder, so one tag is enough to build the whole identifier.
Guid guid_of(uint32_t code) {
  Guid g{code, 0x0000, 0x0010, {}};
  std::memcpy(g.data4, kGuidTail, 8);
  return g;
}

Guid guid_read(const unsigned char* p) {
  Guid g{le32(p), le16(p + 4), le16(p + 6), {}};
  std::memcpy(g.data4, p + 8, 8);
  return g;
}

bool sf_guid_equal(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, 8) == 0;
}

// Returns 0 for a tag it does not know, and wave_parse tests for that, so the compression codes
// returned here must be nonzero. Tag 1 splits by width: one-byte WAVE samples are unsigned, wider
// ones signed.
uint32_t comp_of_tag(uint32_t tag, int32_t samplesize) {
  switch (tag) {
    case 1: return samplesize == 1 ? SF_COMP_UNSN : SF_COMP_NONE;
    case 3: return samplesize == 8 ? SF_COMP_FL64 : SF_COMP_FL32;
    case 6: return SF_COMP_ALAW;
    case 7: return SF_COMP_ULAW;
    default: return 0;
  }
}

// The compression of an extensible format chunk: `data` is the chunk's data (52 - 8 bytes).
uint32_t extensible_comp(unsigned char* data, uint32_t datasize, int32_t samplesize) {
  // The identifier takes bytes 28 to 43, so anything shorter than 44 bytes cannot hold it.
  if (datasize < 44) return SF_COMP_UNKNOWN;
  static const uint32_t codes[] = {1, 3, 6, 7};
  for (int round = 0; round < 2; ++round) {
    Guid g = guid_read(data + 28);
    for (uint32_t code : codes)
      if (sf_guid_equal(g, guid_of(code))) return comp_of_tag(code, samplesize);
    if (round == 0) {
      // Some writers store the identifier's first three fields big-endian.
      std::swap(data[28], data[31]);
      std::swap(data[29], data[30]);
      std::swap(data[32], data[33]);
      std::swap(data[34], data[35]);
    }
  }
  return SF_COMP_UNKNOWN;
}

// Runs before any parsing, so a file that lacks its format chunk ends with 0 channels and sample
// size instead of stale values.
void zero_outputs(int32_t* dataoffset, uint32_t* datasize, int32_t* channels, int32_t* samplesize,
                  int32_t* samplerate, uint32_t* comptype) {
  *dataoffset = 0;
  *datasize = 0;
  *channels = 0;
  *samplesize = 0;
  *samplerate = 0;
  *comptype = SF_COMP_NONE;
}

bool outputs_ok(const void* a, const void* b, const void* c, const void* d, const void* e,
                const void* f) {
  return a && b && c && d && e && f;
}

// ---------------------------------------------------------------------------------------------
// AIFF

// A copy of the chunk with its header in a block of at least `least` bytes: the bytes the file
// holds of it, the rest zero. Null when memory is short.
char* copy_chunk(Reader& r, const Chunk& c, int64_t least, int64_t* copied) {
  // The size in the header is only a claim: a chunk that states 1000 bytes with 100 left in the
  // file gives a take of 100. This keeps the allocation within the file's length or `least`.
  int64_t avail = r.eof - c.start;
  int64_t whole = 8 + int64_t(c.size);
  int64_t take = whole < avail ? whole : avail;
  // The minimum guarantees that the fixed fields converted afterwards lie inside the block even
  // when the chunk is cut short.
  int64_t bytes = take > least ? take : least;
  char* block = static_cast<char*>(sysmem_newptrclear(size_t(bytes)));
  if (!block) return nullptr;
  if (!r.seek(c.start) || r.read_some(block, take) < 0) {
    sysmem_freeptr(block);
    return nullptr;
  }
  *copied = take;
  // The caller owns the block and releases it with sysmem_freeptr.
  return block;
}

// Expects at least SF_INST_BYTES bytes, which copy_chunk ensures. The single-byte fields need no
// conversion.
void inst_to_host(unsigned char* b) {
  host32(b + 4);
  host16(b + SF_INST_GAIN);
  // Six 16-bit values: the sustain and release loops, each with play mode, begin marker and end
  // marker.
  for (int i = 0; i < 6; ++i) host16(b + SF_INST_SUSTAIN + 2 * i);
}

// Converts the markers that lie wholly inside the copied bytes and sets the count to them.
void mark_to_host(unsigned char* b, int64_t copied) {
  host32(b + 4);
  uint16_t count = copied >= SF_MARK_FIRST ? be16(b + SF_MARK_COUNT) : 0;
  int64_t at = SF_MARK_FIRST;
  uint16_t whole = 0;
  for (; whole < count; ++whole) {
    // A marker is whole when its name ends inside the copy (a missing final pad is fine).
    if (at + 7 > copied || at + 7 + b[at + 6] > copied) break;
    int64_t len = 7 + b[at + 6];
    // Markers start at even distances from each other: 7 fixed bytes and a 4-byte name make 11,
    // rounded up to 12.
    len += len & 1;
    host16(b + at);
    host32(b + at + 2);
    at += len;
  }
  // Replaces the file's count, in host order, so that sf_mark_position can walk the markers
  // without knowing the block's length.
  std::memcpy(b + SF_MARK_COUNT, &whole, 2);
}

// Takes ownership of the new block and frees the old one, so a second INST or MARK chunk replaces
// the first. The slot must hold null or a sysmem block on entry; passing null as the block just
// empties it.
void replace_block(char** slot, char* block) {
  if (*slot) sysmem_freeptr(*slot);
  *slot = block;
}

// ---------------------------------------------------------------------------------------------
// Writers

int32_t wave_header(unsigned char* p, uint32_t datasize, int16_t channels, int16_t samplesize,
                    int32_t rate, uint32_t comp) {
  uint32_t tag = comp == SF_COMP_ALAW   ? 6
                 : comp == SF_COMP_ULAW ? 7
                 : (comp == SF_COMP_FL32 || comp == SF_COMP_FL64) ? 3
                                                                 : 1;
  // Bytes per frame. Two channels of 2-byte samples at 44100 give an align of 4, 176400 bytes per
  // second and 16 bits.
  uint32_t align = uint32_t(samplesize) * uint32_t(channels);
  uint32_t bps = uint32_t(rate) * align;
  uint32_t bits = 8u * uint32_t(samplesize);
  bool ext = channels > 2;
  std::memcpy(p, "RIFF", 4);
  // Everything after the first 8 bytes counts: the plain header is 48 bytes long and the extended
  // one 72, hence 40 and 64 plus the samples.
  put_le32(p + 4, (ext ? 64u : 40u) + datasize);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  put_le32(p + 16, ext ? 44 : 20);
  unsigned char* f = p + 20;
  put_le16(f, ext ? 0xFFFE : tag);
  put_le16(f + 2, uint32_t(channels));
  put_le32(f + 4, uint32_t(rate));
  put_le32(f + 8, bps);
  put_le16(f + 12, align);
  put_le16(f + 14, bits);
  int32_t n;
  if (!ext) {
    put_le16(f + 16, 0);
    put_le16(f + 18, 0);
    n = 20 + 20;
  } else {
    // Valid bits at 20, the mask at 24 and the identifier at 28: the layout files written by
    // this program have always had, and the reader looks there.
    put_le16(f + 16, 24);
    put_le16(f + 18, 0);
    put_le16(f + 20, bits);
    put_le16(f + 22, 0);
    // One low bit per channel: 6 channels give 63. The modulo keeps the shift below 32, as a shift
    // by 32 would be undefined; 32 channels therefore give a mask of 0.
    put_le32(f + 24, (1u << (uint32_t(channels) % 32)) - 1);
    put_le32(f + 28, tag);
    put_le16(f + 32, 0);
    put_le16(f + 34, 0x0010);
    std::memcpy(f + 36, kGuidTail, 8);
    n = 20 + 44;
  }
  std::memcpy(p + n, "data", 4);
  put_le32(p + n + 4, datasize);
  // The length of the header, which is also where the samples start.
  return n + 8;
}

int32_t aiff_header(unsigned char* p, uint32_t datasize, int16_t channels, int16_t samplesize,
                    int32_t rate, uint32_t comp) {
  // Only uncompressed data is written as plain AIFF. Anything else needs the AIFC form, with its
  // version chunk and a compression code in COMM.
  bool aifc = comp != SF_COMP_NONE;
  std::memcpy(p, "FORM", 4);
  // The headers are 54 and 72 bytes long, and the form size leaves out the first 8. The 24 bytes
  // of an AIFC COMM chunk are the 18 common ones, a 4-byte code, and an empty name with its pad.
  put_be32(p + 4, (aifc ? 64u : 46u) + datasize);
  std::memcpy(p + 8, aifc ? "AIFC" : "AIFF", 4);
  int32_t n = 12;
  if (aifc) {
    std::memcpy(p + n, "FVER", 4);
    put_be32(p + n + 4, 4);
    put_be32(p + n + 8, 0xA2805140u);
    n += 12;
  }
  std::memcpy(p + n, "COMM", 4);
  put_be32(p + n + 4, aifc ? 24 : 18);
  unsigned char* c = p + n + 8;
  put_be16(c, uint32_t(channels));
  // COMM stores frames, not bytes: 400 bytes of 2-channel, 2-byte samples give 100. Both callers
  // of the builders refuse zero channels or sample size, which would divide by zero here.
  put_be32(c + 2, datasize / (uint32_t(channels) * uint32_t(samplesize)));
  // An AIFC header states 16 bits whatever the sample size. For the float, A-law and mu-law codes
  // aiff_parse sets the width from the code instead.
  put_be16(c + 6, aifc ? 16 : 8u * uint32_t(samplesize));
  double_to_ieee_80(double(rate), c + 8);
  n += 8 + 18;
  if (aifc) {
    uint32_t code = comp == SF_COMP_ALAW   ? sf_fourcc("alaw")
                    : comp == SF_COMP_FL32 ? sf_fourcc("fl32")
                    : comp == SF_COMP_FL64 ? sf_fourcc("fl64")
                    : comp == SF_COMP_ULAW ? sf_fourcc("ulaw")
                                           : comp;
    put_be32(p + n, code);
    p[n + 4] = 0;
    p[n + 5] = 0;
    n += 6;
  }
  std::memcpy(p + n, "SSND", 4);
  // The chunk size includes the two 4-byte fields, offset and block size, that precede the
  // samples; aiff_parse takes the same 8 off again.
  put_be32(p + n + 4, datasize + 8);
  put_be32(p + n + 8, 0);
  put_be32(p + n + 12, 0);
  return n + 16;
}

int32_t au_header(unsigned char* p, uint32_t datasize, int16_t channels, int16_t samplesize,
                  int32_t rate, uint32_t comp) {
  // Linear widths of 1 to 4 bytes map to encodings 2 to 5, the reverse of the enc - 1 in au_parse.
  // Other widths are written as encoding 3.
  uint32_t enc = comp == SF_COMP_FL32   ? 6
                 : comp == SF_COMP_FL64 ? 7
                 : comp == SF_COMP_ULAW ? 1
                 : (samplesize >= 1 && samplesize <= 4) ? uint32_t(samplesize) + 1
                                                        : 3;
  std::memcpy(p, ".snd", 4);
  put_be32(p + 4, 24);
  put_be32(p + 8, datasize);
  put_be32(p + 12, enc);
  put_be32(p + 16, uint32_t(rate));
  put_be32(p + 20, uint32_t(channels));
  return 24;
}

using HeaderFn = int32_t (*)(unsigned char*, uint32_t, int16_t, int16_t, int32_t, uint32_t);

int32_t write_header(sysfile_handle* fh, HeaderFn fn, uint32_t datasize, int16_t channels,
                     int16_t samplesize, int32_t rate, uint32_t comp) {
  // The writers divide by channels x sample size; a header with either 0 (or below) would
  // describe nothing readable.
  if (!fh || channels <= 0 || samplesize <= 0) return -1;
  // Must hold the longest header any builder makes, 72 bytes for both extended WAVE and AIFC,
  // because the builders do not check room.
  unsigned char buf[zub::SF_HEADER_MOST];
  int32_t n = fn(buf, datasize, channels, samplesize, rate, comp);
  int32_t count = n;
  // The count comes back as the bytes really written, so a partial write fails too. The header
  // goes to the file's current position, which the caller sets beforehand.
  if (sysfile_write(fh, &count, buf) != 0 || count != n) return -1;
  return 0;
}

}  // namespace

// -----------------------------------------------------------------------------------------------
// 80-bit extended

double aiff_extended80ToDouble(const unsigned char* b) {
  // Reads 10 bytes: sign and 15-bit exponent, then a 64-bit mantissa with an explicit integer bit.
  // The exponent is biased by 16383, so the upper half scales by 31 more and the lower half by 63
  // more, giving 16414 and 16446. For 44100 the exponent is 16398 and hi is 0xAC440000, and hi
  // times 2^-16 is 44100.
  if (!b) return 0.0;
  bool negative = (b[0] & 0x80) != 0;
  int32_t exponent = ((b[0] & 0x7F) << 8) | b[1];
  uint32_t hi = be32(b + 2), lo = be32(b + 6);
  double v;
  // The exponent reserved for infinity and NaN yields 1.0, so the result stays finite for these
  // inputs.
  if (exponent == 0 && hi == 0 && lo == 0)
    v = 0.0;
  else if (exponent == 0x7FFF)
    v = 1.0;
  else
    v = std::ldexp(double(hi), exponent - 16414) + std::ldexp(double(lo), exponent - 16446);
  return negative ? -v : v;
}

void double_to_ieee_80(double value, unsigned char* bytes) {
  if (!bytes) return;
  std::memset(bytes, 0, 10);
  // Zero is spelled as ten zero bytes; negative zero loses its sign here.
  if (value == 0.0) return;
  int sign = std::signbit(value) ? 0x8000 : 0;
  double m = std::fabs(value);
  if (!std::isfinite(m)) {
    // Infinity and NaN: the largest exponent, as the form spells them.
    put_be16(bytes, uint32_t(sign | 0x7FFF));
    if (std::isnan(m)) bytes[2] = 0xC0;
    return;
  }
  // Estimates the biased exponent from the base-2 logarithm. For 44100 that is 15.43 + 16383, cut
  // to 16398, and s becomes 44100 times 65536, or 2890137600, which lies between 2^31 and 2^32 as
  // the integer bit requires.
  int32_t exponent = int32_t(std::log(m) / 0.6931471805599453 + 16383.0);
  // The logarithm may land one off at exact powers of two: keep the integer bit set.
  double s = std::ldexp(m, 16414 - exponent);
  while (s >= 4294967296.0) {
    ++exponent;
    s = std::ldexp(m, 16414 - exponent);
  }
  while (s < 2147483648.0 && exponent > 1) {
    --exponent;
    s = std::ldexp(m, 16414 - exponent);
  }
  if (exponent <= 0 || exponent >= 0x7FFF) {
    put_be16(bytes, uint32_t(sign | (exponent <= 0 ? 0 : 0x7FFF)));
    return;
  }
  // The whole part of s fills the upper 32 mantissa bits and the fraction, scaled by 2^32, the
  // lower ones. A double has 53 significant bits, so nothing is lost.
  double hi = std::floor(s);
  double lo = std::floor((s - hi) * 4294967296.0);
  put_be16(bytes, uint32_t(sign | exponent));
  put_be32(bytes + 2, uint32_t(hi));
  put_be32(bytes + 6, uint32_t(lo));
}

// -----------------------------------------------------------------------------------------------
// Readers

int16_t wave_parse(sysfile_handle* fh, int32_t* dataoffset, uint32_t* datasize, int32_t* channels,
                   int32_t* samplesize, int32_t* samplerate, uint32_t* comptype) {
  // A result of 0 means the walk finished, not that a format or data chunk was found;
  // soundfile_info makes that check. After a failure, some outputs may already be set.
  if (!fh || !outputs_ok(dataoffset, datasize, channels, samplesize, samplerate, comptype))
    return -1;
  zero_outputs(dataoffset, datasize, channels, samplesize, samplerate, comptype);
  Reader r{fh};
  if (!r.start()) return -1;
  Chunk c;
  while (next_chunk(r, c, false)) {
    int64_t next = c.next();
    if (id_is(c.id, "RIFF")) {
      unsigned char form[4];
      if (!r.read(form, 4) || !id_is(form, "WAVE")) return -1;
      continue;  // the chunks of the form follow
    }
    if (id_is(c.id, "fmt ")) {
      // The buffer holds the 8-byte chunk header and at most 44 bytes of data, so a larger chunk
      // is refused before it is read.
      if (c.size > 44) return -1;
      unsigned char buf[52];
      if (!r.seek(c.start) || r.read_some(buf, 8 + c.size) < 0) return -1;
      const unsigned char* d = buf + 8;
      *channels = le16(d + 2);
      uint32_t rate = le32(d + 4);
      if (!rate_fits(double(rate))) return -1;
      *samplerate = int32_t(rate);
      *samplesize = bytes_of_bits(le16(d + 14));
      uint32_t tag = le16(d);
      // This tag says that the real format is in the identifier further on, which extensible_comp
      // looks up.
      if (tag == 0xFFFE) {
        *comptype = extensible_comp(buf + 8, c.size, *samplesize);
      } else if (uint32_t comp = comp_of_tag(tag, *samplesize)) {
        *comptype = comp;
      } else {
        // Reached for a plain tag other than 1, 3, 6 and 7. The walk goes on, so the call can
        // still return 0 with the compression unknown.
        error("wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat");
        *comptype = SF_COMP_UNKNOWN;
      }
      // The format chunk is followed directly by the next one, without a pad byte.
      next = c.next(false);
    } else if (id_is(c.id, "data")) {
      *datasize = c.size;
      *dataoffset = int32_t(c.start + 8 > INT32_MAX ? INT32_MAX : c.start + 8);
    }
    // Samples are often the last chunk, and a stated size that reaches past the end of the file
    // ends the walk with success. The data size is reported as stated, not cut to the file.
    if (next >= r.eof) break;
    if (!r.seek(next)) return -1;
  }
  return 0;
}

int16_t aiff_parse(sysfile_handle* fh, int32_t* dataoffset, uint32_t* datasize, int32_t* channels,
                   int32_t* samplesize, int32_t* samplerate, uint32_t* comptype, char** inst,
                   char** mark, int32_t* little) {
  if (!fh || !outputs_ok(dataoffset, datasize, channels, samplesize, samplerate, comptype))
    return -1;
  // Only the six plain outputs are reset. The inst and mark slots keep what they hold, since
  // replace_block frees it when a new chunk arrives.
  zero_outputs(dataoffset, datasize, channels, samplesize, samplerate, comptype);
  if (little) *little = 0;
  Reader r{fh};
  if (!r.start()) return -1;
  Chunk c;
  while (next_chunk(r, c, true)) {
    int64_t next = c.next();
    if (id_is(c.id, "FORM")) {
      unsigned char form[4];
      if (!r.read(form, 4) || !(id_is(form, "AIFF") || id_is(form, "AIFC"))) return -1;
      continue;
    }
    if (id_is(c.id, "COMM")) {
      unsigned char buf[32];
      // 32 bytes cover the chunk header, the 18 common bytes and the 4-byte compression code; a
      // longer compression name is left unread.
      int64_t want = 8 + int64_t(c.size) < 32 ? 8 + int64_t(c.size) : 32;
      if (!r.seek(c.start) || r.read_some(buf, want) < 0) return -1;
      // A short COMM chunk then reads as zeros instead of leftover stack bytes.
      std::memset(buf + want, 0, size_t(32 - want));
      const unsigned char* d = buf + 8;
      *channels = int16_t(be16(d));
      *samplesize = bytes_of_bits(int16_t(be16(d + 6)));
      double rate = aiff_extended80ToDouble(d + 8);
      if (!rate_fits(rate)) return -1;
      *samplerate = int32_t(rate);
      // More than 18 bytes means a compression code follows. Without one the data stays linear,
      // with the width taken from the bit count.
      if (c.size > 18) {
        const unsigned char* k = d + 18;
        auto is = [k](const char* a) { return id_is(k, a); };
        if (is("fl32") || is("FL32")) {
          *comptype = SF_COMP_FL32;
          *samplesize = 4;
        } else if (is("fl64") || is("FL64")) {
          *comptype = SF_COMP_FL64;
          *samplesize = 8;
        } else if (is("in32") || is("IN32")) {
          *comptype = SF_COMP_NONE;
          *samplesize = 4;
        } else if (is("in24") || is("IN24")) {
          *comptype = SF_COMP_NONE;
          *samplesize = 3;
        } else if (is("NONE")) {
          // Linear samples keep their width: 24- and 32-bit ones too.
          *comptype = SF_COMP_NONE;
          // Widths of 1 to 4 bytes are kept; anything else falls back to 2.
          if (*samplesize < 1 || *samplesize > 4) *samplesize = 2;
        } else if (is("alaw") || is("ALAW")) {
          *comptype = SF_COMP_ALAW;
          *samplesize = 1;
        } else if (is("ulaw") || is("ULAW")) {
          *comptype = SF_COMP_ULAW;
          *samplesize = 1;
        } else if (is("sowt")) {
          *comptype = SF_COMP_NONE;
          *samplesize = 2;
          // This code marks 16-bit samples stored low byte first, the one case in which
          // soundfile_info reports an AIFF file as little-endian.
          if (little) *little = 1;
        } else {
          // A code that is not listed fails the whole parse, unlike an unknown tag in wave_parse.
          return -1;
        }
      }
    } else if (id_is(c.id, "INST") && inst) {
      int64_t copied = 0;
      char* block = copy_chunk(r, c, SF_INST_BYTES, &copied);
      if (!block) return -1;
      inst_to_host(reinterpret_cast<unsigned char*>(block));
      replace_block(inst, block);
    } else if (id_is(c.id, "MARK") && mark) {
      int64_t copied = 0;
      char* block = copy_chunk(r, c, SF_MARK_MIN_BYTES, &copied);
      if (!block) return -1;
      mark_to_host(reinterpret_cast<unsigned char*>(block), copied);
      replace_block(mark, block);
    } else if (id_is(c.id, "SSND")) {
      // The size must cover the offset and block-size fields, or the subtraction below would wrap
      // to a huge value. A size of 408 gives 400 bytes of samples, starting 16 bytes after the
      // chunk's identifier.
      if (c.size < 8) return -1;
      *datasize = c.size - 8;
      *dataoffset = int32_t(c.start + 16 > INT32_MAX ? INT32_MAX : c.start + 16);
    }
    if (next >= r.eof) break;
    if (!r.seek(next)) return -1;
  }
  return 0;
}

int16_t au_parse(sysfile_handle* fh, int32_t* dataoffset, uint32_t* datasize, int32_t* channels,
                 int32_t* samplesize, int32_t* samplerate, uint32_t* comptype) {
  if (!fh || !outputs_ok(dataoffset, datasize, channels, samplesize, samplerate, comptype))
    return -1;
  zero_outputs(dataoffset, datasize, channels, samplesize, samplerate, comptype);
  Reader r{fh};
  unsigned char h[24];
  // AU has no chunks: one fixed 24-byte big-endian header describes everything, and a shorter file
  // fails.
  if (!r.start() || !r.read(h, 24) || !id_is(h, ".snd")) return -1;
  uint32_t offset = be32(h + 4), size = be32(h + 8), enc = be32(h + 12), rate = be32(h + 16);
  if (!rate_fits(double(rate)) || offset > uint32_t(INT32_MAX)) return -1;
  // This size means that the writer did not know the length, so the rest of the file is taken: an
  // offset of 24 in a file of 1024 bytes gives 1000. An offset beyond the end gives 0.
  if (size == 0xFFFFFFFFu) {
    int64_t rest = r.eof - int64_t(offset);
    size = uint32_t(rest < 0 ? 0 : rest > 0xFFFFFFFEll ? 0xFFFFFFFEll : rest);
  }
  *dataoffset = int32_t(offset);
  *datasize = size;
  *samplerate = int32_t(rate);
  // A count too large for int32_t becomes -1, which soundfile_info refuses along with 0.
  uint32_t ch = be32(h + 20);
  *channels = ch > uint32_t(INT32_MAX) ? -1 : int32_t(ch);
  switch (enc) {
    case 1: *comptype = SF_COMP_ULAW; *samplesize = 1; break;
    // Linear encodings 2 to 5 stand for 1 to 4 bytes, so encoding 3 gives 2.
    case 2: case 3: case 4: case 5: *samplesize = int32_t(enc) - 1; break;
    case 6: *comptype = SF_COMP_FL32; *samplesize = 4; break;
    case 7: *comptype = SF_COMP_FL64; *samplesize = 8; break;
    default: break;  // sample size 0: not readable
  }
  return 0;
}

// -----------------------------------------------------------------------------------------------
// The record

int16_t soundfile_info(const char* name, int16_t path, uint32_t type, soundfile_inforec* info) {
  if (!name || !info) return -1;
  // Type 0 asks for the type to be found from the file itself.
  if (type == 0) {
    if (int16_t err = getfiletype(name, path, &type)) return err;
  }
  sysfile_handle* fh = nullptr;
  if (int16_t err = path_opensysfile(name, path, &fh, PATH_READ_PERM)) return err;
  info->filetype = type;
  int16_t err;
  int32_t little = 0;
  int32_t dataoffset = 0, channels = 0, samplesize = 0, rate = 0;
  uint32_t datasize = 0, comp = 0;
  if (type == SF_TYPE_WAVE || type == SF_TYPE_DOTWAV) {
    err = wave_parse(fh, &dataoffset, &datasize, &channels, &samplesize, &rate, &comp);
    info->bigendian = 0;
  } else if (type == SF_TYPE_AIFF || type == SF_TYPE_AIFC) {
    // Cleared first because replace_block would free whatever pointer is there. A copy left in the
    // record by an earlier call is not freed here, so the caller must release it beforehand. The
    // WAVE and AU branches leave both fields untouched.
    info->inst = nullptr;
    info->mark = nullptr;
    err = aiff_parse(fh, &dataoffset, &datasize, &channels, &samplesize, &rate, &comp, &info->inst,
                     &info->mark, &little);
    info->bigendian = little ? 0 : 1;
  } else if (type == SF_TYPE_ULAW || type == SF_TYPE_NXTS) {
    err = au_parse(fh, &dataoffset, &datasize, &channels, &samplesize, &rate, &comp);
    info->bigendian = 1;
  } else {
    sysfile_close(fh);
    return -1;
  }
  sysfile_close(fh);
  info->dataoffset = dataoffset;
  info->datasize = datasize;
  info->channels = channels;
  info->samplesize = samplesize;
  info->samplerate = rate;
  info->comptype = comp;
  // Catches files whose parse succeeded without a usable format, and keeps the frame division
  // below from dividing by zero.
  if (err == 0 && (samplesize <= 0 || channels <= 0)) err = -1;
  if (err == 0) {
    // Multiplied in 64 bits, as both factors come from the file. With 2 channels of 2 bytes, 400
    // data bytes give 100 frames.
    int64_t framesize = int64_t(channels) * samplesize;
    info->framesize = int32_t(framesize);
    info->frames = int32_t(int64_t(datasize) / framesize);
    // Copies at most one byte less than the field holds; a longer name is cut, and the next line
    // ends it.
    std::strncpy(info->name, name, sizeof(info->name) - 1);
    info->name[sizeof(info->name) - 1] = 0;
  } else if (type == SF_TYPE_AIFF || type == SF_TYPE_AIFC) {
    // A failed read hands no copies over: nobody would free them.
    replace_block(&info->inst, nullptr);
    replace_block(&info->mark, nullptr);
  }
  // On success the caller owns the inst and mark copies of an AIFF file. After a failed parse the
  // basic fields are filled in, but framesize, frames and name are not.
  return err;
}

int16_t sndfile_info(const char* name, int16_t path, uint32_t type, soundfile_inforec* info) {
  return soundfile_info(name, path, type, info);
}

// -----------------------------------------------------------------------------------------------
// Writers

int32_t sf_wave_writeheader(sysfile_handle* fh, uint32_t datasize, int16_t channels,
                            int16_t samplesize, int32_t samplerate, uint32_t comptype) {
  return write_header(fh, &wave_header, datasize, channels, samplesize, samplerate, comptype);
}

int32_t sf_aiff_writeheader(sysfile_handle* fh, uint32_t datasize, int16_t channels,
                            int16_t samplesize, int32_t samplerate, uint32_t comptype) {
  return write_header(fh, &aiff_header, datasize, channels, samplesize, samplerate, comptype);
}

int32_t sf_au_writeheader(sysfile_handle* fh, uint32_t datasize, int16_t channels,
                          int16_t samplesize, int32_t samplerate, uint32_t comptype) {
  return write_header(fh, &au_header, datasize, channels, samplesize, samplerate, comptype);
}

// Accepts fewer type codes than soundfile_info reads. Compressed AIFF is requested with
// SF_TYPE_AIFF and a comptype, which makes aiff_header choose the AIFC form.
int32_t sndfile_writeheader(sysfile_handle* fh, uint32_t type, uint32_t datasize,
                            int16_t channels, int16_t samplesize, int32_t samplerate,
                            uint32_t comptype) {
  if (type == SF_TYPE_WAVE)
    return sf_wave_writeheader(fh, datasize, channels, samplesize, samplerate, comptype);
  if (type == SF_TYPE_AIFF)
    return sf_aiff_writeheader(fh, datasize, channels, samplesize, samplerate, comptype);
  if (type == SF_TYPE_ULAW)
    return sf_au_writeheader(fh, datasize, channels, samplesize, samplerate, comptype);
  return -1;
}

// Expects a block that aiff_parse has converted, since it reads the fields in host order. The
// first marker with the id wins; 0 means a null block, an unknown id or a marker really at 0.
int32_t sf_mark_position(const char* mark, int32_t id) {
  if (!mark) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(mark);
  uint32_t size;
  uint16_t count;
  std::memcpy(&size, b + 4, 4);
  std::memcpy(&count, b + SF_MARK_COUNT, 2);
  // The reader set the count to the markers wholly inside the copy.
  int64_t at = SF_MARK_FIRST;
  for (uint16_t i = 0; i < count; ++i) {
    int16_t mid;
    int32_t position;
    std::memcpy(&mid, b + at, 2);
    std::memcpy(&position, b + at + 2, 4);
    if (mid == id) return position;
    // The same step as in mark_to_host, pad included; the two must stay in agreement or the walk
    // would lose the marker boundaries.
    int64_t len = 7 + b[at + 6];
    at += len + (len & 1);
  }
  return 0;
}

namespace zub {

int32_t soundfile_header_bytes(uint32_t type, uint32_t datasize, int16_t channels,
                               int16_t samplesize, int32_t samplerate, uint32_t comptype,
                               unsigned char* out, int32_t room) {
  // Room for the longest header is required even when the chosen one is shorter. The result is the
  // number of bytes filled in, with 0 for a refused request or an unsupported type.
  if (!out || room < SF_HEADER_MOST || channels <= 0 || samplesize <= 0) return 0;
  if (type == SF_TYPE_WAVE) return wave_header(out, datasize, channels, samplesize, samplerate, comptype);
  if (type == SF_TYPE_AIFF) return aiff_header(out, datasize, channels, samplesize, samplerate, comptype);
  if (type == SF_TYPE_ULAW) return au_header(out, datasize, channels, samplesize, samplerate, comptype);
  return 0;
}

}  // namespace zub

/*
 * Turns text into printable compressed text and back, and stores raw bytes in dictionaries as
 * printable text. Compression deflates the text, writes the result as six-bit characters behind a
 * byte count, and can wrap that in markers and short lines. Decompression finds the marked region,
 * decodes the characters and inflates the bytes into the caller's handle. Binary data uses the
 * same characters without deflating, as a three-atom dictionary value. Encoder and decoders share
 * one alphabet and one bit order, lowest bits first, so they have to change together.
 */
#include "kernel/containers/compression.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// A character's position is its six-bit value: "." is 0, "A" is 1, "a" is 27, "0" is 53 and "+" is
// 63. Reordering it would make stored text unreadable.
constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
constexpr long kLineChars = 60;
// Lies outside the alphabet, so the decoder of the counted form skips the line breaks.
constexpr char kLineEnd = '\r';
constexpr char kPreOpen[] = "<pre><code>";
constexpr char kPreClose[] = "</code></pre>";

// The inverse of the alphabet. 255 marks characters outside it and cannot collide with a real
// value, since those end at 63; NUL maps to 255 too.
struct DecodingTable {
  std::array<uint8_t, 256> value{};
  DecodingTable() {
    value.fill(255);
    for (int v = 0; v < 64; ++v) value[uint8_t(kAlphabet[v])] = uint8_t(v);
  }
};

const DecodingTable& table() {
  static const DecodingTable t;
  return t;
}

// Characters the counted form can hold: the digits of the count, its point, the alphabet.
inline bool counted_char(uint8_t c) { return table().value[c] != 255; }

// Rounds 8 * count / 6 up: 1 byte takes 2 characters, 2 bytes take 3, 3 bytes take 4.
size_t encoded_chars(size_t count) { return (8 * count + 5) / 6; }

// The counted form of the bytes: "<count>.<characters>".
std::vector<char> counted_form(const uint8_t* bytes, size_t count) {
  char digits[32];
  int n = std::snprintf(digits, sizeof digits, "%zu.", count);
  std::vector<char> out(size_t(n) + encoded_chars(count));
  std::memcpy(out.data(), digits, size_t(n));
  zub::compression_encode6(bytes, count, out.data() + n);
  return out;
}

// zlib format, level 9. False when memory runs out.
bool deflate_all(const char* text, size_t count, std::vector<uint8_t>& out) {
  // compressBound gives the worst-case size, so the output always fits; compress2 then lowers
  // `room` to the bytes really written.
  uLongf room = compressBound(uLong(count));
  out.resize(room);
  if (compress2(out.data(), &room, reinterpret_cast<const Bytef*>(text), uLong(count), 9) != Z_OK)
    return false;
  out.resize(room);
  return true;
}

// A resize that reports success but leaves a null block counts as failure, so callers may write
// through *handle after true.
bool resize_handle(char** handle, intptr_t size) {
  return sysmem_resizehandle(handle, size) == 0 && *handle;
}

// Shared by the framed and headless forms. Null text is accepted with a count of 0 and yields the
// compressed form of an empty text. The handle is not touched until compression has succeeded.
long compress_into(const char* text, long count, char** handle, bool framed) {
  if (!handle || count < 0 || (!text && count > 0)) return -1;
  std::vector<uint8_t> z;
  if (!deflate_all(text ? text : "", size_t(count), z)) return -1;
  const std::vector<char> counted = counted_form(z.data(), z.size());
  const long L = long(counted.size());
  // Both sizes exceed what is written: headless with L = 120 asks for 133 bytes and uses 121. The
  // text therefore ends at its NUL, not at the size of the handle.
  const intptr_t size = framed ? L + (L + 12) / 60 + 115 : L + L / 60 + 11;
  if (!resize_handle(handle, size)) return -1;
  char* p = *handle;
  if (!framed) {
    std::memcpy(p, counted.data(), size_t(L));
    p[L] = 0;
    return 0;
  }
  auto put = [&p](const char* s, size_t n) {
    std::memcpy(p, s, n);
    p += n;
  };
  put(kPreOpen, sizeof kPreOpen - 1);
  *p++ = kLineEnd;
  put(COMPRESSION_BEGIN_MARKER, COMPRESSION_MARKER_LENGTH);
  *p++ = kLineEnd;
  for (long at = 0; at < L; at += kLineChars) {
    put(counted.data() + at, size_t(std::min(kLineChars, L - at)));
    *p++ = kLineEnd;
  }
  put(COMPRESSION_END_MARKER, COMPRESSION_MARKER_LENGTH);
  *p++ = kLineEnd;
  put(kPreClose, sizeof kPreClose - 1);
  *p++ = kLineEnd;
  *p = 0;
  return 0;
}

// The bytes of [begin, end) before the first NUL.
const char* nul_bounded(const char* begin, const char* end) {
  const void* nul = std::memchr(begin, 0, size_t(end - begin));
  return nul ? static_cast<const char*>(nul) : end;
}

// The first occurrence of the marker that starts before `limit`, or null.
const char* find_marker(const char* begin, const char* end, const char* limit, const char* marker) {
  // A match may start just before `limit` and run past it, so the searched range extends one
  // marker length beyond; a match starting exactly at `limit` is rejected below.
  const char* stop = std::min(end, limit + COMPRESSION_MARKER_LENGTH);
  if (stop - begin < COMPRESSION_MARKER_LENGTH) return nullptr;
  const void* found = memmem(begin, size_t(stop - begin), marker, size_t(COMPRESSION_MARKER_LENGTH));
  const char* f = static_cast<const char*>(found);
  return f && f < limit ? f : nullptr;
}

// Decodes the counted form spread over [begin, end) (characters outside it skipped) into
// `out`. False when there is no count and point.
bool decode_counted(const char* begin, const char* end, std::vector<uint8_t>& out) {
  const auto& tv = table().value;
  const char* p = begin;
  uint64_t count = 0;
  bool digits = false;
  for (; p < end; ++p) {
    const uint8_t c = uint8_t(*p);
    if (c == '.') break;
    if (!counted_char(c)) continue;
    // Letters and "+" belong to the alphabet but not to a count, so text that opens with a word
    // fails here instead of being skipped.
    if (c < '0' || c > '9') return false;
    digits = true;
    // The cap keeps a long run of digits from overflowing the 64-bit product.
    count = std::min<uint64_t>(count * 10 + uint64_t(c - '0'), uint64_t(1) << 40);
  }
  if (p >= end || !digits) return false;
  ++p;
  // The block holds what the characters can carry, whatever the count claims.
  const uint64_t carried = uint64_t(end - p) * 6 / 8;
  // `carried` also counts characters that will be skipped, so it is an upper bound. Bytes the
  // characters do not reach stay 0, and the function still returns true.
  out.assign(size_t(std::min(count, carried)), 0);
  uint8_t* o = out.data();
  uint8_t* const oend = o + out.size();
  uint32_t acc = 0;
  int bits = 0;
  for (; p < end && o < oend; ++p) {
    const uint8_t v = tv[uint8_t(*p)];
    if (v == 255) continue;
    // `acc` holds fewer than 8 pending bits here, and new ones go above them. For "1.AA" the first
    // "A" gives 1, the second adds 1 << 6, and the low byte is 65.
    acc |= uint32_t(v) << bits;
    bits += 6;
    if (bits >= 8) {
      *o++ = uint8_t(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  return true;
}

// Inflates the zlib stream into the handle, growing it geometrically up to the cap.
long inflate_into(const std::vector<uint8_t>& z, char** handle) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return -1;
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = uInt(z.size());
  size_t room = std::clamp<size_t>(z.size() * 4, 64 << 10, COMPRESSION_MAX_INFLATED);
  size_t used = 0;
  long result = 0;
  // One byte more than `room` is reserved throughout, so the closing NUL fits even when the output
  // fills the room.
  if (!resize_handle(handle, intptr_t(room + 1))) {
    inflateEnd(&s);
    return -1;
  }
  for (;;) {
    // Derived afresh on every pass, because growing the handle can move its block.
    s.next_out = reinterpret_cast<Bytef*>(*handle + used);
    s.avail_out = uInt(room - used);
    const int rc = inflate(&s, Z_NO_FLUSH);
    used = room - s.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      result = -1;  // damaged stream: what was inflated stays
      break;
    }
    // Inflate stopped although output space was left, so it lacked input. With the space used up,
    // the loop grows the block and continues.
    if (s.avail_out != 0) {
      result = -1;  // the stream ends early
      break;
    }
    if (room >= COMPRESSION_MAX_INFLATED) {
      error("compression: the compressed text inflates beyond %zu MB; nothing was read",
            COMPRESSION_MAX_INFLATED >> 20);
      inflateEnd(&s);
      // Unlike a damaged stream, an oversized one leaves only an empty text in the handle.
      if (resize_handle(handle, 1)) **handle = 0;
      return -1;
    }
    const size_t grown = std::min(room * 2, COMPRESSION_MAX_INFLATED);
    if (!resize_handle(handle, intptr_t(grown + 1))) {
      result = -1;
      break;
    }
    room = grown;
  }
  inflateEnd(&s);
  // If trimming fails, the old block is still large enough for the NUL, so the text is terminated
  // either way.
  if (resize_handle(handle, intptr_t(used + 1)) || sysmem_handlesize(handle) > intptr_t(used))
    (*handle)[used] = 0;
  return result;
}

long decompress_region(const char* begin, const char* end, char** handle) {
  std::vector<uint8_t> z;
  if (!decode_counted(begin, end, z)) return -1;
  return inflate_into(z, handle);
}

}  // namespace

namespace zub {

char compression_alphabet(int value) { return kAlphabet[value & 63]; }

uint8_t compression_value(uint8_t c) { return table().value[c]; }

// Writes exactly the rounded-up number of characters and no NUL; `out` must have room for them.
// The single byte 65 becomes "AA": its low six bits are 1, and the remaining two bits are 1.
void compression_encode6(const uint8_t* bytes, size_t count, char* out) {
  size_t i = 0;
  // Three bytes are 24 stream bits, lowest first: four characters.
  for (; i + 3 <= count; i += 3) {
    const uint32_t v = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 |
                       uint32_t(bytes[i + 2]) << 16;
    out[0] = kAlphabet[v & 63];
    out[1] = kAlphabet[(v >> 6) & 63];
    out[2] = kAlphabet[(v >> 12) & 63];
    out[3] = kAlphabet[(v >> 18) & 63];
    out += 4;
  }
  if (i < count) {
    uint32_t v = bytes[i];
    if (i + 1 < count) v |= uint32_t(bytes[i + 1]) << 8;
    const size_t chars = encoded_chars(count - i);
    for (size_t k = 0; k < chars; ++k) out[k] = kAlphabet[(v >> (6 * k)) & 63];
  }
}

}  // namespace zub

// Looks only for the begin marker, which must be followed by at least one more byte within
// `length`; the data itself is not decoded, so decompression can still fail.
long compression_istextcompressedjson(const char* text, long length) {
  if (!text || length <= 0) return 0;
  const char* end = nul_bounded(text, text + length);
  return find_marker(text, end, text + length - COMPRESSION_MARKER_LENGTH,
                     COMPRESSION_BEGIN_MARKER)
             ? 1
             : 0;
}

long compression_compressjson(const char* text, long count, char** handle) {
  return compress_into(text, count, handle, true);
}

long compression_compressjson_headless(const char* text, long count, char** handle) {
  return compress_into(text, count, handle, false);
}

// Text before the begin marker is ignored. Without a begin marker or a readable count it returns
// -1 and leaves the handle untouched.
long compression_decompressjson(const char* text, long length, char** handle) {
  if (!text || length <= 0 || !handle) return -1;
  const char* end = nul_bounded(text, text + length);
  const char* limit = text + length - COMPRESSION_MARKER_LENGTH;
  const char* begin = find_marker(text, end, limit, COMPRESSION_BEGIN_MARKER);
  if (!begin) return -1;
  begin += COMPRESSION_MARKER_LENGTH;
  // The data runs to the end marker, else to the NUL or the last 38 bytes.
  const char* stop = std::min(end, limit);
  if (const char* em = find_marker(begin, end, end, COMPRESSION_END_MARKER))
    stop = std::min(stop, em);
  // A begin marker close to the end of the text can put `stop` before the data; the region is then
  // empty and decoding fails.
  if (stop < begin) stop = begin;
  return decompress_region(begin, stop, handle);
}

// The count must come first here. Framed text is refused, because the "p" of its opening tag is an
// alphabet character that is not a digit.
long compression_decompressjson_headless(const char* text, long length, char** handle) {
  if (!text || length <= 0 || !handle) return -1;
  return decompress_region(text, nul_bounded(text, text + length), handle);
}

// Bit 0 is the lowest bit of the first byte, and the first bit read becomes the lowest of the
// result. Bytes 0x80, 0x01 read at position 7 for 2 bits give 3. Bits past `count` bytes read as
// 0, and at most 32 are read.
uint32_t getBitRange(const uint8_t* bytes, long count, long position, int nbits) {
  uint32_t v = 0;
  if (!bytes || position < 0 || nbits <= 0) return 0;
  nbits = std::min(nbits, 32);
  for (int k = 0; k < nbits; ++k) {
    const long bit = position + k;
    const long byte = bit >> 3;
    if (byte >= count) break;
    v |= uint32_t((bytes[byte] >> (bit & 7)) & 1) << k;
  }
  return v;
}

// Uses the bit order of getBitRange. Bits outside the range keep their values; a range running
// past the end is written up to the last byte and the rest dropped.
void setBitRange(uint8_t* bytes, long count, long position, int nbits, uint32_t value) {
  if (!bytes || position < 0 || nbits <= 0) return;
  nbits = std::min(nbits, 32);
  for (int k = 0; k < nbits; ++k) {
    const long bit = position + k;
    const long byte = bit >> 3;
    if (byte >= count) return;
    const uint8_t mask = uint8_t(1u << (bit & 7));
    if ((value >> k) & 1)
      bytes[byte] |= mask;
    else
      bytes[byte] &= uint8_t(~mask);
  }
}

// Builds the table ahead of its first use; repeated calls have no further effect.
void atomarray_initdecodingtable() { (void)table(); }

// The value is three atoms: byte count, kind symbol and a string object with the characters.
// atomarray_decodebinarydata expects exactly this layout.
zub_err binarydata_appendtodictionary(const void* bytes, long count, symbol* key, symbol* kind,
                                      dictionary* d) {
  if (!d || !key || count < 0 || (!bytes && count > 0)) return ERR_GENERIC;
  const size_t chars = encoded_chars(size_t(count));
  char* text = static_cast<char*>(sysmem_newptr(chars + 1));
  if (!text) return ERR_GENERIC;
  if (count > 0) zub::compression_encode6(static_cast<const uint8_t*>(bytes), size_t(count), text);
  text[chars] = 0;
  _string* s = string_new("");
  if (!s) {
    sysmem_freeptr(text);
    return ERR_GENERIC;
  }
  // From here on the text goes with the string: the failure path below frees only the string
  // object.
  string_setptr(s, text);
  atom av[3];
  atom_setlong(&av[0], int32_t(std::min<long>(count, INT32_MAX)));
  atom_setsym(&av[1], kind ? kind : gensym(""));
  atom_setobj(&av[2], s);
  if (dictionary_appendatoms(d, key, 3, av) != ERR_NONE) {
    object_free(s);
    return ERR_GENERIC;
  }
  return ERR_NONE;
}

// The outputs are reset first and filled only on success, so a failure leaves them null and 0. On
// success the caller owns the block, which comes from sysmem. A count below 1 is refused.
zub_err atomarray_decodebinarydata(atomarray* x, char** bytes, long* count, symbol** kind) {
  if (bytes) *bytes = nullptr;
  if (count) *count = 0;
  if (kind) *kind = nullptr;
  if (!x || !bytes || !count || !kind) return ERR_GENERIC;
  long ac = 0;
  atom* av = nullptr;
  if (atomarray_getatoms(x, &ac, &av) != ERR_NONE || ac != 3 || !av) return ERR_GENERIC;
  if (av[0].type != ATYPE_LONG || av[0].value.w_long < 1 || !atomisstring(&av[2]))
    return ERR_GENERIC;
  const char* text = string_getptr(reinterpret_cast<_string*>(av[2].value.w_obj));
  if (!text) return ERR_GENERIC;
  const size_t n = size_t(av[0].value.w_long);
  const size_t len = std::strlen(text);
  if (n > len * 6 / 8) return ERR_GENERIC;  // more bytes than the text carries
  uint8_t* block = static_cast<uint8_t*>(sysmem_newptrclear(n));
  if (!block) return ERR_GENERIC;
  const auto& tv = table().value;
  uint32_t acc = 0;
  int bits = 0;
  size_t o = 0;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t v = tv[uint8_t(text[i])];
    // Stricter than the counted form: one character outside the alphabet, even a line break,
    // rejects the whole value.
    if (v == 255 || text[i] == 0) {
      sysmem_freeptr(block);
      return ERR_GENERIC;
    }
    acc |= uint32_t(v) << bits;
    bits += 6;
    if (bits >= 8) {
      // Characters beyond the stated count are still checked, but their bytes are dropped.
      if (o < n) block[o++] = uint8_t(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  *bytes = reinterpret_cast<char*>(block);
  *count = long(n);
  *kind = av[1].type == ATYPE_SYMBOL ? av[1].value.w_sym : nullptr;
  return ERR_NONE;
}

// Sound-file headers: written and read back, hand-made files with instrument and marker chunks,
// and files whose sizes lie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/soundfile.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::RecordingConsole;
using zub::test::TempPaths;

// Builds file bytes.
struct SoundfileBytes {
  std::string s;
  SoundfileBytes& str(const char* t) {
    s.append(t, std::strlen(t));
    return *this;
  }
  SoundfileBytes& raw(const void* p, size_t n) {
    s.append(static_cast<const char*>(p), n);
    return *this;
  }
  // Only the low byte of v is kept, which lets the wider writers pass shifted values without
  // masking: be16(0xAC44) appends AC 44, le16(0xAC44) appends 44 AC.
  SoundfileBytes& u8(uint32_t v) {
    s.push_back(char(v));
    return *this;
  }
  SoundfileBytes& be16(uint32_t v) { return u8(v >> 8).u8(v); }
  SoundfileBytes& be32(uint32_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
  SoundfileBytes& le16(uint32_t v) { return u8(v).u8(v >> 8); }
  SoundfileBytes& le32(uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
  // The kernel's own converter makes these ten bytes; the ExtendedRates test ties it to a known
  // byte pattern, so the AIFF files here do not rest on it alone.
  SoundfileBytes& rate80(double r) {
    unsigned char b[10];
    double_to_ieee_80(r, b);
    return raw(b, 10);
  }
  SoundfileBytes& zeros(size_t n) {
    s.append(n, '\0');
    return *this;
  }
};

// Owns the two blocks that soundfile_info may hang on inst and mark. Zeroing the record first lets
// the destructor tell a block that was set from one that never was, also after a refused file.
struct Info : soundfile_inforec {
  Info() { std::memset(static_cast<soundfile_inforec*>(this), 0, sizeof(soundfile_inforec)); }
  ~Info() {
    if (inst) sysmem_freeptr(inst);
    if (mark) sysmem_freeptr(mark);
  }
};

int16_t info_of(const TempPaths& p, const char* name, uint32_t type, Info& info) {
  return soundfile_info(name, p.id(), type, &info);
}

// An AIFF or AIFC file: FORM, COMM (with a compression code when given), further chunks, SSND.
std::string aiff_file(const char* form, int16_t channels, int16_t bits, double rate,
                      const char* code, const std::string& chunks, uint32_t datasize) {
  SoundfileBytes comm;
  // Two bytes of channels, four of frames, two of bits and ten of rate make the 18-byte COMM; a
  // code adds six. The frame count is written as 0, so a right count in the result has to come
  // from the data size.
  comm.be16(uint32_t(channels)).be32(0).be16(uint32_t(bits)).rate80(rate);
  if (code) comm.str(code).u8(0).u8(0);
  SoundfileBytes body;
  body.str(form).str("COMM").be32(uint32_t(comm.s.size())).raw(comm.s.data(), comm.s.size());
  body.s += chunks;
  // The chunk size covers the offset and block-size fields, 8 bytes, as well as the samples.
  body.str("SSND").be32(datasize + 8).be32(0).be32(0).zeros(datasize);
  SoundfileBytes f;
  f.str("FORM").be32(uint32_t(body.s.size())).raw(body.s.data(), body.s.size());
  return f.s;
}

TEST(SoundFile, HeadersWrittenReadBack) {
  struct Case {
    const char* what;
    uint32_t type;
    int16_t channels, samplesize;
    int32_t rate;
    uint32_t comp;
    // expected
    uint32_t readcomp;
    int32_t readsize, bigendian, offset;
  };
  // Offsets follow from the header: plain AIFF has 12 bytes of FORM and type, 8 + 18 of COMM and
  // 16 before the samples in SSND, 54 in all; snd has six four-byte fields, 24. The waves with
  // three or more channels carry a longer header, 72 against 48.
  const Case cases[] = {
      {"stereo 16-bit wave", SF_TYPE_WAVE, 2, 2, 44100, SF_COMP_NONE, SF_COMP_NONE, 2, 0, 48},
      {"8-bit wave is unsigned", SF_TYPE_WAVE, 1, 1, 22050, SF_COMP_NONE, SF_COMP_UNSN, 1, 0, 48},
      {"64-bit float wave", SF_TYPE_WAVE, 2, 8, 48000, SF_COMP_FL64, SF_COMP_FL64, 8, 0, 48},
      {"five-channel wave", SF_TYPE_WAVE, 5, 2, 44100, SF_COMP_NONE, SF_COMP_NONE, 2, 0, 72},
      {"five-channel float wave", SF_TYPE_WAVE, 5, 4, 96000, SF_COMP_FL32, SF_COMP_FL32, 4, 0, 72},
      {"six-channel a-law wave", SF_TYPE_WAVE, 6, 1, 8000, SF_COMP_ALAW, SF_COMP_ALAW, 1, 0, 72},
      {"three-channel mu-law wave", SF_TYPE_WAVE, 3, 1, 8000, SF_COMP_ULAW, SF_COMP_ULAW, 1, 0, 72},
      {"stereo 16-bit aiff", SF_TYPE_AIFF, 2, 2, 44100, SF_COMP_NONE, SF_COMP_NONE, 2, 1, 54},
      {"24-bit aiff", SF_TYPE_AIFF, 1, 3, 44100, SF_COMP_NONE, SF_COMP_NONE, 3, 1, 54},
      {"float aifc says 16 bits, reads 4", SF_TYPE_AIFF, 2, 4, 44100, SF_COMP_FL32, SF_COMP_FL32,
       4, 1, 72},
      {"sowt aifc is little-endian", SF_TYPE_AIFF, 2, 2, 44100, sf_fourcc("sowt"), SF_COMP_NONE, 2,
       0, 72},
      {"in24 aifc", SF_TYPE_AIFF, 1, 3, 48000, sf_fourcc("in24"), SF_COMP_NONE, 3, 1, 72},
      {"mu-law snd", SF_TYPE_ULAW, 1, 1, 8000, SF_COMP_ULAW, SF_COMP_ULAW, 1, 1, 24},
      {"16-bit snd", SF_TYPE_ULAW, 2, 2, 44100, SF_COMP_NONE, SF_COMP_NONE, 2, 1, 24},
      {"64-bit float snd", SF_TYPE_ULAW, 1, 8, 44100, SF_COMP_FL64, SF_COMP_FL64, 8, 1, 24},
  };
  TempPaths p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ten frames whatever the layout: five channels of 2 bytes give 100 bytes, one channel of 3
    // gives 30.
    const uint32_t datasize = uint32_t(c.channels * c.samplesize * 10);
    sysfile_handle* fh = nullptr;
    ASSERT_EQ(path_createsysfile("t.snd", p.id(), c.type, &fh), 0);
    ASSERT_EQ(sndfile_writeheader(fh, c.type, datasize, c.channels, c.samplesize, c.rate, c.comp),
              0);
    int32_t at = 0;
    sysfile_getpos(fh, &at);
    EXPECT_EQ(at, c.offset) << "the position is left at the first sample";
    std::string data(datasize, 'x');
    int32_t n = int32_t(datasize);
    ASSERT_EQ(sysfile_write(fh, &n, data.data()), 0);
    // The same file name serves every case, so the length is set to this header and data; bytes
    // left from a longer case would otherwise count as file content.
    sysfile_seteof(fh, int32_t(c.offset) + n);
    sysfile_close(fh);

    Info info;
    ASSERT_EQ(info_of(p, "t.snd", c.type, info), 0);
    EXPECT_EQ(info.comptype, c.readcomp);
    EXPECT_EQ(info.samplesize, c.readsize);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.datasize, datasize);
    EXPECT_EQ(info.dataoffset, c.offset);
    EXPECT_EQ(info.bigendian, c.bigendian);
    EXPECT_EQ(info.frames, 10);
    EXPECT_EQ(info.framesize, c.channels * c.readsize);
    EXPECT_STREQ(info.name, "t.snd");
    EXPECT_EQ(info.filetype, c.type);
  }
}

TEST(SoundFile, HandMadeHeaders) {
  struct Case {
    const char* what;
    uint32_t type;
    std::string bytes;
    int16_t result;
    uint32_t comp;
    int32_t samplesize, rate;
    uint32_t datasize;
  };
  // A wave file with an extensible format chunk whose identifier sits at `guid_at`.
  auto extensible = [](int guid_at, bool swapped) {
    SoundfileBytes fmt;
    // These fields take 18 bytes, so guid_at - 18 zeros put the identifier at guid_at: 10 zeros
    // for 28, 6 for 24.
    fmt.le16(0xFFFE).le16(4).le32(44100).le32(44100 * 8).le16(8).le16(16).le16(22);
    fmt.zeros(size_t(guid_at - 18));
    if (swapped)
      fmt.be32(1).be16(0).be16(0x10);
    else
      fmt.le32(1).le16(0).le16(0x10);
    // The last eight bytes of the identifier are a plain byte sequence, the same in both orders;
    // only its first three fields are swapped.
    fmt.u8(0x80).u8(0).u8(0).u8(0xAA).u8(0).u8(0x38).u8(0x9B).u8(0x71);
    fmt.zeros(44 - fmt.s.size());
    SoundfileBytes f;
    // The RIFF size stays 0 and the file must still be accepted, so the reader cannot depend on
    // it.
    f.str("RIFF").le32(0).str("WAVEfmt ").le32(44).raw(fmt.s.data(), 44).str("data").le32(8);
    f.zeros(8);
    return f.s;
  };
  auto snd = [](uint32_t offset, uint32_t size, uint32_t enc, uint32_t rate, size_t data) {
    SoundfileBytes b;
    // Six four-byte fields, 24 bytes, with one channel. The offset counts from the start of the
    // file, so 28 leaves a gap of four bytes between header and samples.
    b.str(".snd").be32(offset).be32(size).be32(enc).be32(rate).be32(1).zeros(data);
    return b.s;
  };
  SoundfileBytes bad_tag;
  bad_tag.str("RIFF").le32(0).str("WAVEfmt ").le32(16).le16(2).le16(1).le32(8000).le32(0);
  // The block size says 1 byte and the bits say 16; the expected sample size of 2 follows the
  // bits.
  bad_tag.le16(1).le16(16).str("data").le32(0);
  SoundfileBytes long_fmt;
  long_fmt.str("RIFF").le32(0).str("WAVEfmt ").le32(46).zeros(46);
  SoundfileBytes huge_rate;
  // 2^31 is one more than a signed 32-bit rate can hold.
  huge_rate.str("RIFF").le32(0).str("WAVEfmt ").le32(16).le16(1).le16(1).le32(0x80000000u);
  huge_rate.le32(0).le16(2).le16(16).str("data").le32(0);
  SoundfileBytes riff_other;
  riff_other.str("RIFF").le32(4).str("AVI ");
  // An exponent of 7FFE with all mantissa bits set is the largest finite number of this format.
  // With 7FFF the converter answers 1.0, which would not be a large rate at all.
  unsigned char nan80[10] = {0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  SoundfileBytes inf_rate;
  inf_rate.be16(1).be32(0).be16(16).raw(nan80, 10);
  std::string inf_rate_file = [&] {
    SoundfileBytes f;
    f.str("FORM").be32(0).str("AIFFCOMM").be32(18).raw(inf_rate.s.data(), 18);
    return f.s;
  }();
  // Some expected numbers, traced: 24 + 104 bytes less an offset of 28 leave 100 for the snd of
  // unknown length; an offset of 1000 in a 28-byte file leaves 0; 12 bits round up to 2 bytes.
  // With the identifier at 24, its bytes are not where the reader expects them, and the file is
  // reported as of unknown type without being refused.
  const Case cases[] = {
      {"extensible identifier at 28", SF_TYPE_WAVE, extensible(28, false), 0, SF_COMP_NONE, 2,
       44100, 8},
      {"extensible identifier stored big-endian", SF_TYPE_WAVE, extensible(28, true), 0,
       SF_COMP_NONE, 2, 44100, 8},
      {"extensible identifier at the published 24", SF_TYPE_WAVE, extensible(24, false), 0,
       SF_COMP_UNKNOWN, 2, 44100, 8},
      {"unknown wave tag is not an error", SF_TYPE_WAVE, bad_tag.s, 0, SF_COMP_UNKNOWN, 2, 8000,
       0},
      {"format chunk over 44 bytes", SF_TYPE_WAVE, long_fmt.s, -1, 0, 0, 0, 0},
      {"rate beyond 32 bits", SF_TYPE_WAVE, huge_rate.s, -1, 0, 0, 0, 0},
      {"riff of another form", SF_TYPE_WAVE, riff_other.s, -1, 0, 0, 0, 0},
      {"aiff rate too large", SF_TYPE_AIFF, inf_rate_file, -1, 0, 0, 0, 0},
      {"negative aiff rate", SF_TYPE_AIFF, aiff_file("AIFF", 1, 16, -44100, nullptr, "", 4), -1,
       0, 0, 0, 0},
      {"aifc NONE keeps 24-bit samples", SF_TYPE_AIFC,
       aiff_file("AIFC", 2, 24, 44100, "NONE", "", 60), 0, SF_COMP_NONE, 3, 44100, 60},
      {"aifc NONE keeps 32-bit samples", SF_TYPE_AIFC,
       aiff_file("AIFC", 1, 32, 44100, "NONE", "", 8), 0, SF_COMP_NONE, 4, 44100, 8},
      {"12-bit aiff samples take two bytes", SF_TYPE_AIFF,
       aiff_file("AIFF", 1, 12, 8000, nullptr, "", 8), 0, SF_COMP_NONE, 2, 8000, 8},
      {"unknown aifc compression", SF_TYPE_AIFC, aiff_file("AIFC", 1, 16, 8000, "zzzz", "", 4), -1,
       0, 0, 0, 0},
      {"form of another kind", SF_TYPE_AIFF, std::string("FORM\0\0\0\4WAVE", 12), -1, 0, 0, 0, 0},
      {"no channels", SF_TYPE_AIFF, aiff_file("AIFF", 0, 16, 8000, nullptr, "", 4), -1, 0, 0, 0,
       0},
      {"snd of unknown length", SF_TYPE_ULAW, snd(28, 0xFFFFFFFFu, 3, 8000, 104), 0, SF_COMP_NONE,
       2, 8000, 100},
      {"snd with a data offset past the end", SF_TYPE_NXTS, snd(1000, 0xFFFFFFFFu, 2, 8000, 4), 0,
       SF_COMP_NONE, 1, 8000, 0},
      {"snd with an unknown encoding", SF_TYPE_ULAW, snd(24, 4, 99, 8000, 4), -1, 0, 0, 0, 0},
      {"snd with a wrong magic", SF_TYPE_ULAW, std::string(24, 'x'), -1, 0, 0, 0, 0},
      {"snd cut short", SF_TYPE_ULAW, ".snd", -1, 0, 0, 0, 0},
      {"unknown type", sf_fourcc("TEXT"), "RIFF", -1, 0, 0, 0, 0},
  };
  TempPaths p;
  RecordingConsole console;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.write("h", c.bytes);
    Info info;
    ASSERT_EQ(info_of(p, "h", c.type, info), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(info.comptype, c.comp);
    EXPECT_EQ(info.samplesize, c.samplesize);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.datasize, c.datasize);
  }
  EXPECT_TRUE(console.has(1, "wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat"));
}

// An instrument chunk and a marker chunk with names of odd and even length.
std::string inst_mark_chunks() {
  SoundfileBytes inst;
  inst.str("INST").be32(20);
  // Eight bytes: base note, detune, lowest and highest note, lowest and highest velocity, then the
  // gain. The two loops of three 16-bit numbers add 12, which makes the 20 of the chunk size.
  inst.u8(60).u8(uint8_t(-5)).u8(10).u8(100).u8(1).u8(127).be16(uint16_t(-6));
  inst.be16(1).be16(2).be16(3).be16(2).be16(4).be16(5);
  SoundfileBytes marks;
  // Each marker is a 16-bit id, a 32-bit position and a counted name padded to an even length.
  // With the count itself the chunk holds 2 + 10 + 10 + 8 = 30 bytes.
  marks.be16(3);
  marks.be16(1).be32(100).u8(2).str("ab").u8(0);  // 1 + 2 = 3: padded
  marks.be16(2).be32(70000).u8(3).str("xyz");     // 1 + 3 = 4
  marks.be16(7).be32(5).u8(0).u8(0);              // empty name, padded
  SoundfileBytes mark;
  mark.str("MARK").be32(uint32_t(marks.s.size())).raw(marks.s.data(), marks.s.size());
  return inst.s + mark.s;
}

TEST(SoundFile, InstrumentAndMarkers) {
  TempPaths p;
  p.write("i.aif", aiff_file("AIFF", 2, 16, 44100, nullptr, inst_mark_chunks(), 40));
  Info info;
  ASSERT_EQ(info_of(p, "i.aif", SF_TYPE_AIFF, info), 0);
  ASSERT_NE(info.inst, nullptr);
  ASSERT_NE(info.mark, nullptr);
  // Copied out because a 16-bit field may lie at an address not aligned for it. The value is read
  // in the machine's own order, so the reader must have converted the file's big-endian numbers.
  auto i16 = [](const char* b, int at) {
    int16_t v;
    std::memcpy(&v, b + at, 2);
    return v;
  };
  const char* in = info.inst;
  EXPECT_EQ(uint8_t(in[SF_INST_BASENOTE]), 60);
  EXPECT_EQ(int8_t(in[SF_INST_DETUNE]), -5);
  EXPECT_EQ(uint8_t(in[SF_INST_HIGHVELOCITY]), 127);
  EXPECT_EQ(i16(in, SF_INST_GAIN), -6);
  const int loops[6] = {1, 2, 3, 2, 4, 5};  // sustain then release: mode, begin, end
  for (int k = 0; k < 6; ++k) EXPECT_EQ(i16(in, SF_INST_SUSTAIN + 2 * k), loops[k]);
  EXPECT_EQ(i16(info.mark, SF_MARK_COUNT), 3);
  // Looked up by marker id, not by place: 7 is the third marker. 70000 needs more than 16 bits,
  // and the absent id 9 answers 0.
  EXPECT_EQ(sf_mark_position(info.mark, 1), 100);
  EXPECT_EQ(sf_mark_position(info.mark, 2), 70000);
  EXPECT_EQ(sf_mark_position(info.mark, 7), 5);
  EXPECT_EQ(sf_mark_position(info.mark, 9), 0);
  EXPECT_EQ(info.frames, 10);
}

TEST(SoundFile, SizesThatLieStayInsideTheFile) {
  TempPaths p;
  RecordingConsole console;
  // An instrument chunk whose size would overflow "size + 8".
  SoundfileBytes inst;
  // 0xFFFFFFFC + 8 wraps to 4 in 32 bits. Only eight bytes really follow, ending with the gain at
  // byte 6, and they must still be read.
  inst.str("INST").be32(0xFFFFFFFCu).u8(60).zeros(5).be16(3);
  std::string f = aiff_file("AIFF", 1, 16, 8000, nullptr, "", 4) + inst.s;
  p.write("a", f);
  Info info;
  ASSERT_EQ(info_of(p, "a", SF_TYPE_AIFF, info), 0);
  ASSERT_NE(info.inst, nullptr);
  EXPECT_EQ(uint8_t(info.inst[SF_INST_BASENOTE]), 60);
  int16_t gain;
  std::memcpy(&gain, info.inst + SF_INST_GAIN, 2);
  EXPECT_EQ(gain, 3);

  // A marker chunk claiming 50 markers holds two, the second cut inside its name.
  SoundfileBytes marks;
  // The first marker takes 8 bytes and is whole. The second promises a name of 200 bytes with
  // three left in the file, so it is dropped, and looking up its id 5 gives 0 as for an unknown
  // id.
  marks.str("MARK").be32(40).be16(50).be16(4).be32(9).u8(1).str("a").be16(5).be32(11).u8(200);
  marks.str("cut");
  std::string m = aiff_file("AIFF", 1, 16, 8000, nullptr, "", 4) + marks.s;
  p.write("m", m);
  Info mi;
  ASSERT_EQ(info_of(p, "m", SF_TYPE_AIFF, mi), 0);
  int16_t count;
  std::memcpy(&count, mi.mark + SF_MARK_COUNT, 2);
  EXPECT_EQ(count, 1) << "only whole markers are counted";
  EXPECT_EQ(sf_mark_position(mi.mark, 4), 9);
  EXPECT_EQ(sf_mark_position(mi.mark, 5), 0);

  // A chunk whose size would wrap the position ends the walk instead of looping.
  SoundfileBytes wrap;
  wrap.str("RIFF").le32(0).str("WAVEfmt ").le32(16).le16(1).le16(1).le32(8000).le32(16000);
  wrap.le16(2).le16(16).str("junk").le32(0xFFFFFFFFu).str("data").le32(2).zeros(2);
  p.write("w", wrap.s);
  Info wi;
  EXPECT_EQ(info_of(p, "w", SF_TYPE_WAVE, wi), 0);
  EXPECT_EQ(wi.datasize, 0u) << "the data chunk lies inside the skipped junk";

  // A data chunk that ends exactly at the end of the file, and an odd one without its pad.
  SoundfileBytes exact;
  exact.str("RIFF").le32(0).str("WAVEfmt ").le32(16).le16(1).le16(1).le32(8000).le32(8000);
  exact.le16(1).le16(8).str("data").le32(3).str("abc");
  p.write("e", exact.s);
  Info ei;
  ASSERT_EQ(info_of(p, "e", SF_TYPE_WAVE, ei), 0);
  // Eight-bit mono makes one byte a frame, so losing the last byte at the end of the file would
  // show as 2.
  EXPECT_EQ(ei.frames, 3);
  EXPECT_EQ(ei.comptype, SF_COMP_UNSN);

  // A short SSND chunk cannot hold its offset fields.
  SoundfileBytes ssnd;
  ssnd.str("FORM").be32(0).str("AIFFSSND").be32(4).zeros(4);
  p.write("s", ssnd.s);
  Info si;
  EXPECT_EQ(info_of(p, "s", SF_TYPE_AIFF, si), -1);
  EXPECT_EQ(si.inst, nullptr);
}

TEST(SoundFile, RefusedHeadersWriteNothing) {
  TempPaths p;
  struct Case {
    uint32_t type;
    int16_t channels, samplesize;
  };
  // The first two are types the writer refuses, though the reader takes SF_TYPE_AIFC; AIFC files
  // are written above as SF_TYPE_AIFF with a compression code. The others have no channels, no
  // sample size or a negative number of channels.
  for (Case c : {Case{SF_TYPE_AIFC, 1, 2}, Case{SF_TYPE_DOTWAV, 1, 2}, Case{SF_TYPE_WAVE, 0, 2},
                 Case{SF_TYPE_AIFF, 2, 0}, Case{SF_TYPE_ULAW, -1, 2}}) {
    sysfile_handle* fh = nullptr;
    ASSERT_EQ(path_createsysfile("r", p.id(), 0, &fh), 0);
    EXPECT_EQ(sndfile_writeheader(fh, c.type, 100, c.channels, c.samplesize, 44100, SF_COMP_NONE),
              -1);
    // Starts at -1 so that a call that sets nothing cannot pass for an empty file.
    int32_t size = -1;
    sysfile_geteof(fh, &size);
    EXPECT_EQ(size, 0);
    sysfile_close(fh);
  }
}

TEST(SoundFile, ExtendedRates) {
  unsigned char b[10];
  // The format's 64-bit mantissa has room for a double's 53 bits, so the round trip is compared
  // exactly, fraction and sign included.
  for (double r : {44100.0, 8000.0, 1.0, 192000.0, 65536.0, 22050.5, -48000.0}) {
    double_to_ieee_80(r, b);
    EXPECT_EQ(aiff_extended80ToDouble(b), r);
  }
  // 44100 lies between 2^15 and 2^16: the exponent is 16383 + 15 = 0x400E, and its 16 bits, AC44,
  // start the mantissa with the leading one stored.
  const unsigned char k44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  double_to_ieee_80(44100.0, b);
  EXPECT_EQ(std::memcmp(b, k44100, 10), 0);
  double_to_ieee_80(0.0, b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 10), std::string(10, '\0'));
  const unsigned char top[10] = {0x7F, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(aiff_extended80ToDouble(top), 1.0);
  double_to_ieee_80(std::numeric_limits<double>::quiet_NaN(), b);
  EXPECT_EQ(aiff_extended80ToDouble(b), 1.0) << "not a number keeps the largest exponent";
}

}  // namespace

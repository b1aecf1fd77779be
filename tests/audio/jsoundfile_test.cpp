// The sound-file class: opening by folder or from memory, reading floats, writing every format
// and reading the result back with the toolkit, instrument and marker data, and the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/jsoundfile.h"
#include "audio/rawaudio.h"
#include "audio/soundtext.h"
#include "kernel/files/soundfile.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysfile.h"
#include "tests/support/recording_console.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::RecordingConsole;
using zub::test::TempPaths;

struct Sound {
  t_jsoundfile* x = jsoundfile_new();
  ~Sound() { object_free(x); }
};

// Writes a file with the toolkit: frame i of channel c is value(c, i).
template <typename F>
void toolkit_write(const std::string& path, const char* ext, int channels, int bits, int frames,
                   F value, int quality = 0) {
  juce::AudioFormatManager m;
  m.registerBasicFormats();
  juce::File file(path);
  file.deleteFile();
  auto* out = new juce::FileOutputStream(file);
  std::unique_ptr<juce::AudioFormatWriter> w(m.findFormatForFileExtension(ext)->createWriterFor(
      out, 44100, unsigned(channels), bits, {}, quality));
  ASSERT_NE(w, nullptr);
  juce::AudioBuffer<float> buf(channels, frames);
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) buf.setSample(c, i, value(c, i));
  ASSERT_TRUE(w->writeFromAudioSampleBuffer(buf, 0, frames));
}

std::unique_ptr<juce::AudioFormatReader> toolkit_read(const std::string& path) {
  static juce::AudioFormatManager m;
  if (m.getNumKnownFormats() == 0) {
    m.registerBasicFormats();
    m.registerFormat(new TQ8RawAudioFormat(), false);
  }
  return std::unique_ptr<juce::AudioFormatReader>(m.createReaderFor(juce::File(path)));
}

float ramp(int c, int i) { return (c == 0 ? 0.5f : -0.25f) * float(i % 8) / 8.0f; }

// A RIFF chunk: its id, its little-endian length, its bytes and the pad byte of an odd length.
std::string riff_chunk(const std::string& id, const std::string& body) {
  const uint32_t n = uint32_t(body.size());
  std::string out = id;
  for (int i = 0; i < 4; ++i) out += char((n >> (8 * i)) & 0xff);
  out += body;
  if (n & 1) out += '\0';
  return out;
}

// The WAV file with the chunks after its own, its RIFF length grown to hold them.
std::string with_chunks(std::string wav, const std::string& chunks) {
  wav += chunks;
  const uint32_t n = uint32_t(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[size_t(4 + i)] = char((n >> (8 * i)) & 0xff);
  return wav;
}

// An AIFF file with a "cate" chunk of the tag bytes added (its FORM length grown to hold it).
std::string with_tags(std::string aiff, const std::string& tags) {
  const std::string body = std::string(4, '\0') + tags;
  std::string chunk = "cate";
  for (int i = 3; i >= 0; --i) chunk += char((body.size() >> (8 * i)) & 0xff);
  chunk += body;
  if (body.size() & 1) chunk += '\0';
  aiff += chunk;
  const uint32_t n = uint32_t(aiff.size() - 8);
  for (int i = 0; i < 4; ++i) aiff[size_t(4 + i)] = char((n >> (8 * (3 - i))) & 0xff);
  return aiff;
}

// The toolkit's reader walks an AIFF file's category tags 50 bytes at a time and looks at three
// bytes wherever it stands: tags that leave it one or two bytes before their end are refused.
TEST(JSoundFile, CategoryTagsThatTheReaderWouldReadPastAreRefused) {
  TempPaths p;
  toolkit_write(p.path("plain.aiff"), "aiff", 1, 16, 10, ramp);
  const std::string plain = p.read("plain.aiff");
  std::string one = "Abc";
  one.resize(50, '\0');
  p.write("tags.aiff", with_tags(plain, one));
  p.write("over.aiff", with_tags(plain, one + "Zz"));
  for (int16_t path : {p.id(), int16_t(0)}) {
    Sound s;
    EXPECT_EQ(jsoundfile_open(s.x, path, "tags.aiff", 1, 0), 0) << path;
    EXPECT_EQ(jsoundfile_open(s.x, path, "over.aiff", 1, 0), -1) << path;
  }
}

// Text chunks are read by the toolkit as UTF-8: each byte of a malformed sequence there reads as
// '?', well-formed characters and the samples stay, and a label shorter than its own header
// (which would make the whole rest of the file its text) refuses the file.
TEST(JSoundFile, MalformedTextInChunksReadsAsQuestionMarks) {
  TempPaths p;
  toolkit_write(p.path("plain.wav"), "wav", 1, 16, 10, ramp);
  const std::string plain = p.read("plain.wav");
  const std::string info = std::string("INFO") + riff_chunk("INAM", "ab\xff\xc3()") +
                           riff_chunk("ICMT", std::string("\xc3\xa9t\xe9\0", 5)) +
                           riff_chunk("IKEY", "\xfe\xff\x00\xe9");  // UTF-16: left alone
  const std::string wav =
      with_chunks(plain, riff_chunk("LIST", info) + riff_chunk("iXML", "<x>\xf0\x28</x>"));
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(sysfile_openptrsize(const_cast<char*>(wav.data()), intptr_t(wav.size()), 0, &fh), 0);
  const zub::SoundText text = zub::soundfile_text_scan(fh);
  sysfile_close(fh);
  std::vector<int64_t> expected;
  for (const char* bad : {"\xff\xc3(", "\xe9", "\xf0\x28"}) {
    const size_t at = wav.find(bad, plain.size());
    ASSERT_NE(at, std::string::npos);
    expected.push_back(int64_t(at));
    if (bad[1] == '\xc3') expected.push_back(int64_t(at + 1));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(text.faults, expected);
  EXPECT_FALSE(text.refused);

  p.write("text.wav", wav);
  auto reader = toolkit_read(p.path("plain.wav"));
  std::vector<float> want(10);
  float* dest[1] = {want.data()};
  ASSERT_TRUE(reader && reader->read(dest, 1, 0, 10));
  for (int16_t path : {p.id(), int16_t(0)}) {
    Sound s;
    ASSERT_EQ(jsoundfile_open(s.x, path, "text.wav", 1, 0), 0) << path;
    std::vector<float> got(10);
    jsoundfile_readfloats(s.x, got.data(), 0, 10, 1);
    EXPECT_EQ(got, want);
  }

  const std::string adtl = std::string("adtl") + riff_chunk("labl", "ab");
  p.write("short.wav", with_chunks(plain, riff_chunk("LIST", adtl)));
  // A list of labels claiming more than the file holds (the toolkit's reader would walk it at
  // the end of the file forever) is refused too.
  std::string past = with_chunks(plain, riff_chunk("LIST", std::string("adtl") +
                                                                riff_chunk("labl", "\1\0\0\0ab")));
  past.resize(past.size() - 2);
  p.write("past.wav", past);
  for (const char* name : {"short.wav", "past.wav"})
    for (int16_t path : {p.id(), int16_t(0)}) {
      Sound s;
      EXPECT_EQ(jsoundfile_open(s.x, path, name, 1, 0), -1) << name << " " << path;
    }
}

TEST(JSoundFile, ReadsInterleavedAndMixesDown) {
  TempPaths p;
  toolkit_write(p.path("st.wav"), "wav", 2, 16, 64, ramp);
  for (int16_t path : {p.id(), int16_t(0)}) {  // a path-table folder, then from memory
    SCOPED_TRACE(path);
    Sound s;
    ASSERT_EQ(jsoundfile_open(s.x, path, "st.wav", 2, 0), 0);
    EXPECT_EQ(jsoundfile_getformat(s.x), sf_fourcc("WAVE"));
    EXPECT_EQ(jsoundfile_getchannelcount(s.x), 2);
    EXPECT_EQ(jsoundfile_getlength(s.x), 64);
    EXPECT_EQ(jsoundfile_getsr(s.x), 44100);
    std::vector<float> two(2 * 8), one(8), three(3 * 8, 9.0f);
    jsoundfile_readfloats(s.x, two.data(), 3, 8, 2);
    jsoundfile_readfloats(s.x, one.data(), 3, 8, 1);
    jsoundfile_readfloats(s.x, three.data(), 3, 8, 3);
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(two[size_t(2 * i)], ramp(0, 3 + i), 1e-4);
      EXPECT_NEAR(two[size_t(2 * i + 1)], ramp(1, 3 + i), 1e-4);
      EXPECT_NEAR(one[size_t(i)], (ramp(0, 3 + i) + ramp(1, 3 + i)) / 2, 1e-4);
      EXPECT_EQ(three[size_t(3 * i + 2)], three[size_t(3 * i + 1)]) << "missing channels copy";
    }
  }
}

// Long reads cross the read chunks and the vector loops' tails: every float, interleaved, is
// the very value the toolkit's own float read gives, for each sample size and channel count.
TEST(JSoundFile, LongReadsMatchTheToolkitsFloatsExactly) {
  TempPaths p;
  constexpr int kFrames = 10007;
  auto wave = [](int c, int i) {
    const int k = (i * (2 * c + 7) + c * 131) % 1999;
    return k == 0 ? -1.0f : float(k - 999) / 1000.0f;  // full scale, odd fractions, both signs
  };
  struct Case {
    const char* name;
    const char* ext;
    int channels;
    int bits;
  };
  for (Case c : {Case{"s16.wav", "wav", 2, 16}, Case{"s24.aif", "aif", 2, 24},
                 Case{"f32.wav", "wav", 2, 32}, Case{"m16.wav", "wav", 1, 16},
                 Case{"t16.wav", "wav", 3, 16}}) {
    SCOPED_TRACE(c.name);
    toolkit_write(p.path(c.name), c.ext, c.channels, c.bits, kFrames, wave);
    auto reader = toolkit_read(p.path(c.name));
    ASSERT_NE(reader, nullptr);
    constexpr int kStart = 1, kCount = kFrames - kStart;
    juce::AudioBuffer<float> want(c.channels, kCount);
    ASSERT_TRUE(reader->read(&want, 0, kCount, kStart, true, true));
    Sound s;
    ASSERT_EQ(jsoundfile_open(s.x, p.id(), c.name, c.channels, 0), 0);
    std::vector<float> got(size_t(kCount) * size_t(c.channels), 9.0f);
    jsoundfile_readfloats(s.x, got.data(), kStart, kCount, c.channels);
    int wrong = 0;
    for (int i = 0; i < kCount; ++i)
      for (int ch = 0; ch < c.channels; ++ch)
        if (got[size_t(i) * size_t(c.channels) + size_t(ch)] != want.getSample(ch, i) && wrong++ < 3)
          ADD_FAILURE() << "frame " << i << " channel " << ch;
    EXPECT_EQ(wrong, 0);
  }
}

TEST(JSoundFile, WaveChunksClaimingMoreThanTheFileAreRefused) {
  TempPaths p;
  toolkit_write(p.path("ok.wav"), "wav", 1, 16, 10, ramp);
  std::string wav = p.read("ok.wav");
  for (const char* id : {"smpl", "inst", "cue ", "bext"}) {
    SCOPED_TRACE(id);
    std::string lie = wav + id + std::string("\xff\xff\xff\xdf", 4);
    p.write("lie.wav", lie);
    Sound s;
    EXPECT_EQ(jsoundfile_open(s.x, 0, "lie.wav", 1, 0), -1);
    EXPECT_EQ(jsoundfile_open(s.x, p.id(), "lie.wav", 1, 0), -1);
  }
  Sound s;
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "ok.wav", 1, 0), 0);

  // More channels than the toolkit can name.
  unsigned char h[zub::SF_HEADER_MOST];
  int32_t n = zub::soundfile_header_bytes(SF_TYPE_WAVE, 400, 200, 2, 44100, SF_COMP_NONE, h,
                                          sizeof h);
  p.write("wide.wav", std::string(reinterpret_cast<char*>(h), size_t(n)) + std::string(400, '\0'));
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "wide.wav", 1, 0), -1);

  // An AIFF of 208 channels claiming 0x80000004 frames: the toolkit reads the count as negative.
  const unsigned char negative[] = {'F', 'O', 'R', 'M', 0, 0, 0, 0x6e, 'A', 'I', 'F', 'F',
                                    'C', 'O', 'M', 'M', 0, 0, 0, 0, 0, 0xd0, 0x80, 0, 0, 4,
                                    0, 0x10, 0x40, 0x0d, 0x28, 0x28, 0x28, 0x0d, 0xac, 0x44,
                                    'D', 'M', 'A'};
  p.write("negative.aiff", std::string(reinterpret_cast<const char*>(negative), sizeof negative));
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "negative.aiff", 1, 0), -1);
  EXPECT_NE(zub::jsoundfile_open_memory(s.x, negative, sizeof negative, 2, 256), 0);
}

TEST(JSoundFile, FormatsLengthsAndFailures) {
  TempPaths p;
  p.write("a.raw", std::string(4000, '\1'));
  p.write("ten.data", std::string(10, '\2'));
  toolkit_write(p.path("f.flac"), "flac", 1, 16, 100, ramp);
  toolkit_write(p.path("v.ogg"), "ogg", 1, 16, 4410, ramp, 4);
  struct Case {
    const char* name;
    long channels;
    uint32_t format;
    long length;
  };
  for (Case c : {Case{"a.raw", 1, sf_fourcc("DATA"), 1000}, Case{"a.raw", 2, sf_fourcc("DATA"), 1000},
                 Case{"ten.data", -1, sf_fourcc("DATA"), 2}, Case{"f.flac", -1, sf_fourcc("FLAC"), 100},
                 Case{"v.ogg", -1, sf_fourcc("????"), -1}}) {
    SCOPED_TRACE(c.name);
    Sound s;
    ASSERT_EQ(jsoundfile_open(s.x, p.id(), c.name, c.channels, 0), 0);
    EXPECT_EQ(jsoundfile_getformat(s.x), c.format);
    if (c.length >= 0) {
      EXPECT_EQ(jsoundfile_getlength(s.x), c.length);
    }
  }
  Sound s;
  EXPECT_EQ(jsoundfile_getformat(s.x), sf_fourcc("FLAC")) << "a new object";
  // A player far beyond any real file is refused rather than allocated.
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "f.flac", 5000, 512), -1);
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "f.flac", 1, -5), -1);
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "f.flac", 1, 1 << 30), -1);
  EXPECT_EQ(s.x->open, 0);
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "missing.wav", 1, 0), -1);
  EXPECT_NE(jsoundfile_open(s.x, 0, "missing.wav", 1, 0), 0);
  EXPECT_EQ(s.x->open, 0);
  zub::test::StdoutCapture out;
  float f = 3.0f;
  jsoundfile_readfloats(s.x, &f, 0, 1, 1);
  EXPECT_EQ(f, 3.0f);
  EXPECT_NE(out.finish().find("jsoundfile fail\n"), std::string::npos);
}

// A 16-bit AIFF file with an instrument chunk and three markers.
std::string aiff_with_extras() {
  std::string b;
  auto be16 = [&b](uint32_t v) { b.push_back(char(v >> 8)), b.push_back(char(v)); };
  auto be32 = [&](uint32_t v) { be16(v >> 16), be16(v); };
  b += "FORM";
  be32(0);
  b += "AIFFCOMM";
  be32(18);
  be16(1);
  be32(4);
  be16(16);
  unsigned char rate[10];
  double_to_ieee_80(22050, rate);
  b.append(reinterpret_cast<char*>(rate), 10);
  b += "INST";
  be32(20);
  for (int v : {64, 3, 20, 90, 10, 120}) b.push_back(char(v));
  be16(uint16_t(-12));
  for (int v : {1, 11, 12, 2, 13, 14}) be16(uint32_t(v));
  b += "MARK";
  be32(2 + 8 + 10 + 8);
  be16(3);
  be16(11), be32(1), b.push_back(1), b += "a";
  be16(12), be32(3), b.push_back(3), b += "end";
  be16(13), be32(2), b.push_back(0), b.push_back(0);
  b += "SSND";
  be32(8 + 8);
  be32(0), be32(0), be32(0), be32(0);
  uint32_t size = uint32_t(b.size() - 8);
  b[4] = char(size >> 24), b[5] = char(size >> 16), b[6] = char(size >> 8), b[7] = char(size);
  return b;
}

TEST(JSoundFile, AiffInstrumentAndMarkers) {
  TempPaths p;
  p.write("i.aif", aiff_with_extras());
  Sound s;
  ASSERT_EQ(jsoundfile_open(s.x, p.id(), "i.aif", 1, 0), 0);
  EXPECT_EQ(jsoundfile_getformat(s.x), sf_fourcc("AIFF"));
  EXPECT_EQ(jsoundfile_getsr(s.x), 22050);
  const long want[] = {1, 11, 12, 2, 13, 14, 64, 3, 20, 90, 10, 120, -12};
  const long got[] = {jsoundfile_getsustainloopmode(s.x), jsoundfile_getsustainloopstart(s.x),
                      jsoundfile_getsustainloopend(s.x),  jsoundfile_getreleaseloopmode(s.x),
                      jsoundfile_getreleaseloopstart(s.x), jsoundfile_getreleaseloopend(s.x),
                      jsoundfile_getbasepitch(s.x),       jsoundfile_getdetune(s.x),
                      jsoundfile_getlowpitch(s.x),        jsoundfile_gethighpitch(s.x),
                      jsoundfile_getlowvelocity(s.x),     jsoundfile_gethighvelocity(s.x),
                      jsoundfile_getgain(s.x)};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(jsoundfile_searchmarkers(s.x, 12), 3);
  EXPECT_EQ(jsoundfile_searchmarkers(s.x, 13), 2);
  EXPECT_EQ(jsoundfile_searchmarkers(s.x, 99), 0);
  jsoundfile_close(s.x);
  EXPECT_EQ(jsoundfile_searchmarkers(s.x, 12), 0);
  EXPECT_EQ(jsoundfile_getbasepitch(s.x), 0);

  // An instrument chunk claiming two gigabytes is refused before anything is allocated for it.
  std::string lie = aiff_with_extras();
  size_t at = lie.find("INST") + 4;
  lie.replace(at, 4, std::string("\x7f\xff\xfd\x00", 4));
  p.write("lie.aif", lie);
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "lie.aif", 1, 0), -1);
  EXPECT_EQ(jsoundfile_open(s.x, 0, "lie.aif", 1, 0), -1);

  // A marker count beyond what its chunk holds.
  std::string many = aiff_with_extras();
  size_t count = many.find("MARK") + 8;
  many[count] = char(0x3d);
  p.write("many.aif", many);
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "many.aif", 1, 0), -1);

  // A frame of 8193 channels is more than the toolkit's readers can copy: refused, not hung.
  std::string wide = aiff_with_extras();
  size_t comm = wide.find("COMM") + 8;
  wide[comm] = char(0x20), wide[comm + 1] = char(0x01);
  p.write("wide.aif", wide);
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "wide.aif", 1, 0), -1);
  // Samples of no bits make a frame of no bytes.
  std::string none = aiff_with_extras();
  none[none.find("COMM") + 14] = 0;
  none[none.find("COMM") + 15] = 0;
  p.write("none.aif", none);
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "none.aif", 1, 0), -1);
  // One channel of 4-bit samples: the toolkit's frame rounds down to no bytes.
  std::string nibble = aiff_with_extras();
  size_t c = nibble.find("COMM") + 8;
  nibble[c] = 0, nibble[c + 1] = 1;
  nibble[c + 6] = 0, nibble[c + 7] = 4;
  p.write("nibble.aif", nibble);
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "nibble.aif", 1, 0), -1);
  // 40-bit samples: a size the toolkit cannot copy.
  nibble[c + 7] = 40;
  p.write("forty.aif", nibble);
  EXPECT_EQ(jsoundfile_open(s.x, p.id(), "forty.aif", 1, 0), -1);
}

int g_ended = 0;
void on_end(object*) { ++g_ended; }

TEST(JSoundFile, PlayerStaysInsideItsBuffer) {
  TempPaths p;
  toolkit_write(p.path("m.wav"), "wav", 1, 16, 3000, [](int, int i) { return float(i % 100) / 200; });
  Sound s;
  ASSERT_EQ(jsoundfile_open(s.x, p.id(), "m.wav", -1, 1024), 0);
  double rate = 44100;
  jsoundfile_preparetoplay(s.x, 512, &rate);
  jsoundfile_setcallback(s.x, nullptr, &on_end);
  g_ended = 0;
  jsoundfile_start(s.x);
  std::vector<double> a(1500, 7), b(1500, 7);
  double* outs[2] = {a.data(), b.data()};
  std::vector<long> offsets;
  for (int k = 0; k < 4; ++k) {
    offsets.push_back(zub::jsoundfile_bufferoffset(s.x));
    jsoundfile_playsamples(s.x, 2, 512, outs);
  }
  EXPECT_EQ(offsets, (std::vector<long>{0, 512, 0, 512}));
  EXPECT_EQ(b[0], 0.0) << "arrays beyond the player's channels get zeros";
  EXPECT_EQ(a[1000], 7.0) << "nothing past the frames asked";
  double speed = -1.0, pos = 0, later = 0;
  jsoundfile_getposition(s.x, &pos);
  EXPECT_NEAR(pos, 2048.0 / 3000, 0.02);
  // A negative speed is ignored: the next block still advances by its own length.
  jsoundfile_speed(s.x, &speed);
  jsoundfile_playsamples(s.x, 2, 512, outs);
  jsoundfile_getposition(s.x, &later);
  EXPECT_NEAR((later - pos) * 3000, 512, 8);
  EXPECT_EQ(g_ended, 0);
  // A block longer than the buffer wraps inside it; the end of the file fires the callback once.
  jsoundfile_playsamples(s.x, 2, 1500, outs);
  jsoundfile_playsamples(s.x, 2, 512, outs);
  EXPECT_EQ(g_ended, 1);
  jsoundfile_playsamples(s.x, 2, 512, outs);
  EXPECT_EQ(g_ended, 1);

  // Looping keeps it playing past the end.
  jsoundfile_loop(s.x, 1);
  jsoundfile_start(s.x);
  for (int k = 0; k < 8; ++k) jsoundfile_playsamples(s.x, 1, 512, outs);
  EXPECT_EQ(g_ended, 1);

  // Without a player, the arrays given are zeroed.
  Sound q;
  std::fill(a.begin(), a.end(), 7);
  jsoundfile_playsamples(q.x, 1, 10, outs);
  EXPECT_EQ(a[9], 0.0);
  EXPECT_EQ(a[10], 7.0);
}

TEST(JSoundFile, WrittenFilesReadBackByTheToolkit) {
  TempPaths p;
  struct Case {
    const char* what;
    const char* name;
    uint32_t format;
    long bits, isfloat;
    unsigned readbits;
    bool readfloat;
    double tolerance;
  };
  const Case cases[] = {
      {"32-bit integer wav", "i32.wav", sf_fourcc("WAVE"), 32, 0, 32, false, 1e-6},
      {"float wav", "f32.wav", sf_fourcc("WAVE"), 32, 1, 32, true, 0},
      {"float-flagged 16-bit wav", "f16.wav", sf_fourcc("WAVE"), 16, 1, 16, false, 1e-4},
      {"bits 0 writes 24", "b0.wav", sf_fourcc("WAVE"), 0, 0, 24, false, 1e-6},
      {"float aiff", "f.aif", sf_fourcc("AIFF"), 32, 1, 32, true, 0},
      {"32-bit integer aiff", "i32.aif", sf_fourcc("AIFF"), 32, 0, 32, false, 1e-6},
      {"float-flagged 24-bit aiff", "f24.aif", sf_fourcc("AIFF"), 24, 1, 24, false, 1e-6},
      {"float-flagged flac", "f.flac", sf_fourcc("FLAC"), 16, 1, 16, false, 1e-4},
      {"float raw", "f.raw", sf_fourcc("DATA"), 32, 1, 32, false, 0},
  };
  const int frames = 100, channels = 3;
  std::vector<float> in(frames * channels);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(int(i % 37) - 18) / 19.0f;
  in[5] = 1.5f;  // out of range: clipped, never wrapped
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sound s;
    EXPECT_EQ(jsoundfile_open(s.x, p.id(), c.name, 1, 0), -1) << "a new file";
    jsoundfile_format(s.x, c.format);
    jsoundfile_sr(s.x, 48000.7);
    ASSERT_EQ(jsoundfile_writefloats(s.x, in.data(), frames, channels, c.bits, c.isfloat), 0);
    auto r = toolkit_read(p.path(c.name));
    ASSERT_NE(r, nullptr);
    if (c.format == sf_fourcc("DATA")) {
      // Raw words: mono 32-bit big-endian; the float bits come back as written.
      std::vector<int> w(4);
      int* d[1] = {w.data()};
      r->lengthInSamples = frames * channels;
      ASSERT_TRUE(r->read(d, 1, 0, 4, false));
      float f;
      std::memcpy(&f, &w[3], 4);
      EXPECT_EQ(f, in[3]);
      continue;
    }
    EXPECT_EQ(r->bitsPerSample, c.readbits);
    EXPECT_EQ(r->usesFloatingPointData, c.readfloat);
    EXPECT_EQ(r->numChannels, unsigned(channels));
    EXPECT_EQ(r->sampleRate, 48000.0);
    ASSERT_EQ(r->lengthInSamples, frames);
    juce::AudioBuffer<float> back(channels, frames);
    ASSERT_TRUE(r->read(&back, 0, frames, 0, true, true));
    for (int i = 0; i < frames; ++i)
      for (int ch = 0; ch < channels; ++ch) {
        float want = std::clamp(in[size_t(i * channels + ch)], -1.0f, 1.0f);
        if (c.readfloat) want = in[size_t(i * channels + ch)];
        ASSERT_NEAR(back.getSample(ch, i), want, c.tolerance + 1e-7) << i << " " << ch;
      }
  }
}

TEST(JSoundFile, FailedWriteKeepsTheOldFile) {
  TempPaths p;
  RecordingConsole console;
  p.write("keep.flac", "old bytes");
  Sound s;
  jsoundfile_open(s.x, p.id(), "keep.flac", 1, 0);
  jsoundfile_format(s.x, sf_fourcc("FLAC"));
  jsoundfile_sr(s.x, 44100);
  float in[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(jsoundfile_writefloats(s.x, in, 4, 1, 32, 0), -1) << "FLAC holds no 32-bit samples";
  EXPECT_TRUE(console.has(1, "jsoundfile_writefloats: bogus format specified"));
  EXPECT_EQ(p.read("keep.flac"), "old bytes");
  EXPECT_EQ(jsoundfile_writefloats(s.x, in, 0, 1, 16, 0), -1);
  EXPECT_EQ(p.read("keep.flac"), "old bytes");
  juce::Array<juce::File> left;
  juce::File(p.folder()).findChildFiles(left, juce::File::findFiles, false);
  EXPECT_EQ(left.size(), 1) << "no temporary file stays behind";

  // Without a target file (read from memory) nothing is written.
  Sound m;
  p.write("m.raw", std::string(8, '\0'));
  ASSERT_EQ(jsoundfile_open(m.x, 0, "m.raw", 1, 0), 0);
  EXPECT_EQ(jsoundfile_writefloats(m.x, in, 4, 1, 16, 0), -1);
}

}  // namespace

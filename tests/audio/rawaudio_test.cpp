// The headerless sample format: reads past the end, the read wrapper's channel copies, and the
// writer's big-endian packing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/rawaudio.h"

namespace {

using namespace juce;

std::unique_ptr<AudioFormatReader> reader_over(const std::string& bytes, int64 length) {
  TQ8RawAudioFormat format;
  auto* in = new MemoryInputStream(bytes.data(), bytes.size(), true);
  std::unique_ptr<AudioFormatReader> r(format.createReaderFor(in, true));
  r->lengthInSamples = length;
  return r;
}

std::string words(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    uint32_t v = 0x01000000u * uint32_t(i + 1) + uint32_t(i);
    for (int b = 3; b >= 0; --b) s.push_back(char(v >> (8 * b)));
  }
  return s;
}

TEST(RawAudio, ReaderFieldsAndFormat) {
  TQ8RawAudioFormat format;
  EXPECT_EQ(format.getFormatName(), "TQ8 Raw file");
  EXPECT_TRUE(format.getFileExtensions().contains(".raw"));
  EXPECT_TRUE(format.getFileExtensions().contains(".data"));
  EXPECT_EQ(format.getPossibleBitDepths(), Array<int>({32}));
  EXPECT_EQ(format.getPossibleSampleRates().size(), 8);
  EXPECT_FALSE(format.canDoStereo());
  auto r = reader_over("", 0);
  EXPECT_EQ(r->sampleRate, 44100.0);
  EXPECT_EQ(r->bitsPerSample, 32u);
  EXPECT_EQ(r->numChannels, 1u);
  EXPECT_FALSE(r->usesFloatingPointData);
  // A writer of depth 0 is refused and leaves the stream to the caller.
  MemoryOutputStream out;
  EXPECT_EQ(format.createWriterFor(&out, 44100, 1, 0, {}, 0), nullptr);
}

TEST(RawAudio, ReadsPastTheEndDeliverZeros) {
  // A 10-byte file holds two whole words.
  std::string ten = words(2) + "xy";
  auto r = reader_over(ten, 10 / 4);
  int dest[4] = {7, 7, 7, 7};
  int* ch[1] = {dest};
  ASSERT_TRUE(r->read(ch, 1, 0, 4, false));
  EXPECT_EQ(dest[0], 0x01000000);
  EXPECT_EQ(dest[1], 0x02000001);
  EXPECT_EQ(dest[2], 0);
  EXPECT_EQ(dest[3], 0);

  // 100 samples from 50 of a file of length 120: 70 read from byte 200, 30 cleared.
  auto r2 = reader_over(words(120), 120);
  std::vector<int> big(110, -1);
  int* bch[1] = {big.data() + 10};
  ASSERT_TRUE(r2->readSamples(bch, 1, 0, 50, 100));
  EXPECT_EQ(big[9], -1);
  EXPECT_EQ(big[10], int(0x01000000u * 51 + 50));
  EXPECT_EQ(big[79], int(0x01000000u * 120 + 119));
  EXPECT_EQ(big[80], 0);
  EXPECT_EQ(big[109], 0);

  // A stereo destination: the wrapper copies channel 0 when asked.
  int left[2] = {}, right[2] = {5, 5};
  int* st[2] = {left, right};
  ASSERT_TRUE(r2->read(st, 2, 0, 2, true));
  EXPECT_EQ(right[0], left[0]);
  EXPECT_EQ(right[1], left[1]);
}

TEST(RawAudio, WriterPacksBigEndian) {
  TQ8RawAudioFormat format;
  auto* out = new MemoryOutputStream();
  std::unique_ptr<AudioFormatWriter> w(format.createWriterFor(out, 44100, 2, 16, {}, 0));
  ASSERT_NE(w, nullptr);
  const int l[3] = {0x12345678, -0x10000, 0x7FFFFFFF};
  const int r[3] = {0x01020304, 0x00010000, int(0x80000000)};
  const int* src[2] = {l, r};
  ASSERT_TRUE(w->write(src, 3));
  const auto* b = static_cast<const uint8*>(out->getData());
  ASSERT_EQ(out->getDataSize(), 12u);
  const uint8 want[12] = {0x12, 0x34, 0x01, 0x02, 0xFF, 0xFF, 0x00, 0x01, 0x7F, 0xFF, 0x80, 0x00};
  EXPECT_EQ(std::memcmp(b, want, 12), 0);

  // 32-bit floats keep their bits, big-endian.
  auto* fout = new MemoryOutputStream();
  std::unique_ptr<AudioFormatWriter> fw(format.createWriterFor(fout, 48000, 1, 32, {}, 0, true));
  float half = 0.5f;
  int bits;
  std::memcpy(&bits, &half, 4);
  const int* fsrc[1] = {&bits};
  ASSERT_TRUE(fw->write(fsrc, 1));
  const auto* fb = static_cast<const uint8*>(fout->getData());
  EXPECT_EQ(ByteOrder::bigEndianInt(fb), 0x3F000000u);
}

}  // namespace

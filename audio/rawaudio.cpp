/*
 * Reads and writes audio that is nothing but interleaved big-endian samples, through JUCE's
 * format, reader and writer classes. The format object only wraps a stream in a reader or a
 * writer, which then converts between the file's byte order and the machine's. A new reader has a
 * length of 0, so its opener must set lengthInSamples before reads give anything but silence.
 */
#include "audio/rawaudio.h"

#include <algorithm>
#include <cstring>

using namespace juce;

TQ8RawAudioFormat::TQ8RawAudioFormat()
    : AudioFormat(TQ8_RAW_FORMAT_NAME, StringArray(".data", ".raw")) {}

Array<int> TQ8RawAudioFormat::getPossibleSampleRates() {
  return {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

Array<int> TQ8RawAudioFormat::getPossibleBitDepths() { return {32}; }

AudioFormatReader* TQ8RawAudioFormat::createReaderFor(InputStream* in, bool) {
  return in ? new TQ8RawAudioFormatReader(in) : nullptr;
}

AudioFormatWriter* TQ8RawAudioFormat::createWriterFor(OutputStream* out, double sampleRate,
                                                      unsigned int channels, int bits,
                                                      const StringPairArray& metadata,
                                                      int quality) {
  // False asks for integers, so a 32-bit file made through this overload does not hold floats.
  return createWriterFor(out, sampleRate, channels, bits, metadata, quality, false);
}

AudioFormatWriter* TQ8RawAudioFormat::createWriterFor(OutputStream* out, double sampleRate,
                                                      unsigned int channels, int bits,
                                                      const StringPairArray&, int,
                                                      bool floatingPoint) {
  if (!out || bits <= 0) return nullptr;
  return new TQ8RawAudioFormatWriter(out, sampleRate, channels, unsigned(bits), floatingPoint);
}

TQ8RawAudioFormatReader::TQ8RawAudioFormatReader(InputStream* in)
    : AudioFormatReader(in, TQ8_RAW_FORMAT_NAME) {
  sampleRate = 44100;
  bitsPerSample = 32;
  numChannels = 1;
  usesFloatingPointData = false;
  lengthInSamples = 0;
}

bool TQ8RawAudioFormatReader::readSamples(int* const* dest, int numDest, int offset,
                                          int64 start, int count) {
  // With a length of 100, a start of 90 and a count of 20, all 20 outputs are zeroed and count
  // drops to 10, so the last 10 stay silent.
  int64 remaining = lengthInSamples - start;
  if (remaining < count) {
    for (int c = 0; c < numDest; ++c)
      if (dest[c]) std::memset(dest[c] + offset, 0, sizeof(int) * size_t(count > 0 ? count : 0));
    count = int(remaining < 0 ? 0 : remaining);
  }
  if (count < 1 || numDest < 1 || !dest[0]) return true;
  int* out = dest[0] + offset;
  if (!input->setPosition(start * 4)) {
    std::memset(out, 0, sizeof(int) * size_t(count));
    return true;
  }
  // One read for the whole run; what the stream does not deliver reads as 0.
  auto* bytes = reinterpret_cast<uint8*>(out);
  for (int done = 0; done < count;) {
    // Pieces of at most 1 << 20 samples keep n * 4 at 4 MiB, well inside an int.
    int n = std::min(count - done, 1 << 20);
    int got = input->read(bytes + size_t(done) * 4, n * 4);
    if (got < 0) got = 0;
    std::memset(bytes + size_t(done) * 4 + size_t(got), 0, size_t(n * 4 - got));
    done += n;
  }
  // The swap works in place because each word is loaded whole before its own four bytes are
  // overwritten: 00 00 01 00 becomes 256.
  for (int i = 0; i < count; ++i) out[i] = int(ByteOrder::bigEndianInt(bytes + 4 * size_t(i)));
  return true;
}

TQ8RawAudioFormatWriter::TQ8RawAudioFormatWriter(OutputStream* out, double rate,
                                                 unsigned int channels, unsigned int bits,
                                                 bool floatingPoint)
    : AudioFormatWriter(out, TQ8_RAW_FORMAT_NAME, rate, channels, bits) {
  // The float flag counts only at 32 bits; at other depths the samples are packed as integers.
  usesFloatingPointData = floatingPoint && bits == 32;
}

bool TQ8RawAudioFormatWriter::write(const int** samples, int count) {
  if (count < 0) return false;
  // Two channels of 512 frames at 24 bits need 3072 bytes. The block only grows, so the output
  // call must pass this figure and not the block's size, or stale bytes of a longer call would
  // follow.
  size_t bytes = size_t(numChannels) * size_t(count) * bitsPerSample / 8;
  if (block_.getSize() < bytes) block_.setSize(bytes, true);
  void* d = block_.getData();
  const int ch = int(numChannels);
  using AD = AudioData;
  switch (bitsPerSample) {
    case 8:
      WriteHelper<AD::Int8, AD::Int32, AD::BigEndian>::write(d, ch, samples, count);
      break;
    case 16:
      WriteHelper<AD::Int16, AD::Int32, AD::BigEndian>::write(d, ch, samples, count);
      break;
    case 24:
      WriteHelper<AD::Int24, AD::Int32, AD::BigEndian>::write(d, ch, samples, count);
      break;
    case 32:
      if (usesFloatingPointData)
        WriteHelper<AD::Float32, AD::Float32, AD::BigEndian>::write(d, ch, samples, count);
      else
        WriteHelper<AD::Int32, AD::Int32, AD::BigEndian>::write(d, ch, samples, count);
      break;
    default:
      // Other depths have no packing: the block goes out as it stands (zero where new).
      break;
  }
  return bytes == 0 || output->write(d, bytes);
}

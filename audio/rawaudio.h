// Headerless sample files for the toolkit's audio-format layer: the file is nothing but
// interleaved big-endian samples. Nothing in such a file tells its rate, channels or length, so
// every file is read as mono 32-bit integers at 44100 Hz and the opener sets the length; a caller
// that knows the words to be floats reinterprets their bits. Writers take any channel count and
// 8, 16, 24 or 32-bit integers, or 32-bit floats.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

class TQ8RawAudioFormat : public juce::AudioFormat {
 public:
  TQ8RawAudioFormat();
  juce::Array<int> getPossibleSampleRates() override;
  juce::Array<int> getPossibleBitDepths() override;
  bool canDoStereo() override { return false; }
  bool canDoMono() override { return true; }
  // Never refused: the reader owns the stream.
  juce::AudioFormatReader* createReaderFor(juce::InputStream* in,
                                           bool deleteStreamIfOpeningFails) override;
  using juce::AudioFormat::createWriterFor;
  // Integer samples (the metadata and quality are ignored).
  juce::AudioFormatWriter* createWriterFor(juce::OutputStream* out, double sampleRate,
                                           unsigned int channels, int bits,
                                           const juce::StringPairArray& metadata,
                                           int quality) override;
  // Null (the stream left to the caller) for a bit depth of 0.
  juce::AudioFormatWriter* createWriterFor(juce::OutputStream* out, double sampleRate,
                                           unsigned int channels, int bits,
                                           const juce::StringPairArray& metadata, int quality,
                                           bool floatingPoint);
};

class TQ8RawAudioFormatReader : public juce::AudioFormatReader {
 public:
  explicit TQ8RawAudioFormatReader(juce::InputStream* in);
  bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override;
};

class TQ8RawAudioFormatWriter : public juce::AudioFormatWriter {
 public:
  TQ8RawAudioFormatWriter(juce::OutputStream* out, double sampleRate, unsigned int channels,
                          unsigned int bits, bool floatingPoint);
  bool write(const int** samples, int numSamples) override;

 private:
  juce::MemoryBlock block_;  // converted bytes of one call, reused
};

// The format's name as the toolkit reports it.
inline constexpr const char* TQ8_RAW_FORMAT_NAME = "TQ8 Raw file";

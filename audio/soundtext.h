// The text a WAV or AIFF file carries in its chunks (descriptions, labels, notes, marker names,
// comments, XML), as the toolkit's readers take it: they hand those bytes to the toolkit's string
// type as UTF-8 and must never see a malformed sequence (it asserts in debug builds and decodes
// past the end of the bytes otherwise). The readers are given the file with each byte of a
// malformed sequence in those places read as '?'; the audio and every binary field stay as they
// are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

struct sysfile_handle;

namespace zub {

// What a scan of the file found.
struct SoundText {
  // The offsets, in increasing order, of bytes the readers would take as malformed UTF-8.
  std::vector<int64_t> faults;
  // A chunk makes the reader take the whole rest of the file as text (a label, note or region
  // text shorter than its own header), or walk its entries past the end of the file forever (a
  // list of labels claiming more than the file holds): the file is refused.
  bool refused = false;
};

// Scans a WAV or AIFF file the way the toolkit's readers walk it; other files give nothing.
SoundText soundfile_text_scan(sysfile_handle* fh);

// Replaces the bytes at the offsets with '?' in a file held in memory.
void soundfile_text_mend(char* bytes, size_t size, const std::vector<int64_t>& faults);

// A stream over another that reads '?' at each of the offsets.
std::unique_ptr<juce::InputStream> soundfile_text_mending_stream(
    std::unique_ptr<juce::InputStream> source, std::vector<int64_t> faults);

}  // namespace zub

/*
 * Finds the bytes in a WAV or AIFF file's text chunks that are not well-formed UTF-8, and puts '?'
 * in their place when the file is read. A scan walks the chunks through the file handle in the
 * same steps as JUCE's readers and collects file offsets, or marks the file as refused when a
 * reader could not get through it. The offsets are then applied either to a copy in memory or by a
 * stream laid over the source. The walk must stay in step with the reader, because a different
 * step would check other bytes than the reader decodes.
 */
#include "audio/soundtext.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <juce_audio_formats/juce_audio_formats.h>

#include "kernel/system/sysfile.h"

namespace zub {

namespace {

// Reads the file through its handle, bounded by its end.
class Bytes {
 public:
  explicit Bytes(sysfile_handle* fh) : fh_(fh) {
    // With a null handle or a failed size query the end is 0, so every read gives an empty string
    // and every number reads as 0.
    if (!fh_ || sysfile_geteof_64(fh_, &eof_) != 0) eof_ = 0;
  }
  int64_t eof() const { return eof_; }
  // The bytes from `at` (at most `n`, fewer at the end of the file).
  std::string read(int64_t at, int64_t n) const {
    std::string out;
    if (at < 0 || at >= eof_ || n <= 0) return out;
    // With an end of 100, asking for 10 bytes at 96 gives 4.
    n = std::min(n, eof_ - at);
    out.resize(size_t(n));
    int32_t got = int32_t(n);
    if (sysfile_setpos_64(fh_, SYSFILE_FROMSTART, at) != 0 ||
        sysfile_read(fh_, &got, out.data()) != 0 || got < 0)
      got = 0;
    // A failed seek or read leaves got at 0, so callers see the same empty string as at the end of
    // the file.
    out.resize(size_t(got));
    return out;
  }
  uint32_t le32(int64_t at) const { return word(at, false, 4); }
  uint32_t be32(int64_t at) const { return word(at, true, 4); }
  uint32_t be16(int64_t at) const { return word(at, true, 2); }
  uint8_t byte(int64_t at) const { return uint8_t(word(at, true, 1)); }
  int64_t le64(int64_t at) const {
    return int64_t(uint64_t(le32(at)) | (uint64_t(le32(at + 4)) << 32));
  }
  // A string cut short by the end of the file never matches, since the lengths differ.
  bool is(int64_t at, const char* id) const { return read(at, 4) == std::string(id, 4); }

 private:
  // A stream reads zeros past its end, as the toolkit's stream does.
  uint32_t word(int64_t at, bool big, int size) const {
    const std::string b = read(at, size);
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
      const uint32_t c = i < int(b.size()) ? uint8_t(b[size_t(i)]) : 0;
      // The bytes 01 02 give 0x0102 (258) when big and 0x0201 (513) when not.
      v |= big ? c << (8 * (size - 1 - i)) : c << (8 * i);
    }
    return v;
  }
  sysfile_handle* fh_;
  int64_t eof_ = 0;
};

// The length of the well-formed UTF-8 character at the start of `p` (n bytes), or 0.
int utf8_length(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  int len = 0;
  // These bounds apply to the second byte only. After E0 or F0 a low second byte would be an
  // overlong form, after ED a high one would be a surrogate, and after F4 a high one would pass
  // U+10FFFF. C0 and C1 can only begin overlong forms, so no branch takes them.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A character cut off by the end of the text is malformed, and this test must come before p[1]
  // is read.
  if (size_t(len) > n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return len;
}

// One pass over one file: the chunk walkers add to out_ and run() hands it over by moving it, so
// an object serves for a single run.
class Scan {
 public:
  explicit Scan(sysfile_handle* fh) : b_(fh) {}

  SoundText run() {
    // Twelve bytes hold the file id, its size and the form type; anything shorter gives an empty
    // result.
    if (b_.eof() >= 12) {
      if (b_.is(0, "RIFF") || b_.is(0, "RF64")) wave();
      else if (b_.is(0, "FORM")) aiff();
    }
    // Offsets can come out of order or twice, since a marker or comment count that is too large
    // carries the walk into later chunks, which are then scanned again. The mending stream's
    // binary search needs them sorted.
    std::sort(out_.faults.begin(), out_.faults.end());
    out_.faults.erase(std::unique(out_.faults.begin(), out_.faults.end()), out_.faults.end());
    return std::move(out_);
  }

 private:
  // The bytes [at, at + n) are read as UTF-8 text; answers them as the reader will see them.
  std::string text(int64_t at, int64_t n) {
    std::string t = b_.read(at, n);
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    for (size_t i = 0; i < t.size();) {
      const int len = utf8_length(p + i, t.size() - i);
      if (len == 0) {
        out_.faults.push_back(at + int64_t(i));
        t[i] = '?';
        ++i;
      } else {
        i += size_t(len);
      }
    }
    return t;
  }

  // Whether the reader's walk over the tags of a "cate" chunk stays inside them. It steps 50
  // bytes from tag to tag (118 after a genre name, and further over empty slots), and looks at
  // three bytes wherever it stands: a walk that ends one or two bytes before the end reads past
  // the bytes it holds.
  static bool cate_walk_fits(const std::string& tags) {
    static const char* const kGenres[] = {"Rock/Blues",   "Electronic/Dance", "Jazz",
                                          "Urban",        "World/Ethnic",     "Cinematic/New Age",
                                          "Orchestral",   "Country/Folk",     "Experimental",
                                          "Other Genre"};
    const size_t n = tags.size();
    // Looks at k to k + 2, so each caller must first make sure that k + 2 lies below n.
    auto tag = [&tags](size_t k) {
      return tags[k] >= 'A' && tags[k] <= 'Z' && tags[k + 1] >= 'a' && tags[k + 1] <= 'z' &&
             tags[k + 2] >= 'a' && tags[k + 2] <= 'z';
    };
    for (size_t i = 0; i < n;) {
      // With plain 50-byte steps, 100 bytes end the walk exactly at 100 and fit, while 101 leave
      // one byte at 100 and fail. No bytes at all also fit.
      if (n - i < 3) return false;
      bool genre = false;
      if (tag(i)) {
        // The name ends at its first zero or at the end of the bytes held, whichever comes first.
        const std::string name(tags.c_str() + i, strnlen(tags.c_str() + i, n - i));
        for (const char* g : kGenres) genre = genre || name == g;
      }
      i += genre ? 118 : 50;
      // On an empty slot the walk jumps to the nearest tag found 50, 118 or 168 (50 + 118) bytes
      // on, tried in that order. If none is there it stays, and the next turn steps 50.
      if (i < n && tags[i] == 0) {
        if (i + 52 < n && tag(i + 50)) i += 50;
        else if (i + 120 < n && tag(i + 118)) i += 118;
        else if (i + 170 < n && tag(i + 168)) i += 168;
      }
    }
    return true;
  }
  // As text(), unless the bytes begin with a UTF-16 byte-order mark (they are then read as
  // UTF-16) or are a single byte (read as one character).
  void text_or_utf16(int64_t at, int64_t n) {
    const std::string head = b_.read(at, 2);
    if (n <= 1 || head == "\xFE\xFF" || head == "\xFF\xFE") return;
    text(at, n);
  }

  static bool info_type(const std::string& id) {
    // The toolkit reads the entries of the types it knows, matched without regard to case.
    static const char* const kTypes[] = {
        juce::WavAudioFormat::riffInfoArchivalLocation,
        juce::WavAudioFormat::riffInfoArtist,
        juce::WavAudioFormat::riffInfoBaseURL,
        juce::WavAudioFormat::riffInfoCinematographer,
        juce::WavAudioFormat::riffInfoComment,
        juce::WavAudioFormat::riffInfoComments,
        juce::WavAudioFormat::riffInfoComment2,
        juce::WavAudioFormat::riffInfoCommissioned,
        juce::WavAudioFormat::riffInfoCopyright,
        juce::WavAudioFormat::riffInfoCostumeDesigner,
        juce::WavAudioFormat::riffInfoCountry,
        juce::WavAudioFormat::riffInfoCropped,
        juce::WavAudioFormat::riffInfoDateCreated,
        juce::WavAudioFormat::riffInfoDateTimeOriginal,
        juce::WavAudioFormat::riffInfoDefaultAudioStream,
        juce::WavAudioFormat::riffInfoDimension,
        juce::WavAudioFormat::riffInfoDirectory,
        juce::WavAudioFormat::riffInfoDistributedBy,
        juce::WavAudioFormat::riffInfoDotsPerInch,
        juce::WavAudioFormat::riffInfoEditedBy,
        juce::WavAudioFormat::riffInfoEighthLanguage,
        juce::WavAudioFormat::riffInfoEncodedBy,
        juce::WavAudioFormat::riffInfoEndTimecode,
        juce::WavAudioFormat::riffInfoEngineer,
        juce::WavAudioFormat::riffInfoFifthLanguage,
        juce::WavAudioFormat::riffInfoFirstLanguage,
        juce::WavAudioFormat::riffInfoFourthLanguage,
        juce::WavAudioFormat::riffInfoGenre,
        juce::WavAudioFormat::riffInfoKeywords,
        juce::WavAudioFormat::riffInfoLanguage,
        juce::WavAudioFormat::riffInfoLength,
        juce::WavAudioFormat::riffInfoLightness,
        juce::WavAudioFormat::riffInfoLocation,
        juce::WavAudioFormat::riffInfoLogoIconURL,
        juce::WavAudioFormat::riffInfoLogoURL,
        juce::WavAudioFormat::riffInfoMedium,
        juce::WavAudioFormat::riffInfoMoreInfoBannerImage,
        juce::WavAudioFormat::riffInfoMoreInfoBannerURL,
        juce::WavAudioFormat::riffInfoMoreInfoText,
        juce::WavAudioFormat::riffInfoMoreInfoURL,
        juce::WavAudioFormat::riffInfoMusicBy,
        juce::WavAudioFormat::riffInfoNinthLanguage,
        juce::WavAudioFormat::riffInfoNumberOfParts,
        juce::WavAudioFormat::riffInfoOrganisation,
        juce::WavAudioFormat::riffInfoPart,
        juce::WavAudioFormat::riffInfoProducedBy,
        juce::WavAudioFormat::riffInfoProductName,
        juce::WavAudioFormat::riffInfoProductionDesigner,
        juce::WavAudioFormat::riffInfoProductionStudio,
        juce::WavAudioFormat::riffInfoRate,
        juce::WavAudioFormat::riffInfoRated,
        juce::WavAudioFormat::riffInfoRating,
        juce::WavAudioFormat::riffInfoRippedBy,
        juce::WavAudioFormat::riffInfoSecondaryGenre,
        juce::WavAudioFormat::riffInfoSecondLanguage,
        juce::WavAudioFormat::riffInfoSeventhLanguage,
        juce::WavAudioFormat::riffInfoSharpness,
        juce::WavAudioFormat::riffInfoSixthLanguage,
        juce::WavAudioFormat::riffInfoSoftware,
        juce::WavAudioFormat::riffInfoSoundSchemeTitle,
        juce::WavAudioFormat::riffInfoSource,
        juce::WavAudioFormat::riffInfoSourceFrom,
        juce::WavAudioFormat::riffInfoStarring_ISTR,
        juce::WavAudioFormat::riffInfoStarring_STAR,
        juce::WavAudioFormat::riffInfoStartTimecode,
        juce::WavAudioFormat::riffInfoStatistics,
        juce::WavAudioFormat::riffInfoSubject,
        juce::WavAudioFormat::riffInfoTapeName,
        juce::WavAudioFormat::riffInfoTechnician,
        juce::WavAudioFormat::riffInfoThirdLanguage,
        juce::WavAudioFormat::riffInfoTimeCode,
        juce::WavAudioFormat::riffInfoTitle,
        juce::WavAudioFormat::riffInfoTrackNo,
        juce::WavAudioFormat::riffInfoTrackNumber,
        juce::WavAudioFormat::riffInfoURL,
        juce::WavAudioFormat::riffInfoVegasVersionMajor,
        juce::WavAudioFormat::riffInfoVegasVersionMinor,
        juce::WavAudioFormat::riffInfoVersion,
        juce::WavAudioFormat::riffInfoWatermarkURL,
        juce::WavAudioFormat::riffInfoWrittenBy,
        juce::WavAudioFormat::riffInfoYear};
    // Only the file's id is folded to upper case, so "inam" is compared as "INAM". The id must
    // hold four bytes, which list() checks before the call.
    for (const char* t : kTypes) {
      bool same = true;
      for (int i = 0; i < 4 && same; ++i) {
        const unsigned char c = uint8_t(id[size_t(i)]);
        same = uint8_t(t[i]) == uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
      }
      if (same) return true;
    }
    return false;
  }

  // The chunks of a WAV file, walked as the toolkit's WAV reader walks them.
  void wave() {
    const bool rf64 = b_.is(0, "RF64");
    // An RF64 file takes its end from the "ds64" chunk. Until that is found the end is 0, so
    // without it the loop below does not run.
    int64_t end = rf64 ? 0 : 8 + int64_t(b_.le32(4));
    int64_t at = 12;
    int64_t datalength = 0;
    if (!b_.is(8, "WAVE")) return;
    if (rf64) {
      at = 16;  // the reader takes the next four bytes as the "ds64" mark either way
      if (b_.is(12, "ds64")) {
        const uint32_t length = b_.le32(16);
        if (length < 28) return;
        end = int64_t(uint64_t(b_.le64(20))) + 8;
        datalength = b_.le64(28);
        // A "ds64" length of 28 puts the next chunk at 48; an odd length adds a pad byte.
        at = 20 + int64_t(length) + (length & 1);
      }
    }
    while (at < end && at < b_.eof()) {
      const std::string id = b_.read(at, 4);
      const uint32_t length = b_.le32(at + 4);
      const int64_t body = at + 8;
      // Chunks are padded to an even length: one at 12 with a length of 5 has its body at 20 and
      // the next chunk at 26.
      int64_t next = body + int64_t(length) + (length & 1);
      auto is = [&id](const char* n) { return id == std::string(n, 4); };
      if (is("data")) {
        // The 64-bit size from "ds64" replaces the chunk's own 32-bit length, which cannot express
        // data of 4 GB or more.
        if (rf64 && datalength > 0) next = body + datalength + (datalength & 1);
      } else if (is("bext")) {
        // The five fixed text fields and the coding history after them.
        const int64_t fields[][2] = {{0, 256}, {256, 32}, {288, 32}, {320, 10}, {330, 8}};
        // Each field is clipped to the chunk: a length of 300 checks 256, 32 and 12 bytes and
        // skips the last two. Fields are checked one by one, so a character split across two of
        // them counts as malformed.
        for (const auto& f : fields)
          if (f[0] < int64_t(length)) text(body + f[0], std::min<int64_t>(f[1], length - f[0]));
        if (length > 602) text(body + 602, int64_t(length) - 602);
      } else if (is("axml") || is("iXML") || is("Trkn")) {
        text(body, length);
      } else if (is("LIST")) {
        list(body, next);
      } else if (!(is("fmt ") || is("smpl") || is("inst") || is("INST") || is("cue ") ||
                   is("acid"))) {
        // An unknown chunk with a length of 0 ends the walk, while the known ones above are
        // stepped over even when empty.
        if (next <= body) break;
      }
      at = next;
    }
  }

  // A "LIST" chunk from its body to its end.
  void list(int64_t body, int64_t end) {
    const std::string kind = b_.read(body, 4);
    int64_t at = body + 4;
    if (kind == "info" || kind == "INFO") {
      while (at < end && at < b_.eof()) {
        const std::string id = b_.read(at, 4);
        at += 4;
        int64_t length = end - at;
        if (length <= 0) continue;
        // The length is taken as signed, so one with its top bit set comes out negative and ends
        // the list below, as a zero does.
        length = std::min<int64_t>(length, int32_t(b_.le32(at)));
        at += 4;
        if (length <= 0) return;
        // Only a known type moves past its text. After an unknown one the walk stands just behind
        // the length, and the entry's contents are taken as further ids and lengths; no pad byte
        // is skipped either.
        if (id.size() == 4 && info_type(id)) {
          text_or_utf16(at, length);
          at += length;
        }
      }
    } else if (kind == "adtl") {
      // The reader walks these entries until the chunk's end, and at the end of the file it
      // reads zeros without moving: a chunk claiming more than the file holds would never end.
      if (end > b_.eof()) {
        out_.refused = true;
        return;
      }
      while (at < end && at < b_.eof()) {
        const std::string id = b_.read(at, 4);
        const uint32_t length = b_.le32(at + 4);
        const int64_t next = at + 8 + int64_t(length) + (length & 1);
        if (id == "labl" || id == "note") {
          if (length < 4) {
            out_.refused = true;
            return;
          }
          // Four bytes of the body come before the text: an entry of length 9 has 5 bytes of text
          // at at + 12, and the next entry starts at at + 18.
          text(at + 12, int64_t(length) - 4);
        } else if (id == "ltxt") {
          if (length < 20) {
            out_.refused = true;
            return;
          }
          // Here 20 bytes of fixed fields come before the text, which puts it at 8 + 20 = 28.
          text(at + 28, int64_t(length) - 20);
        }
        at = next;
      }
    }
  }

  // The chunks of an AIFF file, walked as the toolkit's AIFF reader walks them.
  void aiff() {
    if (!b_.is(8, "AIFF") && !b_.is(8, "AIFC")) return;
    // The size is read as signed, so one with its top bit set gives an end below 12 and no chunk
    // is visited.
    const int64_t end = 8 + int64_t(int32_t(b_.be32(4)));
    int64_t at = 12;
    while (at < end && at < b_.eof()) {
      const std::string id = b_.read(at, 4);
      const uint32_t length = b_.be32(at + 4);
      const int64_t body = at + 8;
      const int64_t chunkend = body + int64_t(length);
      if (id == "MARK") {
        const uint32_t count = b_.be16(body);
        int64_t p = body + 2;
        // The count and the end of the file bound this walk, not the end of the chunk.
        for (uint32_t i = 0; i < count && p < b_.eof(); ++i) {
          const uint8_t n = b_.byte(p + 6);
          text(p + 7, n);
          // The length byte and the name together are padded to an even size: a name of 4 makes
          // the entry 6 + 1 + 4 + 1 = 12 bytes, a name of 3 makes it 10.
          p += 7 + n + ((n & 1) == 0 ? 1 : 0);
        }
      } else if (id == "COMT") {
        const uint32_t count = b_.be16(body);
        int64_t p = body + 2;
        for (uint32_t i = 0; i < count && p < b_.eof(); ++i) {
          const uint32_t n = b_.be16(p + 6);
          // The pad byte of an odd text is checked along with it: a length of 5 checks 6 bytes and
          // steps 14.
          text(p + 8, n + (n & 1));
          p += 8 + n + (n & 1);
        }
      } else if (id == "cate") {
        // Shorter than its own head, the reader would take the rest of the file as its tags.
        if (length < 4 || !cate_walk_fits(text(body + 4, int64_t(length) - 4))) {
          out_.refused = true;
          return;
        }
      }
      // The padding goes by the file offset, not the length as in wave(): a chunk end of 25 moves
      // on to 26.
      at = chunkend + (chunkend & 1);
    }
  }

  Bytes b_;
  SoundText out_;
};

// Owns the source and passes everything but read() straight to it, so positions and lengths are
// the source's own. The offsets must be sorted.
class MendingStream final : public juce::InputStream {
 public:
  MendingStream(std::unique_ptr<juce::InputStream> source, std::vector<int64_t> faults)
      : source_(std::move(source)), faults_(std::move(faults)) {}
  juce::int64 getTotalLength() override { return source_->getTotalLength(); }
  bool isExhausted() override { return source_->isExhausted(); }
  juce::int64 getPosition() override { return source_->getPosition(); }
  bool setPosition(juce::int64 pos) override { return source_->setPosition(pos); }
  int read(void* dest, int n) override {
    // Taken before the read, which moves the position; the offsets are relative to the start of
    // the file, not of the block.
    const int64_t from = source_->getPosition();
    const int got = source_->read(dest, n);
    if (got <= 0) return got;
    auto* out = static_cast<char*>(dest);
    // The search skips to the first fault in the block: for 50 bytes read at 100 and faults at 90,
    // 120 and 200, only out[20] changes.
    for (auto it = std::lower_bound(faults_.begin(), faults_.end(), from);
         it != faults_.end() && *it < from + got; ++it)
      out[*it - from] = '?';
    return got;
  }

 private:
  std::unique_ptr<juce::InputStream> source_;
  std::vector<int64_t> faults_;
};

}  // namespace

SoundText soundfile_text_scan(sysfile_handle* fh) {
  if (!fh) return {};
  // The handle stays open and belongs to the caller, but its position is left wherever the last
  // read ended.
  return Scan(fh).run();
}

void soundfile_text_mend(char* bytes, size_t size, const std::vector<int64_t>& faults) {
  for (int64_t at : faults)
    if (at >= 0 && uint64_t(at) < size) bytes[at] = '?';
}

std::unique_ptr<juce::InputStream> soundfile_text_mending_stream(
    std::unique_ptr<juce::InputStream> source, std::vector<int64_t> faults) {
  return std::make_unique<MendingStream>(std::move(source), std::move(faults));
}

}  // namespace zub

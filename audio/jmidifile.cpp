#include "audio/jmidifile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <queue>
#include <utility>
#include <vector>

#include "kernel/files/atomicfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "objects/midirecords.h"

namespace zub {

struct MidiFileState {
  std::unique_ptr<juce::MidiMessageSequence> sequence;  // every event, in time order
  std::vector<uint8_t> stored;  // the bytes of the last file read, when multi-track (else empty)
  std::unique_ptr<juce::MidiMessageSequence> added;     // events added byte by byte
  std::vector<uint8_t> buffer;                          // bytes of the event being added
  int32_t running = 0;                                  // the last status byte added
  double last = 0;                                      // time of the last byte added (ms)
  bool insysex = false;
  bool dropping = false;  // an overlong system-exclusive message is being skipped to its end
};

namespace {

constexpr int kTicksPerQuarter = 960;
constexpr double kMostTicks = double(0x0FFFFFFF);  // the largest delta a file can hold
constexpr size_t kMostFileBytes = size_t(200) << 20;  // as much as the toolkit's reader takes

zubclass* g_class = nullptr;

MidiFileState& state(t_jmidifile* x) {
  return *x->state;
}

// ---- reading ----

// Parses a file's bytes with its times in seconds; null when they are no file, or one whose
// times cannot be known (no ticks per quarter note or per frame).
std::unique_ptr<juce::MidiFile> parse_file(const uint8_t* data, size_t size) {
  juce::MemoryInputStream in(data, size, false);
  auto file = std::make_unique<juce::MidiFile>();
  if (!file->readFrom(in)) return nullptr;
  const short format = file->getTimeFormat();
  if (format == 0 || (format < 0 && (format & 0xFF) == 0)) return nullptr;
  file->convertTimestampTicksToSeconds();
  return file;
}

// Merges the tracks into one sequence ordered by time (events of equal time in track order, then
// in their order within the track), leaving out meta events.
void merge_tracks(const juce::MidiFile& file, juce::MidiMessageSequence& out) {
  struct Head {
    double time;
    int track;
    int index;
    bool operator>(const Head& o) const {
      if (time != o.time) return time > o.time;
      return track > o.track;
    }
  };
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  const int tracks = file.getNumTracks();
  for (int t = 0; t < tracks; ++t) {
    const juce::MidiMessageSequence* s = file.getTrack(t);
    if (s && s->getNumEvents() > 0) heads.push({s->getEventTime(0), t, 0});
  }
  while (!heads.empty()) {
    Head h = heads.top();
    heads.pop();
    const juce::MidiMessageSequence* s = file.getTrack(h.track);
    const juce::MidiMessage& m = s->getEventPointer(h.index)->message;
    if (!m.isMetaEvent()) out.addEvent(m);
    if (++h.index < s->getNumEvents()) {
      h.time = s->getEventTime(h.index);
      heads.push(h);
    }
  }
}

// The events of a parsed file, meta events left out, as one sequence ordered by time. When one
// track holds every other event (a file of one track, or a conductor track of tempos and names
// beside one track of notes), that track is taken over whole, as it is already in order; its few
// meta events are taken out in place. Otherwise the tracks are merged into a new sequence.
// The file is left without the track taken.
void take_events(juce::MidiFile& file, juce::MidiMessageSequence& out) {
  constexpr int kMostInPlace = 32;  // meta events taken out one by one; past that, a merge
  int keep = -1;
  int metas = 0;
  for (int t = 0; t < file.getNumTracks(); ++t) {
    const juce::MidiMessageSequence* s = file.getTrack(t);
    int own = 0, other = 0;
    for (int i = 0; s && i < s->getNumEvents(); ++i)
      (s->getEventPointer(i)->message.isMetaEvent() ? own : other) += 1;
    if (other == 0) continue;
    if (keep >= 0) return merge_tracks(file, out);
    keep = t;
    metas = own;
  }
  if (keep < 0 || metas > kMostInPlace) return merge_tracks(file, out);
  // The file owns its tracks and hands them out read-only; this one is moved out of it.
  out.swapWith(*const_cast<juce::MidiMessageSequence*>(file.getTrack(keep)));
  for (int i = out.getNumEvents(); --i >= 0 && metas > 0;)
    if (out.getEventPointer(i)->message.isMetaEvent()) {
      out.deleteEvent(i, false);
      --metas;
    }
}

// ---- writing ----

// A tempo change: its time (seconds) and its microseconds per quarter note.
struct Tempo {
  double time;
  double micros;
};
using TempoMap = std::vector<Tempo>;

// The microseconds per quarter note of a tempo meta event, read within its bytes.
bool tempo_of(const juce::MidiMessage& m, double* micros) {
  const juce::uint8* d = m.getRawData();
  const int n = m.getRawDataSize();
  if (n < 3 || d[0] != 0xFF || d[1] != 0x51) return false;
  int i = 2;
  uint32_t length = 0;
  for (int k = 0; k < 4 && i < n; ++k) {
    const juce::uint8 b = d[i++];
    length = (length << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  if (length < 3 || i + 3 > n) return false;
  *micros = double((uint32_t(d[i]) << 16) | (uint32_t(d[i + 1]) << 8) | d[i + 2]);
  return true;
}

void add_tempos(const juce::MidiMessageSequence& s, TempoMap& map) {
  for (int i = 0; i < s.getNumEvents(); ++i) {
    const juce::MidiMessage& m = s.getEventPointer(i)->message;
    double micros = 0;
    if (!tempo_of(m, &micros)) continue;
    const Tempo t{m.getTimeStamp(), micros};
    // Kept in time order; a change at the same time as another comes after it.
    auto at = std::upper_bound(map.begin(), map.end(), t,
                               [](const Tempo& a, const Tempo& b) { return a.time < b.time; });
    map.insert(at, t);
  }
}

// Times in seconds become ticks at 960 per quarter note, interval by interval, each at the tempo
// in force before the event (120 beats per minute until the first change). A tempo of 0 would
// make every later interval infinite: it is passed over.
void to_ticks(juce::MidiMessageSequence& s, const TempoMap& map) {
  double ms_per_tick = 500.0 / kTicksPerQuarter;
  double previous = 0;
  double ticks = 0;
  size_t next = 0;
  for (int i = 0; i < s.getNumEvents(); ++i) {
    juce::MidiMessage& m = s.getEventPointer(i)->message;
    const double ms = m.getTimeStamp() * 1000.0;
    while (next < map.size() && map[next].time * 1000.0 < ms) {
      if (map[next].micros > 0) ms_per_tick = map[next].micros / 1000.0 / kTicksPerQuarter;
      ++next;
    }
    ticks += (ms - previous) / ms_per_tick;
    previous = ms;
    // A tick beyond what a file's delta can hold (days at 960 ticks per quarter note), which the
    // writer's 32-bit arithmetic could not take either, is held at that bound.
    if (!(ticks >= 0)) ticks = 0;
    if (ticks > kMostTicks) ticks = kMostTicks;
    m.setTimeStamp(ticks);
  }
  s.updateMatchedPairs();
  const int n = s.getNumEvents();
  if (n > 0 && s.getEventPointer(n - 1)->message.isEndOfTrackMetaEvent()) s.deleteEvent(n - 1, false);
}

bool holds_channel(const juce::MidiMessageSequence& s, int channel) {
  for (int i = 0; i < s.getNumEvents(); ++i)
    if (s.getEventPointer(i)->message.isForChannel(channel)) return true;
  return false;
}

void add_all(juce::MidiMessageSequence& to, const juce::MidiMessageSequence& from) {
  for (int i = 0; i < from.getNumEvents(); ++i) to.addEvent(from.getEventPointer(i)->message);
}

// ---- files ----

// The folder and plain name of a file given by name and folder: with a folder, the name in it;
// with folder 0, a full path name, or a plain name in the default folder.
bool resolve(const char* name, long path, int16_t* folder, char* file) {
  if (!name || !*name || path < INT16_MIN || path > INT16_MAX) return false;
  if (path != 0) {
    if (std::strlen(name) >= size_t(MAX_FILENAME_CHARS)) return false;
    *folder = int16_t(path);
    std::strcpy(file, name);
    return true;
  }
  if (path_frompotentialpathname(name, folder, file) == 0 && file[0]) return true;
  if (std::strchr(name, '/') || std::strlen(name) >= size_t(MAX_FILENAME_CHARS)) return false;
  *folder = 0;
  std::strcpy(file, name);
  return true;
}

bool read_all(int16_t folder, const char* file, std::vector<uint8_t>* out) {
  sysfile_handle* fh = nullptr;
  if (path_opensysfile(file, folder, &fh, PATH_READ_PERM) != 0 || !fh) return false;
  int64_t size = 0;
  bool ok = sysfile_geteof_64(fh, &size) == 0 && size >= 0 && uint64_t(size) <= kMostFileBytes;
  if (ok) {
    out->resize(size_t(size));
    size_t at = 0;
    while (ok && at < out->size()) {
      int32_t n = int32_t(std::min<size_t>(out->size() - at, size_t(1) << 24));
      ok = sysfile_read(fh, &n, out->data() + at) == 0 && n > 0;
      at += size_t(n > 0 ? n : 0);
    }
  }
  sysfile_close(fh);
  return ok;
}

// ---- adding bytes ----

// The bytes a message that begins with the status byte takes (system-exclusive messages aside).
int message_length(uint8_t status) {
  if (status < 0xC0) return 3;
  if (status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    default:
      return 1;
  }
}

void append_event(MidiFileState& s, const juce::MidiMessage& m) {
  if (!s.sequence) s.sequence = std::make_unique<juce::MidiMessageSequence>();
  if (!s.added) s.added = std::make_unique<juce::MidiMessageSequence>();
  s.sequence->addEvent(m);
  s.added->addEvent(m);
}

long add_byte(t_jmidifile* x, const jmidifile_byte* rec) {
  if (!rec || rec->byte < 0 || rec->byte > 255) return 0;
  MidiFileState& s = state(x);
  const uint8_t b = uint8_t(rec->byte);
  const double t = std::isfinite(rec->time) ? rec->time : 0.0;
  const double seconds = t / 1000.0;
  if (s.buffer.capacity() == 0) s.buffer.reserve(64);
  s.last = t;
  // A real-time byte is an event of its own wherever it falls, inside a system-exclusive
  // message too, and leaves the running status alone.
  if (b >= 0xF8) {
    const uint8_t one[1] = {b};
    append_event(s, juce::MidiMessage(one, 1, seconds));
    return 1;
  }
  if (b & 0x80) {
    if (b == 0xF7 && s.insysex) {
      s.insysex = false;
      if (s.dropping) {
        s.dropping = false;
        s.buffer.clear();
        return 0;
      }
    } else {
      // A status byte starts a message: what was waiting is dropped, so that the new one
      // starts whole.
      if (!s.buffer.empty()) {
        cpost("jmidifile_addbytes: status byte should be first");
        s.buffer.clear();
      }
      s.insysex = false;
      s.dropping = false;
      if (b == 0xF0) {
        s.insysex = true;
      } else {
        s.running = b;
        if (b == 0xF7) cpost("jmidifile_addbytes: end sysex without start");
      }
    }
  }
  if (s.dropping) return 0;
  if (s.insysex && s.buffer.size() + 1 > kMidiSysexMost) {
    error("jmidifile: a system-exclusive message longer than %zu bytes is dropped",
          kMidiSysexMost);
    s.buffer.clear();
    s.buffer.shrink_to_fit();
    s.dropping = true;
    return 0;
  }
  s.buffer.push_back(b);
  if (s.insysex) return 0;

  const uint8_t first = s.buffer.front();
  const int count = int(s.buffer.size());
  if (first == 0xF0) {
    // Complete at its 0xF7: the toolkit reads it up to there (or up to a stray status byte).
    int used = 0;
    const juce::MidiMessage m(s.buffer.data(), count, used, uint8_t(s.running), seconds, false);
    if (used > 0 && m.getRawDataSize() > 0) append_event(s, m);
    if (used < count)
      cpost("jmidifile_addbytes: only used %d bytes from %d, something needs to be done\n",
            used, count);
    s.buffer.clear();
    return used > 0 ? used : 0;
  }
  if (first < 0x80) {
    // Running status: channel messages only; data bytes without one are dropped.
    const uint8_t running = uint8_t(s.running);
    if (running < 0x80 || running >= 0xF0) {
      s.buffer.clear();
      return 0;
    }
    const int needed = message_length(running) - 1;
    if (count < needed) return 0;
    uint8_t whole[3] = {running, s.buffer[0], count > 1 ? s.buffer[1] : uint8_t(0)};
    append_event(s, juce::MidiMessage(whole, needed + 1, seconds));
    s.buffer.clear();
    return needed;
  }
  const int needed = message_length(first);
  if (count < needed) return 0;
  append_event(s, juce::MidiMessage(s.buffer.data(), needed, seconds));
  s.buffer.clear();
  return needed;
}

// ---- messages ----

long jmf_read(t_jmidifile* x, const char* name, long path) {
  int16_t folder = 0;
  char file[MAX_PATH_CHARS];
  if (!resolve(name, path, &folder, file)) return -1;
  std::vector<uint8_t> bytes;
  if (!read_all(folder, file, &bytes)) return -1;
  return jmidifile_readbytes(x, bytes.data(), bytes.size());
}

long jmf_write(t_jmidifile* x, const char* name, long path, long merge) {
  if (!name || !state(x).sequence) return -1;
  int16_t folder = 0;
  char file[MAX_PATH_CHARS];
  if (!resolve(name, path, &folder, file)) return -1;
  std::string bytes;
  if (jmidifile_writebytes(x, merge ? 1 : 0, &bytes) != 0) return -1;
  return atomicfile_write(folder, file, bytes.data(), bytes.size()) == 0 ? 0 : -1;
}

long jmf_getnumevents(t_jmidifile* x) {
  const MidiFileState& s = state(x);
  return s.sequence ? s.sequence->getNumEvents() : 0;
}

long jmf_getevent(t_jmidifile* x, long index, jmidifile_event* out) {
  const MidiFileState& s = state(x);
  if (!out || !s.sequence || index < 0 || index >= s.sequence->getNumEvents()) return -1;
  const juce::MidiMessage& m = s.sequence->getEventPointer(int(index))->message;
  out->time = m.getTimeStamp() * 1000.0;
  out->count = m.getRawDataSize();
  out->bytes = m.getRawData();
  return 0;
}

// Typed methods: their millisecond and factor arguments travel as doubles.
long jmf_delayevents(t_jmidifile* x, double ms) {
  MidiFileState& s = state(x);
  if (ms == 0 || !std::isfinite(ms) || !s.sequence || s.sequence->getNumEvents() == 0) return -1;
  if (s.sequence->getStartTime() + ms / 1000.0 < 0) return -1;
  s.sequence->addTimeToMessages(ms / 1000.0);
  return 0;
}

long jmf_scaleevents(t_jmidifile* x, double factor) {
  MidiFileState& s = state(x);
  // A negative or non-finite factor would reverse or destroy the order of the events.
  if (!std::isfinite(factor) || factor < 0) return -1;
  if (!s.sequence) return 0;
  for (int i = 0; i < s.sequence->getNumEvents(); ++i) {
    juce::MidiMessage& m = s.sequence->getEventPointer(i)->message;
    m.setTimeStamp(m.getTimeStamp() * factor);
  }
  return 0;
}

void* jmf_clear(t_jmidifile* x) {
  MidiFileState& s = state(x);
  if (s.sequence) s.sequence->clear();
  if (s.added) s.added->clear();
  s.stored = std::vector<uint8_t>();
  s.buffer.clear();
  s.insysex = false;
  s.dropping = false;
  s.running = 0;
  return nullptr;
}

long jmf_addbyte(t_jmidifile* x, jmidifile_byte* rec) {
  return add_byte(x, rec);
}

void* jmf_new() {
  auto* x = static_cast<t_jmidifile*>(object_alloc(g_class));
  if (!x) return nullptr;
  x->state = new MidiFileState();
  return x;
}

void jmf_free(t_jmidifile* x) {
  delete x->state;
  x->state = nullptr;
}

}  // namespace

long jmidifile_readbytes(t_jmidifile* x, const uint8_t* data, size_t size) {
  if (!x || !data || size == 0 || size > kMostFileBytes) return -1;
  std::unique_ptr<juce::MidiFile> file = parse_file(data, size);
  if (!file) return -1;
  // The file is good: the old events go first, so that the new ones take their memory.
  MidiFileState& s = state(x);
  s.sequence.reset();
  auto sequence = std::make_unique<juce::MidiMessageSequence>();
  take_events(*file, *sequence);
  sequence->updateMatchedPairs();
  s.sequence = std::move(sequence);
  // A file of several tracks is kept for writing merged into them, as its bytes: parsed again
  // then, it gives its tracks as read.
  if (file->getNumTracks() >= 2)
    s.stored.assign(data, data + size);
  else
    s.stored = std::vector<uint8_t>();
  return 0;
}

long jmidifile_writebytes(t_jmidifile* x, long merge, std::string* out) {
  if (!x || !out) return -1;
  MidiFileState& s = state(x);
  if (!s.sequence) return -1;
  std::unique_ptr<juce::MidiFile> temporary;
  const juce::MidiFile* source = nullptr;
  if (merge) {
    if (!s.stored.empty()) temporary = parse_file(s.stored.data(), s.stored.size());
    source = temporary.get();
  } else {
    temporary = std::make_unique<juce::MidiFile>();
    temporary->addTrack(*s.sequence);
    source = temporary.get();
  }
  TempoMap tempos;
  std::vector<juce::MidiMessageSequence> tracks;
  if (source) {
    for (int t = 0; t < source->getNumTracks(); ++t)
      if (const juce::MidiMessageSequence* track = source->getTrack(t)) add_tempos(*track, tempos);
    for (int t = 0; t < source->getNumTracks(); ++t) {
      const juce::MidiMessageSequence* track = source->getTrack(t);
      tracks.emplace_back(track ? *track : juce::MidiMessageSequence());
      to_ticks(tracks.back(), tempos);
    }
  }
  if (!merge) {
    juce::MidiMessageSequence all;
    for (const juce::MidiMessageSequence& t : tracks) add_all(all, t);
    tracks.clear();
    tracks.push_back(std::move(all));
  } else if (s.added && s.added->getNumEvents() > 0) {
    const size_t from_source = tracks.size();
    juce::MidiMessageSequence copy(*s.added);
    add_tempos(copy, tempos);
    to_ticks(copy, tempos);
    // Meta events, and system-exclusive messages, which belong to no channel.
    juce::MidiMessageSequence general;
    for (int i = 0; i < copy.getNumEvents(); ++i) {
      const juce::MidiMessage& m = copy.getEventPointer(i)->message;
      if (m.isMetaEvent() || m.getChannel() == 0) general.addEvent(m);
    }
    if (general.getNumEvents() > 0) {
      if (!tracks.empty()) {
        add_all(tracks.front(), general);
      } else {
        tracks.push_back(std::move(general));
      }
    }
    for (int channel = 1; channel <= 16; ++channel) {
      juce::MidiMessageSequence events;
      copy.extractMidiChannelMessages(channel, events, false);
      if (events.getNumEvents() == 0) continue;
      size_t home = tracks.size();
      for (size_t t = 0; t < from_source; ++t)
        if (holds_channel(tracks[t], channel)) {
          home = t;
          break;
        }
      if (home < tracks.size())
        add_all(tracks[home], events);
      else
        tracks.push_back(std::move(events));
    }
  }
  juce::MidiFile result;
  result.setTicksPerQuarterNote(kTicksPerQuarter);
  for (const juce::MidiMessageSequence& t : tracks) result.addTrack(t);
  juce::MemoryOutputStream stream;
  if (!result.writeTo(stream)) return -1;
  out->assign(static_cast<const char*>(stream.getData()), stream.getDataSize());
  return 0;
}

}  // namespace zub

void jmidifile_initclass(void) {
  using namespace zub;
  if (g_class) return;
  zubclass* c = class_new("jmidifile", to_method(&jmf_new), to_method(&jmf_free),
                          long(sizeof(t_jmidifile)), nullptr, 0);
  if (!c) return;
  add_direct<&jmf_read>(c, "read");
  add_direct<&jmf_write>(c, "write");
  add_direct<&jmf_getnumevents>(c, "getnumevents");
  add_direct<&jmf_getevent>(c, "getevent");
  class_addmethod(c, to_method(&jmf_delayevents), "delayevents", ATYPE_FLOAT, 0);
  class_addmethod(c, to_method(&jmf_scaleevents), "scaleevents", ATYPE_FLOAT, 0);
  add_direct<&jmf_clear>(c, "clear");
  add_direct<&jmf_addbyte>(c, "addbyte");
  class_register(gensym("nobox"), c);
  g_class = c;
}

// Standard MIDI File bytes for tests, built by hand: a header chunk and track chunks of
// (delta ticks, event bytes) pairs, each track ended by an end-of-track event.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zub::test {

using MidiEvents = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

inline void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
}

inline void put16(std::string& s, uint16_t v) {
  s += char(v >> 8);
  s += char(v & 0xFF);
}

inline void put_varlen(std::string& s, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = uint8_t(v & 0x7F);
  while ((v >>= 7) != 0) bytes[n++] = uint8_t((v & 0x7F) | 0x80);
  while (n > 0) s += char(bytes[--n]);
}

inline std::string midi_track(const MidiEvents& events) {
  std::string body;
  for (const auto& [delta, bytes] : events) {
    put_varlen(body, delta);
    body.append(bytes.begin(), bytes.end());
  }
  body += std::string("\x00\xFF\x2F\x00", 4);
  std::string chunk = "MTrk";
  put32(chunk, uint32_t(body.size()));
  return chunk + body;
}

inline std::string midi_file(int format, int division, const std::vector<MidiEvents>& tracks) {
  std::string s = "MThd";
  put32(s, 6);
  put16(s, uint16_t(format));
  put16(s, uint16_t(tracks.size()));
  put16(s, uint16_t(division));
  for (const MidiEvents& t : tracks) s += midi_track(t);
  return s;
}

// A tempo meta event of `micros` microseconds per quarter note.
inline std::vector<uint8_t> tempo(uint32_t micros) {
  return {0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)};
}

}  // namespace zub::test

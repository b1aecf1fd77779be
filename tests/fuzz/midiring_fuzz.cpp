// The MIDI packet ring under any sequence of writes and reads: records of any size (up to 16 KB),
// stamped or not, from several ports, the positions moved anywhere while the ring is empty.
// Every packet the ring accepts comes out whole, with its port and stamp, in the order written;
// a refused packet leaves the ring as it was.
//
// Each step takes one byte: 0-159 a write (size from the next two bytes, the step byte's low
// bits choosing port and stamp), 160-239 a read, 240-255 a move of the empty ring's positions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/midi/midimanager.h"

namespace {

int16_t no_folder(const char*) { return 0; }
int16_t nothing_found(char*, int16_t*, uint32_t*, const uint32_t*, int16_t) { return 1; }
void quiet(object*, int, int, const char*) {}

sysmidi_port* g_ports[3];

struct Expected {
  sysmidi_port* port;
  std::vector<uint8_t> bytes;
  double time;
  bool stamped;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::file_services().path_sysnameinpath = &no_folder;
  zub::file_services().locatefile_extended = &nothing_found;
  zub::app_services().poststring = &quiet;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sysmidi_init();
  for (int i = 0; i < 3; ++i)
    g_ports[i] = sysmidi_createport(sysmidi_uniqueid(), i, gensym("fuzz"), nullptr, 1,
                                    SYSMIDI_PORT_ENABLED);
  std::deque<Expected> pending;
  std::vector<uint8_t> bytes;
  size_t at = 0;
  uint32_t serial = 0;
  while (at < size) {
    const uint8_t step = data[at++];
    if (step < 160) {
      size_t n = 0;
      if (at + 2 <= size) n = (size_t(data[at]) << 8 | data[at + 1]) & 0x3FFF;
      at += 2;
      bytes.resize(n);
      for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(serial + i * 13);
      const bool stamped = step & 1;
      sysmidi_port* port = g_ports[(step >> 1) % 3];
      const double time = double(serial);
      const int64_t before = zub::midi::ring_counters().accepted;
      sysmidi_enqbigpacket(port, bytes.data(), time, long(n), stamped ? 0 : 1);
      if (zub::midi::ring_counters().accepted != before)
        pending.push_back({port, bytes, time, stamped});
      ++serial;
    } else if (step < 240) {
      sysmidi_port* port = nullptr;
      uint8_t* got = nullptr;
      double time = 0;
      long n = 0;
      const long r = sysmidi_rcvpacket(&port, &got, &time, &n);
      if (pending.empty()) {
        if (r != -1) std::abort();
        continue;
      }
      if (r != 0) std::abort();
      const Expected& e = pending.front();
      if (port != e.port || size_t(n) != e.bytes.size()) std::abort();
      if (n && std::memcmp(got, e.bytes.data(), size_t(n)) != 0) std::abort();
      if (e.stamped && time != e.time) std::abort();
      pending.pop_front();
    } else if (pending.empty() && at < size) {
      const int32_t pos = int32_t(data[at] * 587) % zub::midi::kRingCapacity;
      ++at;
      zub::midi::ring_set_positions(pos);
    }
    // Waiting packets may lie in the ring or already in the reader's buffer.
    if ((sysmidi_haspacket() != 0) != !pending.empty()) std::abort();
  }
  zub::midi::release();
  return 0;
}

// The packet ring with real threads: producers on their own threads (as drivers are), the reader
// polling at the same time. Every packet the ring accepted comes out whole and in each
// producer's order; the ones it refused are counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/midi/midimanager.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/threads.h"

namespace zub::test {
namespace {

int16_t no_folder(const char*) { return 0; }
int16_t nothing_found(char*, int16_t*, uint32_t*, const uint32_t*, int16_t) { return 1; }

class MidiRingThreadsTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    saved_ = file_services();
    file_services().path_sysnameinpath = &no_folder;
    file_services().locatefile_extended = &nothing_found;
    sysmidi_init();
  }
  void TearDown() override {
    midi::release();
    file_services() = saved_;
    ObjectsTest::TearDown();
  }
  FileServices saved_;
};

TEST_F(MidiRingThreadsTest, FourProducersLoseNothingAccepted) {
  constexpr int kProducers = 4;
  constexpr uint32_t kEach = 20000;
  sysmidi_port* ports[kProducers];
  for (int i = 0; i < kProducers; ++i)
    ports[i] = sysmidi_createport(sysmidi_uniqueid(), i, gensym(("p" + std::to_string(i)).c_str()),
                                  nullptr, 1, SYSMIDI_PORT_ENABLED);
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  for (int i = 0; i < kProducers; ++i) {
    producers.emplace_back([&, i] {
      // Each packet carries its producer's sequence number; sizes vary from 4 to 40 bytes.
      uint8_t bytes[40];
      for (uint32_t n = 0; n < kEach; ++n) {
        const long size = 4 + long(n % 37);
        std::memcpy(bytes, &n, 4);
        for (long k = 4; k < size; ++k) bytes[k] = uint8_t(n + k);
        sysmidi_enqbigpacket(ports[i], bytes, double(n), size, n % 2);
      }
      done.fetch_add(1);
    });
  }
  int64_t seen[kProducers];
  for (int64_t& s : seen) s = -1;
  int64_t read = 0;
  bool whole = true, ordered = true;
  auto take = [&] {
    sysmidi_port* p = nullptr;
    uint8_t* b = nullptr;
    double t = 0;
    long n = 0;
    while (sysmidi_rcvpacket(&p, &b, &t, &n) == 0) {
      ++read;
      const int i = int(p->driverref);
      uint32_t seq = 0;
      std::memcpy(&seq, b, 4);
      whole = whole && n == 4 + long(seq % 37);
      for (long k = 4; k < n; ++k) whole = whole && b[k] == uint8_t(seq + k);
      ordered = ordered && int64_t(seq) > seen[i];
      seen[i] = seq;
    }
  };
  while (done.load() < kProducers) take();
  for (std::thread& t : producers) t.join();
  take();
  EXPECT_TRUE(whole);
  EXPECT_TRUE(ordered);
  const midi::RingCounters c = midi::ring_counters();
  EXPECT_EQ(read, c.accepted);
  EXPECT_EQ(c.accepted + c.dropped, int64_t(kProducers) * kEach);
}

}  // namespace
}  // namespace zub::test

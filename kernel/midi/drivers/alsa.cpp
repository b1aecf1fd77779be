// The MIDI driver "alsa": the ALSA sequencer as a driver bundle. Every outside sequencer port
// that can be read from becomes an input port and every one that can be written to an output
// port; ports follow the sequencer's start and exit announcements. A reader thread turns each
// incoming event into one packet (a channel message, a part of a system-exclusive message or one
// real-time byte), stamped on arrival. Without a sequencer device the driver declines to run and
// the manager frees it without a word. It resolves the host's API by name when loaded.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zub/zub.h"

namespace {

constexpr uint8_t kPortFlags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED;
// Probed in alsa_info for read and write access before the sequencer is opened.
constexpr const char* kDevice = "/dev/snd/seq";

// The sysmidi_driver must stay the first member, because alsa_send casts the driver pointer it is
// given back to alsadriver. The memory comes from object_alloc and no C++ constructor runs on it,
// so the thread, mutex, flag and maps are held by pointer, made in alsa_new and deleted in
// alsa_free.
struct alsadriver {
  sysmidi_driver d;
  snd_seq_t* seq;
  int client;  // our own client number
  int port;    // our own port: inputs are connected to it, outputs are sent from it
  std::thread* reader;
  std::atomic<bool>* stopping;
  int wake[2];  // a pipe that ends the reader's wait
  std::mutex* lock;  // the encoder and the address map
  snd_midi_event_t* encoder;
  // Outside address (client << 8 | port) to the manager's port, per direction.
  std::map<int, sysmidi_port*>* inputs;
  std::map<int, sysmidi_port*>* outputs;
  // Set by alsa_openports. Until then new input ports are listed but not connected.
  bool opened;
};

zubclass* g_class = nullptr;

// Packs an address into one number: client 20, port 1 gives 20 << 8 | 1 = 5121, and 5121 >> 8 =
// 20, 5121 & 0xFF = 1 bring it back. The port number has to fit in the low eight bits.
int address(int client, int port) { return client << 8 | port; }

void* alsa_new(symbol*, long, atom*) {
  auto* x = static_cast<alsadriver*>(object_alloc(g_class));
  if (!x) return nullptr;
  x->d.name = gensym("alsa");
  x->d.enabled = 0;
  x->seq = nullptr;
  x->client = -1;
  x->port = -1;
  x->reader = nullptr;
  x->stopping = new std::atomic<bool>(false);
  // -1 marks a pipe that was not made; stop_reader and alsa_free skip such ends.
  x->wake[0] = x->wake[1] = -1;
  x->lock = new std::mutex();
  x->encoder = nullptr;
  x->inputs = new std::map<int, sysmidi_port*>();
  x->outputs = new std::map<int, sysmidi_port*>();
  x->opened = false;
  return x;
}

// Ends the reader and waits for it. The reader polls without a timeout, so the flag alone would go
// unseen until the next event; the byte in the pipe wakes it at once. Clearing the pointer makes a
// second call harmless, as when alsa_stop is followed by alsa_free.
void stop_reader(alsadriver* x) {
  if (!x->reader) return;
  x->stopping->store(true);
  if (x->wake[1] >= 0) {
    const char c = 1;
    (void)!write(x->wake[1], &c, 1);
  }
  x->reader->join();
  delete x->reader;
  x->reader = nullptr;
}

void alsa_free(alsadriver* x) {
  // The reader uses the sequencer, the pipe, the lock and the maps, so it must have ended before
  // they are released.
  stop_reader(x);
  if (x->encoder) snd_midi_event_free(x->encoder);
  if (x->seq) snd_seq_close(x->seq);
  for (int fd : x->wake)
    if (fd >= 0) close(fd);
  delete x->stopping;
  delete x->lock;
  delete x->inputs;
  delete x->outputs;
}

// Feeds the bytes singly to the encoder, which keeps unfinished messages between calls and answers
// 1 when a byte completes an event. For 0x90, 60, 100 the first two bytes send nothing and the
// third sends a note-on.
void alsa_send(sysmidi_driver* d, sysmidi_port* port, long count, long b0, long b1, long b2) {
  auto* x = reinterpret_cast<alsadriver*>(d);
  if (!x->seq || !x->encoder || !port || count < 1 || count > 3) return;
  const long bytes[3] = {b0, b1, b2};
  std::lock_guard<std::mutex> g(*x->lock);
  for (long i = 0; i < count; ++i) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    if (snd_midi_event_encode_byte(x->encoder, int(bytes[i] & 0xFF), &ev) != 1) continue;
    snd_seq_ev_set_source(&ev, x->port);
    snd_seq_ev_set_dest(&ev, int(port->driverref >> 8), int(port->driverref & 0xFF));
    // Direct events bypass the sequencer's queues, and the output call below bypasses the
    // library's buffer, so nothing needs draining.
    snd_seq_ev_set_direct(&ev);
    snd_seq_event_output_direct(x->seq, &ev);
  }
}

// The outcome is told through d.enabled, not the return value, which is null either way: it
// becomes 1 only once the port, the encoder and the pipe all exist.
void* alsa_info(alsadriver* x) {
  x->d.enabled = 0;
  if (access(kDevice, R_OK | W_OK) != 0) return nullptr;
  if (snd_seq_open(&x->seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
    x->seq = nullptr;
    return nullptr;
  }
  snd_seq_set_client_name(x->seq, "Zub");
  x->client = snd_seq_client_id(x->seq);
  // The subscription-write capability lets alsa_setup, add_port and alsa_openports connect outside
  // ports to this one.
  x->port = snd_seq_create_simple_port(
      x->seq, "Zub", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (x->port < 0 || snd_midi_event_new(256, &x->encoder) < 0 || pipe(x->wake) != 0) return nullptr;
  snd_midi_event_no_status(x->encoder, 1);
  x->d.enabled = 1;
  x->d.send = &alsa_send;
  return nullptr;
}

// A port of another client: an input when we may read from it, an output when we may write.
void add_port(alsadriver* x, int client, int port) {
  // Skips our own port, which would otherwise be offered back as a device, and the system client,
  // whose ports carry timer and announcement events.
  if (client == x->client || client == SND_SEQ_CLIENT_SYSTEM) return;
  snd_seq_port_info_t* info;
  snd_seq_port_info_alloca(&info);
  if (snd_seq_get_any_port_info(x->seq, client, port, info) < 0) return;
  const unsigned caps = snd_seq_port_info_get_capability(info);
  if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) return;
  symbol* name = gensym(snd_seq_port_info_get_name(info));
  const int at = address(client, port);
  std::lock_guard<std::mutex> g(*x->lock);
  // Input needs both reading and subscribing, since it arrives through a subscription. The map
  // check keeps a port that was both found by the scan and announced from being made twice. One
  // address may give an input and an output.
  if ((caps & SND_SEQ_PORT_CAP_READ) && (caps & SND_SEQ_PORT_CAP_SUBS_READ) && !x->inputs->count(at)) {
    sysmidi_port* p = sysmidi_createport(sysmidi_uniqueid(), at, name, &x->d.ob, 1, kPortFlags);
    if (p) {
      p->data1 = at;
      (*x->inputs)[at] = p;
      // Ports made before opening are connected later by alsa_openports.
      if (x->opened) snd_seq_connect_from(x->seq, x->port, client, port);
    }
  }
  if ((caps & SND_SEQ_PORT_CAP_WRITE) && (caps & SND_SEQ_PORT_CAP_SUBS_WRITE) && !x->outputs->count(at)) {
    sysmidi_port* p = sysmidi_createport(sysmidi_uniqueid(), at, name, &x->d.ob, 0, kPortFlags);
    if (p) {
      p->data1 = at;
      (*x->outputs)[at] = p;
    }
  }
}

// Takes the address out of both maps and marks its ports under the lock, then has the marked ones
// deleted after the lock is released, only for the directions that lost a port. An unknown address
// changes nothing.
void remove_port(alsadriver* x, int client, int port) {
  const int at = address(client, port);
  bool in = false, out = false;
  {
    std::lock_guard<std::mutex> g(*x->lock);
    if (auto it = x->inputs->find(at); it != x->inputs->end()) {
      std::atomic_ref<uint8_t>(it->second->marked).store(1);
      x->inputs->erase(it);
      in = true;
    }
    if (auto it = x->outputs->find(at); it != x->outputs->end()) {
      std::atomic_ref<uint8_t>(it->second->marked).store(1);
      x->outputs->erase(it);
      out = true;
    }
  }
  if (in) sysmidi_deletemarked(1);
  if (out) sysmidi_deletemarked(0);
}

// Announcements arrive on the reader thread; the port lists change on the main thread.
void announced(alsadriver* x, symbol* s, long argc, atom* argv) {
  if (argc < 2) return;
  const int client = int(atom_getlong(argv)), port = int(atom_getlong(argv + 1));
  if (s == gensym("portstart")) add_port(x, client, port);
  else remove_port(x, client, port);
}

void read_events(alsadriver* x) {
  snd_midi_event_t* decoder = nullptr;
  if (snd_midi_event_new(4096, &decoder) < 0) return;
  // Turns off running status, so that each decoded message keeps its status byte: two note-ons on
  // one channel both begin with 0x90.
  snd_midi_event_no_status(decoder, 1);
  const int n = snd_seq_poll_descriptors_count(x->seq, POLLIN);
  // One slot more than the sequencer needs; the last one watches the wake pipe.
  std::vector<pollfd> fds(size_t(n) + 1);
  snd_seq_poll_descriptors(x->seq, fds.data(), unsigned(n), POLLIN);
  fds[size_t(n)] = {x->wake[0], POLLIN, 0};
  unsigned char bytes[4096];
  while (!x->stopping->load()) {
    // A failed wait, such as one interrupted by a signal, goes back to the stop check.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[size_t(n)].revents) break;
    snd_seq_event_t* ev = nullptr;
    while (snd_seq_event_input(x->seq, &ev) >= 0 && ev) {
      const double now = [] {
        double t = 0;
        clock_getftime(&t);
        return t;
      }();
      if (ev->type == SND_SEQ_EVENT_PORT_START || ev->type == SND_SEQ_EVENT_PORT_EXIT) {
        atom a[2];
        atom_setlong(&a[0], ev->data.addr.client);
        atom_setlong(&a[1], ev->data.addr.port);
        defer(x, zub::sdk::to_method(&announced),
              gensym(ev->type == SND_SEQ_EVENT_PORT_START ? "portstart" : "portexit"), 2, a);
      } else {
        const int at = address(ev->source.client, ev->source.port);
        sysmidi_port* port = nullptr;
        {
          std::lock_guard<std::mutex> g(*x->lock);
          if (auto it = x->inputs->find(at); it != x->inputs->end()) port = it->second;
        }
        if (port) {
          // Forgets what earlier events left in the decoder, which is shared by all the input
          // ports.
          snd_midi_event_reset_decode(decoder);
          const long len = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
          // Events with no MIDI form give no positive length and are dropped.
          if (len > 0) sysmidi_enqbigpacket(port, bytes, now, len, 0);
        }
      }
      // Counts only events already fetched into the library's buffer. Poll would not report those,
      // so they must be used up here; with none left, another read would block where the wake pipe
      // cannot end it.
      if (snd_seq_event_input_pending(x->seq, 0) <= 0) break;
    }
  }
  snd_midi_event_free(decoder);
}

void* alsa_setup(alsadriver* x, object*) {
  if (!x->seq) return nullptr;
  // Subscribed before the scan, so that a port appearing meanwhile is still announced; add_port
  // ignores it if the scan found it too.
  snd_seq_connect_from(x->seq, x->port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // The queries answer with the next number after the one set, so -1 starts at client 0, and
  // likewise for the ports below.
  snd_seq_client_info_set_client(client, -1);
  std::vector<std::pair<int, int>> found;
  while (snd_seq_query_next_client(x->seq, client) >= 0) {
    const int c = snd_seq_client_info_get_client(client);
    snd_seq_port_info_set_client(port, c);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(x->seq, port) >= 0)
      found.emplace_back(c, snd_seq_port_info_get_port(port));
  }
  for (auto [c, p] : found) add_port(x, c, p);
  // Announcements are followed from now on, whether or not the ports were opened.
  x->reader = new std::thread(&read_events, x);
  return nullptr;
}

// Connects the enabled inputs listed so far. The flag is set under the lock, and a second call
// does nothing.
void* alsa_openports(alsadriver* x) {
  if (!x->seq || x->opened) return nullptr;
  std::lock_guard<std::mutex> g(*x->lock);
  x->opened = true;
  for (auto& [at, p] : *x->inputs)
    if (std::atomic_ref<uint8_t>(p->enabled).load())
      snd_seq_connect_from(x->seq, x->port, at >> 8, at & 0xFF);
  return nullptr;
}

// Compares the port's present state with the old one and acts only on a change: old 1 and now 0
// disconnects. Before opening nothing is needed, since alsa_openports reads the enabled state
// itself.
void* alsa_portenable(alsadriver* x, sysmidi_port* port, long old) {
  if (!x->seq || !x->opened || !port) return nullptr;
  const bool now = std::atomic_ref<uint8_t>(port->enabled).load() != 0;
  if (now == (old != 0)) return nullptr;
  std::lock_guard<std::mutex> g(*x->lock);
  const int at = int(port->driverref);
  // An output port can carry the same address as an input, so the pointer is compared as well;
  // outputs need no connection.
  if (!x->inputs->count(at) || x->inputs->at(at) != port) return nullptr;
  if (now) snd_seq_connect_from(x->seq, x->port, at >> 8, at & 0xFF);
  else snd_seq_disconnect_from(x->seq, x->port, at >> 8, at & 0xFF);
  return nullptr;
}

// Ends only the reader; the sequencer handle and the maps stay until alsa_free.
void* alsa_stop(alsadriver* x) {
  stop_reader(x);
  return nullptr;
}

void* alsa_saveprefs(alsadriver*, symbol*, binbuf*) { return nullptr; }

}  // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
  // A repeated call must not register the class again.
  if (g_class) return;
  zubclass* c = class_new("alsa", zub::sdk::to_method(&alsa_new), zub::sdk::to_method(&alsa_free),
                          long(sizeof(alsadriver)), nullptr, ATYPE_GIMME, 0);
  class_addmethod(c, zub::sdk::direct_method<&alsa_info>(), "mididriverinfo", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&alsa_setup>(), "setup", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&alsa_openports>(), "openports", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&alsa_portenable>(), "portenable", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&alsa_stop>(), "stop", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&alsa_saveprefs>(), "saveprefs", ATYPE_CANT, 0);
  class_register(gensym("box"), c);
  g_class = c;
}

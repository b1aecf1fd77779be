// The loop-back MIDI driver "loopback": a driver bundle with no device behind it, for tests. It
// has the input port "loop in" and the output port "loop out"; bytes sent to an output port come
// back, unstamped, on its paired input port: "loop out" on "loop in", and an output port made on
// request ("createoutport x") on the input port of the same name ("createinport x"), so that
// tests see which port a message was sent to. Bytes sent to an output port without a pair are
// dropped. It makes and deletes ports on request. It resolves the host's API by name when
// loaded.
#include <cstdint>

#include "zub/zub.h"

namespace {

struct loopback {
  sysmidi_driver d;
  sysmidi_port* in;
  long opened;
  long stopped;
};

zubclass* g_class = nullptr;

constexpr uint8_t kPortFlags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED;

// The input port an output port loops to, or null.
sysmidi_port* paired(loopback* x, sysmidi_port* out) {
  if (!out || !out->name) return nullptr;
  static symbol* const loop_out = gensym("loop out");
  if (out->name == loop_out) return x->in;
  sysmidi_port* in = sysmidi_nametoport(out->name, 1);
  return in && in->driver == &x->d.ob ? in : nullptr;
}

void loop_send(sysmidi_driver* d, sysmidi_port* port, long count, long b0, long b1, long b2) {
  auto* x = reinterpret_cast<loopback*>(d);
  sysmidi_port* in = paired(x, port);
  if (!in || count < 1 || count > 3) return;
  const uint8_t bytes[3] = {uint8_t(b0), uint8_t(b1), uint8_t(b2)};
  sysmidi_enqbigpacket(in, bytes, 0.0, count, 1);
}

void* loop_new(symbol*, long, atom*) {
  auto* x = static_cast<loopback*>(object_alloc(g_class));
  if (!x) return nullptr;
  x->d.name = gensym("loopback");
  x->d.enabled = 0;
  x->d.send = &loop_send;
  x->in = nullptr;
  x->opened = 0;
  x->stopped = 0;
  return x;
}

void* loop_info(loopback* x) {
  x->d.enabled = 1;
  return nullptr;
}

void* loop_setup(loopback* x, object*) {
  x->in = sysmidi_createport(sysmidi_uniqueid(), 0, gensym("loop in"), &x->d.ob, 1, kPortFlags);
  sysmidi_createport(sysmidi_uniqueid(), 0, gensym("loop out"), &x->d.ob, 0, kPortFlags);
  return nullptr;
}

void* loop_openports(loopback* x) {
  ++x->opened;
  return nullptr;
}

void* loop_stop(loopback* x) {
  ++x->stopped;
  return nullptr;
}

void* loop_portenable(loopback*, sysmidi_port*, long) { return nullptr; }
void* loop_saveprefs(loopback*, symbol*, binbuf*) { return nullptr; }

void* loop_create(loopback* x, symbol* s, long argc, atom* argv) {
  if (argc < 1 || atom_gettype(argv) != ATYPE_SYMBOL) return nullptr;
  const long input = s == gensym("createinport") ? 1 : 0;
  sysmidi_createport(sysmidi_uniqueid(), 0, atom_getsym(argv), &x->d.ob, input,
                     kPortFlags | SYSMIDI_PORT_USERCREATED);
  return nullptr;
}

void* loop_delete(loopback* x, sysmidi_port* port, long, int16_t* result) {
  // Its own two ports stay; ports made on request may go.
  if (result) *result = port && port->usercreated && port != x->in ? 1 : 0;
  return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
  if (g_class) return;
  zubclass* c = class_new("loopback", zub::sdk::to_method(&loop_new), nullptr, long(sizeof(loopback)),
                          nullptr, ATYPE_GIMME, 0);
  class_addmethod(c, zub::sdk::direct_method<&loop_info>(), "mididriverinfo", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&loop_setup>(), "setup", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&loop_openports>(), "openports", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&loop_stop>(), "stop", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&loop_portenable>(), "portenable", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&loop_saveprefs>(), "saveprefs", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&loop_delete>(), "deleteinport", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::direct_method<&loop_delete>(), "deleteoutport", ATYPE_CANT, 0);
  class_addmethod(c, zub::sdk::to_method(&loop_create), "createinport", ATYPE_GIMME, 0);
  class_addmethod(c, zub::sdk::to_method(&loop_create), "createoutport", ATYPE_GIMME, 0);
  class_register(gensym("box"), c);
  g_class = c;
}

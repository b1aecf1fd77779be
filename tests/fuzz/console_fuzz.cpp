// The console sink and its drain under posts from outside: any kinds, flags and texts, from
// sources that are freed (with and without an obex store, so with and without the purge) while
// their lines wait, the console made and freed between posts, floods past the ring's bound.
// After every input the drain empties the ring and every row is whole.
//
// The input is a list of steps; each step's first byte chooses the action (bits 0-2) and a
// source (bits 3-4); the bytes after it are the step's arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/console.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"

namespace {

struct Source {
  object ob;
  symbol* name;
  void* obex;
};

zubclass* g_plain = nullptr;   // no obex: a freed source is caught by its life alone
zubclass* g_stored = nullptr;  // an obex: freeing it purges its waiting lines
Source* g_sources[4] = {};     // slot 0 stays empty: no source

long source_postname(Source* x, symbol** out) {
  if (out) *out = x->name;
  return 0;
}

zubclass* make_class(const char* name, bool obex) {
  zubclass* c = class_new(name, nullptr, nullptr, long(sizeof(Source)), nullptr, 0);
  if (obex) class_obexoffset_set(c, long(offsetof(Source, obex)));
  zub::add_direct<&source_postname>(c, "postname");
  class_register(gensym("nobox"), c);
  return c;
}

Source* make_source(int slot) {
  auto* x = static_cast<Source*>(object_alloc(slot % 2 ? g_plain : g_stored));
  x->name = gensym(slot == 1 ? "one" : slot == 2 ? "" : "three");
  return x;
}

long g_largest_batch = 0;
void addrows(void*, postrow** rows, long count) {
  if (count > g_largest_batch) g_largest_batch = count;
  for (long i = 0; i < count; ++i)
    if (!rows[i] || !rows[i]->text) abort();
}

void open_console() {
  jzubwindow_getinstance();
  zub::console_setview(zub::ConsoleDataView{.context = nullptr, .addrows = &addrows,
                                            .redrawrow = nullptr});
}

void drain_all() {
  for (int i = 0; i < 100; ++i) {
    jzubwindow* x = jzubwindow_get();
    if (!x) return;
    jzubwindow_qfn(x);
    if (zub::console_pending() == 0) return;
  }
  abort();  // the drain must empty the ring
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::AppServices& app = zub::app_services();
  app.poststring = &zub::console_sink_hook;
  app.consolepurge = &zub::console_purge_hook;
  g_plain = make_class("fuzz_plain_source", false);
  g_stored = make_class("fuzz_stored_source", true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int s = 1; s < 4; ++s) g_sources[s] = make_source(s);
  open_console();
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const uint8_t step = next();
    const int slot = (step >> 3) & 3;
    object* source = slot ? &g_sources[slot]->ob : nullptr;
    switch (step & 7) {
      case 0:
      case 1: {  // a post: kind, flags, then a text of up to 255 bytes
        const char kind = char(next());
        const char flags = char(next());
        const size_t n = std::min<size_t>(next(), size - at);
        std::string text(reinterpret_cast<const char*>(data + at), n);
        at += n;
        object_poststring(source, kind, flags, text.c_str());
        break;
      }
      case 2:  // the source is freed, and another takes its slot
        if (slot) {
          object_free(g_sources[slot]);
          g_sources[slot] = make_source(slot);
        }
        break;
      case 3: {  // one drain pass
        if (jzubwindow* x = jzubwindow_get()) jzubwindow_qfn(x);
        break;
      }
      case 4:  // the console goes, or comes
        if (jzubwindow_get())
          jzubwindow_free();
        else
          open_console();
        break;
      case 5:
        zub::console_setshowonlyerrors((step & 0x20) != 0);
        break;
      case 6: {  // a flood: a few lines, or around the ring's 10,000
        const int b = next();
        const int n = b < 200 ? b * 8 : 9900 + (b - 200) * 8;
        for (int i = 0; i < n; ++i) object_poststring(source, 0, 7, "flood");
        break;
      }
      case 7:
        object_consolepurge(source);
        break;
    }
    if (zub::console_early_count() > CONSOLE_RING_CAPACITY) abort();
  }
  open_console();
  drain_all();
  if (g_largest_batch > CONSOLE_ROW_BATCH) abort();
  for (postrow* row : jzubwindow_get()->rows) {
    if (!row->text) abort();
    object* s = postrow_getsource(row);
    if (s && s != &g_sources[1]->ob && s != &g_sources[2]->ob && s != &g_sources[3]->ob) abort();
  }
  jzubwindow_free();
  for (int s = 1; s < 4; ++s) {
    object_free(g_sources[s]);
    g_sources[s] = nullptr;
  }
  return 0;
}

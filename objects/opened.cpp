/*
 * Keeps a process-wide list of objects that wait for documents, records an accepted document in
 * them, and sends its type, file name and path out of their outlets. A document enters through
 * opened_load, which updates the matching objects under g_lock, then opens an object's own
 * document if it has one and sets its queue element. The queue element later runs opened_send,
 * which bang also calls directly. opened_new links an object into the list and opened_free unlinks
 * it, both under the same lock.
 */
#include "objects/opened.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/files/pathnames.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "objects/common.h"
#include "objects/services.h"

namespace {

using namespace zub::objects;

// The first character lands in the highest byte, so "TEXT" becomes 0x54455854. Going through
// uint8_t keeps a character above 127 from spreading its sign bit over the other bytes.
constexpr uint32_t fourcc(const char* c) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
         uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
}
constexpr uint32_t kAnyType = fourcc("----");

struct opened_obj {
  object ob;
  qelem* q;  // sends on the main thread
  symbol* pathname;
  symbol* filename;
  symbol* type;
  outlet* pathname_out;  // leftmost
  outlet* filename_out;
  outlet* type_out;      // rightmost
  uint32_t wanted;       // "----" for any type
  symbol* open;          // the document to open, or the empty symbol
  opened_obj* next;      // the application-wide list, newest first
};

messlist* g_opened_location = nullptr;

// Guards the list and every object's last document: documents may be handed over on any thread.
std::mutex g_lock;
opened_obj* g_first = nullptr;

// Undoes fourcc: 0x54455854 gives the symbol "TEXT". A zero byte ends the name early.
symbol* type_symbol(uint32_t type) {
  const char text[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
  return gensym(text);
}

void opened_send(opened_obj* x) {
  symbol* pathname;
  symbol* filename;
  symbol* type;
  {
    // The lock covers only the copying. Sending under it could deadlock, because an outlet may run
    // patch code that comes back to opened_load or opened_free.
    std::lock_guard<std::mutex> g(g_lock);
    pathname = x->pathname;
    filename = x->filename;
    type = x->type;
  }
  const Syms& y = syms();
  atom a = zub::sym_atom(type);
  outlet_anything(x->type_out, y.symbol_, 1, &a);
  a = zub::sym_atom(filename);
  outlet_anything(x->filename_out, y.symbol_, 1, &a);
  a = zub::sym_atom(pathname);
  outlet_anything(x->pathname_out, y.symbol_, 1, &a);
}

void* opened_bang(opened_obj* x) {
  opened_send(x);
  return nullptr;
}

void opened_qfn(opened_obj* x) {
  opened_send(x);
}

// Finds the document the object opens whenever it takes one, and loads it.
void open_document(opened_obj* x, symbol* doc) {
  char name[MAX_PATH_CHARS];
  std::snprintf(name, sizeof name, "%s", doc->name);
  const uint32_t types[2] = {fourcc("zubb"), fourcc("TEXT")};
  int16_t vol = 0;
  uint32_t found_type = 0;
  if (zub::hook(&zub::FileServices::locatefile_extended)(name, &vol, &found_type, types, 2) != 0) {
    object_error(x, "can't open %s", doc->name);
    return;
  }
  if (object* made = zub::hook(&Services::fileload)(name, vol)) {
    static symbol* const front = gensym("front");
    object_method(made, front);
  }
}

void opened_free(opened_obj* x) {
  {
    // Unlinking comes before the queue element is freed: opened_load sets an element only while it
    // finds the object on the list.
    std::lock_guard<std::mutex> g(g_lock);
    for (opened_obj** at = &g_first; *at; at = &(*at)->next) {
      if (*at == x) {
        *at = x->next;
        break;
      }
    }
  }
  if (x->q) qelem_free(x->q);
  x->q = nullptr;
}

void opened_initialise(long) {
  c_new(gensym("opened"), zub::to_method(&opened_free), long(sizeof(opened_obj)), 0, 0);
  addbang(zub::to_method(&opened_bang));
}

}  // namespace

void* opened_new(symbol* type, symbol* open) {
  auto* x = static_cast<opened_obj*>(
      box_obj_new(&g_opened_location, zub::to_method(&opened_initialise)));
  if (!x) return nullptr;
  x->q = qelem_new(x, zub::to_method(&opened_qfn));
  x->pathname = x->filename = x->type = syms().empty;
  x->type_out = c_outlet_new(x, nullptr);
  x->filename_out = c_outlet_new(x, nullptr);
  x->pathname_out = c_outlet_new(x, nullptr);
  x->wanted = kAnyType;
  // Shorter types are padded with spaces and longer ones cut: "abc" is matched as "abc ", "abcde"
  // as "abcd".
  if (type && type->name[0]) {
    char code[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && type->name[i]; ++i) code[i] = type->name[i];
    x->wanted = fourcc(code);
  }
  x->open = open ? open : syms().empty;
  // The object joins the list last, with its fields filled in, since another thread may use it as
  // soon as the lock is released.
  std::lock_guard<std::mutex> g(g_lock);
  x->next = g_first;
  g_first = x;
  return x;
}

long opened_load(const char* name, int16_t path, uint32_t type) {
  if (!name) return 0;
  char full[MAX_PATH_CHARS];
  full[0] = 0;
  path_topathname(path, name, full);
  full[sizeof full - 1] = 0;
  symbol* filename = gensym(name);
  symbol* pathname = gensym(full);
  symbol* type_sym = type_symbol(type);

  struct Taken {
    opened_obj* x;
    symbol* open;
  };
  // Matches are collected first and handled after the lock is released, because opening a document
  // may create or free opened objects and so change the list.
  std::vector<Taken> taken;
  {
    std::lock_guard<std::mutex> g(g_lock);
    for (opened_obj* x = g_first; x; x = x->next) {
      if (x->wanted != kAnyType && x->wanted != type) continue;
      x->filename = filename;
      x->pathname = pathname;
      x->type = type_sym;
      taken.push_back({x, x->open});
    }
  }
  for (const Taken& t : taken) {
    if (t.open != syms().empty) open_document(t.x, t.open);
    std::lock_guard<std::mutex> g(g_lock);
    // The object is searched for again by address, since opening a document may have freed it in
    // the meantime.
    for (opened_obj* x = g_first; x; x = x->next) {
      if (x == t.x) {
        if (x->q) qelem_set(x->q);
        break;
      }
    }
  }
  return taken.empty() ? 0 : 1;
}

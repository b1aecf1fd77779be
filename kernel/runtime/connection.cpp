#include "kernel/runtime/connection.h"

#include <cstring>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"

namespace {

// The legacy list of the class, made by the first connection.
messlist* g_connection_location = nullptr;

// A client list that does not end within this many clients is taken as a loop made by a faulty
// link function: the walk stops there.
constexpr int kMaxClients = 1 << 20;

void connection_free(connection* x) {
  if (x->name && x->name->thing == x) x->name->thing = nullptr;
}

void connection_initialise(long) {
  c_new(gensym("connection"), zub::to_method(&connection_free), long(sizeof(connection)), 1, 0);
}

zubclass* connection_class() {
  return g_connection_location ? reinterpret_cast<zubclass*>(g_connection_location[0].sym) : nullptr;
}

// "<name>.connect", from at most the first CONNECTION_NAME_MAX bytes of the name.
symbol* connect_symbol(const char* name) {
  if (!name) return nullptr;
  char buf[CONNECTION_NAME_MAX + sizeof(".connect")];
  size_t n = strnlen(name, CONNECTION_NAME_MAX);
  std::memcpy(buf, name, n);
  std::memcpy(buf + n, ".connect", sizeof(".connect"));
  return gensym(buf);
}

connection* bound_connection(symbol* s) {
  zubclass* c = connection_class();
  void* thing = s ? s->thing : nullptr;
  if (!c || !thing || !zub::object_valid(thing) || object_class(thing) != c) return nullptr;
  return static_cast<connection*>(thing);
}

connection* make_connection(symbol* s) {
  auto* x = static_cast<connection*>(obj_new(&g_connection_location, zub::to_method(&connection_initialise)));
  if (!x) return nullptr;
  x->name = s;
  x->server = nullptr;
  x->first = nullptr;
  x->link = nullptr;
  s->thing = x;
  return x;
}

// The clients in list order.
std::vector<void*> clients_of(connection* x) {
  std::vector<void*> out;
  void* c = x->first;
  while (c && x->link && int(out.size()) < kMaxClients) {
    out.push_back(c);
    void** slot = nullptr;
    c = x->link(c, &slot);
  }
  if (c && !x->link) out.push_back(c);
  return out;
}

bool has_client(connection* x, void* client) {
  for (void* c : clients_of(x))
    if (c == client) return true;
  return false;
}

// Calls every client's method for the message with (client, server, argument). A client that
// a method called earlier in the round removed from the list (or freed) is not called.
void tell_clients(connection* x, symbol* msg, object* server, void* argument) {
  const std::vector<void*> clients = clients_of(x);
  for (void* c : clients) {
    if (!zub::object_valid(x) || !has_client(x, c) || !zub::object_valid(c)) continue;
    method fn = getfn(c, msg);
    const intptr_t words[8] = {intptr_t(server), intptr_t(argument), 0, 0, 0, 0, 0, 0};
    zub::call_direct(fn, c, words);
  }
}

}  // namespace

namespace zub {

connection* connection_find(const char* name) {
  return bound_connection(connect_symbol(name));
}

}  // namespace zub

void connection_server(void* server, const char* name) {
  symbol* s = connect_symbol(name);
  if (!s || !server) return;
  connection* x = bound_connection(s);
  if (!x) {
    if ((x = make_connection(s))) x->server = static_cast<object*>(server);
    return;
  }
  if (x->server) tell_clients(x, gensym("freeserver"), x->server, nullptr);
  if (!zub::object_valid(x)) return;
  x->server = static_cast<object*>(server);
  tell_clients(x, gensym("newserver"), x->server, nullptr);
}

void* connection_client(void* client, const char* name, symbol* classname, connection_linkfn link) {
  symbol* s = connect_symbol(name);
  if (!s || !client) return nullptr;
  if (!link) {
    object_error(client, "connection_client: %s: no link function", s->name);
    return nullptr;
  }
  connection* x = bound_connection(s);
  if (x && x->server && classname && object_classname(x->server) != classname)
    return reinterpret_cast<void*>(intptr_t(-1));
  if (!x && !(x = make_connection(s))) return nullptr;
  x->link = link;
  // Append at the end; a client already in the list keeps its place.
  void** slot = &x->first;
  void* c = x->first;
  for (int n = 0; c && n < kMaxClients; ++n) {
    if (c == client) return x->server;
    void** next_slot = nullptr;
    void* next = link(c, &next_slot);
    if (!next_slot) return x->server;  // the link function gave no field: nowhere to append
    slot = next_slot;
    c = next;
  }
  *slot = client;
  void** own = nullptr;
  link(client, &own);
  if (own) *own = nullptr;  // the new last client ends the list
  return x->server;
}

void connection_send(void* server, const char* name, symbol* message, void* argument) {
  connection* x = bound_connection(connect_symbol(name));
  if (!x || !server || !message || x->server != server) return;
  tell_clients(x, message, x->server, argument);
}

void connection_delete(void* obj, const char* name) {
  connection* x = bound_connection(connect_symbol(name));
  if (!x || !obj) return;
  if (obj == x->server) {
    if (!x->first) {
      object_free(x);  // unbinds the symbol
      return;
    }
    tell_clients(x, gensym("freeserver"), x->server, nullptr);
    if (zub::object_valid(x)) x->server = nullptr;
    return;
  }
  if (!x->link) return;
  void** slot = &x->first;
  void* c = x->first;
  for (int n = 0; c && n < kMaxClients; ++n) {
    void** own = nullptr;
    void* next = x->link(c, &own);
    if (c == obj) {
      *slot = next;
      if (own) *own = nullptr;
      return;
    }
    if (!own) return;
    slot = own;
    c = next;
  }
}

// Named connections: one server and any number of clients meet at the symbol formed from a name
// and ".connect". The server's messages go to every client, and the clients hear when a server
// comes ("newserver") and goes ("freeserver").
//
// The clients form a list threaded through the clients themselves: the link function they give
// is called with a client and the address of a slot, answers the next client and stores in the
// slot the address of that client's own link field. A client's method for a message is called
// as a direct method with (client, server, argument).
//
// Connections take no lock: they are meant for the main thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// The link function of a client list.
typedef void* (*connection_linkfn)(void* client, void*** link);

// A named connection (class "connection", short header), bound to its symbol.
struct connection {
  struct messlist* messlist;  // short header: message list and magic only
  uintptr_t magic;
  symbol* name;            // the bound symbol: the name followed by ".connect"
  object* server;          // or null
  void* first;             // the first client, or null
  connection_linkfn link;  // the client-link function the clients gave
};

// At most this many bytes of a connection's name are used.
constexpr int CONNECTION_NAME_MAX = 247;

// Makes the object the server of the name. When the connection had a server, its clients are
// told "freeserver" (with the old server) first; then all are told "newserver". A name with no
// connection (or bound to something else) gets a new one with this server and no clients.
ZUB_API void connection_server(void* server, const char* name);
// Appends the client to the name's connection (made when missing) and answers the current
// server or null; (void*)-1, without appending, when a server exists whose class name is not
// `classname` (null accepts any class).
ZUB_API void* connection_client(void* client, const char* name, symbol* classname,
                                connection_linkfn link);
// When `server` is the connection's server: calls every client's method for `message` with
// (client, server, argument), in list order.
ZUB_API void connection_send(void* server, const char* name, symbol* message, void* argument);
// The server leaving: without clients the connection is freed and its symbol unbound,
// otherwise the clients are told "freeserver" and the server slot is cleared. A client leaving:
// it is unlinked from the list.
ZUB_API void connection_delete(void* x, const char* name);

namespace zub {

// The connection bound to the name's symbol, or null.
connection* connection_find(const char* name);

}  // namespace zub

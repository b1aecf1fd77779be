// Keeping the search path alike with a peer process that keeps its own (the host side of the
// device edition, reached through the remote-object protocol). Folders added to or taken from
// this program's search list are told to the peer; the peer can add and remove folders here and
// ask for the whole list. A change that came from the peer is not echoed back to it.
//
// One object of the class "remotezubpathsync", made by class name with the peer's object name;
// the most recently made one is the one told of changes. The remote-object protocol itself is
// reached through the hooks below: without it nothing is sent.
//
// Main thread only.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct t_remotezubpathsync {
  object ob;
  symbol* localid;
  symbol* remoteid;
  object* remote;
  long busy;
};

ZUB_API void remotezubpathsync_initclass(void);
ZUB_API void remotezubpathsync_handlenotify(t_remotezubpathsync* x, symbol* selector, long id,
                                            long recursive);

namespace zub::loader {

struct RemoteServices {
  // The address of this program's remote-object server. Default: none (null).
  symbol* (*server_address)();
  // The peer's object of that name, reached through the server, or null. Default: none.
  object* (*lookup)(symbol* server_address, symbol* remoteid);
  // Sends the peer's object a message. Default: nothing.
  void (*send)(object* remote, symbol* selector, long argc, atom* argv);
};
RemoteServices& remote_services();

// The instance told of search-list changes (the newest), or null.
object* remotezubpathsync_current();

}  // namespace zub::loader

namespace zub {
ZUB_SERVICE_TABLE(loader::RemoteServices)
}  // namespace zub

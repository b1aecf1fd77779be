// Named connections: clients told when a server comes and goes, messages from the server in list
// order, clients joining and leaving, a client of the wrong server class, the connection's life
// and the length of names.
#include "kernel/runtime/connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/kept_objects.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::ConsoleRow;
using zub::test::RecordingConsole;
using zub::test::S;

// Shared by the message handlers of all peers, so it records the order across clients. The fixture
// clears it before each test.
std::vector<std::string> g_connection_log;

// Clients and servers: a name, the link field of the client list, and an action that a client
// runs when it hears "freeserver".
struct Peer {
  // The object header comes first, so a Peer pointer also serves as the object pointer. Only the
  // name is filled in by the fixture; the null check on the action relies on object_alloc clearing
  // the rest. The name is borrowed, not copied.
  object ob;
  const char* name;
  Peer* next;
  std::function<void(Peer*)>* on_freeserver;
};

// The connection keeps its clients in a list that runs through the clients themselves. This hands
// it the address of the next field, so that it can relink a client without knowing the type, and
// returns the field's present value.
void* client_link(void* c, void*** link) {
  auto* p = static_cast<Peer*>(c);
  *link = reinterpret_cast<void**>(&p->next);
  return p->next;
}

std::string connection_name_of(void* server) {
  return server ? static_cast<Peer*>(server)->name : "null";
}

void* p_newserver(Peer* x, void* server, void*) {
  g_connection_log.push_back(std::string(x->name) + " newserver " + connection_name_of(server));
  return nullptr;
}
// Logs before running the action, so the entry stands even when the action takes this very client
// off the connection.
void* p_freeserver(Peer* x, void* server, void*) {
  g_connection_log.push_back(std::string(x->name) + " freeserver " + connection_name_of(server));
  if (x->on_freeserver && *x->on_freeserver) (*x->on_freeserver)(x);
  return nullptr;
}
void* p_tick(Peer* x, void* server, void* arg) {
  g_connection_log.push_back(std::string(x->name) + " tick " + connection_name_of(server) + " " +
                  static_cast<const char*>(arg));
  return nullptr;
}

// Classes made without the client flag answer none of the three messages. An object of such a
// class can still join as a client, which is how the "doesn't understand" case is produced.
zubclass* connection_make_class(const char* name, bool client) {
  zubclass* c = class_new(name, nullptr, nullptr, sizeof(Peer), nullptr, 0);
  if (client) {
    class_addmethod(c, zub::direct_method<&p_newserver>(), "newserver", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&p_freeserver>(), "freeserver", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&p_tick>(), "tick", ATYPE_CANT, 0);
  }
  return c;
}
// Built on first use and then shared, so the tests do not create a second class of the same name.
zubclass* client_class() {
  static zubclass* c = connection_make_class("connection_test_client", true);
  return c;
}
zubclass* server_class() {
  static zubclass* c = connection_make_class("connection_test_server", false);
  return c;
}
zubclass* other_class() {
  static zubclass* c = connection_make_class("connection_test_other", false);
  return c;
}

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() { g_connection_log.clear(); }
  Peer* make(zubclass* c, const char* name) {
    auto* p = static_cast<Peer*>(object_alloc(c));
    p->name = name;
    return objects_.keep(p);
  }
  // Returns what connection_client gives: the present server, null when there is none yet, or -1
  // as a pointer when the server is of another class than the one asked for.
  void* join(Peer* client, const char* name, zubclass* server = server_class()) {
    return connection_client(client, name, class_nameget(server), &client_link);
  }

  RecordingConsole console;
  zub::test::KeptObjects objects_;  // freed first, while the console still records
};

TEST_F(ConnectionTest, ClientsHearTheServerComeAndGoAndReceiveItsMessagesInOrder) {
  const char* name = "connection_test_main";
  Peer* c1 = make(client_class(), "c1");
  Peer* c2 = make(client_class(), "c2");
  Peer* c3 = make(client_class(), "c3");
  Peer* s1 = make(server_class(), "s1");
  Peer* s2 = make(server_class(), "s2");

  EXPECT_EQ(join(c1, name), nullptr);  // no server yet
  EXPECT_EQ(join(c2, name), nullptr);
  connection* x = zub::connection_find(name);
  ASSERT_NE(x, nullptr);
  // The connection is bound to a symbol made of the name and ".connect", and this binding must go
  // when the connection does.
  EXPECT_EQ(S("connection_test_main.connect")->thing, x);
  EXPECT_EQ(object_classname(x), S("connection"));

  connection_server(s1, name);
  // A client that joins late learns of the server from the return value alone; no newserver
  // message is logged for c3.
  EXPECT_EQ(join(c3, name), s1);
  // Joining twice must neither link c1 again nor move it behind c3: the tick below reaches it
  // once, and first.
  EXPECT_EQ(join(c1, name), s1);  // already a client: keeps its place
  connection_send(s1, name, S("tick"), const_cast<char*>("a"));
  connection_send(s2, name, S("tick"), const_cast<char*>("b"));  // not the server: nothing
  EXPECT_EQ(g_connection_log, (std::vector<std::string>{"c1 newserver s1", "c2 newserver s1", "c1 tick s1 a",
                                             "c2 tick s1 a", "c3 tick s1 a"}));

  // A second server: everyone hears the old one go, then the new one come.
  g_connection_log.clear();
  // Taking over needs no delete by the old server. All clients hear the departure before any hears
  // the arrival.
  connection_server(s2, name);
  EXPECT_EQ(g_connection_log,
            (std::vector<std::string>{"c1 freeserver s1", "c2 freeserver s1", "c3 freeserver s1",
                                      "c1 newserver s2", "c2 newserver s2", "c3 newserver s2"}));

  // A client leaving is unlinked wherever it is; the server leaving tells the rest.
  g_connection_log.clear();
  // c2 sits between c1 and c3, so this unlinks from the middle of the list. A client that leaves
  // by itself gets no message.
  connection_delete(c2, name);
  connection_send(s2, name, S("tick"), const_cast<char*>("c"));
  connection_delete(s2, name);
  // s2 is no longer the server, so nothing is sent, although c1 and c3 are still in the list.
  connection_send(s2, name, S("tick"), const_cast<char*>("d"));
  EXPECT_EQ(g_connection_log, (std::vector<std::string>{"c1 tick s2 c", "c3 tick s2 c", "c1 freeserver s2",
                                             "c3 freeserver s2"}));
  EXPECT_EQ(zub::connection_find(name), x);
  EXPECT_EQ(x->server, nullptr);

  // The connection lives on without server; it goes when a server leaves it with no clients.
  connection_delete(c1, name);
  // The last client goes while there is no server, and the connection remains. It takes a server
  // arriving and leaving again, as below, to remove it.
  connection_delete(c3, name);
  EXPECT_EQ(x->first, nullptr);
  g_connection_log.clear();
  connection_server(s1, name);
  EXPECT_TRUE(g_connection_log.empty());
  connection_delete(s1, name);
  EXPECT_EQ(zub::connection_find(name), nullptr);
  EXPECT_EQ(S("connection_test_main.connect")->thing, nullptr);
  EXPECT_TRUE(console.rows().empty());
}

TEST_F(ConnectionTest, AServerAloneAndClientsOfTheWrongServerClass) {
  const char* name = "connection_test_alone";
  Peer* s = make(server_class(), "s");
  connection_server(s, name);
  ASSERT_NE(zub::connection_find(name), nullptr);
  Peer* c = make(client_class(), "c");
  Peer* mute = make(server_class(), "mute");  // answers none of the client messages
  // -1 keeps a refusal apart from null, which means that no server is there yet.
  EXPECT_EQ(join(c, name, other_class()), reinterpret_cast<void*>(intptr_t(-1)));
  EXPECT_EQ(zub::connection_find(name)->first, nullptr);            // refused: not appended
  EXPECT_EQ(connection_client(c, name, nullptr, &client_link), s);  // any class will do
  EXPECT_EQ(join(mute, name), s);
  // The client that lacks the method gets an error row in the console, while c, which joined
  // before it, has its message as usual.
  connection_send(s, name, S("tick"), const_cast<char*>("x"));
  EXPECT_EQ(g_connection_log, (std::vector<std::string>{"c tick s x"}));
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{1, &mute->ob, "doesn't understand \"tick\""}}));

  console.clear();
  // Without a link function the connection could not reach the client's next field, so the call
  // reports an error and returns null even though a server is present.
  EXPECT_EQ(connection_client(c, name, nullptr, nullptr), nullptr);
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{1, &c->ob,
                                      "connection_client: connection_test_alone.connect: "
                                      "no link function"}}));
  connection_delete(c, name);
  connection_delete(mute, name);
  connection_delete(s, name);
  EXPECT_EQ(zub::connection_find(name), nullptr);
}

TEST_F(ConnectionTest, AClientMayRemoveOthersWhileTheyAreBeingTold) {
  const char* name = "connection_test_reentry";
  Peer* s = make(server_class(), "s");
  Peer* c1 = make(client_class(), "c1");
  Peer* c2 = make(client_class(), "c2");
  Peer* c3 = make(client_class(), "c3");
  // Run from inside c1's freeserver message, this removes both the client being told and the one
  // due next. The walk over the list must not follow either of them afterwards, and still has to
  // reach c3.
  std::function<void(Peer*)> drop_c2 = [&](Peer* self) {
    connection_delete(c2, name);
    connection_delete(self, name);
  };
  // c1 holds only a pointer to this local function object, so the message that runs it has to be
  // sent before the test body ends.
  c1->on_freeserver = &drop_c2;
  connection_server(s, name);
  join(c1, name);
  join(c2, name);
  join(c3, name);
  connection_delete(s, name);
  // c2 was removed before its turn and hears nothing.
  EXPECT_EQ(g_connection_log, (std::vector<std::string>{"c1 freeserver s", "c3 freeserver s"}));
  EXPECT_EQ(zub::connection_find(name)->first, c3);
  connection_delete(c3, name);
}

TEST_F(ConnectionTest, NamesAreCutAt247Bytes) {
  // The two names differ only in byte 248, just past the limit, so both lead to one connection.
  // The ".connect" ending is not part of the 247 bytes: the full symbol has 247 + 8 = 255.
  const std::string base(CONNECTION_NAME_MAX, 'n');
  const std::string a = base + "a";
  const std::string b = base + "b";
  Peer* s = make(server_class(), "s");
  Peer* c = make(client_class(), "c");
  connection_server(s, a.c_str());
  EXPECT_EQ(join(c, b.c_str()), s);  // the same connection
  EXPECT_EQ(zub::connection_find(base.c_str())->name, S((base + ".connect").c_str()));
  // Each peer leaves under the spelling it did not use to come in, which works only if every call
  // cuts the name in the same way.
  connection_delete(c, a.c_str());
  connection_delete(s, b.c_str());
  EXPECT_EQ(zub::connection_find(base.c_str()), nullptr);
  // No name, no connection.
  connection_server(s, nullptr);
  // A null name is accepted quietly: the client gets null, as it would with no server.
  EXPECT_EQ(connection_client(c, nullptr, nullptr, &client_link), nullptr);
}

}  // namespace

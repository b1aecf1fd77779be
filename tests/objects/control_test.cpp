// gate, grab and int.
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

class ControlTest : public ObjectsTest {};

TEST_F(ControlTest, GateOpensOneOutletOrNone) {
  object* g = make("gate", "3");
  ASSERT_EQ(outlet_count(g), 3);
  listen(g, 0, "o1");
  listen(g, 1, "o2");
  listen(g, 2, "o3");
  const struct {
    const char* choose;
    const char* expect;  // what "7" in the right inlet then reaches; empty when dropped
  } cases[] = {{"2", "o2: int 7"}, {"7", "o3: int 7"}, {"-1", "o1: int 7"}, {"0", ""},
               {"2.9", "o2: int 7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choose);
    heard().clear();
    send(g, c.choose);
    send_inlet(g, 1, "7");
    EXPECT_EQ(heard(), c.expect[0] ? std::vector<std::string>{c.expect} : std::vector<std::string>{});
  }
  // Any message passes unchanged; a bang in the left inlet tells the state.
  send(g, "3");
  heard().clear();
  send_inlet(g, 1, "foo 1 2");
  send_inlet(g, 1, "1 2.5");
  send(g, "bang");
  EXPECT_EQ(heard(), (std::vector<std::string>{"o3: foo 1 2", "o3: list 1 2.5", "o1: int 3"}));

  char text[512];
  object_method(g, gensym("assist"), nullptr, 2L, 2L, text);
  EXPECT_STREQ(text, "Gate Output 3 (Currently Open)");
  object_method(g, gensym("assist"), nullptr, 2L, 0L, text);
  EXPECT_STREQ(text, "Gate Output 1 (Currently Closed)");
}

TEST_F(ControlTest, CountArguments) {
  object* none = make("gate");
  EXPECT_EQ(outlet_count(none), 1);
  listen(none, 0, "o");
  send_inlet(none, 1, "5");
  EXPECT_TRUE(heard().empty());  // starts closed

  object* open = make("gate", "2 1");
  listen(open, 0, "a");
  send_inlet(open, 1, "5");
  EXPECT_EQ(heard(), std::vector<std::string>{"a: int 5"});

  EXPECT_EQ(outlet_count(make("gate", "200")), 100);
  EXPECT_EQ(outlet_count(make("grab", "0")), 2);  // one result outlet and the grab outlet
  EXPECT_EQ(outlet_count(make("grab", "5000")), 1025);
  EXPECT_EQ(rows(console_), std::vector<std::string>{"err grab | bad outlet count argument"});
}

TEST_F(ControlTest, GrabCatchesTheReplyOfTheObjectItAddresses) {
  object* grab = make("grab");
  object* plus = make("+", "1");
  object* display = listen(grab, 0, "display");
  (void)display;
  listen(plus, 0, "plus_cord");  // the adder's own cord
  connect(grab, 1, plus);
  send(grab, "5");
  EXPECT_EQ(heard(), std::vector<std::string>{"display: int 6"});
  // Afterwards the adder's own cord is back.
  heard().clear();
  send(plus, "1");
  EXPECT_EQ(heard(), std::vector<std::string>{"plus_cord: int 2"});
}

TEST_F(ControlTest, GrabIntoARightInletAddressesItsOwner) {
  object* grab = make("grab");
  object* plus = make("+", "1");
  listen(grab, 0, "display");
  listen(plus, 0, "plus_cord");
  connect(grab, 1, plus, 1);  // a right inlet of a live object: the object itself is addressed
  send(grab, "5");
  EXPECT_EQ(heard(), std::vector<std::string>{"display: int 6"});
  EXPECT_TRUE(console_.rows().empty());
}

TEST_F(ControlTest, GrabByNameReachesEveryReceiverOfAHub) {
  object* grab = make("grab", "1 grabhub");
  EXPECT_EQ(outlet_count(grab), 1);  // no grab outlet with a name
  object* r1 = make("receive", "grabhub");
  object* r2 = make("receive", "grabhub");
  object* t1 = make("+", "10");
  object* t2 = make("+", "20");
  connect(r1, 0, t1);
  connect(r2, 0, t2);
  listen(t1, 0, "t1_cord");
  listen(grab, 0, "display");
  send(grab, "1");
  EXPECT_EQ(heard(), (std::vector<std::string>{"display: int 21", "display: int 11"}));
  // A name bound to nothing, or to something that is not an object, does nothing.
  heard().clear();
  send(grab, "set grab_unbound");
  send(grab, "1");
  gensym("grab_notobject")->thing = reinterpret_cast<void*>(uintptr_t(0x10));
  send(grab, "set grab_notobject");
  send(grab, "1");
  gensym("grab_notobject")->thing = nullptr;
  EXPECT_TRUE(heard().empty());
}

TEST_F(ControlTest, IntStoresAndSends) {
  object* i = make("int", "5");
  listen(i, 0, "out");
  send(i, "bang");
  send(i, "2.9");
  send_inlet(i, 1, "7");
  send(i, "bang");
  send(i, "set 9");
  send(i, "bang");
  EXPECT_EQ(heard(),
            (std::vector<std::string>{"out: int 5", "out: int 2", "out: int 7", "out: int 9"}));
  EXPECT_NE(make("i", "1"), nullptr);  // the alias
}

TEST_F(ControlTest, IntSendsToANamedObject) {
  object* i = make("int", "1");
  object* target = keep(sink("target"));
  gensym("int_target")->thing = target;
  send(i, "send int_target 3");
  send(i, "send int_target");
  send(i, "send int_nobody 4");  // nothing bound: nothing happens, the value stays
  gensym("int_target")->thing = nullptr;
  EXPECT_EQ(heard(), (std::vector<std::string>{"target: int 3", "target: int 3"}));
  send(i, "send");
  send(i, "send 4");
  EXPECT_EQ(rows(console_), (std::vector<std::string>{
                                "err int | missing or incorrect arguments to send",
                                "err int | missing or incorrect arguments to send"}));
}

}  // namespace
}  // namespace zub::test

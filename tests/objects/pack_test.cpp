// pack and unpack.
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

class PackTest : public ObjectsTest {};

// Slot types come from the arguments and values are converted to fit: 3.9 becomes 3 in a long
// slot, and a symbol there becomes 0. A number in a symbol slot leaves the empty symbol, which
// shows as a trailing space in the expected text. nth counts from 1, so 0 and 4 on three slots
// send nothing.
TEST_F(PackTest, SlotsKeepTheirTypes) {
  const struct {
    const char* args;
    std::vector<std::pair<long, const char*>> inputs;  // (inlet, message)
    std::vector<std::string> out;
  } cases[] = {
      {"1 2.5 foo", {{1, "7"}, {2, "symbol bar"}, {0, "bang"}}, {"o: list 1 7 bar"}},
      {"1 2.5 foo", {{2, "4"}, {0, "bang"}}, {"o: list 1 2.5 "}},  // an int into a symbol slot
      {"", {{1, "3.9"}, {0, "2"}}, {"o: list 2 3"}},
      {"foo 1", {{0, "hello 3"}}, {"o: hello 3"}},  // a leading symbol makes a message
      {"i f", {{0, "set 4 5.5"}}, {}},              // set never sends
      {"i f", {{0, "set 4 5.5"}, {0, "bang"}}, {"o: list 4 5.5"}},
      {"i f s", {{1, "7 8 9"}, {0, "bang"}}, {"o: list 0 7 "}},  // from inlet 1 on; 9 to a symbol slot
      {"i i", {{1, "symbol x"}, {0, "1"}}, {"o: list 1 0"}},
      {"1 2", {{0, "list"}}, {"o: list 1 2"}},  // an empty list stores nothing but sends
      {"1 2 3", {{0, "nth 2"}, {0, "nth 0"}, {0, "nth 4"}}, {"o: int 2"}},
      {"a 2.5", {{0, "nth 1"}, {0, "nth 2"}}, {"o: a", "o: float 2.5"}},
      {"1 2 3", {{1, "foo 5"}, {0, "bang"}}, {"o: list 1 0 5"}},  // a selector into a long slot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    heard().clear();
    object* x = make("pack", c.args);
    listen(x, 0, "o");
    // Even inlet 0 goes through the inlet lookup here, so the left inlet is tested as a receiver
    // like the others.
    for (const auto& [in, text] : c.inputs) send_inlet(x, in, text);
    EXPECT_EQ(heard(), c.out);
  }
}

TEST_F(PackTest, SendToANamedObject) {
  object* x = make("pack", "1 2");
  object* target = keep(sink("target"));
  gensym("pack_target")->thing = target;
  send(x, "send pack_target");
  send_inlet(x, 1, "send pack_target");  // at a value inlet: nothing
  // Unbound before TearDown frees the sink, and also to set up the next send.
  gensym("pack_target")->thing = nullptr;
  send(x, "send pack_target");  // nothing bound: nothing
  send(x, "send");
  EXPECT_EQ(heard(), std::vector<std::string>{"target: list 1 2"});
  // A single row proves that the send at the value inlet and the send to an unbound name stayed
  // quiet.
  EXPECT_EQ(rows(console_),
            std::vector<std::string>{"err pack | missing or incorrect arguments to send"});
}

TEST_F(PackTest, PresetWritesItsState) {
  object* x = make("pack", "1 foo");
  binbuf* b = binbuf_new();
  // The old binding is put back right after the message, so _preset does not go on naming a binbuf
  // that is freed below.
  void* saved = gensym("_preset")->thing;
  gensym("_preset")->thing = b;
  send(x, "preset");
  gensym("_preset")->thing = saved;
  long p1 = 0, p2 = 0;
  atom a;
  std::vector<atom> got;
  while (binbuf_getatom(b, &p1, &p2, &a) == 0) got.push_back(a);
  // The atoms were copied into got, so the buffer can go before they are checked.
  object_free(b);
  // Six atoms are the object, pack, list, the two slot values and a closing semicolon; the
  // indexing below relies on that count.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].value.w_obj, x);
  EXPECT_EQ(message_text(nullptr, 4, got.data() + 1), " pack list 1 foo");
  EXPECT_EQ(got[5].type, ATYPE_SEMICOLON);
}

// Outlets fire from right to left, and those beyond the message stay silent: "foo 1" on three
// outlets reaches o1 and o0 only. Surplus atoms are dropped, as the 5 is after "1.9 2 foo". A
// leading symbol counts as the first element, and gives 0 where that element is a number.
TEST_F(PackTest, UnpackTable) {
  const struct {
    const char* args;
    std::vector<const char*> inputs;
    std::vector<std::string> out;
  } cases[] = {
      {"i f s", {"1.9 2 foo 5"}, {"o2: foo", "o1: float 2", "o0: int 1"}},
      {"a b c", {"foo 1 2 3"}, {"o2: int 2", "o1: int 1", "o0: foo"}},
      {"1 2 3", {"foo 1 2 3"}, {"o2: int 2", "o1: int 1", "o0: int 0"}},
      {"", {"4 5 6"}, {"o1: int 5", "o0: int 4"}},
      {"a 2", {"7", "bang"}, {"o0: int 7", "o1: int 2", "o0: int 7"}},  // a symbol element passes an int on
      {"f f", {"3"}, {"o0: float 3"}},
      {"a b c", {"foo 1"}, {"o1: int 1", "o0: foo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    heard().clear();
    object* x = make("unpack", c.args);
    // Three names are enough for these cases; one with more outlets would read past the end of the
    // array.
    static const char* const names[] = {"o0", "o1", "o2"};
    for (long i = 0; i < outlet_count(x); ++i) listen(x, i, names[i]);
    for (const char* in : c.inputs) send(x, in);
    EXPECT_EQ(heard(), c.out);
  }
}

// The inlet and outlet indexes passed in count from 0, while the elements named in the texts count
// from 1.
TEST_F(PackTest, HelpTexts) {
  object* x = make("pack", "1 2.5 foo");
  char text[512];
  object_method(x, gensym("assist"), nullptr, 1L, 0L, text);
  EXPECT_STREQ(text, "int to be Element 1 In List, Causes Output");
  object_method(x, gensym("assist"), nullptr, 1L, 2L, text);
  EXPECT_STREQ(text, "symbol to be Element 3 In List");
  object_method(make("unpack"), gensym("assist"), nullptr, 2L, 1L, text);
  EXPECT_STREQ(text, "Element 2 of List");
  // Making a box called list yields an object of the pack class.
  EXPECT_EQ(object_classname(make("list", "1 2")), gensym("pack"));
}

}  // namespace
}  // namespace zub::test

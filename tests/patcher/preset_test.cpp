// The preset box: storing and recalling through real objects of a patcher, the storage box,
// the grid, the mouse, the painting and the saved forms.
#include "patcher/preset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/color.h"
#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/surface.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxio.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "tests/patcher/cord_fixture.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

using zub::patcher::jpreset_getstate;
using zub::patcher::jpreset_grid;
using zub::patcher::jpreset_pt2index;

// ---- A box that answers "preset" with its value, and records what it is sent ----

struct t_pstate {
  // The box header has to stay the first member: the same pointer is used as a t_pstate, a t_jbox
  // and an object through plain casts.
  t_jbox b;
  long value;
};
// Null until init_preset_test_classes has run; that function also reads it as the sign that its
// work is done.
zubclass* g_pstate_class = nullptr;
std::vector<std::string> g_pstate_log;
t_jpreset* g_pstate_feedback = nullptr;  // while set, "int" makes this box store into slot 2
t_jbox* g_pstate_delete = nullptr;       // while set, "int" deletes this box from its patcher

// Without a dictionary among the arguments nothing is allocated and null is returned. The box part
// is set up before the inlet is added, and jbox_ready comes last, once the box is complete.
void* pstate_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_pstate*>(object_alloc(g_pstate_class));
  x->value = 0;
  jbox_new(&x->b, 0, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  jbox_ready(&x->b);
  return x;
}
void pstate_free(t_pstate* x) {
  jbox_free(&x->b);
}
// This is how the box takes part in a store: asked with "preset", it hands over its value through
// preset_int, and a later recall sends that number back as "int". With value 4 at the store, the
// recall calls pstate_int with 4.
void* pstate_preset(t_pstate* x) {
  preset_int(reinterpret_cast<object*>(x), x->value);
  return nullptr;
}
// The value is taken and logged before either side effect runs, so the log shows the delivery even
// when this call deletes the preset box, and a store made from here would see the new value. A log
// line reads like "obj-3 7", or "? 7" for a box without an id.
void* pstate_int(t_pstate* x, long n) {
  x->value = n;
  symbol* id = jbox_get_id(&x->b);
  g_pstate_log.push_back(std::string(id ? id->name : "?") + " " + std::to_string(n));
  if (t_jbox* doomed = g_pstate_delete) {
    // Cleared before the deletion, so one setting deletes one box: a further "int", nested or
    // later, finds null here and cannot use the freed pointer.
    g_pstate_delete = nullptr;
    jpatcher_deleteobj(doomed->b_patcher, doomed);
  }
  // The store is sent while the recall that delivered this "int" is still running, which is the
  // re-entrant case the test needs.
  if (g_pstate_feedback) {
    atom two;
    atom_setlong(&two, 2);
    object_method_typed(g_pstate_feedback, S("store"), 1, &two, nullptr);
  }
  return nullptr;
}

// ---- The storage box double: found by scripting name, records what it is asked ----

struct t_pstore {
  t_jbox b;
};
zubclass* g_pstore_class = nullptr;
std::vector<std::string> g_pstore_log;
std::vector<long> g_pstore_used;

void* pstore_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_pstore*>(object_alloc(g_pstore_class));
  jbox_new(&x->b, 0, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  jbox_ready(&x->b);
  return x;
}
void pstore_free(t_pstore* x) {
  jbox_free(&x->b);
}
// Each message becomes one text line, the selector followed by its arguments as whole numbers:
// "store" with 3 is logged as "store 3", and "delete" without arguments as "delete".
void* pstore_anything(t_pstore*, symbol* s, long argc, atom* argv) {
  std::string line = s->name;
  for (long i = 0; i < argc; ++i) line += " " + std::to_string(atom_getlong(&argv[i]));
  g_pstore_log.push_back(line);
  return nullptr;
}
// Hands out a new array filled from g_pstore_used and keeps no pointer to it. Room for one atom
// more than needed is requested, so the size is not zero when no slot is used.
long pstore_usedslotlist(t_pstore*, long* count, atom** atoms) {
  *count = long(g_pstore_used.size());
  *atoms = static_cast<atom*>(sysmem_newptr(long(sizeof(atom) * (g_pstore_used.size() + 1))));
  for (size_t i = 0; i < g_pstore_used.size(); ++i)
    atom_setlong(&(*atoms)[i], int32_t(g_pstore_used[i]));
  return 0;
}
// Slot 3 is the one with a name; the null for other slots stands for "no name". The hover label
// test relies on this for its storage case.
symbol* pstore_slotname_get(t_pstore*, long n) {
  return n == 3 ? S("Verse") : nullptr;
}

// Registers both box doubles once per process, as the class pointers outlive a single test. The
// early return keeps a second SetUp from registering the same names again.
void init_preset_test_classes() {
  if (g_pstate_class) return;
  jpreset_initclass();
  zubclass* c = class_new("pstatebox", zub::to_method(&pstate_new), zub::to_method(&pstate_free),
                          long(sizeof(t_pstate)), nullptr, ATYPE_GIMME, 0);
  // The constructors read their arguments as a box dictionary, so both classes carry this flag.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addmethod(c, zub::to_method(&pstate_preset), "preset", 0);
  class_addmethod(c, zub::to_method(&pstate_int), "int", ATYPE_LONG, 0);
  class_register(S("box"), c);
  g_pstate_class = c;

  c = class_new("pstorebox", zub::to_method(&pstore_new), zub::to_method(&pstore_free),
                long(sizeof(t_pstore)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  // No "store", "int" or "delete" method is added here, so those messages arrive in the catch-all,
  // which logs them under the selector they were sent with.
  class_addmethod(c, zub::to_method(&pstore_anything), "anything", ATYPE_GIMME, 0);
  // These two take raw pointers or return a symbol directly, which does not fit typed atoms; hence
  // ATYPE_CANT and a direct call.
  class_addmethod(c, zub::direct_method<&pstore_usedslotlist>(), "usedslotlist", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&pstore_slotname_get>(), "slotname_get", ATYPE_CANT, 0);
  class_register(S("box"), c);
  g_pstore_class = c;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so
// the caller has to notice that from the text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the view_locked service in the mouse test and answers 1 whatever view is passed.
long preset_locked_view(object*) {
  return 1;
}

class PresetTest : public PatcherTest {
 protected:
  // The logs and switches are globals and would carry over from the test before. The two pointers
  // matter most: left set, they would name boxes of an earlier test's patcher.
  void SetUp() override {
    PatcherTest::SetUp();
    init_preset_test_classes();
    g_pstate_log.clear();
    g_pstore_log.clear();
    g_pstore_used.clear();
    g_pstate_feedback = nullptr;
    g_pstate_delete = nullptr;
  }

  // Uses EXPECT and not ASSERT because the function returns a value, which the fatal form does not
  // allow. The dictionary is freed once the patcher has been built from it.
  t_jpatcher* load_fixture() {
    const std::string text =
        read_file(std::string(ZUB_SOURCE_DIR) + "/tests/patcher/data/preset_pack.zubpat");
    auto* d = reinterpret_cast<dictionary*>(parse_json(text));
    EXPECT_NE(d, nullptr);
    t_jpatcher* p = new_patcher(d);
    object_free(d);
    return p;
  }
  static t_jbox* box(t_jpatcher* p, const char* id) { return jpatcher_getboxfromid(p, S(id)); }
  static t_jpreset* preset_of(t_jpatcher* p, const char* id = "obj-1") {
    return reinterpret_cast<t_jpreset*>(box(p, id));
  }
  // The text in more is pasted in just before the closing brace, so it has to begin with a comma,
  // as in ", \"bubblesize\": 8".
  t_jpreset* new_preset(t_jpatcher* p, const std::string& more = "") {
    return reinterpret_cast<t_jpreset*>(
        add_json(p, "{\"zubclass\": \"preset\", \"patching_rect\": [0, 0, 100, 40]" + more + "}"));
  }
  t_pstate* new_state(t_jpatcher* p, double y) {
    return reinterpret_cast<t_pstate*>(
        add_json(p, "{\"zubclass\": \"pstatebox\", \"patching_rect\": [200, " + std::to_string(y) +
                        ", 20, 20]}"));
  }
  // What the prints of the fixture said: "print: text", "recalled: text".
  std::vector<std::string> printed(t_jpatcher* p) {
    std::vector<std::string> out;
    // Rows are told apart by the object that posted them, since two print objects can post the
    // same text. The order of posting is kept, so tests can check which outlet fired first.
    for (const auto& r : console_.rows()) {
      const char* who = r.obj == jbox_get_object(box(p, "obj-3"))   ? "print"
                        : r.obj == jbox_get_object(box(p, "obj-4")) ? "recalled"
                                                                    : "other";
      out.push_back(std::string(who) + ": " + r.text);
    }
    return out;
  }
  static void send_int(void* x, const char* sel, long n) {
    atom a;
    atom_setlong(&a, int32_t(n));
    object_method_typed(x, S(sel), 1, &a, nullptr);
  }
  static void send(void* x, const char* sel) {
    object_method_typed(x, S(sel), 0, nullptr, nullptr);
  }
  // The atoms live in a local vector for the length of the call, so a receiver that wants to keep
  // them must copy them.
  static void send_list(void* x, std::vector<long> v) {
    std::vector<atom> a(v.size());
    for (size_t i = 0; i < v.size(); ++i) atom_setlong(&a[i], int32_t(v[i]));
    object_method_typed(x, S("list"), long(a.size()), a.data(), nullptr);
  }
  // Looks the method up and calls it directly, since it takes a view pointer and doubles. The last
  // argument holds the modifier bits, where these tests use 2 for Shift and 8 for Alt. A missing
  // method gives -1.
  static long mouse(t_jpreset* x, const char* what, object* view, double px, double py, long m) {
    method f = zgetfn(x, S(what));
    return f ? zub::invoke<long>(f, x, view, px, py, m) : -1;
  }
};

TEST_F(PresetTest, StoresAndRecallsThePackItIsWiredTo) {
  t_jpatcher* p = load_fixture();
  ASSERT_NE(p, nullptr);
  t_jpreset* x = preset_of(p);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(object_classname(x), S("preset"));
  EXPECT_EQ(jbox_numoutlets(&x->p_box), 4);
  object* pack = jbox_get_object(box(p, "obj-2"));

  // The slot takes the pack's contents of 1 and 2. The list 5 6 then changes the pack, so a recall
  // that prints "1 2" must come from the slot and not from what the pack holds now.
  send_int(x, "store", 1);
  send_list(pack, {5, 6});
  // Drops whatever the list made the pack print, leaving the output of the recall alone to be
  // compared.
  console_.clear();
  send_int(x, "int", 1);
  // The order matters too: the receivers get their values first, then the slot number goes out to
  // the second print.
  EXPECT_EQ(printed(p), (std::vector<std::string>{"print: 1 2", "recalled: 1"}));
  EXPECT_EQ(x->current_slot, 1);
}

TEST_F(PresetTest, SlotNumbersAndTheCurrentSlot) {
  t_jpatcher* p = load_fixture();
  t_jpreset* x = preset_of(p);
  object* pack = jbox_get_object(box(p, "obj-2"));

  // "store 0" with nothing current stores into slot 1 and makes it current; "bang" recalls it.
  send_int(x, "store", 0);
  EXPECT_EQ(x->current_slot, 1);
  // The states as these tests see them: 0 is a slot being pressed, 1 the current slot, 2 a stored
  // slot that is not current, 3 an empty one.
  EXPECT_EQ(jpreset_getstate(x, 1), 1);
  send_list(pack, {7, 8});
  console_.clear();
  send(x, "bang");
  // Unlike "int", "bang" gives no "recalled" row: the values are sent but no slot number is
  // reported.
  EXPECT_EQ(printed(p), (std::vector<std::string>{"print: 1 2"}));

  // An empty slot: nothing is sent and the current slot stays.
  console_.clear();
  send_int(x, "int", 5);
  EXPECT_TRUE(console_.rows().empty());
  EXPECT_EQ(x->current_slot, 1);

  struct Case {
    const char* sel;
    long n;
  };
  // Clearing with -1 means the current slot, while "clearall" takes no argument and so goes
  // through send. Each pass stores and recalls slot 2 again, because the pass before has emptied
  // it and left nothing current.
  for (const Case& c : {Case{"clear", -1}, Case{"clearall", 0}}) {
    send_int(x, "store", 2);
    send_int(x, "int", 2);
    ASSERT_EQ(x->current_slot, 2);
    if (std::string(c.sel) == "clear")
      send_int(x, c.sel, c.n);
    else
      send(x, c.sel);
    EXPECT_EQ(x->current_slot, 0) << c.sel;
    EXPECT_EQ(jpreset_getstate(x, 2), 3) << c.sel;
  }

  // 2048 is the highest slot, so 2049 is ignored and the count stays at 2. That count also shows
  // that clearing empties slots without shortening the list. Storing into 2048 then lengthens it
  // to 2048 slots.
  send_int(x, "store", 2049);
  EXPECT_EQ(zub::patcher::jpreset_slotcount(x), 2);
  send_int(x, "store", 2048);
  EXPECT_EQ(zub::patcher::jpreset_slotcount(x), 2048);
  // State 2 and not 1: a store to a given number leaves the current slot as it was, here 0.
  EXPECT_EQ(jpreset_getstate(x, 2048), 2);
}

TEST_F(PresetTest, AllObjectsModeSkipsExcludedAndObjectBoxes) {
  t_jpatcher* p = new_patcher();
  t_jpreset* x = new_preset(p);
  t_pstate* a = new_state(p, 10);
  t_pstate* b = new_state(p, 40);
  t_pstate* c = new_state(p, 70);
  t_jbox* pack = add_json(p,
                          "{\"zubclass\": \"newobj\", \"text\": \"pack 1 2\", "
                          "\"patching_rect\": [300, 10, 60, 22]}");
  ASSERT_TRUE(x && a && b && c && pack);
  // b is wired to the exclusion outlet.
  ASSERT_EQ(jpatcher_connectobj(p, &x->p_box, 2, &b->b, 0, nullptr, 0, 0), 0);
  a->value = 1;
  b->value = 2;
  c->value = 3;
  send_int(x, "store", 1);
  // With the values zeroed, a 1 or a 3 afterwards can only have come from the slot, and b staying
  // at 0 shows that it was left out.
  a->value = b->value = c->value = 0;
  g_pstate_log.clear();
  send_int(x, "int", 1);
  std::vector<std::string> want = {std::string(jbox_get_id(&a->b)->name) + " 1",
                                   std::string(jbox_get_id(&c->b)->name) + " 3"};
  // The order of delivery is not part of the test, so the log is sorted first. The expected pair
  // is not sorted and has to be in text order already, with a's id before c's.
  std::sort(g_pstate_log.begin(), g_pstate_log.end());
  EXPECT_EQ(g_pstate_log, want);
  EXPECT_EQ(b->value, 0);
  // The object box's pack took no part: its slot holds the two state boxes' entries only.
  EXPECT_EQ((*x->slots)[0].atoms.size(), 10u);
}

TEST_F(PresetTest, ARecallThatMakesTheBoxStoreLeavesThatSlotAlone) {
  t_jpatcher* p = new_patcher();
  t_jpreset* x = new_preset(p);
  t_pstate* a = new_state(p, 10);
  a->value = 4;
  send_int(x, "store", 1);
  a->value = 9;
  send_int(x, "store", 2);
  // Recalling slot 1 sets the value to 4 and the box at once asks for a store into slot 2. If that
  // were carried out, slot 2 would change from 9 to 4. The switch goes off before the second
  // recall, so that one runs without feedback.
  g_pstate_feedback = x;
  send_int(x, "int", 1);
  g_pstate_feedback = nullptr;
  // Slot 2 still holds 9.
  g_pstate_log.clear();
  send_int(x, "int", 2);
  ASSERT_EQ(g_pstate_log.size(), 1u);
  // The id before the space depends on the patcher, so the comparison starts at the space.
  EXPECT_EQ(g_pstate_log[0].substr(g_pstate_log[0].find(' ')), " 9");
}

TEST_F(PresetTest, AReceiverThatDeletesThePresetBoxEndsTheRecall) {
  t_jpatcher* p = new_patcher();
  t_jpreset* x = new_preset(p);
  t_pstate* a = new_state(p, 10);
  t_pstate* b = new_state(p, 40);
  send_int(x, "store", 1);
  // The first receiver to get its "int" deletes the preset box in the middle of the recall. One
  // log line means the second receiver was not reached. From here on x is a dead pointer, so the
  // checks look at the two state boxes and not at it.
  g_pstate_delete = &x->p_box;
  g_pstate_log.clear();
  send_int(x, "int", 1);
  EXPECT_EQ(g_pstate_log.size(), 1u);
  EXPECT_EQ(jpatcher_getboxfromid(p, jbox_get_id(&a->b)), &a->b);
  EXPECT_EQ(jpatcher_getboxfromid(p, jbox_get_id(&b->b)), &b->b);
}

TEST_F(PresetTest, AFreedReceiverIsNeverCalledEvenWhenItsPlaceIsTaken) {
  t_jpatcher* p = new_patcher();
  t_jpreset* x = new_preset(p);
  t_pstate* a = new_state(p, 10);
  t_pstate* b = new_state(p, 40);
  a->value = 1;
  b->value = 2;
  send_int(x, "store", 1);
  jpatcher_deleteobj(p, &a->b);
  // New objects of the same class, likely at the freed address.
  std::vector<t_pstate*> fresh;
  for (int i = 0; i < 4; ++i) fresh.push_back(new_state(p, 100 + 30 * i));
  g_pstate_log.clear();
  send_int(x, "int", 1);
  // The entry stored for a must be dropped. If the receiver were recognised by its address alone,
  // a new box at that place would get a's 1 and the log would hold a second line.
  ASSERT_EQ(g_pstate_log.size(), 1u);
  EXPECT_EQ(g_pstate_log[0], std::string(jbox_get_id(&b->b)->name) + " 2");
}

TEST_F(PresetTest, AStorageBoxTakesOverAndIsLetGoWhenFreed) {
  t_jpatcher* p = new_patcher();
  t_jbox* store = add_json(p,
                           "{\"zubclass\": \"pstorebox\", \"varname\": \"keeper\", "
                           "\"patching_rect\": [200, 10, 40, 20]}");
  t_jpreset* x = new_preset(p);
  ASSERT_TRUE(store && x);
  // Set before the attribute, because the slots in use are read when the storage box is attached;
  // this is where the state 2 of slots 2 and 5 comes from.
  g_pstore_used = {2, 5};
  object_attr_setsym(x, S("pattrstorage"), S("keeper"));
  // The attribute does not attach the storage box in the same call; the work is left on the queue,
  // so pattr_object is checked after the queue has run.
  run_queue();
  ASSERT_EQ(x->pattr_object, reinterpret_cast<object*>(store));
  EXPECT_EQ(object_attr_getsym(x, S("pattrstorage")), S("keeper"));
  EXPECT_EQ(jpreset_getstate(x, 2), 2);
  EXPECT_EQ(jpreset_getstate(x, 5), 2);

  send_int(x, "store", 3);
  send_int(x, "int", 3);
  send_int(x, "clear", 3);
  send(x, "clearall");
  // Stores and recalls are passed on under their own names, but clearing is renamed: "clear 3"
  // arrives as "delete 3", and "clearall" as "delete" with no number.
  EXPECT_EQ(g_pstore_log, (std::vector<std::string>{"store 3", "int 3", "delete 3", "delete"}));

  // The storage box says its slots changed: the stored flags are read again, nothing current.
  g_pstore_used = {1};
  send_int(x, "store", 4);
  send_int(x, "int", 4);
  ASSERT_EQ(x->current_slot, 4);
  // The list now holds slot 1 alone, so slot 4 falls back to empty although it was stored and
  // current a moment ago.
  object_notify(store, S("slot_modified"), nullptr);
  EXPECT_EQ(x->current_slot, 0);
  EXPECT_EQ(jpreset_getstate(x, 1), 2);
  EXPECT_EQ(jpreset_getstate(x, 4), 3);

  // Attached, the box dictionary names the storage box only.
  dictionary* d = dictionary_new();
  zub::patcher::jpreset_savekeys(x, d);
  EXPECT_EQ(json_text(d), "{\n\t\"pattrstorage\" : \"keeper\"\n}\n");
  object_free(d);

  // Deleting the storage box must clear the preset box's pointer to it, or the "store" below would
  // be sent to a freed object.
  jpatcher_deleteobj(p, store);
  EXPECT_EQ(x->pattr_object, nullptr);
  EXPECT_EQ(object_attr_getsym(x, S("pattrstorage")), S(""));
  g_pstore_log.clear();
  send_int(x, "store", 1);
  EXPECT_TRUE(g_pstore_log.empty());
}

TEST_F(PresetTest, TheGridAndTheHitTest) {
  t_jpatcher* p = new_patcher();
  t_jpreset* x = new_preset(p);
  const zub::patcher::PresetGrid g = jpreset_grid(x, 100, 40);
  EXPECT_EQ(g.columns, 8);
  EXPECT_EQ(g.rows, 3);
  struct Hit {
    double w, h, px, py;
    long slot;
  };
  // Slots count from 1 along the rows. With eight columns, the second column of the second row is
  // 8 + 2 = 10 and the last slot is 2 x 8 + 8 = 24. A width of 10 leaves one column, so the second
  // row starts at slot 2. Points outside the grid go to the nearest slot.
  for (const Hit& c : {Hit{100, 40, 5, 5, 1},      // inside slot 1
                       Hit{100, 40, 13, 5, 1},     // the gap right of slot 1
                       Hit{100, 40, 99, 5, 8},     // beyond the last column
                       Hit{100, 40, 17, 17, 10},   // second row, second column
                       Hit{100, 40, 99, 39, 24},   // the last slot
                       Hit{100, 40, -20, -20, 1},  // outside, top left
                       Hit{10, 40, 9, 5, 1},       // narrower than one step: one column
                       Hit{10, 40, 9, 17, 2}}) {
    EXPECT_EQ(jpreset_pt2index(x, c.w, c.h, c.px, c.py), c.slot) << c.px << "," << c.py;
  }
  // A slot side at the top of the 32-bit range does not wrap the step around.
  object_attr_setlong(x, S("bubblesize"), 2147483647);
  const zub::patcher::PresetGrid big = jpreset_grid(x, 100, 40);
  EXPECT_EQ(big.step, 2147483651LL);
  EXPECT_EQ(big.columns, 1);
  EXPECT_EQ(jpreset_pt2index(x, 100, 40, 50, 20), 1);
  // A side below 2 is raised to 2.
  object_attr_setlong(x, S("bubblesize"), 1);
  EXPECT_EQ(x->bubblesize, 2);
}

TEST_F(PresetTest, MouseGestures) {
  t_jpatcher* p = load_fixture();
  t_jpreset* x = preset_of(p);
  PaintView view(100, 40);
  // A plain click on an empty slot does nothing.
  console_.clear();
  mouse(x, "mousedown", view.view(), 5, 5, 0);
  mouse(x, "mouseup", view.view(), 5, 5, 0);
  EXPECT_TRUE(console_.rows().empty());
  EXPECT_EQ(jpreset_getstate(x, 1), 3);

  // Shift-click: pressed at once, stored on release, number out of outlet 3.
  t_jbox* out3 = add_json(p,
                          "{\"zubclass\": \"newobj\", \"text\": \"print stored\", "
                          "\"patching_rect\": [250, 100, 80, 22]}");
  ASSERT_EQ(jpatcher_connectobj(p, &x->p_box, 3, out3, 0, nullptr, 0, 0), 0);
  // The point lies in slot 2 and the 2 is Shift. The button going down shows the slot as pressed
  // but stores nothing yet.
  mouse(x, "mousedown", view.view(), 17, 5, 2);
  EXPECT_EQ(jpreset_getstate(x, 2), 0);
  console_.clear();
  // Released over another part of the grid on purpose: the slot chosen at the press is the one
  // stored.
  mouse(x, "mouseup", view.view(), 60, 30, 2);
  EXPECT_EQ(jpreset_getstate(x, 2), 2);
  // A single row means the store reported its number without recalling anything, as the fixture's
  // own prints stayed silent.
  ASSERT_EQ(console_.rows().size(), 1u);
  EXPECT_EQ(console_.rows()[0].text, "2");
  EXPECT_EQ(console_.rows()[0].obj, jbox_get_object(out3));

  // A plain click on it recalls and reports through outlet 1.
  console_.clear();
  mouse(x, "mousedown", view.view(), 17, 5, 0);
  EXPECT_EQ(jpreset_getstate(x, 2), 0);
  mouse(x, "mouseup", view.view(), 17, 5, 0);
  EXPECT_EQ(printed(p), (std::vector<std::string>{"print: 1 2", "recalled: 2"}));
  EXPECT_EQ(jpreset_getstate(x, 2), 1);

  // Shift and Alt held over it: the empty colour at 0.4 of its alpha; a click clears it.
  HookGuard<long (*)(object*)> locked(zub::patcher::view_services().view_locked,
                                      &preset_locked_view);
  object_attr_setlong(x, S("bubblesize"), 8);
  mouse(x, "mousemove", view.view(), 17, 5, 2 | 8);
  EXPECT_EQ(x->hover_slot, 2);
  zub::patcher::jpreset_paint_into(x, view.graphics(), 100, 40, true);
  // Empty .83 grey at 0.4 over the .94 background.
  const int expect = int(std::lround((0.83 * 0.4 + 0.94 * 0.6) * 255));
  const std::vector<int> px = view.pixel(18, 8);
  // The blend is 0.332 + 0.564 = 0.896, or 228 of 255, so 226 to 230 pass. Slot 2 is still the
  // current one here, which makes the empty colour a preview of what the click will do.
  EXPECT_NEAR(px[0], expect, 2);
  // Clearing happens on the press itself, with no release needed, unlike storing and recalling. As
  // slot 2 was current, nothing is current afterwards.
  mouse(x, "mousedown", view.view(), 17, 5, 2 | 8);
  EXPECT_EQ(jpreset_getstate(x, 2), 3);
  EXPECT_EQ(x->current_slot, 0);
  mouse(x, "mouseleave", view.view(), 0, 0, 0);
  EXPECT_EQ(x->hover_slot, 0);
}

TEST_F(PresetTest, HoverLabelsMatchTheirPictures) {
  t_jpatcher* p = new_patcher();
  struct Case {
    const char* golden;
    double w, h;
    long bubblesize;
    long slot;
    bool storage;
  };
  t_jbox* store = add_json(p,
                           "{\"zubclass\": \"pstorebox\", \"varname\": \"names\", "
                           "\"patching_rect\": [300, 10, 40, 20]}");
  ASSERT_NE(store, nullptr);
  // The first three cases store slot 1 and hover over another, empty slot; the square's size and
  // place decide where the label goes. Slot 8 is in the last column, so its label goes to the
  // left. The fourth takes the name of slot 3 from the storage box and has too little width for
  // it.
  for (const Case& c : {Case{"preset_label_inside", 100, 40, 24, 2, false},
                        Case{"preset_label_right", 100, 40, 8, 2, false},
                        Case{"preset_label_left", 100, 40, 8, 8, false},
                        Case{"preset_label_ellipsis", 60, 24, 8, 3, true}}) {
    t_jpreset* x = new_preset(p, ", \"bubblesize\": " + std::to_string(c.bubblesize) +
                                     ", \"fontname\": \"DejaVu Sans\", \"fontsize\": 10");
    ASSERT_NE(x, nullptr);
    if (c.storage) {
      // Slot 3 has to be in the list before the attachment, so that the hovered slot counts as
      // stored.
      g_pstore_used = {1, 3};
      object_attr_setsym(x, S("pattrstorage"), S("names"));
      run_queue();
      ASSERT_NE(x->pattr_object, nullptr);
    } else {
      send_int(x, "store", 1);
    }
    // Set directly, so the picture depends neither on a mouse event nor on the view's lock
    // service.
    x->hover_slot = int32_t(c.slot);
    PaintView view(long(c.w), long(c.h));
    zub::patcher::jpreset_paint_into(x, view.graphics(), c.w, c.h, true);
    EXPECT_EQ(view.matches_golden(c.golden), "") << c.golden;
    // Unlocked, no label: the picture differs.
    PaintView plain(long(c.w), long(c.h));
    zub::patcher::jpreset_paint_into(x, plain.graphics(), c.w, c.h, false);
    EXPECT_GT(plain.differing(view), 0) << c.golden;
  }
}

TEST_F(PresetTest, ATransparentTextColourDrawsNoLabel) {
  t_jpatcher* p = new_patcher();
  t_jpreset* x = new_preset(p, ", \"textcolor\": [0, 0, 0, 0]");
  x->hover_slot = 2;
  PaintView with(100, 40), without(100, 40);
  zub::patcher::jpreset_paint_into(x, with.graphics(), 100, 40, true);
  // The box and the locked flag are the same in both paintings, so hover_slot accounts for any
  // difference between them.
  x->hover_slot = 0;
  zub::patcher::jpreset_paint_into(x, without.graphics(), 100, 40, true);
  // Only the outline of the hovered square differs: a label would cover far more.
  EXPECT_LT(with.differing(without), 40);
}

// ---- Saved forms ----

TEST_F(PresetTest, TheBoxDictionaryNamesReceiversByBoxId) {
  t_jpatcher* p = load_fixture();
  t_jpreset* x = preset_of(p);
  dictionary* empty = dictionary_new();
  zub::patcher::jpreset_savekeys(x, empty);
  // With no slot stored no key is written at all, not even an empty list.
  EXPECT_EQ(json_text(empty), "{\n\n}\n");
  object_free(empty);

  send_int(x, "store", 1);
  dictionary* d = dictionary_new();
  zub::patcher::jpreset_savekeys(x, d);
  const std::string text = json_text(d);
  object_free(d);
  EXPECT_NE(text.find("\"number\" : 1"), std::string::npos) << text;
  // The leading 6 is the length of the entry and counts itself: 6, the box id, the class, the
  // selector and the two values.
  EXPECT_NE(text.find("\"data\" : [ 6, \"obj-2\", \"pack\", \"list\", 1, 2 ]"), std::string::npos)
      << text;
}

TEST_F(PresetTest, SavedReloadedAndRecalledAgain) {
  t_jpatcher* p = load_fixture();
  send_int(preset_of(p), "store", 1);
  dictionary* doc = dictionary_new();
  jpatcher_appendtodictionary(p, doc);
  // With the first preset box gone, the recall below cannot come from it and must use the data
  // read back from the dictionary.
  jpatcher_deleteobj(p, box(p, "obj-1"));
  t_jpatcher* again = new_patcher(doc);
  object_free(doc);
  ASSERT_NE(again, nullptr);
  t_jpreset* x = preset_of(again);
  ASSERT_NE(x, nullptr);
  // The slots read from the dictionary name their receivers by box id and wait for "loadbang", so
  // the recall is tried after that message and not before.
  EXPECT_EQ(x->reformat_pending, 1);
  object_method(x, S("loadbang"));
  EXPECT_EQ(x->reformat_pending, 0);
  console_.clear();
  send_int(x, "int", 1);
  EXPECT_EQ(printed(again), (std::vector<std::string>{"print: 1 2", "recalled: 1"}));
}

TEST_F(PresetTest, SlotDictionariesFromOutsideAreBounded) {
  t_jpatcher* p = load_fixture();
  t_jpreset* x = preset_of(p);
  // Numbers out of range, a short count, a count past the end, a number as the receiver.
  auto* a = reinterpret_cast<atomarray*>(
      parse_json("[ {\"number\": 2049, \"data\": [6, \"obj-2\", \"pack\", \"list\", 1, 2]},"
                 "  {\"number\": 0, \"data\": [6, \"obj-2\", \"pack\", \"list\", 1, 2]},"
                 "  {\"number\": 1, \"data\": [6, \"obj-2\", \"pack\", \"list\", 3, 4, 2, 1, 0]},"
                 "  {\"number\": 2, \"data\": [60, \"obj-2\", \"pack\", \"list\", 1, 2]},"
                 "  {\"number\": 3, \"data\": [6, 17, \"pack\", \"list\", 1, 2]},"
                 "  {\"number\": 4, \"data\": [6, {\"a\": 1}, \"pack\", \"list\", 1, 2]} ]"));
  ASSERT_NE(a, nullptr);
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(a, &ac, &av);
  zub::patcher::jpreset_loadpresetdata(x, ac, av);
  // The array is freed before the recalls, so the loaded slots must not depend on its atoms.
  object_free(a);
  // Slots 2049 and 0 are dropped, which leaves 1 to 4. In slot 1 the good entry of six atoms is
  // kept and the tail with the count 2 is ignored.
  EXPECT_EQ(zub::patcher::jpreset_slotcount(x), 4);
  console_.clear();
  for (long n = 1; n <= 4; ++n) send_int(x, "int", n);
  // Slots 2 to 4 send nothing to the pack, since their single entry is refused, yet they still
  // count as stored and report their number.
  EXPECT_EQ(printed(p), (std::vector<std::string>{"print: 3 4", "recalled: 1", "recalled: 2",
                                                  "recalled: 3", "recalled: 4"}));
}

TEST_F(PresetTest, PresetFiles) {
  TempPaths paths;
  t_jpatcher* p = load_fixture();
  t_jpreset* x = preset_of(p);
  object* pack = jbox_get_object(box(p, "obj-2"));
  for (long n = 1; n <= 6; ++n) {
    // The pack is filled before the store, so slot n holds n and ten times n, and a mixed-up slot
    // shows in the numbers.
    send_list(pack, {n, n * 10});
    send_int(x, "store", n);
  }
  // One slot only.
  atom args[2];
  atom_setlong(&args[0], 3);
  atom_setsym(&args[1], S("f.zubpresets"));
  object_method_typed(x, S("write"), 2, args, nullptr);
  // Writing is left on the queue, so the file is read back after the queue has run. The reads
  // below wait in the same way.
  run_queue();
  const std::string written = paths.read("f.zubpresets");
  EXPECT_NE(written.find("\"number\" : 3"), std::string::npos) << written;
  EXPECT_EQ(written.find("\"number\" : 1"), std::string::npos) << written;

  // A file with slots 1 and 4 read into slots 1 to 6 replaces those two.
  paths.write("two.zubpresets",
              "{\"preset_data\": [{\"number\": 1, \"data\": [6, \"obj-2\", \"pack\", \"list\", "
              "100, 1]}, {\"number\": 4, \"data\": [6, \"obj-2\", \"pack\", \"list\", 400, 4]}]}");
  atom name;
  atom_setsym(&name, S("two.zubpresets"));
  object_method_typed(x, S("read"), 1, &name, nullptr);
  run_queue();
  console_.clear();
  for (long n = 1; n <= 6; ++n) send_int(x, "int", n);
  std::vector<std::string> got;
  for (const std::string& line : printed(p))
    if (line.rfind("print: ", 0) == 0) got.push_back(line.substr(7));
  // Reading merges by slot number: 1 and 4 come from the file, while 2, 3, 5 and 6 keep what was
  // stored before.
  EXPECT_EQ(got, (std::vector<std::string>{"100 1", "2 20", "3 30", "400 4", "5 50", "6 60"}));

  // Text that is not a dictionary file is refused and changes nothing.
  paths.write("old.txt", "preset 1 2 3;\n");
  atom_setsym(&name, S("old.txt"));
  console_.clear();
  object_method_typed(x, S("read"), 1, &name, nullptr);
  run_queue();
  EXPECT_TRUE(console_.has(1, "importing old preset files not implemented"))
      << ::testing::PrintToString(console_.texts());
  // A missing file gives its own message with the name in it, different from the one for a file of
  // the wrong form.
  atom_setsym(&name, S("nothere.zubpresets"));
  console_.clear();
  object_method_typed(x, S("read"), 1, &name, nullptr);
  run_queue();
  EXPECT_TRUE(console_.has(1, "preset: file nothere.zubpresets not found"))
      << ::testing::PrintToString(console_.texts());
}

TEST_F(PresetTest, OldFormSlotsAreConvertedAtLoadbang) {
  t_jpatcher* p = new_patcher();
  t_pstate* a = new_state(p, 10);
  ASSERT_NE(a, nullptr);
  // The old form: "#N vpreset;" then "#X append" lines, then the box, which takes them over.
  object* v = static_cast<object*>(object_new_typed(S("box"), S("vpreset"), 0, nullptr));
  ASSERT_NE(v, nullptr);
  // Making the old-form object binds it to the symbol "#X", which is how the "append" lines that
  // follow find it.
  EXPECT_EQ(S("#X")->thing, v);
  auto append = [&](std::vector<atom> args) {
    object_method_typed(S("#X")->thing, S("append"), long(args.size()), args.data(), nullptr);
  };
  // Messages name boxes by position; the state box and the preset box are the first two, in
  // an order of the patcher's, so each message goes to both (the preset box ignores "int" of
  // an empty slot). Two lines for slot 1 accumulate; a message shorter than five atoms makes no
  // entry; slot numbers below 1 or above 2048 are ignored.
  const atom semi = zub::sym_atom(S(";"));
  // One message is a box position, three numbers, a selector, a value and the closing semicolon.
  // Without the semicolon that is six atoms, enough to pass the lower limit of five.
  auto message = [&](long position, long value) {
    return std::vector<atom>{zub::long_atom(int32_t(position)),
                             zub::long_atom(0),
                             zub::long_atom(0),
                             zub::long_atom(0),
                             zub::sym_atom(S("int")),
                             zub::long_atom(int32_t(value)),
                             semi};
  };
  std::vector<atom> first = {zub::long_atom(1), zub::long_atom(0)};
  for (long pos : {0, 1})
    for (const atom& m : message(pos, 7)) first.push_back(m);
  append(first);
  // The atoms before the first semicolon are too few for a message, so this part is skipped and
  // the two that follow are still read.
  std::vector<atom> second = {zub::long_atom(1), zub::long_atom(0), zub::long_atom(0),
                              zub::sym_atom(S("x")), semi};
  for (long pos : {0, 1})
    for (const atom& m : message(pos, 9)) second.push_back(m);
  append(second);
  append({zub::long_atom(4000), zub::long_atom(0), zub::long_atom(0), semi});
  append({zub::long_atom(0), zub::long_atom(0)});
  t_jpreset* x = new_preset(p);
  ASSERT_NE(x, nullptr);
  // The new preset box has taken the slots over and released the symbol, so a later preset box
  // would not pick them up again.
  EXPECT_EQ(S("#X")->thing, nullptr);
  EXPECT_EQ(x->convert_pending, 1);
  // The lines for slots 4000 and 0 left no trace, and the two lines for slot 1 share one slot.
  EXPECT_EQ(zub::patcher::jpreset_slotcount(x), 1);
  object_method(x, S("loadbang"));
  g_pstate_log.clear();
  send_int(x, "int", 1);
  const std::string id = jbox_get_id(&a->b)->name;
  // Both values reach the box in the order of the lines, 7 and then 9: the second line was added
  // to the slot and did not replace the first.
  EXPECT_EQ(g_pstate_log, (std::vector<std::string>{id + " 7", id + " 9"}));
}

}  // namespace
}  // namespace zub::test

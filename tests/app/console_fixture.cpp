/*
 * Gives console tests a fresh console and small named objects to post from. A test opens the
 * console with a recording view, posts from a source, then drains the waiting lines by calling the
 * console's queue function itself. The console and the mirror setting outlive a single test, so
 * both are reset before and after each one.
 */
#include "tests/app/console_fixture.h"

#include <cstddef>

#include "app/program.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace zub::test {

namespace {

struct Speaker {
  object ob;
  symbol* name;
  void* obex;  // with a store, freeing a speaker that posted purges its waiting lines
};

long speaker_postname(Speaker* x, symbol** out) {
  if (out) *out = x->name;
  return 0;
}

zubclass* speaker_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_speaker", nullptr, nullptr, long(sizeof(Speaker)), nullptr, 0);
    class_obexoffset_set(k, long(offsetof(Speaker, obex)));
    add_direct<&speaker_postname>(k, "postname");
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

}  // namespace

object* make_speaker(const char* name) {
  auto* x = static_cast<Speaker*>(object_alloc(speaker_class()));
  x->name = gensym(name);
  return &x->ob;
}

ConsoleTest::ConsoleTest()
    : sink_(app_services().poststring, &console_sink_hook),
      purge_(app_services().consolepurge, &console_purge_hook) {}

void ConsoleTest::SetUp() {
  // A console left over must go first, or the next call would return it instead of making a new
  // one.
  jzubwindow_free();
  // Whatever waits in the early list goes with a console made and freed at once.
  jzubwindow_getinstance();
  jzubwindow_free();
  view_ = RecordingView();
  set_mirror_to_console(false);
}

void ConsoleTest::TearDown() {
  jzubwindow_free();
  set_mirror_to_console(false);
  kept_.free_all();
  // The objects were just freed, so source() must not hand out the old pointers.
  for (object*& s : sources_) s = nullptr;
}

jzubwindow* ConsoleTest::open() {
  jzubwindow* x = jzubwindow_getinstance();
  console_setview(view_.view());
  return x;
}

// Stops when nothing is pending or the console is gone; the limit of 100 passes keeps lines that
// post more lines from looping forever.
void ConsoleTest::drain() {
  for (int i = 0; i < 100; ++i) {
    jzubwindow* x = jzubwindow_get();
    if (!x) return;
    jzubwindow_qfn(x);
    if (console_pending() == 0) return;
  }
}

object* ConsoleTest::source(int which) {
  if (!sources_[which]) sources_[which] = kept_.keep(make_speaker(which == 1 ? "a" : "b"));
  return sources_[which];
}

}  // namespace zub::test

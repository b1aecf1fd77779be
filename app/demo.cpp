// A short session of the kernel, printed to standard output as the console would show it.
#include "app/demo.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"

namespace {

// The console: one line per row, "class: text" for rows an object left.
std::mutex g_console;

// zub_demo installs this as the kernel's poststring hook, so posts from the main thread and from
// the timer thread during run_beat both land here; the lock keeps their rows whole. Kind 1 adds
// "error: ", kind 2 "warning: ", other kinds nothing. A 6 posted by a show object prints as "show:
// 6".
void console_row(object* obj, int kind, int, const char* text) {
  std::lock_guard<std::mutex> lock(g_console);
  symbol* cls = obj ? object_classname(obj) : nullptr;
  const char* mark = kind == 1 ? "error: " : kind == 2 ? "warning: " : "";
  if (cls && cls->name)
    std::printf("%s%s: %s\n", mark, cls->name, text);
  else
    std::printf("%s%s\n", mark, text);
  // Flushed per row so that output sent to a pipe or file appears as the session runs.
  std::fflush(stdout);
}

// A beat: a clock that sends an int out of its outlet every `period` ms, `count` times.
struct Beat {
  // Stays the first member: the kernel is handed a Beat by its address and treats it as an object.
  object ob;
  outlet* out;
  zubclock* clock;
  double period;
  // Both the number of ticks so far and the value last sent; run_beat does not set it, so it
  // relies on object_alloc giving zeroed memory.
  long sent;
  long count;
  // Points at a local of run_beat, so the clock must be gone before that function returns.
  std::atomic<bool>* done;
};

// Counts before sending, so the values run from 1 to count. A clock fires once per clock_fdelay,
// hence each tick but the last sets the next one. The done flag is stored after outlet_int has
// returned, which lets run_beat read the sum once it sees the flag.
void beat_tick(Beat* x) {
  outlet_int(x->out, ++x->sent);
  if (x->sent < x->count)
    clock_fdelay(x->clock, x->period);
  else
    x->done->store(true);
}

// An accumulator: adds what it receives and sends the sum on.
struct Sum {
  object ob;
  outlet* out;
  long total;
};

// Adds first and sends after, so the outlet carries the running sum: inputs 1, 2, 3 give 1, 3, 6.
void* sum_int(Sum* x, long n) {
  x->total += n;
  outlet_int(x->out, x->total);
  return nullptr;
}

// A printer: shows what reaches it.
struct Show {
  object ob;
};

void* show_int(Show* x, long n) {
  object_post(x, "%ld", n);
  return nullptr;
}

// Builds one line from the selector and its arguments, a space before each. Floats go through
// std::to_string and so show six decimals (2.5 becomes 2.500000); an atom of another type leaves
// just its space.
void* show_anything(Show* x, symbol* s, long argc, atom* argv) {
  std::string line = s ? s->name : "";
  for (long i = 0; i < argc; ++i) {
    line += ' ';
    if (argv[i].type == ATYPE_LONG)
      line += std::to_string(argv[i].value.w_long);
    else if (argv[i].type == ATYPE_FLOAT)
      line += std::to_string(argv[i].value.w_float);
    else if (argv[i].type == ATYPE_SYMBOL && argv[i].value.w_sym)
      line += argv[i].value.w_sym->name;
  }
  // The line is passed as an argument, not as the format, so a percent sign in a message prints as
  // it is.
  object_post(x, "%s", line.c_str());
  return nullptr;
}

// The class gets no constructor or destructor: run_beat makes instances with object_alloc and
// fills their fields itself. The size must be that of the whole struct, object header included.
template <class T>
zubclass* make_class(const char* name) {
  zubclass* c = class_new(name, nullptr, nullptr, long(sizeof(T)), nullptr, 0);
  class_register(gensym("nobox"), c);
  return c;
}

// The static local registers the class once, on the first call; later calls return the same
// pointer.
zubclass* beat_class() {
  static zubclass* c = make_class<Beat>("beat");
  return c;
}
zubclass* sum_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("sum", nullptr, nullptr, long(sizeof(Sum)), nullptr, 0);
    class_addmethod(k, zub::to_method(&sum_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}
zubclass* show_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("show", nullptr, nullptr, long(sizeof(Show)), nullptr, 0);
    class_addmethod(k, zub::to_method(&show_int), "int", ATYPE_LONG, 0);
    // ATYPE_GIMME matches show_anything's parameters: the selector, the argument count and the
    // atom array.
    class_addmethod(k, zub::to_method(&show_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// A beat of five 100 ms ticks on the timer thread, summed and shown: 1 3 6 10 15.
bool run_beat() {
  post("beat -> sum -> show: five ticks, 100 ms apart, on the timer thread");
  auto* show = static_cast<Show*>(object_alloc(show_class()));
  auto* sum = static_cast<Sum*>(object_alloc(sum_class()));
  auto* beat = static_cast<Beat*>(object_alloc(beat_class()));
  if (!show || !sum || !beat) return false;
  std::atomic<bool> done{false};
  sum->out = c_outlet_new(sum, gensym("int"));
  beat->out = c_outlet_new(beat, gensym("int"));
  beat->clock = clock_new(beat, zub::to_method(&beat_tick));
  beat->period = 100.0;
  beat->count = 5;
  beat->done = &done;
  // The cords are joined before the clock is set, so the first tick already reaches sum and show.
  outlet_add(beat->out, sum);
  outlet_add(sum->out, show);
  // The former overdrive setting is kept, to be put back once the ticks are over.
  const bool overdrive = zub::sched_overdrive();
  zub::sched_setoverdrive(true);  // no main-thread pump yet: the timer thread runs the clocks
  clock_fdelay(beat->clock, beat->period);
  // Waits at most 300 sleeps of 10 ms, about 3 seconds, for ticks that need some 500 ms; a clock
  // that never fires therefore fails the run instead of hanging it.
  for (int i = 0; i < 300 && !done.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After a timeout a tick may still be pending, so the clock is stopped before the setting is
  // restored and the objects are freed.
  clock_unset(beat->clock);
  zub::sched_setoverdrive(overdrive);
  // 15 is 1 + 2 + 3 + 4 + 5, which shows that each of the five ticks got through to sum.
  const bool ok = done.load() && sum->total == 15;
  // The clock goes before the beat, since it holds the beat as its tick's argument.
  clock_free(beat->clock);
  object_free(beat);
  object_free(sum);
  object_free(show);
  return ok;
}

// Message text: parsed into atoms, then printed back as text.
bool run_message_text() {
  const char* src = "set 1 2.50 \"hello world\", bang; zub tempo 120";
  post("message text: %s", src);
  binbuf* b = binbuf_new();
  if (!b) return false;
  char** text = sysmem_newhandle(0);
  // binbuf_text takes a handle, so the literal is copied into one; the length leaves out the
  // terminating zero.
  sysmem_ptrandhand(src, text, long(std::strlen(src)));
  bool ok = binbuf_text(b, text, long(std::strlen(src))) == 0;
  long length = 0;
  // The same handle is used again for the printed text, and length, not a terminator, says where
  // that text ends.
  if (ok && binbuf_totext(b, text, &length) == 0) {
    // A printed semicolon ends its line with a carriage return: one console row per line.
    std::string printed(*text, size_t(length));
    post("printed back:");
    // Each round moves past one carriage return. For "ab\rcd" the pieces are 0 to 2 and 3 to 5,
    // then at becomes 6 and the loop ends. Empty pieces are skipped.
    for (size_t at = 0; at <= printed.size();) {
      size_t end = printed.find('\r', at);
      if (end == std::string::npos) end = printed.size();
      if (end > at) post("  %s", printed.substr(at, end - at).c_str());
      at = end + 1;
    }
  }
  sysmem_freehandle(text);
  object_free(b);
  return ok;
}

// Three boxes joined by two cords, so run_document reports "3 boxes, 2 patch cords".
const char kDocument[] = R"({
  "patcher": {
    "rect": [ 100.0, 100.0, 640.0, 480.0 ],
    "boxes": [
      { "box": { "id": "obj-1", "zubclass": "newobj", "text": "beat 100", "numoutlets": 1 } },
      { "box": { "id": "obj-2", "zubclass": "newobj", "text": "sum", "numoutlets": 1 } },
      { "box": { "id": "obj-3", "zubclass": "newobj", "text": "show", "numoutlets": 0 } }
    ],
    "lines": [
      { "patchline": { "source": [ "obj-1", 0 ], "destination": [ "obj-2", 0 ] } },
      { "patchline": { "source": [ "obj-2", 0 ], "destination": [ "obj-3", 0 ] } }
    ]
  }
})";

// A patcher document read into a dictionary, counted, and written back as JSON.
bool run_document() {
  post("a patcher document, read into a dictionary and written back:");
  jsonreader* r = jsonreader_new();
  if (!r) return false;
  atom doc{};
  bool ok = jsonreader_parse(r, kDocument, &doc) == 0 && doc.type == ATYPE_OBJECT;
  // The parsed dictionary outlives the reader and is freed separately below.
  object_free(r);
  if (!ok) return false;
  auto* d = reinterpret_cast<dictionary*>(doc.value.w_obj);
  object* patcher = nullptr;
  object* boxes = nullptr;
  object* lines = nullptr;
  // The order matters: the patcher must be found before it is cast and searched, and && stops at
  // the first failure. The three results are borrowed from d, which is the one freed.
  ok = dictionary_getdictionary(d, gensym("patcher"), &patcher) == 0 &&
       dictionary_getatomarray(reinterpret_cast<dictionary*>(patcher), gensym("boxes"),
                               &boxes) == 0 &&
       dictionary_getatomarray(reinterpret_cast<dictionary*>(patcher), gensym("lines"),
                               &lines) == 0;
  if (ok)
    post("%ld boxes, %ld patch cords",
         atomarray_getsize(reinterpret_cast<atomarray*>(boxes)),
         atomarray_getsize(reinterpret_cast<atomarray*>(lines)));
  jsonwriter* w = jsonwriter_new();
  char** out = nullptr;
  if (ok && w && jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &out) == 0 &&
      out && *out) {
    // The JSON goes straight to stdout, past console_row, so it takes the lock itself. Nothing may
    // be posted while it is held: console_row would wait on the same mutex forever.
    std::lock_guard<std::mutex> lock(g_console);
    std::fputs(*out, stdout);
    std::fputc('\n', stdout);
  } else {
    ok = false;
  }
  if (w) object_free(w);
  object_free(d);
  return ok;
}

}  // namespace

// Sends the kernel's posts to console_row for the length of the session. The steps are chained
// with &&, so the first one to fail skips the rest and makes the result 1.
int zub_demo(void) {
  zub::AppServices& app = zub::app_services();
  auto* saved = app.poststring;
  app.poststring = console_row;
  post("Zub: kernel started; documents cannot be opened yet, so here is a short session.");
  const bool ok = run_beat() && run_message_text() && run_document();
  if (ok)
    post("Zub: session done.");
  else
    error("Zub: the session did not run as it should");
  // Put back after the closing row, so that row still reaches standard output.
  app.poststring = saved;
  return ok ? 0 : 1;
}

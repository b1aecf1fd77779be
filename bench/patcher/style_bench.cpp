// Styled attributes: a box's colour read through its style and two parents, through its patcher
// and the global style, and its own value through the style getter, against a plain colour
// attribute of the same box; a document of 10,000 boxes of a class with 15 style-driven colours
// naming 20 local styles against the same document of a class whose colours are plain; 500 style
// files loaded (again, and into an empty library) against reading them as dictionaries.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench/support/jsontext.h"
#include "graphics/colorattr.h"
#include "graphics/style.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"

namespace {

constexpr int kColours = 15;

// Both classes share this layout, and the box has to come first because the object is handed to
// the box functions as a t_jbox. The colour in plain never gets a style, even in the styled class,
// which lets BM_PlainColour read it from the same kind of box.
struct t_colourbox {
  t_jbox b;
  t_jrgba plain;
  t_jrgba c[kColours];
};

zubclass* g_styled = nullptr;
zubclass* g_plain = nullptr;

// Taking the address of the class pointer as the template argument gives each class its own
// constructor, which allocates from the right class without looking at the name it was called
// with. The pointer is read at the call, after style_make has set it.
template <zubclass** C>
void* colourbox_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_colourbox*>(object_alloc(*C));
  jbox_new(&x->b, 0, argc, argv);
  // The attributes come from the dictionary once the box part exists and before the box is
  // declared ready.
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
void colourbox_free(t_colourbox* x) { jbox_free(&x->b); }

// Index 0 is "bgcolor", the colour that the styles of this benchmark set; the others run from
// "colour1" to "colour14".
std::string colour_name(int i) { return i == 0 ? "bgcolor" : "colour" + std::to_string(i); }

// Registers one class with the plain colour and the 15 numbered ones. The two classes differ in
// nothing but the name and the class_attr_setstyle calls, so a difference in load time comes from
// the styling.
template <zubclass** C>
void style_make(const char* name, bool styled) {
  zubclass* c = class_new(name, zub::to_method(&colourbox_new<C>),
                          zub::to_method(&colourbox_free), long(sizeof(t_colourbox)), nullptr,
                          ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addattr(c, attr_offset_array_new("plain", gensym("float64"), 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         long(offsetof(t_colourbox, plain))));
  for (int i = 0; i < kColours; ++i) {
    std::string n = colour_name(i);
    // Each attribute is four float64 values at its own place in the array: for i = 2 the offset is
    // that of c plus two whole t_jrgba.
    class_addattr(c, attr_offset_array_new(n.c_str(), gensym("float64"), 4, 0, nullptr,
                                           zub::to_method(&jgraphics_attr_setrgba), 0,
                                           long(offsetof(t_colourbox, c) + i * sizeof(t_jrgba))));
    if (styled) class_attr_setstyle(c, gensym(n.c_str()));
  }
  class_register(gensym("box"), c);
  *C = c;
}

// Runs its body once per process, as benchmark functions may be entered several times and the
// classes must not be registered again.
void style_init() {
  static bool done = false;
  if (done) return;
  done = true;
  jpatcher_api_init();
  style_make<&g_styled>("styledbench", true);
  style_make<&g_plain>("plainbench", false);
}

// Makes an empty patcher when d is null, passing no arguments at all; otherwise the dictionary is
// the single argument. The caller keeps d and frees it, which lets load_document pass the same one
// again and again.
t_jpatcher* style_new_patcher(dictionary* d = nullptr) {
  atom a;
  atom_setobj(&a, d);
  return static_cast<t_jpatcher*>(
      object_new_typed(gensym("nobox"), gensym("jpatcher"), d ? 1 : 0, d ? &a : nullptr));
}

// A null style leaves the @style attribute out of the text altogether, so the box names no style.
object* new_box(t_jpatcher* p, const char* cls, const char* style) {
  char text[256];
  std::snprintf(text, sizeof text, "newobj @zubclass %s @patching_rect 0 0 20 20%s%s", cls,
                style ? " @style " : "", style ? style : "");
  return static_cast<object*>(newobject_fromboxtext(p, text));
}

// Merges the style in the JSON text into one patcher, as opposed to store_library, which puts it
// in the table shared by all patchers.
void merge(t_jpatcher* p, const std::string& json) {
  dictionary* d = zub::bench::parse_json_text(json);
  long flag = 0;
  style_mergetopatcher(reinterpret_cast<object*>(p), d, &flag);
  object_free(d);
}

// The text must carry a name, because the style is stored under the name read from it. The
// dictionary can go before the style is stored, since the style is an object of its own.
void store_library(const std::string& json) {
  dictionary* d = zub::bench::parse_json_text(json);
  t_style* s = style_fromdictionary(d);
  object_free(d);
  style_store(style_gethashtab(nullptr, 0), s->name, s);
}

// A new patcher with one "styledbench" box, the local style `local` merged into the patcher and
// named by the box when given, and `prepare` run on the box; the loop reads the box's `attr`.
void read_one_box(benchmark::State& state, const char* attr, const char* local = nullptr,
                  void (*prepare)(object* box) = nullptr) {
  style_init();
  t_jpatcher* p = style_new_patcher();
  // The merge comes before the box so that the style exists when the box names it. The text in
  // local has to call its style "benchlocal", the name written into the box on the next line.
  if (local) merge(p, local);
  object* b = new_box(p, "styledbench", local ? "benchlocal" : nullptr);
  if (prepare) prepare(b);
  symbol* name = gensym(attr);
  atom room[4];
  for (auto _ : state) {
    // Count and pointer are passed by address, so both are set again before each read. The result
    // goes into the four atoms of room, enough for one colour, and the loop needs no allocation
    // for it.
    long ac = 4;
    atom* av = room;
    benchmark::DoNotOptimize(object_attr_getvalueof(b, name, &ac, &av));
  }
  object_free(p);
}

void BM_PlainColour(benchmark::State& state) { read_one_box(state, "plain"); }
BENCHMARK(BM_PlainColour);

void BM_OwnValueThroughTheStyleGetter(benchmark::State& state) {
  read_one_box(state, "bgcolor", nullptr, [](object* b) {
    atom red[4];
    // Gives 1, 0, 0, 1, an opaque red. Once the box has a value of its own, the read still goes
    // through the style getter but need not search the styles.
    for (int i = 0; i < 4; ++i) atom_setfloat(red + i, i == 0 || i == 3);
    object_attr_setvalueof(b, gensym("bgcolor"), 4, red);
  });
}
BENCHMARK(BM_OwnValueThroughTheStyleGetter);

// Neither "benchlocal" nor "benchmiddle" has a bgcolor, so the read has to climb from the box's
// style through both parents to the green of "benchtop". The two parents sit in the shared library
// and the first style in the patcher.
void BM_StyleParentParent(benchmark::State& state) {
  style_init();
  store_library(R"({"name": "benchtop", "default": {"bgcolor": [0, 1, 0, 1]}})");
  store_library(R"({"name": "benchmiddle", "parentstyle": "benchtop"})");
  read_one_box(state, "bgcolor", R"({"name": "benchlocal", "parentstyle": "benchmiddle"})");
}
BENCHMARK(BM_StyleParentParent);

// The box names no style and has no bgcolor of its own, which leaves the patcher and then the
// global style to supply the colour.
void BM_PatcherThenGlobalStyle(benchmark::State& state) { read_one_box(state, "bgcolor"); }
BENCHMARK(BM_PatcherThenGlobalStyle);

// 10,000 boxes with 15 colours each naming one of 20 local styles.
std::string styled_document(const char* cls) {
  // Builds the whole document as text. The class name is the one thing that varies, so the plain
  // class also receives the "style" entries.
  std::string s = "{\"patcher\": {\"rect\": [0, 0, 800, 600], \"styles\": [";
  char buf[256];
  for (int i = 0; i < 20; ++i) {
    // The digit repeats after ten styles: s3 and s13 both get a red of 0.3, under different names.
    std::snprintf(buf, sizeof buf,
                  "%s{\"name\": \"s%d\", \"default\": {\"bgcolor\": [0.%d, 0, 0, 1]}}",
                  i ? ", " : "", i, i % 10);
    s += buf;
  }
  s += "], \"boxes\": [";
  for (int i = 0; i < 10000; ++i) {
    // Styles are dealt out in turn, so box 45 names s5 and each of the 20 styles is named by 500
    // boxes.
    std::snprintf(buf, sizeof buf,
                  "%s{\"box\": {\"zubclass\": \"%s\", \"id\": \"obj-%d\", "
                  "\"patching_rect\": [0, 0, 20, 20], \"style\": \"s%d\"}}",
                  i ? ", " : "", cls, i, i % 20);
    s += buf;
  }
  s += "], \"lines\": []}}";
  return s;
}

// Times the making of a patcher from a dictionary that is already parsed; parsing the text and
// freeing the patcher stay outside the measurement.
void load_document(benchmark::State& state, const char* cls) {
  style_init();
  dictionary* d = zub::bench::parse_json_text(styled_document(cls));
  for (auto _ : state) {
    t_jpatcher* p = style_new_patcher(d);
    state.PauseTiming();
    object_free(p);
    state.ResumeTiming();
  }
  object_free(d);
}

void BM_LoadStyledDocument(benchmark::State& state) { load_document(state, "styledbench"); }
BENCHMARK(BM_LoadStyledDocument)->Unit(benchmark::kMillisecond);
void BM_LoadUnstyledDocument(benchmark::State& state) { load_document(state, "plainbench"); }
BENCHMARK(BM_LoadUnstyledDocument)->Unit(benchmark::kMillisecond);

// 500 style files in a folder of their own.
struct StyleFolder {
  std::string dir;
  int16_t id = 0;
  StyleFolder() {
    // The process id in the folder name keeps two runs at the same time from writing to, or
    // removing, each other's files.
    dir = (std::filesystem::temp_directory_path() / ("zubstylebench" + std::to_string(getpid())))
              .string();
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 500; ++i) {
      FILE* f = std::fopen((dir + "/s" + std::to_string(i) + ".zubstyle").c_str(), "w");
      std::fprintf(f,
                   "{\"name\": \"file%d\", \"parentstyle\": \"\", \"multi\": 0, \"default\": "
                   "{\"bgcolor\": [0.1, 0.2, 0.3, 1.0], \"fontsize\": 11.0, \"bgfillcolor\": "
                   "{\"type\": \"gradient\", \"angle\": 270.0}}}",
                   i);
      std::fclose(f);
    }
    char name[MAX_FILENAME_CHARS] = {};
    // The loaders take a folder id and not a path, so the id is what is kept; name is just room
    // the call needs.
    path_frompathname((dir + "/").c_str(), &id, name);
  }
  ~StyleFolder() { std::filesystem::remove_all(dir); }
};

// Built at the first call and shared by the benchmarks below, so the 500 files are written once;
// the destructor removes the folder at normal exit.
StyleFolder& folder() {
  static StyleFolder f;
  return f;
}

// The folder loaded again and again: the library holds its styles from the first time on.
void BM_LoadStyleFiles(benchmark::State& state) {
  style_init();
  for (auto _ : state) style_loadstylesfromfolder(folder().id, 0, 0);
}
BENCHMARK(BM_LoadStyleFiles)->Unit(benchmark::kMillisecond);

// The folder loaded into an empty library each time, as at start-up: every style is made.
void BM_LoadStyleFilesIntoAnEmptyLibrary(benchmark::State& state) {
  style_init();
  hashtab* library = style_gethashtab(nullptr, 0);
  for (auto _ : state) {
    state.PauseTiming();
    // Empties the whole table, including styles that other benchmarks stored. BM_StyleParentParent
    // is not harmed by this, as it stores its parents again at each run.
    hashtab_clear(library);
    state.ResumeTiming();
    style_loadstylesfromfolder(folder().id, 0, 0);
  }
  // Leaves none of the loaded styles behind for the benchmarks that run later.
  hashtab_clear(library);
}
BENCHMARK(BM_LoadStyleFilesIntoAnEmptyLibrary)->Unit(benchmark::kMillisecond);

// The baseline opens and parses the same 500 files but makes no styles, so what the loads above
// take beyond this is the work on the styles themselves.
void BM_ReadStyleFilesAsDictionaries(benchmark::State& state) {
  style_init();
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      dictionary* d = nullptr;
      dictionary_read(("s" + std::to_string(i) + ".zubstyle").c_str(), folder().id, &d);
      if (d) object_free(d);
    }
  }
}
BENCHMARK(BM_ReadStyleFilesAsDictionaries)->Unit(benchmark::kMillisecond);

}  // namespace

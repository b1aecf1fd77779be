// The preferences and the object defaults against plain equivalents, in the same run:
// - restoring a preferences file of 500 keys onto the program object against only reading the
//   same file into a dictionary;
// - the value of a named default as a box asks for it (`defaults_attr_getvalueof`, a single value
//   and a list) against what any look-up of it must do at least: format the key "%s_%s",
//   `gensym` it and look it up once in a table of 500 entries.
// The files live in a private settings folder ($XDG_CONFIG_HOME) that is removed at the end.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/defaults.h"
#include "app/preferences.h"
#include "app/program.h"
#include "app/wiring.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "platform/folderref.h"

namespace {

struct Folder {
  std::string dir;
  int16_t id = 0;
};

int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// A private folder for the settings and the file, made once; the program object with its
// preferences.
const Folder& folder() {
  static Folder f = [] {
    Folder out;
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zub-prefsbench-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    out.dir = templ;
    ::setenv("XDG_CONFIG_HOME", (templ + "/config").c_str(), 1);
    zub::platform::ItemRef ref;
    if (zub::platform::ref_from_path(templ.c_str(), true, &ref) != 0 ||
        !(out.id = path_fromfsref(&ref)))
      std::abort();
    std::atexit([] { ::nftw(folder().dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
    zub::shell_wire_subsystems();
    zub_m_obj_init();
    return out;
  }();
  return f;
}

// The program object's saved preferences, then invisible keys of other parts up to 500 keys.
void write_500_keys(const char* name) {
  const Folder& f = folder();
  object* program = reinterpret_cast<object*>(zub_program());
  char** text = nullptr;
  if (preferences_savetohandle(program, gensym("preferences"), &text, 0) != 0 || !text)
    std::abort();
  std::string doc = *text;
  sysmem_freehandle(text);
  // Count the members written, then add the rest before the closing braces.
  long members = 0;
  for (size_t at = doc.find("\" : "); at != std::string::npos; at = doc.find("\" : ", at + 1))
    ++members;
  if (members > 0) --members;  // the key "preferences" itself
  std::string more;
  for (long i = members; i < 500; ++i) {
    // A comma only after a member: the saved preferences may hold none.
    more += i > 0 ? ",\n" : "\n";
    more += "\t\t\"bench_pref_" + std::to_string(i) + "\" : ";
    more += i % 3 == 0 ? std::to_string(i) : i % 3 == 1 ? "\"word" + std::to_string(i) + "\""
                                                        : "[ 1, 2.5, \"three\" ]";
  }
  const size_t close = doc.rfind('}', doc.rfind('}') - 1);
  size_t last = doc.find_last_not_of(" \t\n", close - 1);
  doc.insert(last + 1, more);
  FILE* out = std::fopen((f.dir + "/" + name).c_str(), "wb");
  if (!out) std::abort();
  std::fwrite(doc.data(), 1, doc.size(), out);
  std::fclose(out);
}

void BM_PreferencesRestore500(benchmark::State& state) {
  const Folder& f = folder();
  write_500_keys("bench.zubpref");
  object* program = reinterpret_cast<object*>(zub_program());
  for (auto _ : state) {
    if (preferences_restore(program, "bench.zubpref", gensym("preferences"), f.id, nullptr,
                            nullptr) != 0)
      state.SkipWithError("the restore failed");
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_PreferencesRestore500)->Unit(benchmark::kMicrosecond);

void BM_DictionaryRead500(benchmark::State& state) {
  const Folder& f = folder();
  write_500_keys("bench.zubpref");
  for (auto _ : state) {
    dictionary* d = nullptr;
    if (dictionary_read("bench.zubpref", f.id, &d) != 0 || !d) state.SkipWithError("no file");
    if (d) object_free(d);
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_DictionaryRead500)->Unit(benchmark::kMicrosecond);

// ---- named defaults ----

// A box-like object with an obex (where an override of its own would be kept) and two named
// defaults.
struct t_bbox {
  object ob;
  void* obex;
  double bgcolor[4];
  long count;
};

zubclass* bench_class() {
  static zubclass* c = [] {
    folder();
    zubclass* k = class_new("bench_dbox", nullptr, nullptr, long(sizeof(t_bbox)), nullptr, 0);
    class_obexoffset_set(k, long(offsetof(t_bbox, obex)));
    class_addattr(k, attr_offset_new("count", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(t_bbox, count))));
    class_attr_addattr_parse(k, "count", "defaultname", gensym("long"), 0, "3");
    class_addattr(k, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr,
                                           0, long(offsetof(t_bbox, bgcolor))));
    class_attr_addattr_parse(k, "bgcolor", "defaultname", gensym("float64"), 0,
                             "0.5 0.25 0.125 1.");
    class_register(gensym("box"), k);
    // Fill the store to 500 defaults, as a program with many classes would.
    t_defaults* store = defaults_getinstance();
    atom one;
    atom_setlong(&one, 1);
    for (int i = 0; i < 498; ++i)
      zub::defaults_define_on(store, gensym(("bench_other" + std::to_string(i / 10)).c_str()),
                              gensym(("attr" + std::to_string(i % 10)).c_str()), nullptr,
                              nullptr, nullptr, 0, nullptr, &one);
    return k;
  }();
  return c;
}

void getvalueof(benchmark::State& state, const char* attrname) {
  object* box = static_cast<object*>(object_alloc(bench_class()));
  symbol* name = gensym(attrname);
  for (auto _ : state) {
    long ac = 0;
    atom* av = nullptr;
    char allocated = 0;
    if (defaults_attr_getvalueof(box, name, &ac, &av, &allocated) != 0) {
      state.SkipWithError("no default");
      break;
    }
    benchmark::DoNotOptimize(av);
    if (allocated) sysmem_freeptr(av);
  }
  state.SetItemsProcessed(state.iterations());
  object_free(box);
}

void BM_DefaultsGetvalueofSingle(benchmark::State& state) { getvalueof(state, "count"); }
BENCHMARK(BM_DefaultsGetvalueofSingle);

void BM_DefaultsGetvalueofList(benchmark::State& state) { getvalueof(state, "bgcolor"); }
BENCHMARK(BM_DefaultsGetvalueofList);

// The least any look-up does: the key formatted, made a symbol and found in a table of 500.
void BM_KeyFormatGensymLookup(benchmark::State& state) {
  hashtab* table = hashtab_new(0);
  hashtab_flags(table, 0);
  for (int i = 0; i < 499; ++i)
    hashtab_store(table, gensym(("bench_table" + std::to_string(i)).c_str()), table);
  hashtab_store(table, gensym("bench_dbox_count"), table);
  symbol* classname = gensym("bench_dbox");
  symbol* attrname = gensym("count");
  for (auto _ : state) {
    char key[256];
    std::snprintf(key, sizeof key, "%s_%s", classname->name, attrname->name);
    void* found = nullptr;
    hashtab_lookup(table, gensym(key), &found);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
  hashtab_chuck(table);
}
BENCHMARK(BM_KeyFormatGensymLookup);

}  // namespace

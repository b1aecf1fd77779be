// Style files and the "styles" arrays of documents from outside: JSON text made into styles,
// merged into a patcher, read through the style chain by a box that names them, written back in
// their dictionary form and compared. No input may crash, hang on a parent loop, read outside a
// value or leave a style behind. The same text is also loaded as a file of the style library's
// folder, twice (the second load compares it with the style the first one made).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/colorattr.h"
#include "graphics/fill.h"
#include "graphics/style.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patcherstyle.h"
#include "tests/fuzz/fuzz_json.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {

struct t_fuzzbox {
  t_jbox b;
  t_jrgba bg;
  t_jrgba fill;
};
void colour(zubclass* c, const char* name, size_t offset) {
  class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr,
                                         zub::to_method(&jgraphics_attr_setrgba), 0,
                                         long(offset)));
  class_attr_setstyle(c, gensym(name));
}

std::string g_folder;
int16_t g_folder_id = 0;

// The input as the only style file of a folder, loaded into the library twice, then the library
// emptied again.
void load_as_file(const uint8_t* data, size_t size) {
  if (!g_folder_id) return;
  FILE* f = std::fopen((g_folder + "/f.zubstyle").c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  style_loadstylesfromfolder(g_folder_id, 0, 0);
  style_loadstylesfromfolder(g_folder_id, 0, 0);
  hashtab_clear(style_gethashtab(nullptr, 0));
}

void read_all(object* x) {
  for (const char* n : {"bgcolor", "bgfillcolor", "fontname", "fontsize", "style", "parentstyle",
                        "bgfillcolor_angle", "bgfillcolor_dictionary"}) {
    long ac = 0;
    atom* av = nullptr;
    object_attr_getvalueof(x, gensym(n), &ac, &av);
    if (av) sysmem_freeptr(av);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  fuzz_box_class("stylefuzzbox",
                 {sizeof(t_fuzzbox), JBOX_COLOR, JBOX_COLOR | JBOX_FONTATTR, false, false},
                 [](zubclass* c) {
                   colour(c, "bgcolor", offsetof(t_fuzzbox, bg));
                   colour(c, "bgfillcolor", offsetof(t_fuzzbox, fill));
                   class_attr_setfill(c, gensym("bgfillcolor"), 1);
                   class_attr_setstyle(c, gensym("fontname"));
                   class_attr_setstyle(c, gensym("fontsize"));
                 });
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zub-stylefuzz-XXXXXX";
  if (::mkdtemp(templ.data())) {
    g_folder = templ;
    char name[MAX_FILENAME_CHARS] = {};
    if (path_frompathname((g_folder + "/").c_str(), &g_folder_id, name) != 0) g_folder_id = 0;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  load_as_file(data, size);
  object* parsed = fuzz_read_dictionary(data, size);
  if (!parsed) return 0;
  auto* d = reinterpret_cast<dictionary*>(parsed);
  // As a style file.
  if (t_style* s = style_fromdictionary(d)) {
    dictionary* out = dictionary_new();
    style_appendtodictionary(s, out);
    if (t_style* back = style_fromdictionary(out)) {
      style_equal(s, back);
      object_free(back);
    }
    object_free(out);
    object_free(s);
  }
  // As a document's "styles" (or one style), merged into a patcher whose boxes name them.
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0,
                                                      nullptr));
  if (p) {
    if (dictionary_hasentry(d, gensym("styles"))) {
      jpatcher_styles_fromdictionary(p, d);
      jpatcher_stylecolors_fromdictionary(p, d);
    } else {
      long flag = 0;
      style_mergetopatcher(reinterpret_cast<object*>(p), d, &flag);
    }
    long n = 0;
    symbol** names = nullptr;
    style_getnames(reinterpret_cast<object*>(p), &n, &names);
    for (long i = 0; i < n && i < 8; ++i) {
      dictionary* bd = dictionary_new();
      dictionary_appendsym(bd, gensym("zubclass"), gensym("stylefuzzbox"));
      dictionary_appendsym(bd, gensym("style"), names[i]);
      atom arg, rv;
      dictionary* wrap = dictionary_new();
      dictionary_appenddictionary(wrap, gensym("box"), reinterpret_cast<object*>(bd));
      atom_setobj(&arg, wrap);
      atom_setobj(&rv, nullptr);
      jpatcher_newobject(p, gensym("newobject"), 1, &arg, &rv);
      object_free(wrap);
      if (rv.type == ATYPE_OBJECT && rv.value.w_obj) read_all(rv.value.w_obj);
      style_dump(reinterpret_cast<object*>(style_lookup(reinterpret_cast<object*>(p), names[i])));
    }
    if (names) sysmem_freeptr(names);
    read_all(reinterpret_cast<object*>(p));
    dictionary* out = dictionary_new();
    jpatcher_styles_appendtodictionary(p, out);
    jpatcher_stylecolors_appendtodictionary(p, out);
    object_free(out);
    object_free(p);
  }
  object_free(parsed);
  return 0;
}

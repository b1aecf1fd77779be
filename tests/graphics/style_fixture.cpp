/*
 * Builds three box classes with style-driven colours and the helpers through which style tests
 * make boxes, read and write attributes, and fill style tables. The classes are made once, at the
 * first SetUp, and kept in globals that their constructors read. JSON text becomes a style and
 * goes into the library or factory table, or is merged into a patcher's own table. The shared
 * tables outlive a test, so they are emptied before and after each one. Setters run the queue
 * before returning, so a read that follows sees deferred work done.
 */
#include "tests/graphics/style_fixture.h"

#include <cstddef>

#include "graphics/colorattr.h"
#include "graphics/fill.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "tests/support/atoms.h"
#include "tests/support/json_doc.h"

namespace zub::test {

namespace {

// One layout serves all three classes; each class declares attributes for only some of the
// colours. The box comes first, so a pointer to it is also a pointer to the whole.
struct t_stylebox {
  t_jbox b;
  t_jrgba bg;
  t_jrgba grad;
  t_jrgba fill;
  t_jrgba mapped;
};

zubclass* g_a = nullptr;
zubclass* g_b = nullptr;
zubclass* g_c = nullptr;

// A constructor is not told which class it is making, so each class gets its own copy of this one,
// tied to the global that holds the class. The global is read at the call, after make_class has
// filled it.
template <zubclass** C>
void* stylebox_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_stylebox*>(object_alloc(*C));
  if (!x) return nullptr;
  jbox_new(&x->b, JBOX_COLOR, argc, argv);
  inlet_append(x, x, nullptr, nullptr);
  // The dictionary's values go in once jbox_new has set up the box and before jbox_ready finishes
  // it.
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

void stylebox_free(t_stylebox* x) { jbox_free(&x->b); }

// Declares four doubles at the given offset as one colour. The attribute has to be added first,
// because the later calls find it by name; the last one makes it style-driven.
void colour(zubclass* c, const char* name, size_t offset, const char* label) {
  void* a = attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr,
                                  zub::to_method(&jgraphics_attr_setrgba), 0, long(offset));
  class_addattr(c, a);
  atom s = asym("rgba"), l = asym(label);
  class_attr_addattr_atoms(c, name, "style", gensym("symbol"), 0, 1, &s);
  class_attr_addattr_atoms(c, name, "label", gensym("symbol"), 0, 1, &l);
  class_attr_setstyle(c, gensym(name));
}

// Chooses the colours: kWithFill declares "bgcolor", "gradientcolor" and "bgfillcolor"; kWithMap
// declares "bgcolor" and "mapped"; kFillOnly declares "bgfillcolor" alone.
enum Kind { kWithFill, kWithMap, kFillOnly };

template <zubclass** C>
zubclass* make_class(const char* name, Kind kind) {
  zubclass* c = class_new(name, zub::to_method(&stylebox_new<C>), zub::to_method(&stylebox_free),
                          long(sizeof(t_stylebox)), nullptr, ATYPE_GIMME, 0);
  // stylebox_new gives up without a dictionary among its arguments.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, JBOX_COLOR);
  if (kind != kFillOnly) colour(c, "bgcolor", offsetof(t_stylebox, bg), "Background");
  if (kind != kWithMap) {
    if (kind == kWithFill) colour(c, "gradientcolor", offsetof(t_stylebox, grad), "Gradient");
    colour(c, "bgfillcolor", offsetof(t_stylebox, fill), "Fill");
    class_attr_setfill(c, gensym("bgfillcolor"), kind == kWithFill ? 1 : 0);
  } else {
    colour(c, "mapped", offsetof(t_stylebox, mapped), "Mapped");
    class_attr_stylemap(c, gensym("mapped"), gensym("bgfillcolor"));
  }
  class_register(gensym("box"), c);
  *C = c;
  return c;
}

// Accepts a table that does not exist.
void clear(hashtab* t) {
  if (t) hashtab_clear(t);
}

std::vector<double> numbers(long ac, const atom* av) {
  std::vector<double> out;
  for (long i = 0; i < ac; ++i) out.push_back(atom_getfloat(av + i));
  return out;
}

}  // namespace

void StyleTest::SetUp() {
  PatcherTest::SetUp();
  if (!g_a) {
    make_class<&g_a>(kBoxA, kWithFill);
    make_class<&g_b>(kBoxB, kWithMap);
    make_class<&g_c>(kBoxC, kFillOnly);
  }
  clear(style_gethashtab(nullptr, 0));
  clear(style_factorytab());
  clear(style_factory_greenroomtab());
}

void StyleTest::TearDown() {
  PatcherTest::TearDown();
  clear(style_gethashtab(nullptr, 0));
  clear(style_factorytab());
  clear(style_factory_greenroomtab());
}

t_jbox* StyleTest::box(t_jpatcher* p, const char* cls, const std::string& more) {
  return add(p, std::string("@zubclass ") + cls + " @patching_rect 10 10 50 20 " + more);
}

// Starting from a zero count and a null pointer makes the call supply the atoms; they are freed
// here on failure as well as on success.
std::vector<double> StyleTest::get(void* x, const char* attr) {
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(x, gensym(attr), &ac, &av) != 0) {
    if (av) sysmem_freeptr(av);
    return {};
  }
  std::vector<double> out = numbers(ac, av);
  if (av) sysmem_freeptr(av);
  return out;
}

void StyleTest::set(void* x, const char* attr, const std::vector<double>& v) {
  std::vector<atom> a;
  for (double d : v) a.push_back(afloat(d));
  object_attr_setvalueof(x, gensym(attr), long(a.size()), a.data());
  run_queue();
}

void StyleTest::set_sym(void* x, const char* attr, const char* s) {
  atom a = asym(s);
  object_attr_setvalueof(x, gensym(attr), 1, &a);
  run_queue();
}

bool StyleTest::inherits(void* x, const char* attr) {
  return object_attr_getinherited(static_cast<object*>(x), gensym(attr)) != 0;
}

// The dictionary is freed as soon as the style is made, so the style has to keep its own values.
// Null if the text does not parse.
t_style* StyleTest::from_json(const std::string& json) {
  auto* d = reinterpret_cast<dictionary*>(parse_json(json));
  if (!d) return nullptr;
  t_style* s = style_fromdictionary(d);
  object_free(d);
  return s;
}

// Stored under the style's own name. The table holds it from then on, so tests only borrow the
// pointer.
t_style* StyleTest::library(const std::string& json) {
  t_style* s = from_json(json);
  if (s) style_store(style_gethashtab(nullptr, 0), s->name, s);
  return s;
}

t_style* StyleTest::factory(const std::string& json) {
  t_style* s = from_json(json);
  if (s) style_store(style_factorytab(), s->name, s);
  return s;
}

// A caller that does not care about the flag may pass null; the merge still gets a place to write
// to.
void StyleTest::local(t_jpatcher* p, const std::string& json, long* flag) {
  auto* d = reinterpret_cast<dictionary*>(parse_json(json));
  long ignored = 0;
  style_mergetopatcher(reinterpret_cast<object*>(p), d, flag ? flag : &ignored);
  object_free(d);
}

// The size check leaves the function on a mismatch, which keeps the loop within both vectors.
void expect_color(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "component " << i;
}

}  // namespace zub::test

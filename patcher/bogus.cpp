/*
 * Supplies placeholder boxes that take the place of objects that cannot be made, and the
 * assistance text shown for the inlets and outlets of boxes in general. The jbogus class is an
 * object held by a box, while juibogus is a box in itself that keeps the unknown entries of its
 * dictionary as attributes for saving. Both swallow ordinary messages, and jbogus_makeinlet and
 * jbogus_makeoutlet grow them until a document's cords have somewhere to attach. The classes are
 * registered by name first, and making either one builds both. Assistance comes from the object's
 * own method if it has one, otherwise from its description, name and message table.
 */
#include "patcher/bogus.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/services.h"
#include "graphics/text.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxmessages.h"
#include "patcher/boxio.h"
#include "patcher/accessors.h"
#include "patcher/internal.h"
#include "patcher/services.h"

namespace {

using namespace zub::patcher;

struct t_jbogus {
  object ob;
};

// The box must stay the first member, since pointers to this struct are used as boxes and as
// objects. The symbol is filled through the "realclass" attribute and may be null, so its readers
// test it.
struct t_juibogus {
  t_jbox b;
  symbol* realclass;
};

// Set once the classes are built. The first also serves as the mark that jbogus_initclass has
// already run.
zubclass* g_jbogus = nullptr;
zubclass* g_juibogus = nullptr;

// The placeholders' text cut at 255 characters, as the help and label texts are.
constexpr size_t kNameMax = 255;

// ---- "jbogus" ----

void* jbogus_new() {
  return object_alloc(g_jbogus);
}

// There is one swallower for each shape of arguments, because a method's signature has to match
// the types it is registered with.
void* swallow_long(object*, long) {
  return nullptr;
}
void* swallow_float(object*, double) {
  return nullptr;
}
void* swallow_bang(object*) {
  return nullptr;
}
void* swallow_gimme(object*, symbol*, long, atom*) {
  return nullptr;
}

// The help of a placeholder opens the help of the class the user typed.
void jbogus_helpname(t_jbogus* x, char* name) {
  if (!name) return;
  // The fallback goes in first, so each early return below leaves a usable name. The caller's
  // buffer must hold 256 bytes.
  std::snprintf(name, 256, "%s", "jbogus");
  void* box = nullptr;
  if (object_obex_lookup(x, syms().B, &box) != ERR_NONE || !box || !is_box(box)) return;
  object* field = jbox_get_textfield(static_cast<t_jbox*>(box));
  if (!field) return;
  const char* text = static_cast<const char*>(object_method(field, gensym("getptr")));
  if (!text || !*text) return;
  char word[kNameMax + 1] = {0};
  // The first word of the typed text is the class name: "foo~ 1 2" gives "foo~". The width in the
  // format must stay equal to kNameMax, which leaves the last byte of the array for the
  // terminator.
  if (std::sscanf(text, "%255s", word) != 1) return;
  char help[512] = {0};
  // The lookup may give the class a help name that differs from the typed word; if it finds none,
  // the fallback stays.
  if (zub::hook(&zub::FileServices::nametab_helpname)(help, word)) {
    help[sizeof help - 1] = 0;
    std::snprintf(name, 256, "%.255s", help);
  }
}

// ---- "juibogus" ----

struct AddContext {
  // Carries both the dictionary and the box through the single argument that dictionary_funall
  // passes on.
  dictionary* d;
  t_juibogus* x;
};

}  // namespace

// The constructor's step for one entry of the box dictionary: a key that is no attribute of the
// box becomes an instance attribute kept for saving.
void object_addattrs_fromdictionary_cb(dictionary_entry* entry, void* arg) {
  auto* ctx = static_cast<AddContext*>(arg);
  symbol* key = dictionary_entry_getkey(entry);
  if (!key || key == syms().arguments || key == syms().P) return;
  // A key the box already knows, realclass among them, is left for attr_dictionary_process, which
  // juibogus_new calls after this walk.
  if (object_attr_get(ctx->x, key)) return;
  void* attr = attribute_new(key->name, nullptr, 0, nullptr, nullptr);
  if (!attr) return;
  if (object_addattr(ctx->x, attr) != ERR_NONE) {
    // An attribute that could not be added still belongs to this function, so it is freed here.
    object_free(attr);
    return;
  }
  // The attribute was made without a value, which is now taken from the dictionary entry of the
  // same name.
  dictionary_getattribute(ctx->d, key, key, reinterpret_cast<object*>(ctx->x));
  // Marks the new attribute with two attributes of its own, both set to 1: "save" has it written
  // with the box, and "bogus" tells it from a declared one. Failing to add a mark frees that mark
  // but keeps the attribute.
  for (const char* flag : {"save", "bogus"}) {
    atom one;
    atom_setlong(&one, 1);
    if (void* aa = attribute_new_atoms(flag, gensym("char"), 0, 1, &one))
      if (object_attr_addattr(ctx->x, key, aa) != ERR_NONE) object_free(aa);
  }
}

namespace {

void* juibogus_new(symbol*, long argc, atom* argv) {
  // May be null when the arguments carry no dictionary. The box is then still made, just without
  // extra attributes.
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  auto* x = static_cast<t_juibogus*>(object_alloc(g_juibogus));
  if (!x) return nullptr;
  jbox_new(&x->b, 0x4B, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  if (d) {
    // The context lives on the stack, which is enough because the walk ends before this block
    // does.
    AddContext ctx{d, x};
    dictionary_funall(d, zub::to_method(&object_addattrs_fromdictionary_cb), &ctx);
    // Comes after the walk, when the unknown keys have become attributes, and sets the declared
    // ones such as realclass. The box is announced as ready only when its attributes are in place.
    attr_dictionary_process(x, d);
  }
  jbox_ready(&x->b);
  return x;
}

void juibogus_free(t_juibogus* x) {
  jbox_free(&x->b);
}

// Takes the click and does nothing with it, as there is no real object to act on it.
void* juibogus_mousedown(t_juibogus*) {
  return nullptr;
}

void juibogus_paint(t_juibogus* x, object* view) {
  t_jgraphics* g = zub::hook(&zub::patcher::ViewServices::view_graphics)(view);
  if (!g) return;
  // Drawing is relative to the box's own corner, so the origin is 0, 0 and only the size is taken
  // from the box.
  const t_rect r{0, 0, x->b.b_patching_rect.width, x->b.b_patching_rect.height};
  jgraphics_rectangle(g, r.x, r.y, r.width, r.height);
  jgraphics_set_source_rgba(g, 0.8, 0.8, 0.8, 1);
  jgraphics_stroke(g);
  // A grey to fall back on if the lookup leaves the colour untouched. Its alpha is replaced by 0.6
  // afterwards in either case, which keeps the hatching pale.
  t_jrgba hatch{0.6, 0.6, 0.6, 1};
  t_jrgba off{};
  long flags = 0;
  zub::hook(&zub::gfx::FontServices::jcolor_lookup)(gensym("object_bogus_color"), &hatch, &off,
                                                    &flags);
  hatch.alpha = 0.6;
  jgraphics_set_source_jrgba(g, &hatch);
  jgraphics_diagonal_line_fill(g, 5, r);
  const bool named = x->realclass && x->realclass->name[0];
  std::string label = std::string("(") + (named ? x->realclass->name : "juibogus") + ")";
  // The cut comes after the brackets are added, so a class name of 254 characters makes a label of
  // 256 and loses its closing bracket.
  if (label.size() > kNameMax) label.resize(kNameMax);
  symbol* font = systemfontsym();
  if (!font) font = zub::hook(&zub::patcher::ShellServices::defaultfontname)();
  t_rect box = r;
  t_jrgba grey{0.4, 0.4, 0.4, 1};
  jgraphics_textbox(g, label.c_str(), &box, &grey,
                    JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_TOP,
                    font->name, 0, 1, 0.1, 10, 24);
}

void juibogus_postname(t_juibogus* x, symbol** name) {
  if (name) *name = x->realclass;
}

// Gives the name of the class that was wanted, so help opens for that one, or an empty string if
// it is not known. The buffer must hold 256 bytes.
void juibogus_helpname(t_juibogus* x, char* name) {
  if (name) std::snprintf(name, 256, "%s", x->realclass ? x->realclass->name : "");
}

// The box's object: the held object, else the box (placeholders grow their own lists).
object* grower(t_jbox* b) {
  return jbox_getobject(b);
}

// ---- assistance ----

// Appends text to the buffer of ASSIST_STRING_MAX bytes, cutting what does not fit.
void append(char* text, const char* more) {
  const size_t used = std::strlen(text);
  // Stops when just the terminator's byte is left. The text must already be terminated, as its
  // length decides where the new part goes.
  if (used + 1 >= size_t(ASSIST_STRING_MAX)) return;
  std::snprintf(text + used, size_t(ASSIST_STRING_MAX) - used, "%s", more);
}

std::string description_of(t_jbox* b) {
  symbol* d = object_attr_getsym(b, gensym("description"));
  return d && d->name ? std::string(d->name) : std::string();
}

// Gives "(name) " with its trailing blank, or nothing, so the formats in default_assist can put it
// straight before "inlet" or "outlet".
std::string varname_prefix(t_jbox* b) {
  symbol* v = jbox_get_varname(b);
  std::string out;
  if (v && v->name[0]) out.append("(").append(v->name).append(") ");
  return out;
}

// Decides whether a message is worth showing to a user: those callable from code alone, those
// common to boxes, and "preset" are left out.
bool listed(const messlist& m) {
  if (!m.sym || !m.sym->name || static_cast<unsigned char>(m.types[0]) == ATYPE_CANT) return false;
  // What every box answers is not the object's own.
  if (zub::patcher::boxmessages_is_standard(m.fn)) return false;
  const char* n = m.sym->name;
  if (std::strcmp(n, "preset") == 0) return false;
  // Drops the numbered inlet forms such as "in1" and "ft2". The digit test is what keeps "int",
  // whose third character is a letter.
  if ((n[0] == 'f' && n[1] == 't') || (n[0] == 'i' && n[1] == 'n'))
    if (n[2] >= '0' && n[2] <= '9') return false;
  return true;
}

std::string message_list(object* o) {
  zubclass* c = object_class(o);
  if (!c || !c->messlist) return {};
  std::string out;
  int count = 0;
  // Starts at 1 because the first slot of the table is not treated as a message, and stops early
  // at an empty symbol.
  for (int32_t i = 1; i < c->messlist_count && c->messlist[i].sym; ++i) {
    if (!listed(c->messlist[i])) continue;
    // Tested after the filter, so the dots appear only if a fifth message would have been listed:
    // five names give "a,b,c,d...".
    if (count == 4) {
      out += "...";
      break;
    }
    if (count) out += ",";
    out += c->messlist[i].sym->name;
    ++count;
  }
  return out;
}

// The texts are formatted in one step each: no temporary strings are joined on the way.
void default_assist(t_jbox* b, object* o, long kind, long index, char* text) {
  // The index counts from 0 but the text from 1, so index 2 reads "inlet 3".
  const std::string d = description_of(b), n = varname_prefix(b);
  char out[ASSIST_STRING_MAX] = {0};
  if (kind == ASSIST_INLET && index == 0) {
    std::string list;
    // A patcher's message table describes the patcher and not what its inlet accepts, so no list
    // is made for one.
    if (!is_patcher(o) && object_classname(o) != gensym("patcher")) list = message_list(o);
    if (list.empty())
      std::snprintf(out, sizeof out, "%s %sinlet 1", d.c_str(), n.c_str());
    else
      std::snprintf(out, sizeof out, "%s %sinlet 1 (%s)", d.c_str(), n.c_str(), list.c_str());
  } else if (kind == ASSIST_INLET) {
    inlet* in = b->b_ob.inlets;
    // The list holds the inlets after the first, which the branch above handles. Index 1 is
    // therefore its head, and index 2 takes one step.
    for (long i = 1; in && i < index; ++i) in = in->next;
    if (in && in->type)
      std::snprintf(out, sizeof out, "%s %sinlet %ld (%s)", d.c_str(), n.c_str(), index + 1,
                    in->type->name);
    else
      std::snprintf(out, sizeof out, "%s %sinlet %ld ", d.c_str(), n.c_str(), index + 1);
  } else if (kind == ASSIST_OUTLET) {
    // A box without a description attribute gets no outlet text at all, not even the number.
    if (!object_attr_get(b, gensym("description"))) return;
    outlet* o2 = b->b_ob.outlets;
    // Unlike the inlets, the first outlet is in the list, so the steps equal the index: index 2
    // takes two.
    for (long i = 0; o2 && i < index; ++i) o2 = o2->next;
    if (o2 && o2->type)
      std::snprintf(out, sizeof out, "%s %soutlet %ld (%s)", d.c_str(), n.c_str(), index + 1,
                    o2->type->name);
    else
      std::snprintf(out, sizeof out, "%s %soutlet %ld ", d.c_str(), n.c_str(), index + 1);
  }
  append(text, out);
}

}  // namespace

void jbogus_initclass(void) {
  // Both class names lead here, so a second call must not build and register the classes again.
  if (g_jbogus) return;
  zubclass* c =
      class_new("jbogus", zub::to_method(&jbogus_new), nullptr, long(sizeof(t_jbogus)), nullptr, 0);
  // Leaves out the inlet an object gets by default, so the inlets are those the document's cords
  // ask for.
  c->noinlet = 1;
  class_addmethod(c, zub::to_method(&swallow_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&swallow_long), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&swallow_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&swallow_gimme), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&swallow_gimme), "anything", ATYPE_GIMME, 0);
  zub::add_direct<&jbogus_helpname>(c, "helpname");
  class_register(gensym("box"), c);
  g_jbogus = c;

  c = class_new("juibogus", zub::to_method(&juibogus_new), zub::to_method(&juibogus_free),
                long(sizeof(t_juibogus)), nullptr, ATYPE_GIMME, 0);
  // Has the constructor receive the box's dictionary among its arguments, where juibogus_new looks
  // for it.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  c->noinlet = 1;
  jbox_initclass(c, 0);
  class_addmethod(c, zub::to_method(&swallow_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&swallow_long), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&swallow_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&swallow_gimme), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&swallow_gimme), "anything", ATYPE_GIMME, 0);
  zub::add_direct<&juibogus_paint>(c, "paint");
  zub::add_direct<&juibogus_postname>(c, "postname");
  zub::add_direct<&juibogus_helpname>(c, "helpname");
  zub::add_direct<&juibogus_mousedown>(c, "mousedown");
  // Ties the attribute to the field by its offset, so a "realclass" entry in the dictionary lands
  // there with no setter.
  class_addattr(c, attr_offset_new("realclass", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_juibogus, realclass))));
  class_register(gensym("box"), c);
  g_juibogus = c;
}

void jbogus_initclass_lazy() {
  // Most documents make no placeholder: the two classes are built when one is first made.
  if (g_jbogus) return;
  // Both names share one builder, so whichever is asked for first brings in the other too.
  for (const char* name : {"jbogus", "juibogus"})
    zub::class_register_lazy(gensym("box"), gensym(name), &jbogus_initclass);
}

// The most inlets or outlets a placeholder makes for the cords of its document: a cord numbered
// far beyond any box's would otherwise have it make millions, one at a time.
constexpr long kMostPlaceholderIO = 4096;

// Makes sure inlet n exists, counting from 0, and answers it. Inlets already there are kept, so
// cords may come in any order: n of 2 on a box with one inlet adds two.
void* jbogus_makeinlet(t_jbox* b, long n) {
  if (!b || n < 0 || n >= kMostPlaceholderIO) return nullptr;
  object* o = grower(b);
  while (inlet_count(o) < n + 1)
    if (!inlet_append(o, o, nullptr, nullptr)) break;
  // Brings the box in line with its object's new inlets before the inlet is looked up through the
  // box.
  jbox_io(b);
  return jbox_getinlet(b, n);
}

outlet* jbogus_makeoutlet(t_jbox* b, long n) {
  if (!b || n < 0 || n >= kMostPlaceholderIO) return nullptr;
  object* o = grower(b);
  // Works as for inlets, up to the same limit: 4095 is the highest number accepted.
  while (outlet_count(o) < n + 1)
    if (!outlet_append(o, nullptr, nullptr)) break;
  jbox_io(b);
  return outlet_nth(o, n);
}

void assist_getstring(t_jbox* b, long kind, long index, char* text, char* flag) {
  if (!b || !text) return;
  object* o = jbox_getobject(b);
  if (!o) return;
  // Must be emptied before anything is appended, as append measures the text already there.
  text[0] = 0;
  if (method assist = zgetfn(o, gensym("assist"))) {
    const std::string d = description_of(b);
    if (!d.empty()) {
      symbol* v = jbox_get_varname(b);
      // A description "Gain" on a box named "vol" gives "Gain (vol): ", and without a name "Gain:
      // ".
      std::string head = v && v->name[0] ? d + " (" + v->name + "): " : d + ": ";
      append(text, head.c_str());
    }
    // The object writes into a buffer of its own; what fits is joined to the description.
    char own[ASSIST_STRING_MAX] = {0};
    zub::invoke<void*>(assist, o, b, kind, index, own);
    // Ends the text even if the object filled its buffer to the last byte, since append reads up
    // to a terminator.
    own[ASSIST_STRING_MAX - 1] = 0;
    append(text, own);
    if (kind == ASSIST_INLET) {
      char ignored = 0;
      if (!flag) flag = &ignored;  // the object always gets a byte to write
      *flag = 0;
      if (method info = zgetfn(o, gensym("inletinfo"))) zub::invoke<void*>(info, o, b, index, flag);
    }
    return;
  }
  default_assist(b, o, kind, index, text);
  if (flag) *flag = 0;
}

void jpatcher_assist(t_jpatcher*, void*, long, long, char*) {}

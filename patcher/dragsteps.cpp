/*
 * Turns a drag over a patcher into offers, and a drop into pasted contents, patcher boxes,
 * argument text or a colour change. Items are read by index from the drag record through the
 * DragServices hooks. For a locked patcher, the drag's role picks one offer table, which
 * jpatcher_dragadd walks. When patcher boxes are to be extracted, each item's file is read first,
 * and what it holds decides between making a bpatcher from a dictionary and pasting through the
 * controller. Nothing about a drag is kept between calls.
 */
#include "patcher/dragsteps.h"

#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/clipboard.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/services.h"
#include "patcher/undoattr.h"

using namespace zub::patcher;

namespace {

// jpatcher_dragadd gets no count and stops at the record with the null name, so that record must
// stay last in each table.
const t_jpatcher_dragoffer kModuleOffers[] = {
    {"drag_module", "Insert the contents of %s in module mode", nullptr},
    {nullptr, nullptr, nullptr},
};
const t_jpatcher_dragoffer kPatcherModuleOffers[] = {
    {"drag_patchermodule", "Create a bpatcher with %s in module mode", nullptr},
    {nullptr, nullptr, nullptr},
};

// Copies the hook's text into a string of its own. A missing item and an empty name both come back
// as empty text, so callers cannot tell them apart.
std::string dragsteps_item(object* drag, long index) {
  const char* s = zub::hook(&DragServices::itemstring)(drag, index);
  return s ? std::string(s) : std::string();
}

// The text of one symbol atom of the name: quoted and escaped where the name would otherwise
// read back as something else (blanks, quotes, a number ...).
std::string dragsteps_symbol_text(const std::string& name) {
  // atom_gettext decides on quoting and allocates the text, which is freed here once copied. If it
  // fails, the name is used as it stands.
  atom a;
  atom_setsym(&a, gensym(name.c_str()));
  long size = 0;
  char* text = nullptr;
  if (atom_gettext(1, &a, &size, &text, 0) != ERR_NONE || !text) return name;
  std::string out(text);
  sysmem_freeptr(text);
  return out;
}

// A patcher box for the file of the item, made from its attributes directly so that the name
// stays one value whatever it holds.
t_jbox* dragsteps_bpatcher(object* drag, long index, object* view, const char* flag, long value) {
  // The flag ("embed" or "extract") becomes a box attribute with the given value. The dictionary
  // stays owned here and is freed after the hook returns, whether or not a box was made.
  const std::string name = dragsteps_item(drag, index);
  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  dictionary_appendsym(d, gensym("zubclass"), gensym("bpatcher"));
  dictionary_appendlong(d, gensym(flag), value);
  dictionary_appendsym(d, gensym("name"), gensym(name.c_str()));
  t_jbox* b = zub::hook(&DragServices::createobject)(drag, view, d, index);
  object_free(d);
  return b;
}

// The result is borrowed: it still belongs to the dictionary it was found in and must not be
// freed. The class name is checked before the cast because an object atom may hold an object of
// another class.
dictionary* dragsteps_subdictionary(dictionary* d, symbol* key) {
  atom a;
  if (!d || dictionary_getatom(d, key, &a) != ERR_NONE || atom_gettype(&a) != ATYPE_OBJECT)
    return nullptr;
  auto* o = static_cast<object*>(atom_getobj(&a));
  return o && object_classname(o) == syms().dictionary ? reinterpret_cast<dictionary*>(o) : nullptr;
}

}  // namespace

const t_jpatcher_dragoffer* jpatcher_dragoffers_module() { return kModuleOffers; }
const t_jpatcher_dragoffer* jpatcher_dragoffers_patchermodule() { return kPatcherModuleOffers; }

void jpatcher_dragadd(t_jpatcher* p, object* drag, const t_jpatcher_dragoffer* table,
                      const char*) {
  // In a test-only drag nothing is added, yet jpatcher_acceptsdrag_locked still answers 1, since
  // its answer depends on the role alone.
  if (!p || !drag || !table || p->p_droptestonly) return;
  auto add = zub::hook(&DragServices::add);
  // The drag service names the item where the label says "%s" when it shows the offer.
  for (const t_jpatcher_dragoffer* o = table; o->name; ++o)
    add(drag, reinterpret_cast<object*>(p), gensym(o->name), zub::str_tr(o->label ? o->label : ""),
        o->message ? gensym(o->message) : nullptr);
}

long jpatcher_acceptsdrag_locked(t_jpatcher* p, object* drag) {
  if (!p || !drag) return 0;
  auto role = zub::hook(&DragServices::matchrole);
  const t_jpatcher_dragoffer* table = nullptr;
  // The roles are tried in order, so a drag that matches both gets the module table and not the
  // other.
  if (role(drag, gensym("module"), 0))
    table = kModuleOffers;
  else if (role(drag, gensym("patchermodule"), 0))
    table = kPatcherModuleOffers;
  if (!table) return 0;
  const std::string first = dragsteps_item(drag, 0);
  jpatcher_dragadd(p, drag, table, first.c_str());
  return 1;
}

long jpatcher_is_displayedinbox(t_jpatcher* p) {
  if (!p) return 0;
  object* box = p->p_box;
  // The p_box field wins; the lookup in the object's obex is made when that field is null. With
  // neither, the answer is 0.
  if (!box) {
    void* b = nullptr;
    if (object_obex_lookup(p, syms().B, &b) == ERR_NONE) box = static_cast<object*>(b);
  }
  return box && zub::hook(&ViewServices::box_displays_containingview)(box) ? 1 : 0;
}

// With the prefix "print" and the items a.txt and my file, the text is: print a.txt "my file",
// plus a closing blank. Without items it is the prefix and one blank; a null prefix counts as
// empty, so the text then begins with a blank.
long jpatcher_drag_format_args(object* drag, const char* prefix, char** result) {
  if (!result) return -1;
  *result = nullptr;
  std::string text = prefix ? prefix : "";
  text += ' ';
  const long n = zub::hook(&DragServices::itemcount)(drag);
  for (long i = 0; i < n; ++i) {
    std::string name = dragsteps_item(drag, i);
    // One surrounding pair of quotes is taken off first, or it would be escaped as part of the
    // name. The size test keeps a lone quote from counting as both ends of a pair.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
      name = name.substr(1, name.size() - 2);
    // Plain file names skip the conforming. A path that cannot be conformed, or that comes out
    // empty, keeps its dropped form.
    if (name.find_first_of("/\\") != std::string::npos) {
      char conformed[MAX_PATH_CHARS];
      conformed[0] = '\0';
      if (path_nameconform(name.c_str(), conformed, 0, 1) == 0 && conformed[0]) name = conformed;
    }
    // Each name is one value of the arguments whatever it holds (blanks, quotes, "@").
    text += dragsteps_symbol_text(name);
    text += ' ';
  }
  auto* out = static_cast<char*>(sysmem_newptr(long(text.size() + 1)));
  if (!out) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  *result = out;
  return 0;
}

// Item 0 lands at the drop point and item 2 lands 30 right and down of it. The index is held
// between 0 and 1,000,000 for this offset. A snippet returns earlier, so it is not shifted and
// needs no controller.
long jpatcher_drag_patcher_insertindex(t_jpatcher* p, object* drag, long index, object* view) {
  if (!p || !drag) return -1;
  const std::string name = dragsteps_item(drag, index);
  double x = 0, y = 0;
  zub::hook(&DragServices::location)(drag, view, &x, &y);
  if (zub::hook(&DragServices::matchrole)(drag, gensym("snippetfile"), 0))
    return zub::hook(&DragServices::snippet_drop)(p, name.c_str(), x, y);
  // Several files land in a staircase, 15 right and down each.
  const double step = 15.0 * double(index < 0 ? 0 : index > 1000000 ? 1000000 : index);
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
  if (!ctl) return -1;
  return jpatchercontroller_pastefileat(ctl, name.c_str(), x + step, y + step);
}

t_jbox* jpatcher_drag_patcher_bpatcher_embed(t_jpatcher*, object* drag, long index, object* view,
                                             long embed) {
  if (!drag) return nullptr;
  return dragsteps_bpatcher(drag, index, view, "embed", embed);
}

// Results of single items are ignored, so one file that fails does not stop the rest. Pasted files
// keep their index in the whole drag, so the staircase also counts the items that became boxes.
long jpatcher_drag_bpatcher_extract(t_jpatcher* p, object* drag, long, object* view) {
  if (!p || !drag) return -1;
  const long n = zub::hook(&DragServices::itemcount)(drag);
  for (long i = 0; i < n; ++i) {
    const std::string name = dragsteps_item(drag, i);
    if (jpatcher_file_contains_bpatcher(name.c_str()))
      dragsteps_bpatcher(drag, i, view, "extract", 1);
    else
      jpatcher_drag_patcher_insertindex(p, drag, i, view);
  }
  return 0;
}

long jpatcher_file_contains_bpatcher(const char* name) {
  if (!name) return 0;
  const size_t length = std::strlen(name);
  // A name of exactly MAX_PATH_CHARS is refused too, because the copy needs room for its
  // terminator. The copy is there because the file search may rewrite the name it is given.
  if (length == 0 || length >= size_t(MAX_PATH_CHARS)) return 0;
  char found[MAX_PATH_CHARS];
  std::memcpy(found, name, length + 1);
  int16_t path = 0;
  uint32_t type = 0;
  if (locatefile_extended(found, &path, &type, nullptr, 0) != 0) return 0;
  dictionary* d = nullptr;
  if (dictionary_read(found, path, &d) != ERR_NONE || !d) return 0;
  long answer = 0;
  long ac = 0;
  atom* av = nullptr;
  dictionary* patcher = dragsteps_subdictionary(d, syms().patcher);
  // The atoms in av belong to the patcher dictionary, so they are not freed and must be read
  // before object_free(d) below.
  if (patcher && dictionary_getatoms(patcher, syms().boxes, &ac, &av) == ERR_NONE && av) {
    static symbol* const kBox = gensym("box");
    static symbol* const kEmbed = gensym("embed");
    for (long i = 0; i < ac; ++i) {
      if (atom_gettype(&av[i]) != ATYPE_OBJECT) continue;
      auto* o = static_cast<object*>(atom_getobj(&av[i]));
      if (!o || object_classname(o) != syms().dictionary) continue;
      dictionary* box = dragsteps_subdictionary(reinterpret_cast<dictionary*>(o), kBox);
      atom cls;
      if (!box || dictionary_getatom(box, syms().zubclass, &cls) != ERR_NONE ||
          atom_gettype(&cls) != ATYPE_SYMBOL || atom_getsym(&cls) != syms().bpatcher)
        continue;
      atom embed;
      // The first bpatcher settles the answer: if it has embed 0 and a later one has embed 1, the
      // result is 0. Reading the value as a float lets 0.5 count as non-zero.
      answer = dictionary_getatom(box, kEmbed, &embed) == ERR_NONE &&
                       (atom_gettype(&embed) == ATYPE_LONG || atom_gettype(&embed) == ATYPE_FLOAT) &&
                       atom_getfloat(&embed) != 0
                   ? 1
                   : 0;
      break;
    }
  }
  object_free(d);
  return answer;
}

long jpatcher_setdragcolor(t_jpatcher* p, object* drag, symbol* attr) {
  if (!p || !drag || !attr || !p->p_controller) return -1;
  object* o = zub::hook(&DragServices::getobject)(drag, 0);
  static symbol* const kColor = gensym("color");
  // The object must be valid and have a "color" attribute before its value is asked for; otherwise
  // the patcher is left unchanged.
  if (!o || !zub::object_valid(o) || !object_attr_get(o, kColor)) return -1;
  long ac = 0;
  atom* av = nullptr;
  // The value arrives in newly allocated memory, which is freed on the failing path as well as
  // after the controller has used it.
  if (object_attr_getvalueof(o, kColor, &ac, &av) != ERR_NONE || ac < 1 || !av) {
    if (av) sysmem_freeptr(av);
    return -1;
  }
  const long r = jpatchercontroller_setpatcherattr(
      reinterpret_cast<t_jpatchercontroller*>(p->p_controller), attr, ac, av);
  sysmem_freeptr(av);
  return r;
}

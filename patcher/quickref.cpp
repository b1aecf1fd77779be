/*
 * Builds a small control box for one selector of a box and cords it into one of that box's inlets.
 * The work is in two stages: quickref_boxdict turns the selector into a dictionary describing the
 * new box, and jbox_quickref_makeobject hands that dictionary to the patcher's controller, finds
 * the box that came out and connects it. The edit text passed between them also decides the second
 * stage's course: when it is empty the new box is left as made, otherwise it is opened in the
 * view.
 */
#include "patcher/quickref.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/cordedits.h"
#include "patcher/internal.h"
#include "patcher/undocontroller.h"

namespace zub::patcher {

namespace {

// "$1", "$1 $2", ... up to n (1 to 9).
std::string quickref_dollars(long n) {
  // The clamp means even 0 or a negative count yields "$1"; 3 yields "$1 $2 $3".
  n = std::clamp(n, 1L, 9L);
  std::string out;
  for (long i = 1; i <= n; ++i) out += (i > 1 ? " $" : "$") + std::to_string(i);
  return out;
}

// The attribute's argument pattern as text: one placeholder per value; "$1" when it gives none.
std::string quickref_attrformat(void* attribute, void* owner) {
  long ac = 0;
  atom* av = nullptr;
  attr_getformat(static_cast<_attr*>(attribute), owner, &ac, &av);
  std::string out;
  if (ac > 0 && av) {
    long size = 0;
    char* text = nullptr;
    if (atom_gettext(int32_t(ac), av, &size, &text, 0) == ERR_NONE && text) out = text;
    if (text) sysmem_freeptr(text);
  }
  // Freed whatever the count was, since the array may be set even when no text came of it.
  if (av) sysmem_freeptr(av);
  return out.empty() ? "$1" : out;
}

// The number of argument codes of a method entry: its first code and the non-zero codes after
// it, at most five; 0 for a method without arguments.
long quickref_argcount(const messlist* m) {
  if (!m || m->types[0] == 0) return 0;
  long n = 1;
  while (n < 5 && m->types[n] != 0) ++n;
  return n;
}

void quickref_position(dictionary* d, double x, double y) {
  atom pos[2];
  atom_setfloat(&pos[0], x);
  atom_setfloat(&pos[1], y);
  dictionary_appendatoms(d, gensym("patching_position"), 2, pos);
}

}  // namespace

// Choices are tried in order: the three basic types, an attribute of the held object, an attribute
// of the box, then a plain message. The first that fits wins, so a name that is both attribute and
// message gets an attrui.
dictionary* quickref_boxdict(t_jbox* b, object* view, long inlet, symbol* selector,
                             std::string* edit_text) {
  // Cleared before any return, so the caller never reads text left from an earlier call.
  if (edit_text) edit_text->clear();
  if (!b || !selector) return nullptr;
  t_rect r{};
  jbox_get_rect_for_view(b, view, &r);
  double x = r.x;
  // Inlet 0 keeps the box's left edge. For others the inlet's offset less the inset is added,
  // never going left of the box: with r.x 100 and inset 5, an offset of 40 gives 135, while an
  // offset of 2 gives 97 and is raised to 100.
  if (inlet > 0) {
    t_rect io{};
    double measure = 0;
    jbox_ioplacement(b, view, inlet, &io, &measure, 0);
    const t_jpatcher* p = jbox_get_patcher(b);
    x = std::max(r.x, r.x + io.x - (p ? p->p_inletinset : 0.0));
  }
  const double y = r.y - 30;

  dictionary* d = dictionary_new();
  if (!d) return nullptr;
  symbol* classkey = gensym("zubclass");
  auto simple = [&](const char* cls) {
    dictionary_appendsym(d, classkey, gensym(cls));
    quickref_position(d, x, y);
    return d;
  };
  if (selector == gensym("bang")) return simple("button");
  if (selector == gensym("int")) return simple("number");
  if (selector == gensym("float")) return simple("flonum");

  object* owner = jbox_get_object(b);
  if (!owner) owner = reinterpret_cast<object*>(b);
  void* attribute = object_attr_get(owner, selector);
  object* attr_of = owner;
  const char* prefix = "";
  // The box is asked second, and only when it is distinct from its held object. The prefix then
  // marks the edit text as meant for the box; the "attr" entry goes without it.
  if (!attribute && owner != reinterpret_cast<object*>(b)) {
    attribute = object_attr_get(b, selector);
    attr_of = reinterpret_cast<object*>(b);
    prefix = "sendbox ";
  }
  if (attribute) {
    symbol* label = selector;
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_attr_getvalueof(attr_of, selector, gensym("msgattrname"), &ac, &av) ==
            ERR_NONE &&
        ac > 0 && av && av[0].type == ATYPE_SYMBOL && av[0].value.w_sym)
      label = av[0].value.w_sym;
    if (av) sysmem_freeptr(av);
    dictionary_appendsym(d, classkey, gensym("attrui"));
    quickref_position(d, x, y);
    dictionary_appendsym(d, gensym("attr"), label);
    if (edit_text)
      *edit_text = std::string(prefix) + label->name + " " + quickref_attrformat(attribute, attr_of);
    return d;
  }

  const std::string name = selector == gensym("anything") ? "" : selector->name;
  zubclass* c = object_class(owner);
  const messlist* m = c ? class_mess(c, selector) : nullptr;
  // A selector with no method entry is assumed to take one argument, while an entry without
  // arguments gives 0 and leaves the edit text empty.
  const long n = m ? quickref_argcount(m) : 1;
  dictionary_appendsym(d, classkey, gensym("message"));
  quickref_position(d, x, y);
  if (n == 0) {
    dictionary_appendstring(d, gensym("text"), name.c_str());
    return d;
  }
  const std::string text = name + " " + quickref_dollars(n);
  dictionary_appendstring(d, gensym("text"), text.c_str());
  if (edit_text) *edit_text = text;
  return d;
}

}  // namespace zub::patcher

t_jbox* jbox_quickref_makeobject(t_jbox* b, object* view, long inlet, symbol* selector) {
  using namespace zub::patcher;
  // Callers may hand any object they were shown (an inspector's first inspectee): only boxes.
  t_jpatcher* p = b && is_box(b) ? jbox_get_patcher(b) : nullptr;
  auto* ctl = p ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p)) : nullptr;
  if (!ctl) return nullptr;
  std::string edit;
  dictionary* d = quickref_boxdict(b, view, inlet, selector, &edit);
  if (!d) return nullptr;
  const bool editing = !edit.empty();
  dictionary* wrap = dictionary_new();
  // From here only wrap is freed, at the end; d is not freed separately.
  dictionary_appenddictionary(wrap, gensym("box"), reinterpret_cast<object*>(d));
  atom a;
  atom_setobj(&a, wrap);

  // No return may be added before the matching end call: creation and connection share this
  // transaction, which is what makes them one undo step.
  jpatchercontroller_begintransaction_localized(ctl, gensym("insertobject"));
  jpatchercontroller_setpatcherview(ctl, view);
  jpatchercontroller_setkeepnewobjects(ctl, 1);
  jpatchercontroller_newobjects(ctl, editing ? 0x20 : 0x30, 1, &a);
  long count = 0;
  atom* made = nullptr;
  // The new box is known only through the new-object log, so it is read before logging ends below.
  jpatcher_getnewobjects(p, &count, &made);
  t_jbox* nb = count > 0 && made ? reinterpret_cast<t_jbox*>(made[0].value.w_obj) : nullptr;
  if (made) sysmem_freeptr(made);
  jpatchercontroller_setkeepnewobjects(ctl, 0);
  jpatcher_endlognewobjects(p);
  jpatchercontroller_setpatcherview(ctl, nullptr);

  if (nb) {
    jpatchercontroller_connectobjects(ctl, nb, 0, b, inlet, gensym("connect"));
    if (editing && view) {
      const long len = long(edit.size());
      const size_t at = edit.find(" $");
      const long s = at == std::string::npos ? len : long(at);
      const long caret = at == std::string::npos ? len : s + len - 2;
      object_method(view, gensym("begineditbox"), nb);
      object_method(view, gensym("seteditboxcaretposition"), caret);
      object_method(view, gensym("seteditboxhighlightedregion"), s, caret - s);
    }
  }
  jpatchercontroller_endtransaction(ctl);
  object_free(wrap);
  return nb;
}

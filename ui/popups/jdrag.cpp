/*
 * Carries a drag in one shared record that holds the dragged items, the actions a target offers
 * and the drop point. A source gets the record from jdrag_new or jdrag_newhash and adds items; a
 * target looks at the items and adds actions; jdrag_process_drop chooses one and sends its message
 * to the receiver, which can make boxes with jdrag_createobject. Between the two sides the record
 * travels as the text of its address. Starting a new drag empties the same record, so items and
 * actions of the previous one must not be kept.
 */
#include "ui/popups/jdrag.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/colorattr.h"
#include "graphics/rounding.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/strutils.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/boxcreate.h"
#include "patcher/boxgeom.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "ui/popups/dragitems.h"
#include "ui/popups/popupservices.h"

namespace {

// Both sizes count the closing zero byte.
constexpr long kNameBytes = 2048;
constexpr long kDescriptionBytes = 256;

zubclass* g_jdrag_class = nullptr;
zubclass* g_item_class = nullptr;
zubclass* g_action_class = nullptr;
// The one record: made by the first jdrag_new, then reused and not freed here.
t_jdrag* g_drag = nullptr;
// The life of the box location when it was set: a box freed since is not used.
uint64_t g_boxlocation_life = 0;

// Both buffers are handed out to callers and overwritten by the next call that fills them, so a
// text that must last has to be copied.
char g_description[kDescriptionBytes];
char g_name[kNameBytes];

struct DragSyms {
  symbol* empty = gensym("");
  symbol* nobox = gensym("nobox");
  symbol* getname = gensym("getname");
  symbol* dragrole = gensym("dragrole");
  symbol* label = gensym("label");
  symbol* pound_B = gensym("#B");
  symbol* patcher = gensym("patcher");
  symbol* jpatcher = gensym("jpatcher");
  symbol* patching_rect = gensym("patching_rect");
  symbol* patching_position = gensym("patching_position");
  symbol* text = gensym("text");
  symbol* selectdropped = gensym("selectdropped");
  symbol* dragobjectcreated = gensym("dragobjectcreated");
  symbol* drag_newobj_message = gensym("drag_newobj_message");
  symbol* drag_jbox_connect = gensym("drag_jbox_connect");
  symbol* drag_jbox_message = gensym("drag_jbox_message");
  symbol* drag_applycolor = gensym("drag_applycolor");
};
const DragSyms& dsyms() {
  static const DragSyms s;
  return s;
}

// Our own format texts (translated) filled with their "%s" arguments in order; no other
// directive is read, so neither a translation nor an argument can act as a format.
std::string fill_s(const char* format, std::initializer_list<const char*> args) {
  // With the one argument "a.wav", "Read %s (%d)" becomes "Read a.wav (%d)". "%%" gives a single
  // percent sign, and a "%s" beyond the last argument vanishes.
  std::string out;
  auto next = args.begin();
  for (const char* c = format ? format : ""; *c; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      if (next != args.end()) {
        if (*next) out += *next;
        ++next;
      }
      // Steps over the second character of the directive; the loop steps over the first.
      ++c;
    } else if (c[0] == '%' && c[1] == '%') {
      out += '%';
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

// The longest start of the text of at most `limit` bytes that ends on a character boundary.
size_t utf8_cut(const char* text, size_t limit) {
  size_t n = std::strlen(text);
  if (n <= limit) return n;
  // Steps back while the byte at the cut continues a character. For "aé", three bytes, and a limit
  // of 2, byte 2 is the second half of the é, so the cut moves to 1 and only "a" is left.
  n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// NaN and very large values cannot be converted to an integer, so they are turned into 0 or held
// within a million either way first.
int32_t drop_coord(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(zub::gfx::round_int(std::clamp(v, -1e6, 1e6)));
}

// ---- items and actions ----

void dragitem_free(t_dragitem* x) {
  // i_flags says who owns the thing: 1 or 2 means borrowed, 4 a plain memory block, and 0 an
  // object that belongs to the item. The pointer is cleared first so that nothing run by the free
  // finds it here.
  object* o = x->i_object;
  x->i_object = nullptr;
  if (!o) return;
  if (x->i_flags & 3) return;  // borrowed
  if (x->i_flags & 4) {
    sysmem_freeptr(o);
    return;
  }
  // Owned: freed while it is still the object the item was given.
  if (zub::live_objects().is_same(o, x->i_life)) object_free(o);
}

// The description is the only part the action owns; its target and argument are left alone.
void dropaction_free(t_dropaction* x) {
  if (x->a_description) sysmem_freeptr(x->a_description);
  x->a_description = nullptr;
}

linklist* new_list() { return linklist_new(); }

// The new list is in place before the old one is freed, so code that runs during the free sees an
// empty list and not one being taken apart.
void replace_list(linklist** slot) {
  linklist* old = *slot;
  *slot = new_list();
  if (old) object_free(old);
}

// ---- messages of the record ----

void jdrag_setglobalcoords(t_jdrag* x, long gx, long gy) {
  // A long can be wider than the 32-bit fields, so it is clamped and does not wrap.
  x->d_globalx = int32_t(std::clamp<long>(gx, INT32_MIN, INT32_MAX));
  x->d_globaly = int32_t(std::clamp<long>(gy, INT32_MIN, INT32_MAX));
}
long jdrag_matchdragrole_msg(t_jdrag* x, symbol* role, long flags) {
  return jdrag_matchdragrole(x, role, flags);
}
object* jdrag_getobject_msg(t_jdrag* x, long index) { return jdrag_getobject(x, index); }

// Answers null for anything but the current record. The pointer is compared, not followed, so the
// public functions can be given a stale one.
t_jdrag* valid_drag(t_jdrag* drag) {
  return drag && drag == g_drag ? drag : nullptr;
}

}  // namespace

namespace zub::ui {

// The item's object if messages can be sent to it: not a memory block, and still in the same life
// as when it was added. Otherwise null, which callers treat as an item without a name or role.
object* dragitem_callable(t_dragitem* item) {
  if (!item || !item->i_object || (item->i_flags & 4)) return nullptr;
  if (!live_objects().is_same(item->i_object, item->i_life)) return nullptr;
  return zub::object_valid(item->i_object) ? item->i_object : nullptr;
}

t_dragitem* jdrag_item(t_jdrag* drag, long index) {
  // The upper bound is there because the list takes a 32-bit index; a larger long would be cut to
  // some other item's number.
  if (!valid_drag(drag) || !drag->d_items || index < 0 || index > INT32_MAX) return nullptr;
  return static_cast<t_dragitem*>(linklist_getindex(drag->d_items, int32_t(index)));
}

// The object writes its name through the pointer, so the result stays null if it writes nothing.
symbol* dragitem_name(t_dragitem* item) {
  object* o = dragitem_callable(item);
  if (!o || !zgetfn(o, dsyms().getname)) return nullptr;
  symbol* name = nullptr;
  object_method(o, dsyms().getname, &name);
  return name;
}

// Replaces the first "%s" only, by text and not through printf, so other percent signs stay as
// they are. "Load %s" with "a.aif" gives "Load a.aif"; with a size of 8 it is cut to the 7 bytes
// "Load a.".
void drop_menu_text(const char* description, const char* name, char* out, long size) {
  if (!out || size < 1) return;
  std::string text = description ? description : "";
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name ? name : "");
  const size_t n = utf8_cut(text.c_str(), size_t(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Answers a zero-based action index, or -1 for no actions or a dismissed menu. Without the option
// key or forcemenu the first action wins, so the order of adding sets the default. In a menu,
// choosing the second entry gives 2 and so index 1.
long jdrag_chooseaction(t_jdrag* drag) {
  drag = valid_drag(drag);
  if (!drag) return -1;
  const long count = jdrag_actioncount(drag);
  if (count < 1) return -1;
  const bool option = zub::hook(&PopupServices::option_down)();
  if (count < 2 || (!option && !drag->d_forcemenu)) return 0;
  symbol* name = dragitem_name(jdrag_item(drag, 0));
  const char* nametext = name ? name->name : "";
  std::vector<std::string> texts;
  std::vector<DropMenuEntry> entries;
  texts.reserve(size_t(count));
  entries.reserve(size_t(count));
  for (llelem* e = drag->d_actions->head; e; e = e->next) {
    auto* a = static_cast<t_dropaction*>(e->thing);
    if (!a) continue;
    char text[kNameBytes * 2];
    drop_menu_text(a->a_description, nametext, text, sizeof text);
    texts.emplace_back(text);
    DropMenuEntry entry{nullptr, false, t_jrgba{0, 0, 0, 0}};
    // For this message the argument is an attribute name; the entry shows the colour that
    // attribute has in the target, if it can be read.
    if (a->a_message == dsyms().drag_applycolor && a->a_target && zub::object_valid(a->a_target)) {
      auto* attrname = static_cast<symbol*>(a->a_argument);
      if (attrname && object_attr_getjrgba(a->a_target, attrname, &entry.color) == 0)
        entry.has_color = true;
    }
    entries.push_back(entry);
  }
  // The text pointers are set only now, when texts has stopped growing, because a string that
  // moves can take its characters with it.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].text = texts[i].c_str();
  const long chosen = zub::hook(&PopupServices::drop_menu)(entries.data(), long(entries.size()),
                                                          drag->d_globalx, drag->d_globaly);
  if (chosen < 1 || chosen > long(entries.size())) return -1;
  return chosen - 1;
}

}  // namespace zub::ui

void jdrag_initclass() {
  // g_jdrag_class is set last and doubles as the sign that all three classes exist.
  if (g_jdrag_class) return;
  zubclass* item = class_new("dragitem", nullptr, zub::to_method(&dragitem_free),
                             long(sizeof(t_dragitem)), nullptr, 0);
  zubclass* action = class_new("dropaction", nullptr, zub::to_method(&dropaction_free),
                               long(sizeof(t_dropaction)), nullptr, 0);
  zubclass* c = class_new("jdrag", nullptr, nullptr, long(sizeof(t_jdrag)), nullptr, 0);
  zub::add_direct<&jdrag_setglobalcoords>(c, "setglobalcoords");
  zub::add_direct<&jdrag_matchdragrole_msg>(c, "matchdragrole");
  zub::add_direct<&jdrag_getobject_msg>(c, "getobject");
  // Tied directly to the record's field, so setting it makes jdrag_chooseaction open the menu
  // without the option key, provided there are at least two actions.
  class_addattr(c, attr_offset_new("forcemenu", gensym("char"), 0, nullptr, nullptr,
                                   long(offsetof(t_jdrag, d_forcemenu))));
  class_register(dsyms().nobox, c);
  g_item_class = item;
  g_action_class = action;
  g_jdrag_class = c;
}

// The first call makes and registers the record; later calls empty it and give it back. Pointers
// to items or actions of the earlier drag are dead after this. Null only when the first allocation
// fails.
t_jdrag* jdrag_new() {
  jdrag_initclass();
  if (!g_drag) {
    auto* x = static_cast<t_jdrag*>(object_alloc(g_jdrag_class));
    if (!x) return nullptr;
    object_register(dsyms().nobox, symbol_unique(), x);
    x->d_items = new_list();
    x->d_actions = new_list();
    g_drag = x;
    return x;
  }
  replace_list(&g_drag->d_items);
  replace_list(&g_drag->d_actions);
  g_drag->d_key = nullptr;
  g_drag->d_forcemenu = 0;
  return g_drag;
}

t_jdrag* jdrag_current() { return g_drag; }

// With flags 0 the item takes over the object, with 4 a memory block from sysmem, and with 1 or 2
// it only borrows.
void jdrag_additem(t_jdrag* drag, object* obj, long flags) {
  drag = valid_drag(drag);
  if (!drag || !obj) return;
  auto* item = static_cast<t_dragitem*>(object_alloc(g_item_class));
  if (!item) {
    // No item will ever free these, so what would have been owned is freed here; a borrowed object
    // is left alone.
    if (flags == 0 && zub::object_valid(obj)) object_free(obj);
    if (flags & 4) sysmem_freeptr(obj);
    return;
  }
  item->i_object = obj;
  item->i_flags = int32_t(flags);
  // A memory block is not an object and has no generation. For objects this is what later shows
  // that the pointer still means the same one.
  item->i_life = (flags & 4) ? 0 : zub::live_objects().generation(obj);
  linklist_append(drag->d_items, item);
}

// The object is borrowed. The item just added is the last; with an empty list the index is -1, for
// which jdrag_item answers null.
void jdrag_addsource(t_jdrag* drag, object* obj, method m) {
  jdrag_additem(drag, obj, 1);
  if (t_dragitem* item = zub::ui::jdrag_item(drag, jdrag_itemcount(drag) - 1)) item->i_method = m;
}

// The text is only an address, good for jdrag_fromstring within this process, and stays valid
// until the next call.
const char* jdrag_tostring(t_jdrag* drag) {
  std::snprintf(g_description, sizeof g_description, "%p", static_cast<void*>(drag));
  return g_description;
}

t_jdrag* jdrag_fromstring(const char* text) {
  if (!text || !*text || !g_drag) return nullptr;
  void* p = nullptr;
  if (std::sscanf(text, "%p", &p) != 1 || !p) return nullptr;
  // Only the one record's own address names it; the pointer is compared, never followed.
  return p == static_cast<void*>(g_drag) ? g_drag : nullptr;
}

long jdrag_itemcount(t_jdrag* drag) {
  drag = valid_drag(drag);
  return drag && drag->d_items ? linklist_getsize(drag->d_items) : 0;
}

long jdrag_actioncount(t_jdrag* drag) {
  drag = valid_drag(drag);
  return drag && drag->d_actions ? linklist_getsize(drag->d_actions) : 0;
}

void jdrag_clearactions(t_jdrag* drag) {
  drag = valid_drag(drag);
  if (drag) replace_list(&drag->d_actions);
}

// Unlike dragitem_callable this also answers a plain memory block, so a caller must know what the
// item is before sending it a message.
object* jdrag_getobject(t_jdrag* drag, long index) {
  t_dragitem* item = zub::ui::jdrag_item(drag, index);
  if (!item) return nullptr;
  if (item->i_flags & 4) return item->i_object;
  return zub::ui::dragitem_callable(item);
}

// Gives an empty text, not null, for a bad index or an item without a name. The result sits in
// g_name until the next call.
const char* jdrag_getitemstring(t_jdrag* drag, long index, long quote, long escape) {
  g_name[0] = '\0';
  symbol* name = zub::ui::dragitem_name(zub::ui::jdrag_item(drag, index));
  if (!name || !name->name) return g_name;
  if (!quote) {
    const size_t n = utf8_cut(name->name, kNameBytes - 1);
    std::memcpy(g_name, name->name, n);
    g_name[n] = '\0';
    return g_name;
  }
  // The quoting copy writes the text and at most 7 more bytes: the text is cut to leave them.
  char source[kNameBytes];
  const size_t n = utf8_cut(name->name, kNameBytes - 8);
  std::memcpy(source, name->name, n);
  source[n] = '\0';
  quotestring_copy(source, g_name, escape);
  return g_name;
}

// With bit 0 set one matching item is enough, otherwise all must match; an empty list matches
// neither way. For items with the roles "audio" and "image", asking for "audio" gives 1 with the
// bit and 0 without it. An item whose object is gone counts as not matching.
long jdrag_matchdragrole(t_jdrag* drag, symbol* role, long flags) {
  drag = valid_drag(drag);
  if (!drag || !drag->d_items) return 0;
  atom want;
  atom_setsym(&want, role ? role : dsyms().empty);
  const bool any = flags & 1;
  long matched = 0, seen = 0;
  for (llelem* e = drag->d_items->head; e; e = e->next) {
    object* o = zub::ui::dragitem_callable(static_cast<t_dragitem*>(e->thing));
    long ac = 0;
    atom* av = nullptr;
    const bool has = o && object_attr_getvalueof(o, dsyms().dragrole, &ac, &av) == 0 && ac > 0;
    const bool equal = has && atom_equal(av, &want);
    // The value was allocated for this call, so it is freed before any of the returns below.
    if (av && ac > 0) sysmem_freeptr(av);
    if (any) {
      if (equal) return 1;
      continue;
    }
    if (!equal) return 0;
    ++seen;
    ++matched;
  }
  return (!any && seen > 0 && matched == seen) ? 1 : 0;
}

// The description is copied, so a temporary text will do. Target and argument are kept as bare
// pointers and must last until the drop; the argument's meaning is up to the message.
void jdrag_add(t_jdrag* drag, object* target, symbol* message, const char* description,
               void* argument) {
  drag = valid_drag(drag);
  if (!drag || !message) return;
  auto* a = static_cast<t_dropaction*>(object_alloc(g_action_class));
  if (!a) return;
  const char* text = description ? description : "";
  const size_t n = std::strlen(text);
  a->a_description = static_cast<char*>(sysmem_newptr(long(n + 1)));
  // If the copy cannot be made the action is still added, and drop_menu_text shows the missing
  // description as an empty text.
  if (a->a_description) std::memcpy(a->a_description, text, n + 1);
  a->a_drag = drag;
  a->a_message = message;
  a->a_target = target;
  a->a_argument = argument;
  linklist_append(drag->d_actions, a);
}

namespace {

// The object is read as a box without a check of its class, so callers must pass only boxes.
bool unlocked_box(object* box) {
  if (!box || !zub::object_valid(box)) return false;
  t_jpatcher* p = reinterpret_cast<t_jbox*>(box)->b_patcher;
  return p && zub::object_valid(p) && !p->p_locked;
}

// Returns a copy, because g_name is overwritten by the next request for a name.
std::string item0_name(t_jdrag* drag) {
  return jdrag_getitemstring(drag, 0, 0, 0);
}

// Only the format is translated; names and messages go in as they are.
std::string translated(const char* format, std::initializer_list<const char*> args) {
  return fill_s(zub::str_tr(format), args);
}

}  // namespace

// Offers a read action and, where possible, a connect action. The read action is added first, so
// it is what happens without a menu. Both carry the message symbol as their argument.
void jdrag_object_add(t_jdrag* drag, object* obj, symbol* message) {
  drag = valid_drag(drag);
  if (!drag || !obj || !message) return;
  const DragSyms& k = dsyms();
  const std::string name = item0_name(drag);
  jdrag_add(drag, nullptr, k.drag_newobj_message,
            translated("Read %s into this object", {name.c_str()}).c_str(), message);
  void* box = nullptr;
  // A box is looked up only to decide on the second action: an object without one, or in a locked
  // patcher, gets just the read action.
  if (zub::object_valid(obj)) object_obex_lookup(obj, k.pound_B, &box);
  if (box && unlocked_box(static_cast<object*>(box)))
    jdrag_add(drag, static_cast<object*>(box), k.drag_jbox_connect,
              translated("Connect a message box containing %s %s to this object",
                         {message->name, name.c_str()})
                  .c_str(),
              message);
}

// The same pair for a box: here it is itself the target of the read action, and the menu text
// names the message as well.
void jdrag_box_add(t_jdrag* drag, t_jbox* box, symbol* message) {
  drag = valid_drag(drag);
  if (!drag || !box || !message) return;
  const DragSyms& k = dsyms();
  const std::string name = item0_name(drag);
  jdrag_add(drag, reinterpret_cast<object*>(box), k.drag_jbox_message,
            translated("Read %s into this object (using message %s)",
                       {name.c_str(), message->name})
                .c_str(),
            message);
  if (unlocked_box(reinterpret_cast<object*>(box)))
    jdrag_add(drag, reinterpret_cast<object*>(box), k.drag_jbox_connect,
              translated("Connect a message box containing %s %s to this object",
                         {message->name, name.c_str()})
                  .c_str(),
              message);
}

// Stores the drop point, has an action chosen, asks the first item whether new boxes should be
// selected, and then sends the action's message to the receiver. A dismissed menu ends it before
// anything is sent.
void jdrag_process_drop(t_jdrag* drag, object* receiver, object* view, symbol*, void*, double x,
                        double y) {
  drag = valid_drag(drag);
  if (!drag) return;
  // Stored first, because jdrag_getlocation and jdrag_createobject read the point while the
  // receiver handles the message.
  drag->d_dropx = drop_coord(x);
  drag->d_dropy = drop_coord(y);
  if (zub::hook(&zub::ui::PopupServices::option_down)())
    zub::hook(&zub::ui::PopupServices::bring_to_front)();
  const long chosen = zub::ui::jdrag_chooseaction(drag);
  if (chosen < 0) return;
  auto* a = static_cast<t_dropaction*>(linklist_getindex(drag->d_actions, int32_t(chosen)));
  if (!a) return;
  // The receiver may start another drag while it handles this one: what the action says is
  // taken first.
  symbol* message = a->a_message;
  void* argument = a->a_argument;
  // Selecting is the default; the first item can change it by writing through the pointer. The
  // value is used in jdrag_createobject.
  drag->d_selectdropped = 1;
  if (object* first = zub::ui::dragitem_callable(zub::ui::jdrag_item(drag, 0));
      first && zgetfn(first, dsyms().selectdropped))
    object_method(first, dsyms().selectdropped, &drag->d_selectdropped);
  // Checked this late because the menu and the item's message can run other code, in which the
  // receiver may have been freed.
  if (!receiver || !zub::object_valid(receiver) || !message) return;
  object_method(receiver, message, drag, nullptr, view, argument);
}

void jdrag_getlocation(t_jdrag* drag, object*, double* x, double* y) {
  drag = valid_drag(drag);
  if (x) *x = drag ? double(drag->d_dropx) : 0.0;
  if (y) *y = drag ? double(drag->d_dropy) : 0.0;
}

// The box's generation is stored beside it, so that a box freed before the drop is not taken for a
// place.
void jdrag_setboxlocation(t_jdrag* drag, t_jbox* box) {
  drag = valid_drag(drag);
  if (!drag) return;
  drag->d_boxlocation = box;
  g_boxlocation_life = box ? zub::live_objects().generation(box) : 0;
}

// Places a new box from the dictionary in the view's patcher, either by the location box or at the
// drop point. The dictionary stays the caller's, but gets a position added if it has no rectangle.
t_jbox* jdrag_createobject(t_jdrag* drag, object* view, dictionary* d, long index) {
  drag = valid_drag(drag);
  if (!drag || !view || !d || !zub::object_valid(view)) return nullptr;
  const DragSyms& k = dsyms();
  // Spreads several dropped items in steps of 15 down and to the right, so the third one, index 2,
  // is moved by 30.
  const double offset = 15.0 * double(std::clamp<long>(index, 0, 1000000));
  double x = 0, y = 0;
  long flags = 0;
  t_jbox* at = drag->d_boxlocation;
  // Starts from the location box, 40 above its top: for a box at (100, 200) and index 1 the new
  // one goes to (115, 175).
  if (at && zub::live_objects().is_same(at, g_boxlocation_life)) {
    t_rect r{};
    jbox_get_rect_for_view(at, view, &r);
    x = r.x + offset;
    y = r.y + offset - 40.0;
    flags = 33;
  } else {
    x = drag->d_dropx + offset;
    y = drag->d_dropy + offset;
    flags = 1;
  }
  // The location serves one call; the next one falls back on the drop point unless it is set
  // again. It is cleared here so that the early returns below do not leave it behind.
  drag->d_boxlocation = nullptr;
  g_boxlocation_life = 0;
  if (drag->d_selectdropped) flags += 16;
  if (!dictionary_hasentry(d, k.patching_rect)) {
    atom pos[2];
    atom_setfloat(&pos[0], x);
    atom_setfloat(&pos[1], y);
    dictionary_appendatoms(d, k.patching_position, 2, pos);
  }
  auto* p = static_cast<t_jpatcher*>(object_attr_getobj(view, k.patcher));
  if (!p || !zub::object_valid(p) || object_classname(p) != k.jpatcher) return nullptr;
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p));
  if (!ctl) return nullptr;
  // The controller has the view only while the box is made; it is taken back whether or not that
  // works.
  jpatchercontroller_setpatcherview(ctl, view);
  t_jbox* box = jpatchercontroller_createobject(ctl, d, flags);
  jpatchercontroller_setpatcherview(ctl, nullptr);
  if (box) {
    // The item is looked up after the box is made, since making it can run code that changes the
    // list. The object then hears of its new box, if it answers the message.
    t_dragitem* item = zub::ui::jdrag_item(drag, index);
    if (object* o = zub::ui::dragitem_callable(item); o && zgetfn(o, k.dragobjectcreated))
      object_method(o, k.dragobjectcreated, box);
  }
  return box;
}

t_jbox* jdrag_createnewobj(t_jdrag* drag, object* view, const char* classname,
                           const char* args) {
  if (!valid_drag(drag)) return nullptr;
  dictionary* d = dictionary_sprintf("@zubclass newobj");
  if (!d) return nullptr;
  // Class name and arguments make one text with a space between, as typed into an object box. Null
  // parts count as empty.
  const std::string text = std::string(classname ? classname : "") + " " + (args ? args : "");
  dictionary_appendstring(d, dsyms().text, text.c_str());
  t_jbox* box = jdrag_createobject(drag, view, d, 0);
  object_free(d);
  return box;
}

// Makes a message box whose text is the selector, a space and the atoms as text, so "read" with
// the atom a.wav reads "read a.wav".
t_jbox* jdrag_createmessage(t_jdrag* drag, object* view, symbol* selector, long argc,
                            atom* argv) {
  if (!valid_drag(drag)) return nullptr;
  dictionary* d = dictionary_sprintf("@zubclass message");
  if (!d) return nullptr;
  std::string text = selector ? selector->name : "";
  text += " ";
  if (argc > 0 && argv) {
    long size = 0;
    char* atoms = nullptr;
    if (atom_gettext(int32_t(std::min<long>(argc, INT32_MAX)), argv, &size, &atoms, 64) == 0 &&
        atoms) {
      text += atoms;
    }
    // The text is allocated by atom_gettext and freed even when the call reports an error.
    if (atoms) sysmem_freeptr(atoms);
  }
  dictionary_appendstring(d, dsyms().text, text.c_str());
  t_jbox* box = jdrag_createobject(drag, view, d, 0);
  object_free(d);
  return box;
}

// The item's name without folder and known suffix: "/sounds/kick.wav" becomes "kick" when the type
// list covers that suffix.
symbol* jdrag_getitemsymbol(t_jdrag* drag, long index) {
  const std::string full = jdrag_getitemstring(drag, index, 0, 0);
  char name[kNameBytes];
  strncpy_zero(name, full.c_str(), sizeof name);
  int16_t standalone = 0;
  if (path_namehasseparators(name, &standalone)) {
    int16_t folder = 0;
    char file[kNameBytes] = {};
    // If the path cannot be resolved, what follows the last slash is used; without a slash the
    // name stays whole.
    if (path_frompathname(full.c_str(), &folder, file) == 0 && file[0]) {
      strncpy_zero(name, file, sizeof name);
    } else if (const char* slash = std::strrchr(full.c_str(), '/')) {
      strncpy_zero(name, slash + 1, sizeof name);
    }
  }
  uint32_t types[TYPELIST_MOST];
  int16_t count = 0;
  typelist_make(types, 1, &count);
  // The count is clamped to the array, so no entry beyond its end is read.
  fileformat_stripsuffix(name, types, std::clamp<int16_t>(count, 0, TYPELIST_MOST));
  return gensym(name);
}

// The outs are cleared before anything can fail. The array comes from sysmem_newptr and passes to
// the caller.
void jdrag_attribute_getnames(t_jdrag* drag, long* count, atom** atoms) {
  if (count) *count = 0;
  if (atoms) *atoms = nullptr;
  const long n = jdrag_itemcount(drag);
  if (!count || !atoms || n <= 0) return;
  auto* av = static_cast<atom*>(sysmem_newptr(long(size_t(n) * sizeof(atom))));
  if (!av) return;
  for (long i = 0; i < n; ++i) {
    symbol* s = zub::ui::dragitem_name(zub::ui::jdrag_item(drag, i));
    // An item without a name still takes its place as the empty symbol, so position i in the array
    // is always item i.
    atom_setsym(&av[i], s ? s : dsyms().empty);
  }
  *count = n;
  *atoms = av;
}

// Gives back the current drag untouched when it was started with the same key, so a source can ask
// again and again without adding its items twice. A null key matches nothing and always starts
// afresh, as does a key after any other jdrag_new.
t_jdrag* jdrag_newhash(symbol* key, long* isnew) {
  if (g_drag && key && g_drag->d_key == key) {
    if (isnew) *isnew = 0;
    return g_drag;
  }
  t_jdrag* drag = jdrag_new();
  if (drag) drag->d_key = key;
  if (isnew) *isnew = drag ? 1 : 0;
  return drag;
}

namespace {

// A colour component as the toolkit's 8-bit colours hold it.
unsigned to_byte(double v) {
  // Written as "not greater" so that NaN fails the test and ends here. Halves round up: 0.5 is
  // 127.5 and becomes 128.
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 1) return 255;
  return unsigned(std::lround(float(v) * 255.0f));
}

double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

}  // namespace

const char* jdrag_color_tostring(symbol* label, double red, double green, double blue,
                                 double alpha) {
  char text[16];
  // The key puts alpha first: opaque red is "ffff0000". Dragging the same colour again finds the
  // same record and changes only its label.
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", to_byte(alpha), to_byte(red),
                to_byte(green), to_byte(blue));
  symbol* key = gensym(text);
  if (!label) label = dsyms().empty;
  long isnew = 0;
  t_jdrag* drag = jdrag_newhash(key, &isnew);
  if (!drag) return "";
  if (isnew) {
    // The item keeps the components unrounded. A second colour that rounds to the same bytes has
    // the same key and so gets the first one's item.
    const t_jrgba c{unit(red), unit(green), unit(blue), unit(alpha)};
    if (t_colordrag* item = zub::ui::colordrag_new(key, c, label))
      jdrag_additem(drag, reinterpret_cast<object*>(item), 0);
  } else if (object* first = jdrag_getobject(drag, 0)) {
    object_attr_setsym(first, dsyms().label, label);
  }
  return jdrag_tostring(drag);
}

const char* jdrag_url_tostring(const char* text) {
  if (!text) text = "";
  if (g_drag) {
    // When the current drag already carries this very text, its record is reused and no item is
    // made.
    const char* url = zub::ui::urldrag_text(jdrag_getobject(g_drag, 0));
    if (url && std::strcmp(url, text) == 0) return jdrag_tostring(g_drag);
  }
  // Made before jdrag_new empties the record, so the text can still be read even if it belongs to
  // an item in there.
  t_urldrag* item = zub::ui::urldrag_new(text);
  t_jdrag* drag = jdrag_new();
  if (!drag) {
    // Without a record nobody takes the item over, so it is freed here.
    if (item) object_free(item);
    return "";
  }
  if (item) jdrag_additem(drag, reinterpret_cast<object*>(item), 0);
  return jdrag_tostring(drag);
}

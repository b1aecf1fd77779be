// The snapshot menu box: its menu filled from the snapshot object, and the choices sent back.
#include "ui/widgets/snapshotmenu.h"

#include <cstdint>

#include "kernel/containers/attrargs.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"
#include "kernel/sched/eventcontext.h"
#include "patcher/accessors.h"
#include "patcher/box.h"

namespace zub::ui {

namespace {

// Shows the snapshots held by another object as a popup menu and turns a choice into a request to
// restore one or add one. The box keeps the links to the snapshot object and the view, while the
// component holds a copied list of labels and values. A fill pulls that list from the snapshot
// object when the component is made, when the object is set, and when it reports a changed list. A
// click travels the other way: menu id, entry, value, then an "itemselected" message to the box,
// which calls the snapshot object. Both links are dropped when their target announces "free".
zubclass* g_snapshotmenu_class = nullptr;
symbol* g_snapshotmenu_listchanged = nullptr;
// A user action that adds a snapshot.
constexpr int32_t kSnapshotMenuAddVariant = 772;

// Returns at once; the choice arrives later through done, with 0 when the menu is dismissed
// without one.
void snapshotmenu_default_runner(juce::PopupMenu& menu, const juce::PopupMenu::Options& o,
                                 std::function<void(int)> done) {
  menu.showMenuAsync(o, [done](int id) { done(id); });
}

SnapshotMenuRunner g_snapshotmenu_runner = &snapshotmenu_default_runner;

// Zero is a valid argument (the first snapshot), so witharg rather than the value of arg tells
// whether one is sent. The integer answer comes back in the pointer-sized result.
long snapshotmenu_ask_long(object* o, const char* s, long arg = 0, bool witharg = false) {
  void* r = witharg ? object_method(o, gensym(s), reinterpret_cast<void*>(intptr_t(arg)))
                    : object_method(o, gensym(s));
  return long(reinterpret_cast<intptr_t>(r));
}

// The answer can be null, so callers substitute an empty name before using it.
symbol* snapshotmenu_ask_sym(object* o, const char* s, long arg) {
  return static_cast<symbol*>(object_method(o, gensym(s), reinterpret_cast<void*>(intptr_t(arg))));
}

void snapshotmenu_fill(t_toolbarsnapshotmenu* x) {
  object* snap = x->snapshotobject;
  if (!snap) return;
  // Comes before the count and names are read, so that they reflect the update. It is sent even
  // when there is no component to fill.
  object_method(snap, gensym("updatefilesnapshots"));
  ToolbarSnapshotMenuComponent* c = x->component;
  if (!c) return;
  const long n = snapshotmenu_ask_long(snap, "getnumsnapshots");
  const long current = snapshotmenu_ask_long(snap, "getcurrentsnapshot");
  c->clear();
  // Each entry's value is its snapshot index, and the cap matches the range that itemselected
  // accepts for a restore.
  for (long i = 0; i < n && i < kSnapshotMenuMaxEntries; ++i) {
    symbol* name = snapshotmenu_ask_sym(snap, "getsnapshotname", i);
    c->addEntry(juce::String::fromUTF8(name ? name->name : ""), i);
  }
  // Selecting before the "New..." entry is added means that entry can't be the one ticked here. A
  // current index with no entry leaves nothing ticked.
  c->selectValue(current);
  c->addEntry(juce::String::fromUTF8(str_tr("New...")), kSnapshotMenuNew);
}

void* snapshotmenu_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_toolbarsnapshotmenu*>(object_alloc(g_snapshotmenu_class));
  if (!x) return nullptr;
  // These fields are set before the attributes are processed, because the attribute setters read
  // them: an unset snapshotobject would be taken for an old one to detach.
  x->component = nullptr;
  x->view = nullptr;
  x->visible = 1;
  x->snapshotobject = nullptr;
  jbox_new(&x->b, 67, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

// Both attachments are undone before the box part is freed; a null link means there is nothing to
// detach.
void snapshotmenu_free(t_toolbarsnapshotmenu* x) {
  if (x->snapshotobject) object_detach_byptr(x, x->snapshotobject);
  x->snapshotobject = nullptr;
  if (x->view) object_detach_byptr(x, x->view);
  x->view = nullptr;
  jbox_free(&x->b);
}

void snapshotmenu_patcherview_vis(t_toolbarsnapshotmenu* x, object* view) {
  if (!view) return;
  // A repeated call for the same view must not attach a second time.
  if (view != x->view) {
    object_attach_byptr_register(x, view, gensym("nobox"));
    x->view = view;
  }
}

void snapshotmenu_patcherview_invis(t_toolbarsnapshotmenu* x, object* view) {
  if (view) object_detach_byptr(x, view);
}

void snapshotmenu_newpatcherview(t_toolbarsnapshotmenu* x, object* view) {
  // Without a running message manager no component is made, and the rest of the code has to cope
  // with a null component.
  if (!view || !juce::MessageManager::getInstanceWithoutCreating()) return;
  auto* c = new ToolbarSnapshotMenuComponent(x, view);
  c->setAlwaysOnTop(true);
  c->setVisible(true);
  object_method(view, gensym("setcontainedcomponent"), x, c);
  // Must be stored before the fill, which stops early when the box has no component.
  x->component = c;
  snapshotmenu_fill(x);
}

void snapshotmenu_freepatcherview(t_toolbarsnapshotmenu* x, object*) {
  x->component = nullptr;  // the view deletes it
}

// Takes an entry's value, not its position in the menu. Values that are neither the "New..."
// marker nor a possible snapshot index are ignored.
void snapshotmenu_itemselected(t_toolbarsnapshotmenu* x, long v) {
  object* snap = x->snapshotobject;
  if (!snap) return;
  if (v == kSnapshotMenuNew) {
    const long current = snapshotmenu_ask_long(snap, "getcurrentsnapshot");
    symbol* name = snapshotmenu_ask_sym(snap, "proposename", current);
    const long n = snapshotmenu_ask_long(snap, "getnumsnapshots");
    atom a[2];
    // The count serves as the index after the last snapshot: with three snapshots at 0 to 2, the
    // message carries 3 and the proposed name.
    atom_setlong(&a[0], n);
    atom_setsym(&a[1], name ? name : gensym(""));
    // The context surrounds only the add, and is ended only if it was really begun, so that begin
    // and end stay paired.
    const bool context = eventcontext_begin(EVENTCONTEXT_CLASS_UI, kSnapshotMenuAddVariant, 0,
                                            x) != nullptr;
    object_method_typed(snap, gensym("addsnapshot"), 2, a, nullptr);
    if (context) eventcontext_end();
  } else if (v >= 0 && v < kSnapshotMenuMaxEntries) {
    atom a;
    atom_setlong(&a, v);
    object_method_typed(snap, gensym("restore"), 1, &a, nullptr);
  }
}

long snapshotmenu_visible_set(t_toolbarsnapshotmenu* x, void*, long argc, atom* argv) {
  if (argc < 1 || !argv) return 0;
  // Comparing with zero before narrowing keeps a value such as 256 from becoming 0 in a char.
  x->visible = char(atom_getlong(argv) != 0);
  if (x->view && x->component) x->component->setVisible(x->visible != 0);
  return 0;
}

long snapshotmenu_snapshotobject_set(t_toolbarsnapshotmenu* x, void*, long argc, atom* argv) {
  if (argc < 1 || !argv) return 0;
  // The old object is released first, so the box listens to one snapshot object at a time. An atom
  // that holds no object simply clears the link.
  if (x->snapshotobject) object_detach_byptr(x, x->snapshotobject);
  x->snapshotobject = atom_gettype(argv) == ATYPE_OBJECT ? static_cast<object*>(atom_getobj(argv))
                                                          : nullptr;
  if (x->snapshotobject) {
    object_attach_byptr_register(x, x->snapshotobject, gensym("nobox"));
    // Does the list work only if the component already exists; otherwise newpatcherview fills it
    // later, so the two may come in either order.
    snapshotmenu_fill(x);
  }
  return 0;
}

void snapshotmenu_notify(t_toolbarsnapshotmenu* x, symbol* s, symbol* msg, void* sender,
                         void* data) {
  // The null test matters: without it a missing sender would match an unset snapshotobject.
  // Whatever is handled here, the message still goes on to the box's own notify at the end.
  if (sender && sender == x->snapshotobject) {
    if (msg == gensym("free")) {
      // The snapshot object goes: nothing may reach it any more.
      object_detach_byptr(x, x->snapshotobject);
      x->snapshotobject = nullptr;
    } else if (msg == g_snapshotmenu_listchanged && x->component && x->view) {
      // The whole list is rebuilt rather than patched, since indices and the current snapshot may
      // both have moved.
      snapshotmenu_fill(x);
    }
  } else if (sender && sender == x->view && msg == gensym("free")) {
    object_detach_byptr(x, x->view);
    x->view = nullptr;
  }
  jbox_notify(&x->b, s, msg, sender, data);
}

}  // namespace

ToolbarSnapshotMenuComponent::ToolbarSnapshotMenuComponent(t_toolbarsnapshotmenu* box,
                                                           object* view)
    : box_(box), view_(view) {
  symbol* font = systemfontsym();
  fontheight_ = juce::Font(juce::String::fromUTF8(font ? font->name : ""), 13.0f,
                           juce::Font::bold)
                    .getHeight();
}

// The selection is an index into the entries, so it can't outlive them.
void ToolbarSnapshotMenuComponent::clear() {
  entries_.clear();
  selected_ = -1;
}

void ToolbarSnapshotMenuComponent::addEntry(const juce::String& label, long value) {
  entries_.push_back({label, value});
}

// The first entry with the value wins; with no match the selection stays at -1 and the menu shows
// no tick.
void ToolbarSnapshotMenuComponent::selectValue(long value) {
  selected_ = -1;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].value == value) {
      selected_ = int(i);
      break;
    }
}

// Item ids are the entry index plus one, because the toolkit reserves 0 for a dismissed menu. With
// two snapshots the ids are 1 and 2, and "New..." gets 3.
juce::PopupMenu ToolbarSnapshotMenuComponent::buildMenu() const {
  juce::PopupMenu m;
  m.setLookAndFeel(&getLookAndFeel());
  for (size_t i = 0; i < entries_.size(); ++i)
    m.addItem(int(i) + 1, entries_[i].label, true, int(i) == selected_);
  return m;
}

void ToolbarSnapshotMenuComponent::mouseDown(const juce::MouseEvent& e) {
  // Edit clicks (the Control key or the right button) do not open the menu.
  if (e.mods.isCtrlDown() || e.mods.isRightButtonDown()) return;
  juce::PopupMenu m = buildMenu();
  juce::PopupMenu::Options o = juce::PopupMenu::Options()
                                   .withTargetComponent(this)
                                   .withStandardItemHeight(int(fontheight_ + 6));
  // The menu outlives this call and the view may delete the component meanwhile, so the callback
  // holds a pointer that turns null instead of a bare this.
  juce::Component::SafePointer<ToolbarSnapshotMenuComponent> self(this);
  g_snapshotmenu_runner(m, o, [self](int id) {
    // Covers a deleted component, a dismissed menu, and a list that was refilled with fewer
    // entries while the menu was open. Otherwise id 2 picks entry 1.
    if (!self || id <= 0 || size_t(id) > self->entries_.size()) return;
    // Moves the tick at once; the next fill replaces it with what the snapshot object reports.
    self->selected_ = id - 1;
    self->itemSelected(self->entries_[size_t(id - 1)].value);
  });
}

// Goes through the box's message dispatch, with the value carried in a pointer-sized argument, so
// the component needs no knowledge of the snapshot object.
void ToolbarSnapshotMenuComponent::itemSelected(long value) {
  if (box_) object_method(box_, gensym("itemselected"), reinterpret_cast<void*>(intptr_t(value)));
}

// Replaces how menus are shown, for all boxes at once. Null brings back the default, and the
// returned runner lets a caller restore the previous one.
SnapshotMenuRunner set_snapshotmenu_runner(SnapshotMenuRunner runner) {
  SnapshotMenuRunner old = g_snapshotmenu_runner;
  g_snapshotmenu_runner = runner ? runner : &snapshotmenu_default_runner;
  return old;
}

void toolbarsnapshotmenu_initclass() {
  // The class pointer is set last and doubles as the "already done" mark, so further calls do
  // nothing.
  if (g_snapshotmenu_class) return;
  // Interned once so that notify can recognise the message by comparing pointers.
  g_snapshotmenu_listchanged = gensym("snapshotlistchanged");
  zubclass* c = class_new("toolbarsnapshotmenu", zub::to_method(&snapshotmenu_new),
                          zub::to_method(&snapshotmenu_free),
                          long(sizeof(t_toolbarsnapshotmenu)), nullptr, ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  zub::add_direct<&snapshotmenu_notify>(c, "notify");
  zub::add_direct<&snapshotmenu_patcherview_vis>(c, "patcherview_vis");
  zub::add_direct<&snapshotmenu_patcherview_invis>(c, "patcherview_invis");
  zub::add_direct<&snapshotmenu_newpatcherview>(c, "newpatcherview");
  zub::add_direct<&snapshotmenu_freepatcherview>(c, "freepatcherview");
  zub::add_direct<&snapshotmenu_itemselected>(c, "itemselected");
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
  class_addattr(c, attr_offset_new("visible", gensym("char"), 0, nullptr,
                                   zub::to_method(&snapshotmenu_visible_set),
                                   long(offsetof(t_toolbarsnapshotmenu, visible))));
  class_addattr(c, attr_offset_new("snapshotobject", gensym("object"), 0, nullptr,
                                   zub::to_method(&snapshotmenu_snapshotobject_set),
                                   long(offsetof(t_toolbarsnapshotmenu, snapshotobject))));
  class_register(gensym("box"), c);
  g_snapshotmenu_class = c;
}

}  // namespace zub::ui

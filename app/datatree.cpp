// The tree view for boxes and its test box over the default folder.
#include "app/datatree.h"

#include "app/datatreecomponent.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "kernel/containers/attrargs.h"
#include "kernel/files/fileref.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/patchernotify.h"
#include "patcher/records.h"

namespace {

// Builds the object side of a tree view, whose visible half is made of JUCE components, and a test
// box that fills such a tree from the default folder. When a patcher view appears, the box passes
// it to jdatatree_patchervis, which creates the component, has the folder walked into items and
// copies the callbacks over. After that the component calls the owner directly with clicks,
// selection and drawing questions. Teardown can start at either end: a dying component frees its
// item, whose "free" notice lets tree and box drop their pointers, while a tree freed first clears
// the component's pointer back to it.
zubclass* g_datatree_item_class = nullptr;
// Also serves as the flag that registration has been done, see jdatatree_initclass.
zubclass* g_datatree_class = nullptr;
zubclass* g_datatreetest_class = nullptr;

// ---- jdatatreeitem ----

void datatree_item_free(t_jdatatreeitem*) {}

// Called from the destructor of the item's component, which is therefore not deleted here. Both
// links are cut before object_free, so neither half is left pointing at the other.
void datatree_item_free_cb(t_jdatatreeitem* x) {
  post("freeing jdatatreeitem (callback from Component)");
  if (x->itemComponent) x->itemComponent->item = nullptr;
  x->itemComponent = nullptr;
  object_free(x);
}

// ---- jdatatree ----

void datatree_free(t_jdatatree* x) {
  // Undoes the attachment made in jdatatree_setrootitem, so that a root outliving the tree does
  // not notify freed memory.
  if (x->root) object_detach_byptr(x, x->root);
  x->root = nullptr;
  // The component lives on in its view until the view deletes it: it must not call back.
  if (x->component) x->component->tree = nullptr;
  x->component = nullptr;
}

// The view deletes the components and the root item dies with its own, so the pointer must be
// dropped here. Testing sender first keeps a null sender from matching a null root.
void datatree_notify(t_jdatatree* x, symbol*, symbol* msg, void* sender, void*) {
  if (sender && sender == x->root && msg == gensym("free")) {
    object_detach_byptr(x, x->root);
    x->root = nullptr;
  }
}

// ---- The test box ----

struct t_jdatatreetest {
  // Must stay the first member: the address of the struct is cast to and from a plain object
  // pointer.
  t_jbox b;
  t_jdatatree* tree;
  outlet* out;
  // Describes the default folder and serves as the data of the root item in each new view. It
  // belongs to the box, unlike the records of the other items, which go when their item does.
  zub::DataTreeTestRecord* rootrec;
  // Set when the patcher accepted the box as a listener and null otherwise, so that freeing the
  // box undoes just what succeeded.
  t_jpatcher* listening;
  std::set<t_jdatatreeitem*>* items;  // the items it is attached to
};

// The class name is what makes the cast valid. A null result also covers a component that outlived
// its tree, whose tree pointer is then null, so callbacks that test it fall silent.
t_jdatatreetest* datatreetest_owner(t_jdatatree* tree) {
  if (!tree || !tree->owner || object_classname(tree->owner) != gensym("jdatatreetest"))
    return nullptr;
  return reinterpret_cast<t_jdatatreetest*>(tree->owner);
}

// Gives an empty string for a null item or name, so the result can go straight to strcmp or a %s.
const char* datatreetest_name(t_jdatatreeitem* item) {
  return item && item->name ? item->name->name : "";
}

// Drops the "." and ".." entries as well as dot files. An empty name counts as visible.
bool datatreetest_hidden(const char* name) { return name[0] == '.'; }

// Whether the entry of the folder is reached through a symbolic link.
bool datatreetest_is_link(int16_t path, const char* name) {
  char absolute[MAX_PATH_CHARS];
  char native[MAX_PATH_CHARS];
  // lstat wants a native path, so the folder id and name are first joined into an absolute path
  // and then conformed. If a step fails, the entry counts as not being a link.
  if (path_topathname(path, name, absolute) != 0) return false;
  if (path_nameconform(absolute, native, PATH_STYLE_NATIVE, PATH_TYPE_BOOT) != 0) return false;
  struct stat st{};
  // stat would follow the link and report the mode of its target, so a link to a folder would look
  // like a folder.
  return lstat(native, &st) == 0 && S_ISLNK(st.st_mode);
}

// Walks depth first: an entry is hung under its parent's component before its own folder is
// opened, and the parent's folder stays open meanwhile.
void datatreetest_dopopulate(t_jdatatreetest* x, int16_t path, t_jdatatreeitem* parent,
                             int depth) {
  if (!parent || !parent->itemComponent) return;
  // The default folder is read at depth 0, so folders at depths 0 to 63 are opened and one at
  // depth 64 is reported and left without children. This bounds the recursion and also the folders
  // held open together, at most 64.
  if (depth >= zub::kDataTreeMaxDepth) {
    object_error(reinterpret_cast<object*>(x),
                 "folder tree deeper than %d levels: %s not opened", zub::kDataTreeMaxDepth,
                 datatreetest_name(parent));
    return;
  }
  void* state = path_openfolder(path);
  if (!state) return;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  while (path_foldernextfile(state, &type, name, 0)) {
    if (datatreetest_hidden(name)) continue;
    // Cleared memory leaves the folder flag at 0 until the entry has proved to be a folder that
    // can be addressed.
    auto* rec =
        static_cast<zub::DataTreeTestRecord*>(sysmem_newptrclear(sizeof(zub::DataTreeTestRecord)));
    if (!rec) break;
    rec->name = gensym(name);
    // The containing folder's id for now; it stays for files, for links and for folders whose own
    // id cannot be found.
    rec->path = path;
    t_jdatatreeitem* item = jdatatreeitem_new(rec->name, rec);
    // The record has no item to carry it yet, so it is freed here. Leaving by break still closes
    // the folder below.
    if (!item) {
      sysmem_freeptr(rec);
      break;
    }
    // The attachment brings the item's "free" to datatreetest_notify, which releases the record.
    // The set lets datatreetest_free detach from items that are still alive.
    object_attach_byptr_register(x, item, gensym("nobox"));
    x->items->insert(item);
    // The parent component now owns this one and deletes it along with itself.
    parent->itemComponent->addSubItem(item->itemComponent);
    // Folders reached through a link are shown as plain entries: a link back up the tree
    // would make the walk endless.
    if (type == FOLDER_TYPE && !datatreetest_is_link(path, name)) {
      char absolute[MAX_PATH_CHARS];
      char file[MAX_FILENAME_CHARS];
      int16_t sub = 0;
      // The walk needs a folder id, not a name, so the absolute path is turned back into one. Both
      // calls must succeed before the record is marked as a folder.
      if (path_topathname(path, name, absolute) == 0 &&
          path_frompathname(absolute, &sub, file) == 0) {
        rec->folder = 1;
        rec->path = sub;
        datatreetest_dopopulate(x, sub, item, depth + 1);
      }
    }
  }
  path_closefolder(state);
}

// Makes a fresh set of items on each call, so views never share items, only the root record. The
// root itself is not attached to the box or put in its set: the tree watches it, through
// jdatatree_setrootitem.
t_jdatatreeitem* datatreetest_populate(t_jdatatreetest* x) {
  if (!x->rootrec) return nullptr;
  t_jdatatreeitem* root = jdatatreeitem_new(x->rootrec->name, x->rootrec);
  if (!root) return nullptr;
  datatreetest_dopopulate(x, x->rootrec->path, root, 0);
  return root;
}

void datatreetest_onopenclose(t_jdatatree* t, t_jdatatreeitem* item, char open) {
  if (!datatreetest_owner(t)) return;
  post("jdatatreetest: openclose callback for %s (%d)", datatreetest_name(item), int(open));
}
void datatreetest_onclick(t_jdatatree* t, t_jdatatreeitem* item, long x, long y) {
  if (!datatreetest_owner(t)) return;
  post("jdatatreetest: click callback for %s (%ld %ld)", datatreetest_name(item), x, y);
}
void datatreetest_ondblclick(t_jdatatree* t, t_jdatatreeitem* item, long x, long y) {
  if (!datatreetest_owner(t)) return;
  post("jdatatreetest: dblclick callback for %s (%ld %ld)", datatreetest_name(item), x, y);
}
void datatreetest_onselect(t_jdatatree* t, t_jdatatreeitem* item, char selected) {
  if (!datatreetest_owner(t)) return;
  post("jdatatreetest: select callback for %s (%d)", datatreetest_name(item), int(selected));
}
// With no text given, the item draws its own name, and there is nothing for it to free.
void datatreetest_ongettext(t_jdatatree*, t_jdatatreeitem*, char** text, long* length) {
  *text = nullptr;
  *length = 0;
}
// Style and alignment arrive preset to plain and left. "root" becomes bold (1) and centred (4);
// "child3" becomes italic and underlined (2 + 4 = 6) and right-aligned (2); other names keep the
// presets.
void datatreetest_ongettextstyle(t_jdatatree* t, t_jdatatreeitem* item, DATATREEITEM_STYLE* style,
                                 DATATREEITEM_ALIGN* align) {
  if (!datatreetest_owner(t)) return;
  const char* n = datatreetest_name(item);
  if (!std::strcmp(n, "root")) {
    *style = 1;
    *align = 4;
  } else if (!std::strcmp(n, "child3")) {
    *style = 6;
    *align = 2;
  }
  post("jdatatreetest: gettextstyle callback for %s", n);
}
void datatreetest_ongettextcolor(t_jdatatree* t, t_jdatatreeitem* item, t_jrgba* c) {
  if (!datatreetest_owner(t)) return;
  const char* n = datatreetest_name(item);
  if (!std::strcmp(n, "child1")) {
    *c = t_jrgba{1, 0, 0, 1};
  } else if (!std::strcmp(n, "child2")) {
    // The other two parts keep what the caller set: starting from opaque black, 0 0 0 1, the
    // result is 0 0 1 0.5, a half-transparent blue.
    c->blue = 1;
    c->alpha = 0.5;
  }
  post("jdatatreetest: gettextcolor callback for %s", n);
}
// The answer comes from the folder on disk at the moment of asking, not from the items already
// built. The first visible entry settles it, and a folder holding only dot names answers 0.
void datatreetest_onsubitems(t_jdatatree* t, t_jdatatreeitem* item, char* may) {
  post("jdatatreetest: subitem callback for %s", datatreetest_name(item));
  *may = 0;
  if (!datatreetest_owner(t) || !item) return;
  auto* rec = static_cast<zub::DataTreeTestRecord*>(item->data);
  if (!rec || !rec->folder) return;
  void* state = path_openfolder(rec->path);
  if (!state) return;
  uint32_t type = 0;
  char name[MAX_FILENAME_CHARS];
  while (path_foldernextfile(state, &type, name, 0)) {
    if (!datatreetest_hidden(name)) {
      *may = 1;
      break;
    }
  }
  path_closefolder(state);
}

// An item's "free" ends here and is not passed on; other messages go to the box's own handler. The
// item is still readable at this point, so its name can be posted and its record released.
void datatreetest_notify(t_jdatatreetest* x, symbol* s, symbol* msg, void* sender, void* data) {
  if (msg == gensym("free") && sender &&
      object_classname(sender) == gensym("jdatatreeitem")) {
    auto* item = static_cast<t_jdatatreeitem*>(sender);
    object_detach_byptr(x, item);
    x->items->erase(item);
    post("jdatatreetest: free called for %s", datatreetest_name(item));
    if (item->data == x->rootrec) {
      // The root record stays for the next view.
    } else if (item->data) {
      sysmem_freeptr(item->data);
    }
    item->data = nullptr;
    return;
  }
  jbox_notify(&x->b, s, msg, sender, data);
}

// Acts on the present component; nothing is stored for one made later.
void datatreetest_showroot(t_jdatatreetest* x, long show) {
  if (x->tree && x->tree->component) x->tree->component->setRootItemVisible(show != 0);
}

void datatreetest_paint(t_jdatatreetest*, object*) {}

void* datatreetest_newpatcherview(t_jdatatreetest* x, object* view) {
  if (x->tree && view) jdatatree_patchervis(x->tree, view);
  return nullptr;
}

// Run before the view deletes the component. The root is detached so that its end no longer
// reaches the tree, and the component is merely forgotten, since deleting it here would delete it
// twice. The box stays attached to the other items, whose "free" then releases their records.
void* datatreetest_freepatcherview(t_jdatatreetest* x, object*) {
  if (!x->tree) return nullptr;
  if (x->tree->root) object_detach_byptr(x->tree, x->tree->root);
  x->tree->root = nullptr;
  x->tree->component = nullptr;  // the view deletes it
  return nullptr;
}

// Outside links go first: the patcher and the items must not call a box that is half gone. Freeing
// the tree clears the component's pointer to it. The root record goes last because
// datatreetest_notify compares against it.
void datatreetest_free(t_jdatatreetest* x) {
  if (x->listening) jpatcher_removeboxlistener(x->listening, reinterpret_cast<object*>(x));
  x->listening = nullptr;
  if (x->items) {
    for (t_jdatatreeitem* item : *x->items) object_detach_byptr(x, item);
    delete x->items;
    x->items = nullptr;
  }
  if (x->tree) object_free(x->tree);
  x->tree = nullptr;
  jbox_free(&x->b);
  if (x->rootrec) sysmem_freeptr(x->rootrec);
  x->rootrec = nullptr;
}

void* datatreetest_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  auto* x = static_cast<t_jdatatreetest*>(object_alloc(g_datatreetest_class));
  if (!x) return nullptr;
  x->listening = nullptr;
  x->items = new std::set<t_jdatatreeitem*>;
  x->tree = jdatatree_new();
  if (x->tree) {
    // The callbacks have to be set before a view is made, as jdatatree_patchervis copies them
    // then. onpaintitem stays null because an item draws nothing while it is set.
    t_jdatatree* t = x->tree;
    t->owner = reinterpret_cast<object*>(x);
    t->onopenclose = &datatreetest_onopenclose;
    t->onclick = &datatreetest_onclick;
    t->ondblclick = &datatreetest_ondblclick;
    t->onselect = &datatreetest_onselect;
    t->ongettext = &datatreetest_ongettext;
    t->ongettextstyle = &datatreetest_ongettextstyle;
    t->ongettextcolor = &datatreetest_ongettextcolor;
    t->onsubitems = &datatreetest_onsubitems;
  }
  jbox_new(&x->b, 327, argc, argv);
  x->b.b_object = nullptr;  // the box is its own object
  x->out = c_outlet_new(x, nullptr);
  x->rootrec =
      static_cast<zub::DataTreeTestRecord*>(sysmem_newptrclear(sizeof(zub::DataTreeTestRecord)));
  if (x->rootrec) {
    const int16_t path = path_getdefault();
    char absolute[MAX_PATH_CHARS];
    char name[MAX_FILENAME_CHARS] = "";
    // An empty file name asks for the path of the folder itself, whose last part becomes the
    // root's name. If the conversion fails, the name stays empty.
    if (path_topathname(path, "", absolute) == 0) path_namefrompathname(absolute, name);
    x->rootrec->folder = 1;
    x->rootrec->path = path;
    x->rootrec->name = gensym(name);
  }
  // A negative result means the patcher refused, so listening stays null and nothing is removed
  // later.
  if (t_jpatcher* p = jbox_get_patcher(&x->b);
      p && jpatcher_addboxlistener(p, reinterpret_cast<object*>(x)) >= 0)
    x->listening = p;
  if (d) attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

}  // namespace

t_jdatatree* jdatatreetest_tree(object* box) {
  if (!box || object_classname(box) != gensym("jdatatreetest")) return nullptr;
  return reinterpret_cast<t_jdatatreetest*>(box)->tree;
}

// Item and component are made as a pair, and the component's destructor is what later frees the
// item.
t_jdatatreeitem* jdatatreeitem_new(symbol* name, void* data) {
  jdatatree_initclass();
  auto* x = static_cast<t_jdatatreeitem*>(object_alloc(g_datatree_item_class));
  if (!x) return nullptr;
  x->name = name ? name : gensym("");
  x->data = data;
  // Must follow the two assignments above, since the constructor copies name and data out of the
  // item.
  x->itemComponent = new DataTreeItemComponent(x);
  return x;
}

t_jdatatree* jdatatree_new() {
  jdatatree_initclass();
  auto* x = static_cast<t_jdatatree*>(object_alloc(g_datatree_class));
  if (!x) return nullptr;
  // Null callbacks are allowed: the component tests each one before using it.
  x->owner = nullptr;
  x->root = nullptr;
  x->component = nullptr;
  x->onopenclose = nullptr;
  x->onclick = x->ondblclick = nullptr;
  x->onselect = nullptr;
  x->ongettext = nullptr;
  x->ongettextstyle = nullptr;
  x->ongettextcolor = nullptr;
  x->onpaintitem = nullptr;
  x->onsubitems = nullptr;
  return x;
}

// Does nothing until the tree has a component. A null item, or one whose component is gone,
// empties the view.
void jdatatree_setrootitem(t_jdatatree* x, t_jdatatreeitem* item) {
  if (!x || !x->component) return;
  // With a second view the old root still belongs to the earlier component, which deletes it; the
  // tree just stops listening to it.
  if (x->root && x->root != item) object_detach_byptr(x, x->root);
  if (item && item->itemComponent) {
    x->component->setRootItem(item->itemComponent);
    x->root = item;
    object_attach_byptr_register(x, item, gensym("nobox"));
  } else {
    x->component->setRootItem(nullptr);
    x->root = nullptr;
  }
}

void jdatatree_patchervis(t_jdatatree* x, object* patcherview) {
  // Without a running JUCE message manager no component can be made, and the box works on without
  // one.
  if (!x || !juce::MessageManager::getInstanceWithoutCreating()) return;
  auto* c = new DataTreeComponent(x);
  object_method(patcherview, gensym("setcontainedcomponent"), x->owner, c);
  // Has to be set before jdatatree_setrootitem, which returns at once for a tree without a
  // component.
  x->component = c;
  if (t_jdatatreetest* owner = datatreetest_owner(x))
    jdatatree_setrootitem(x, datatreetest_populate(owner));
  // Copied after the tree is filled, so the owner is not called back while items are being built.
  // A callback changed in the tree later does not reach this component.
  c->onopenclose = x->onopenclose;
  c->onclick = x->onclick;
  c->ondblclick = x->ondblclick;
  c->onselect = x->onselect;
  c->ongettext = x->ongettext;
  c->ongettextstyle = x->ongettextstyle;
  c->ongettextcolor = x->ongettextcolor;
  c->onpaintitem = x->onpaintitem;
  c->onsubitems = x->onsubitems;
}

void jdatatree_initclass() {
  if (g_datatree_class) return;
  symbol* nobox = gensym("nobox");
  zubclass* c = class_new("jdatatreeitem", nullptr, zub::to_method(&datatree_item_free),
                          long(sizeof(t_jdatatreeitem)), nullptr, 0);
  // The name that the destructor of DataTreeItemComponent sends, so the two spellings must agree.
  zub::add_direct<&datatree_item_free_cb>(c, "free_cb");
  class_register(nobox, c);
  g_datatree_item_class = c;

  c = class_new("jdatatree", nullptr, zub::to_method(&datatree_free), long(sizeof(t_jdatatree)),
                nullptr, 0);
  zub::add_direct<&datatree_notify>(c, "notify");
  class_register(nobox, c);
  g_datatree_class = c;

  c = class_new("jdatatreetest", zub::to_method(&datatreetest_new),
                zub::to_method(&datatreetest_free), long(sizeof(t_jdatatreetest)), nullptr,
                ATYPE_GIMME, 0);
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 8192);
  zub::add_direct<&datatreetest_notify>(c, "notify");
  class_addmethod(c, zub::to_method(&datatreetest_showroot), "showroot", ATYPE_LONG, 0);
  zub::add_direct<&datatreetest_paint>(c, "paint");
  zub::add_direct<&datatreetest_newpatcherview>(c, "newpatcherview");
  zub::add_direct<&datatreetest_freepatcherview>(c, "freepatcherview");
  class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
  class_register(gensym("box"), c);
  g_datatreetest_class = c;
}

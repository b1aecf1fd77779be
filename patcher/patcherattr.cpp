/*
 * Builds the attribute set of the patcher class from one table and holds the functions behind it,
 * then keeps the list of tabs that a host patcher shows. Getters answer into the caller's atom
 * list; setters store into the patcher record and, where something visible changes, send the
 * patcher's views a notification. Window rectangle, zoom and presentation mode belong to the views
 * while there are some, and fields of the record stand in otherwise, so these go through shared
 * view-first functions. A tab is a small entry object naming a patcher, sorted in its host's list
 * by the place of the box that holds that patcher. The entry class has to be registered before an
 * entry can be made, which happens as the patcher's own attributes are added.
 */
#include "patcher/patcherattr.h"
#include "patcher/patcherstyle.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/soundnumber.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/construction.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/attranswer.h"
#include "patcher/patchernotify.h"
#include "patcher/patchline.h"
#include "patcher/services.h"

using namespace zub::patcher;

namespace {

// One colour shared by all patchers: its table row has no offset, and the getter, the setter and
// boguscolor() all reach this variable. Setting it through one patcher changes it for the others
// too, while the redraw notice goes to the patcher it was set through.
t_jrgba g_boguscolor{0.73, 0.62, 0.52, 0.35};

void patcherattr_notify(t_jpatcher* p, const char* what) { jpatcher_patchernotify(p, gensym(what)); }

// ---- state ----

long locked_set(t_jpatcher*, void*, long, atom*) { return 0; }  // the lock is read at creation

long presentation_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_long(jpatcher_getpresentation(p) ? 1 : 0, ac, av);
}
long patcherattr_presentation_set(t_jpatcher* p, void*, long ac, atom* av) {
  jpatcher_setpresentation(p, ac > 0 && av && atom_getlong(av) ? 1 : 0);
  return 0;
}
long dirty_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_long(jpatcher_getdirty(p), ac, av);
}
// Answers success and stores nothing, so a value sent to this read-only attribute is dropped
// without an error.
long dirty_set(t_jpatcher*, void*, long, atom*) { return 0; }
long bglocked_set(t_jpatcher* p, void*, long ac, atom* av) {
  p->p_bglocked = ac > 0 && av && atom_getlong(av) ? 1 : 0;
  patcherattr_notify(p, "bglocked");
  return 0;
}
// Answers 1 when the patcher's own flag is set, or when it is an abstraction that is not being
// edited. With p_noedit 0 and p_abstraction 1 the answer is 1 while p_editedabstraction is 0, and
// 0 once it is 1.
long noedit_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_long(p->p_noedit || (p->p_abstraction && !p->p_editedabstraction) ? 1 : 0, ac, av);
}
// Works in one direction: a missing or zero value fails with -1 and changes nothing. Otherwise
// jpatcher_noedit_fun is run on this patcher and the patchers nested in it; walk flags of 0 mean
// that abstractions are entered as well.
long noedit_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av || !atom_getlong(av)) return -1;
  jpatcher_traverse_flags(p, zub::to_method(&jpatcher_noedit_fun), nullptr, nullptr, 0);
  return 0;
}
long zoom_get(t_jpatcher* p, void*, long* ac, atom** av) {
  // A non-zero answer from attr_room means there is no place for the atom, so the getter has to
  // leave before it writes through *av. The other getters that fill atoms themselves keep to the
  // same order.
  if (attr_room(1, ac, av)) return -1;
  atom_setfloat(*av, jpatcher_getzoomfactor(p));
  *ac = 1;
  return 0;
}
long zoom_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  jpatcher_setzoomfactor(p, atom_getfloat(av));
  return 0;
}

// ---- identity ----

long fulltitle_get(t_jpatcher* p, void*, long* ac, atom** av) {
  // An owner with a "titleassoc" method may name the patcher. It hands back a text through the
  // pointer, and that text is freed here, after gensym has made a symbol of it. A missing or stale
  // owner, an owner without the method, or a null text leads on to the title and then to the name.
  if (p->p_owner && zub::object_valid(p->p_owner)) {
    if (method m = zgetfn(p->p_owner, gensym("titleassoc"))) {
      char* text = nullptr;
      zub::invoke<void*>(m, p->p_owner, p, &text);
      if (text) {
        long r = attr_answer_sym(gensym(text), ac, av);
        sysmem_freeptr(text);
        return r;
      }
    }
  }
  return attr_answer_sym(p->p_title && p->p_title != syms().empty ? p->p_title : p->p_name, ac, av);
}
// A patcher without a file name answers its name, so a reader gets something to show in both
// cases.
long filename_get(t_jpatcher* p, void*, long* ac, atom** av) {
  symbol* f = p->p_filename;
  if (!f || f == syms().empty) f = p->p_name;
  return attr_answer_sym(f, ac, av);
}
// Answers the full path as a symbol, or the empty symbol when the path id is 0, the file name is
// missing or empty, or the path cannot be built. It does not answer null, which lets
// savefilepath_get tell "no file" by comparing pointers with the empty symbol.
symbol* file_path(t_jpatcher* p) {
  if (!p->p_path || !p->p_filename || p->p_filename == syms().empty) return syms().empty;
  char full[4096];
  if (path_topathname(int16_t(p->p_path), p->p_filename->name, full) != 0) return syms().empty;
  return gensym(full);
}
long filepath_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_sym(file_path(p), ac, av);
}
// Climbs towards the top until a patcher with a file is found: for a subpatcher two levels down in
// a saved document the first two tries give the empty symbol and the third gives the document's
// path. A patcher without a holding box ends the climb with whatever it has. The limit of 4096
// steps keeps a parent chain that loops from hanging the getter.
long savefilepath_get(t_jpatcher* p, void*, long* ac, atom** av) {
  for (int guard = 0; p && guard < 4096; ++guard) {
    symbol* s = file_path(p);
    if (s != syms().empty || !p->p_box) return attr_answer_sym(s, ac, av);
    p = jpatcher_getparentpatcher(p);
  }
  return attr_answer_sym(syms().empty, ac, av);
}
long filetype_get(t_jpatcher* p, void*, long* ac, atom** av) {
  (void)p;
  return attr_answer_sym(gensym("JSON"), ac, av);
}
long zubclass_get(t_jpatcher*, void*, long* ac, atom** av) {
  return attr_answer_sym(syms().jpatcher, ac, av);
}
long parentclass_get(t_jpatcher* p, void*, long* ac, atom** av) {
  t_jpatcher* parent = jpatcher_getparentpatcher(p);
  if (attr_room(1, ac, av)) return -1;
  // A patcher without a parent still answers one atom, holding a null symbol, so the reader has to
  // allow for null.
  atom_setsym(*av, parent ? object_classname(parent) : nullptr);
  *ac = 1;
  return 0;
}
// The atom's type is tested before w_obj is read straight from the value; without the test the
// bits of a number would be taken for an object pointer.
long collective_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av || av[0].type != ATYPE_OBJECT) return -1;
  jpatcher_setcoll(p, av[0].value.w_obj);
  return 0;
}
long project_set(t_jpatcher* p, void*, long ac, atom* av) {
  jpatcher_setproject(p, ac > 0 && av ? static_cast<object*>(atom_getobj(av)) : nullptr);
  return 0;
}

// ---- structure ----

long count_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_long(jpatcher_get_count(p), ac, av);
}
long bgcount_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_long(jpatcher_get_bgcount(p), ac, av);
}
long fgcount_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_long(jpatcher_get_count(p) - jpatcher_get_bgcount(p), ac, av);
}
long numviews_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_long(p->p_views ? linklist_getsize(p->p_views) : 0, ac, av);
}
// Counts the views that own a window. Whether the view has the attribute is asked first, so a view
// of a kind without it is passed over instead of being read.
long numwindowviews_get(t_jpatcher* p, void*, long* ac, atom** av) {
  long n = 0;
  if (p->p_views)
    for (llelem* e = p->p_views->head; e; e = e->next)
      if (e->thing && object_attr_get(e->thing, syms().viewownswindow) &&
          object_attr_getlong(e->thing, syms().viewownswindow))
        ++n;
  return attr_answer_long(n, ac, av);
}
long firstobject_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_obj(jpatcher_get_firstobject(p), ac, av);
}
long lastobject_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_obj(jpatcher_get_lastobject(p), ac, av);
}
long firstline_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_obj(jpatcher_get_firstline(p), ac, av);
}
long firstview_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_obj(jpatcher_get_firstview(p), ac, av);
}
long parentpatcher_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_obj(jpatcher_getparentpatcher(p), ac, av);
}
long toppatcher_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_obj(jpatcher_get_toppatcher(p), ac, av);
}
long rect_get(t_jpatcher* p, void*, long* ac, atom** av) {
  t_rect r;
  if (long e = jpatcher_getrect_imp(p, &r, 0)) return e;
  if (attr_room(4, ac, av)) return -1;
  atom_setfloat(*av, r.x);
  atom_setfloat(*av + 1, r.y);
  atom_setfloat(*av + 2, r.width);
  atom_setfloat(*av + 3, r.height);
  *ac = 4;
  return 0;
}
long patcherattr_rect_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 4 || !av) return -1;
  return jpatcher_setrect(p, atom_getfloat(&av[0]), atom_getfloat(&av[1]), atom_getfloat(&av[2]),
                          atom_getfloat(&av[3]));
}

// ---- document settings ----

long openinpresentation_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av) return 0;
  p->p_openinpresentation = atom_getlong(av) ? 1 : 0;
  patcherattr_notify(p, "redraw");
  return 0;
}

// The title: the atoms' text joined with blanks, cut at 511 bytes on a character boundary.
long title_set(t_jpatcher* p, void*, long ac, atom* av) {
  // Numbers are written as text and atoms of other types add nothing, though the blank before them
  // still goes in because it depends on the index. The atoms mix, 2 and 0.5 make "mix 2 0.5"; an
  // empty list makes the empty title.
  std::string text;
  for (long i = 0; i < ac && av; ++i) {
    char buf[64];
    const char* piece = buf;
    switch (av[i].type) {
      case ATYPE_SYMBOL:
        piece = av[i].value.w_sym ? av[i].value.w_sym->name : "";
        break;
      case ATYPE_LONG:
        std::snprintf(buf, sizeof buf, "%ld", long(av[i].value.w_long));
        break;
      case ATYPE_FLOAT:
        std::snprintf(buf, sizeof buf, "%g", double(av[i].value.w_float));
        break;
      default:
        buf[0] = 0;
        break;
    }
    if (i) text += ' ';
    text += piece;
  }
  if (text.size() > 511) {
    // text[511] is the first byte to be dropped. When a two-byte character fills bytes 510 and
    // 511, text[511] is a continuation byte, so cut steps back to 510, where the character starts,
    // and the whole character goes.
    size_t cut = 511;
    // Back up over continuation bytes so that no UTF-8 character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  p->p_title = gensym(text.c_str());
  patcherattr_notify(p, "title");
  return 0;
}
long openrect_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 4 || !av) return -1;
  return jpatcher_setopenrect(p, atom_getfloat(&av[0]), atom_getfloat(&av[1]),
                              atom_getfloat(&av[2]), atom_getfloat(&av[3]));
}
// The window rectangle kept for a patcher without a view: the values given, made sound.
long defrect_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  // Fewer than four values change just the leading fields: given 10 and 20, x and y are replaced
  // while width and height stay as they were. More than four are ignored.
  double* v[4] = {&p->p_defrect.x, &p->p_defrect.y, &p->p_defrect.width, &p->p_defrect.height};
  for (long i = 0; i < ac && i < 4; ++i) *v[i] = zub::sound_number(atom_getfloat(&av[i]));
  return 0;
}
long deviceheight_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av) return 0;
  p->p_deviceheight = zub::sound_number(atom_getfloat(av));
  return 0;
}
// The opening rectangle already kept is not touched here; jpatcher_setopenrect applies a non-zero
// device width or height the next time it runs.
long devicewidth_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av) return 0;
  p->p_devicewidth = zub::sound_number(atom_getfloat(av));
  patcherattr_notify(p, "redraw");
  return 0;
}
// Starts from opaque black and fills in what is given, so 0.2 and 0.3 make (0.2, 0.3, 0, 1) and an
// empty list makes black. The other colour setters differ: they leave the old colour when fewer
// than three numbers come.
long locked_bgcolor_set(t_jpatcher* p, void*, long ac, atom* av) {
  t_jrgba c{0, 0, 0, 1};
  double* v[4] = {&c.red, &c.green, &c.blue, &c.alpha};
  for (long i = 0; i < ac && i < 4 && av; ++i) *v[i] = atom_getfloat(&av[i]);
  p->p_locked_bgcolor = c;
  patcherattr_notify(p, "locked_bgcolor");
  // A second notice besides the one to the views: it goes to the objects attached to the patcher
  // and carries the address of the field, so the colour has to be stored before it is sent.
  object_notify(p, gensym("locked_bgcolor"), &p->p_locked_bgcolor);
  return 0;
}
// Too few numbers leave the colour alone, but the notice goes out either way. It is named
// "bgcolor", not after the attribute, so a listener has to watch for that name.
long editing_bgcolor_set(t_jpatcher* p, void*, long ac, atom* av) {
  atoms_to_jrgba(ac, av, &p->p_editing_bgcolor);
  patcherattr_notify(p, "bgcolor");
  return 0;
}
// One setter body for the three default cord colours. The byte offset is a template argument, so
// each table row gets a function of its own with the ordinary setter signature; the field at that
// offset has to be a t_jrgba. The cords in the list are all told, whichever of the defaults they
// use.
template <size_t Offset>
long cordcolor_set(t_jpatcher* p, void*, long ac, atom* av) {
  atoms_to_jrgba(ac, av, reinterpret_cast<t_jrgba*>(reinterpret_cast<char*>(p) + Offset));
  if (p->p_lines)
    for (llelem* e = p->p_lines->head; e; e = e->next)
      if (e->thing)
        jpatcher_linenotify(p, static_cast<t_jpatchline*>(e->thing), gensym("linechanged"));
  return 0;
}
// The same scheme by offset for the two inlet and outlet colours, again for t_jrgba fields, with
// one redraw of the patcher in place of a notice per cord.
template <size_t Offset>
long iocolor_set(t_jpatcher* p, void*, long ac, atom* av) {
  atoms_to_jrgba(ac, av, reinterpret_cast<t_jrgba*>(reinterpret_cast<char*>(p) + Offset));
  patcherattr_notify(p, "redraw");
  return 0;
}
long boguscolor_get(t_jpatcher*, void*, long* ac, atom** av) {
  return attr_answer_color(g_boguscolor, ac, av);
}
long boguscolor_set(t_jpatcher* p, void*, long ac, atom* av) {
  atoms_to_jrgba(ac, av, &g_boguscolor);
  patcherattr_notify(p, "redraw");
  return 0;
}
long gridsize_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  double x = atom_getfloat(&av[0]);
  // A single number serves both directions: 15 asks for a grid of 15 by 15.
  double y = ac > 1 ? atom_getfloat(&av[1]) : x;
  jpatcher_setgridsize(p, x, y);
  return 0;
}
// Writes one byte at the offset, so it fits one-byte fields and no others. The notice bears the
// attribute's own name, read from the attribute passed in, which lets one body serve both
// scrollbars and still tell the views which one changed.
template <size_t Offset>
long scroll_set(t_jpatcher* p, void* attr, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  *(reinterpret_cast<uint8_t*>(p) + Offset) = atom_getlong(av) ? 1 : 0;
  symbol* name = attr_getname(static_cast<_attr*>(attr));
  jpatcher_patchernotify(p, name);
  return 0;
}
long toolbarvisible_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  p->p_toolbarvisible = atom_getlong(av) ? 1 : 0;
  return 0;
}
// Changing the setting also lays out the boxes already in the patcher again. The whole list can be
// handed over because jpatcher_updatetallnewobj passes over null and boxes that are not of the
// newobj class.
long tallnewobj_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  p->p_tallnewobj = atom_getlong(av) ? 1 : 0;
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      jpatcher_updatetallnewobj(static_cast<t_jbox*>(e->thing), p);
  return 0;
}
long toolbarid_set(t_jpatcher* p, void*, long ac, atom* av) {
  if (ac < 1 || !av) return -1;
  symbol* s = atom_getsym(av);
  // Setting the id it already has ends here, so the status bar is left alone and no notice is
  // sent.
  if (s == p->p_toolbarid) return 0;
  p->p_toolbarid = s;
  long flags = 0;
  // The status bar state goes from 2 to 0 when the toolbar is known and bit 1 of its flags is
  // clear. States other than 2 stay as they are, and so does the state when the lookup finds
  // nothing.
  if (zub::hook(&zub::patcher::ShellServices::toolbar_lookup)(s, &flags) && !(flags & 1) &&
      p->p_statusbarvisible == 2)
    p->p_statusbarvisible = 0;
  patcherattr_notify(p, "toolbarid");
  return 0;
}
// Declared ahead of the table, which needs their addresses; the bodies stand at the end because
// they need the tab entry type defined further down.
long showontab_get(t_jpatcher* p, void*, long* ac, atom** av);
long showontab_set(t_jpatcher* p, void*, long ac, atom* av);
long showroot_get(t_jpatcher* p, void*, long* ac, atom** av) {
  return attr_answer_long(p->p_showrootpatcherontab, ac, av);
}
long showroot_set(t_jpatcher* p, void*, long ac, atom* av) {
  jpatcher_set_showrootpatcherontab(p, ac > 0 && av && atom_getlong(av) ? 1 : 0, nullptr);
  return 0;
}
long template_items_get(void*, void*, long* ac, atom** av) {
  return zub::hook(&zub::patcher::ShellServices::template_names)(ac, av);
}

// Stores a symbol into the field at Offset, with the empty symbol in place of null, so readers of
// the field need no null test. With Snippet true the value also goes into the snippet dictionary,
// if there is one, under the attribute's name: description and tags do this, digest does not.
template <size_t Offset, bool Snippet>
long description_set(t_jpatcher* p, void* attr, long ac, atom* av) {
  symbol* s = ac > 0 && av ? atom_getsym(av) : syms().empty;
  *reinterpret_cast<symbol**>(reinterpret_cast<char*>(p) + Offset) = s ? s : syms().empty;
  if (Snippet && p->p_snippetinfo)
    dictionary_appendsym(p->p_snippetinfo, attr_getname(static_cast<_attr*>(attr)), s);
  return 0;
}
// The workspace service is told at each set, including one that repeats the present value, so its
// add and remove calls do not pair up one to one with changes of the flag.
long workspacedisabled_set(t_jpatcher* p, void*, long ac, atom* av) {
  bool on = ac > 0 && av && atom_getlong(av);
  if (on)
    zub::hook(&zub::patcher::ShellServices::workspace_removeclient)(p);
  else
    zub::hook(&zub::patcher::ShellServices::workspace_addclient)(p);
  p->p_workspacedisabled = on ? 1 : 0;
  return 0;
}
long globalpatchername_set(t_jpatcher* p, void*, long ac, atom* av) {
  // The patcher gives up its old name before a new one is sought, so setting the same name again
  // finds it free instead of adding a number. A missing or empty name stops after this and leaves
  // the patcher unnamed.
  globalnames_remove(p);
  p->p_globalpatchername = syms().empty;
  symbol* s = ac > 0 && av ? atom_getsym(av) : nullptr;
  if (!s || s == syms().empty) return 0;
  symbol* unique = s;
  // Tries the name as asked, then numbered forms of it until one is free: with "mix" and "mix[1]"
  // held by other patchers the result is "mix[2]". The number is put on the name asked for, not on
  // the last try, so suffixes do not pile up.
  for (long n = 1; globalnames_find(unique) && globalnames_find(unique) != p; ++n) {
    char text[1100];
    // At most 1000 bytes of the name are copied, which leaves about 100 in the buffer for the
    // brackets and the number, so the suffix that tells two names apart cannot be cut off.
    std::snprintf(text, sizeof text, "%.1000s[%ld]", s->name, n);
    unique = gensym(text);
  }
  globalnames_set(p, unique);
  return 0;
}

// ---- the table ----

using zub::to_method;

#define OFF(field) long(offsetof(t_jpatcher, field))

constexpr long kRW = 0;
constexpr long kRO = 0x202;
constexpr long kInternal = 0x300;
// The bits of kInternal and kRO together: 0x300 | 0x202 is 0x302.
constexpr long kHiddenRO = 0x302;

// A patcher attribute: how it is made, then what it carries, in this order: its inspector label,
// category and style; its marks (B basic, S selfsave, s save, P paint, I invisible: an attribute
// without a label is state, invisible); its menu items (translated), its choices as message text
// and its default.
struct PatcherAttr {
  // The key by which the attribute is found again, both for the properties attached to it and for
  // the later look-ups in jpatcher_attr_addclassattrs.
  const char* name;
  const char* type;
  long flags;
  // Null where the value is read straight from the field at offset. Rows that work out their
  // answer, such as count, give a getter and leave the offset at 0.
  method get = nullptr;
  method set = nullptr;
  long offset = 0;
  // Above 1 the attribute is made as an array of that many elements starting at offset: 4 for
  // rectangles and colours, 2 for the grid size. The field has to be at least that long.
  long size = 1;
  const char* label = nullptr;
  const char* category = nullptr;
  const char* style = nullptr;
  const char* marks = "";
  // Unused places are null, but fontface fills all four, so a reader cannot count on a null at the
  // end and has to stop at the size of the array.
  const char* items[4] = {};
  const char* enumvals = nullptr;
  const char* deflt = nullptr;
};

// Members of a row are named in the order they have in the struct, as C++ asks of designated
// initialisers. A row with an offset gives untyped access to the record, so its type and size have
// to match the field. boxanimatetime and subpatcher_template are looked up by name after the table
// is walked; renaming a row here without the look-up would lose its clip range or its menu.
const PatcherAttr kPatcherAttrs[] = {
    {.name = "box", .type = "object", .flags = kRO, .offset = OFF(p_box), .marks = "I"},
    {.name = "locked", .type = "char", .flags = kRO, .set = to_method(&locked_set), .offset = OFF(p_locked),
     .marks = "I"},
    {.name = "presentation", .type = "char", .flags = kRW, .get = to_method(&presentation_get),
     .set = to_method(&patcherattr_presentation_set), .marks = "I"},
    {.name = "openinpresentation", .type = "char", .flags = kRW, .set = to_method(&openinpresentation_set),
     .offset = OFF(p_openinpresentation), .label = "Open in Presentation", .category = "View",
     .style = "onoff", .marks = "BS"},
    {.name = "count", .type = "long", .flags = kRO, .get = to_method(&count_get), .marks = "I"},
    {.name = "fgcount", .type = "long", .flags = kRO, .get = to_method(&fgcount_get), .marks = "I"},
    {.name = "bgcount", .type = "long", .flags = kRO, .get = to_method(&bgcount_get), .marks = "I"},
    {.name = "numviews", .type = "long", .flags = kRO, .get = to_method(&numviews_get), .marks = "I"},
    {.name = "numwindowviews", .type = "long", .flags = kRO, .get = to_method(&numwindowviews_get),
     .marks = "I"},
    {.name = "firstobject", .type = "object", .flags = kRO, .get = to_method(&firstobject_get),
     .marks = "I"},
    {.name = "lastobject", .type = "object", .flags = kRO, .get = to_method(&lastobject_get), .marks = "I"},
    {.name = "firstline", .type = "object", .flags = kRO, .get = to_method(&firstline_get), .marks = "I"},
    {.name = "firstview", .type = "object", .flags = kRO, .get = to_method(&firstview_get), .marks = "I"},
    {.name = "title", .type = "symbol", .flags = kRW, .set = to_method(&title_set), .offset = OFF(p_title),
     .label = "Title", .category = "Description", .marks = "S"},
    {.name = "fulltitle", .type = "symbol", .flags = kRO, .get = to_method(&fulltitle_get), .marks = "I"},
    {.name = "name", .type = "symbol", .flags = kRO, .offset = OFF(p_name), .marks = "I"},
    {.name = "filename", .type = "symbol", .flags = kRW, .get = to_method(&filename_get),
     .offset = OFF(p_filename), .marks = "I"},
    {.name = "abstraction", .type = "char", .flags = kRW, .offset = OFF(p_abstraction),
     .marks = "I"},
    {.name = "editedabstraction", .type = "char", .flags = kRW, .offset = OFF(p_editedabstraction),
     .marks = "I"},
    {.name = "filepath", .type = "symbol", .flags = kRO, .get = to_method(&filepath_get),
     .label = "File Path", .category = "Description", .marks = "S"},
    {.name = "vol", .type = "int32", .flags = kRO, .offset = OFF(p_path), .marks = "I"},
    {.name = "savefilepath", .type = "symbol", .flags = kRO, .get = to_method(&savefilepath_get),
     .marks = "I"},
    {.name = "pathname", .type = "symbol", .flags = kHiddenRO, .get = to_method(&filepath_get),
     .marks = "I"},
    {.name = "fileversion", .type = "long", .flags = kRW, .offset = OFF(p_fileversion),
     .marks = "I"},
    {.name = "noedit", .type = "char", .flags = kRW, .get = to_method(&noedit_get), .set = to_method(&noedit_set),
     .marks = "I"},
    {.name = "collective", .type = "object", .flags = kRW, .set = to_method(&collective_set),
     .offset = OFF(p_collective), .marks = "I"},
    {.name = "cansave", .type = "char", .flags = kRO, .offset = OFF(p_cansave), .marks = "I"},
    {.name = "dirty", .type = "char", .flags = kRO, .get = to_method(&dirty_get), .set = to_method(&dirty_set),
     .marks = "I"},
    {.name = "bglocked", .type = "char", .flags = kRW, .set = to_method(&bglocked_set),
     .offset = OFF(p_bglocked), .marks = "I"},
    {.name = "rect", .type = "float64", .flags = kRW, .get = to_method(&rect_get), .set = to_method(&patcherattr_rect_set),
     .size = 4, .marks = "I"},
    {.name = "defrect", .type = "float64", .flags = kRW, .set = to_method(&defrect_set),
     .offset = OFF(p_defrect), .size = 4,
     .marks = "I"},
    {.name = "openrect", .type = "float64", .flags = kRW, .set = to_method(&openrect_set),
     .offset = OFF(p_openrect), .size = 4, .label = "Fixed Initial Window Location",
     .category = "View", .style = "rect", .marks = "S"},
    {.name = "devicewidth", .type = "float64", .flags = kRW, .set = to_method(&devicewidth_set),
     .offset = OFF(p_devicewidth), .label = "Device Width", .category = "View", .marks = "I"},
    {.name = "deviceheight", .type = "float64", .flags = kRW, .set = to_method(&deviceheight_set),
     .offset = OFF(p_deviceheight),
     .marks = "I"},
    {.name = "parentpatcher", .type = "object", .flags = kRO, .get = to_method(&parentpatcher_get),
     .marks = "I"},
    {.name = "toppatcher", .type = "object", .flags = kRO, .get = to_method(&toppatcher_get), .marks = "I"},
    {.name = "zubclass", .type = "object", .flags = kRO, .get = to_method(&zubclass_get), .marks = "I"},
    {.name = "parentclass", .type = "object", .flags = kRO, .get = to_method(&parentclass_get),
     .marks = "I"},
    {.name = "controller", .type = "object", .flags = kRO, .offset = OFF(p_controller),
     .marks = "I"},
    {.name = "classnamespace", .type = "symbol", .flags = kInternal,
     .offset = OFF(p_classnamespace), .marks = "I"},
    {.name = "filetype", .type = "object", .flags = kRO, .get = to_method(&filetype_get), .marks = "I"},
    {.name = "project", .type = "object", .flags = kRW, .set = to_method(&project_set),
     .offset = OFF(p_project), .marks = "I"},
    {.name = "locked_bgcolor", .type = "float64", .flags = kRW, .set = to_method(&locked_bgcolor_set),
     .offset = OFF(p_locked_bgcolor), .size = 4, .label = "Locked Background Color",
     .category = "Color", .style = "rgba", .marks = "BS"},
    {.name = "editing_bgcolor", .type = "float64", .flags = kRW, .set = to_method(&editing_bgcolor_set),
     .offset = OFF(p_editing_bgcolor), .size = 4, .label = "Unlocked Background Color",
     .category = "Color", .style = "rgba", .marks = "S"},
    {.name = "default_plcolor", .type = "float64", .flags = kRW,
     .set = to_method(&cordcolor_set<offsetof(t_jpatcher, p_default_plcolor)>),
     .offset = OFF(p_default_plcolor), .size = 4, .label = "Default Patchline Color",
     .category = "Color", .style = "rgba", .marks = "I"},
    {.name = "default_sigplcolor", .type = "float64", .flags = kRW,
     .set = to_method(&cordcolor_set<offsetof(t_jpatcher, p_default_sigplcolor)>),
     .offset = OFF(p_default_sigplcolor), .size = 4, .label = "Default Signal Patchline Color",
     .category = "Color", .style = "rgba", .marks = "I"},
    {.name = "default_matrixplcolor", .type = "float64", .flags = kRW,
     .set = to_method(&cordcolor_set<offsetof(t_jpatcher, p_default_matrixplcolor)>),
     .offset = OFF(p_default_matrixplcolor), .size = 4, .label = "Default Matrix Patchline Color",
     .category = "Color", .style = "rgba", .marks = "I"},
    {.name = "locked_iocolor", .type = "float64", .flags = kRW,
     .set = to_method(&iocolor_set<offsetof(t_jpatcher, p_locked_iocolor)>),
     .offset = OFF(p_locked_iocolor), .size = 4, .label = "Locked Inlet Outlet Color",
     .category = "Color", .style = "rgba", .marks = "I"},
    {.name = "unlocked_iocolor", .type = "float64", .flags = kRW,
     .set = to_method(&iocolor_set<offsetof(t_jpatcher, p_unlocked_iocolor)>),
     .offset = OFF(p_unlocked_iocolor), .size = 4, .label = "Unlocked Inlet Outlet Color",
     .category = "Color", .style = "rgba", .marks = "I"},
    {.name = "boguscolor", .type = "float64", .flags = kRW, .get = to_method(&boguscolor_get),
     .set = to_method(&boguscolor_set), .size = 4, .label = "Bogus Object Color", .category = "Color",
     .style = "rgba", .marks = "I"},
    {.name = "gridsize", .type = "float64", .flags = kRW, .set = to_method(&gridsize_set),
     .offset = OFF(p_gridsize), .size = 2, .label = "Grid Size", .category = "Editing",
     .marks = "S"},
    {.name = "gridonopen", .type = "char", .flags = kRW, .offset = OFF(p_gridonopen),
     .label = "Show Grid on Open", .category = "View", .style = "onoff", .marks = "S"},
    {.name = "gridsnaponopen", .type = "char", .flags = kRW, .offset = OFF(p_gridsnaponopen),
     .label = "Snap to Grid on Open", .category = "View", .style = "onoff", .marks = "S"},
    {.name = "objectsnaponopen", .type = "char", .flags = kRW, .offset = OFF(p_objectsnaponopen),
     .label = "Snap to Objects on Open", .category = "View", .style = "onoff", .marks = "S"},
    {.name = "defaultfocusbox", .type = "symbol", .flags = kRW, .offset = OFF(p_defaultfocusbox),
     .label = "Default Focus Box", .category = "View", .style = "text_onesymbol", .marks = "S"},
    {.name = "enablehscroll", .type = "char", .flags = kRW,
     .set = to_method(&scroll_set<offsetof(t_jpatcher, p_enablehscroll)>), .offset = OFF(p_enablehscroll),
     .label = "Show Horizontal Scrollbar", .category = "View", .style = "onoff", .marks = "BS"},
    {.name = "enablevscroll", .type = "char", .flags = kRW,
     .set = to_method(&scroll_set<offsetof(t_jpatcher, p_enablevscroll)>), .offset = OFF(p_enablevscroll),
     .label = "Show Vertical Scrollbar", .category = "View", .style = "onoff", .marks = "BS"},
    {.name = "boxanimatetime", .type = "int32", .flags = kRW, .offset = OFF(p_boxanimatetime),
     .label = "Box Animate Time", .category = "Editing", .marks = "S"},
    {.name = "fontname", .type = "symbol", .flags = kRW, .offset = OFF(p_fontname),
     .label = "Default Font Name", .category = "Font", .style = "font", .marks = "BSP"},
    {.name = "fontface", .type = "long", .flags = kRW, .offset = OFF(p_fontface),
     .label = "Default Font Style", .category = "Font", .style = "enumindex", .marks = "BSP",
     .items = {"regular", "bold", "italic", "bold italic"}},
    {.name = "fontsize", .type = "float64", .flags = kRW, .offset = OFF(p_fontsize),
     .label = "Default Font Size", .category = "Font", .style = "enum", .marks = "BSP",
     .enumvals = "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72"},
    {.name = "statusbarvisible", .type = "char", .flags = kRW, .offset = OFF(p_statusbarvisible),
     .marks = "I"},
    {.name = "toolbarvisible", .type = "char", .flags = kRW, .set = to_method(&toolbarvisible_set),
     .offset = OFF(p_toolbarvisible), .label = "Show Toolbar on Open", .category = "View",
     .style = "onoff", .marks = "BS"},
    {.name = "lefttoolbarpinned", .type = "char", .flags = kRW, .offset = OFF(p_lefttoolbarpinned),
     .label = "Pin Left Toolbar on Open", .category = "View", .style = "enumindex", .marks = "S",
     .items = {"last saved", "pin", "unpin"}},
    {.name = "toptoolbarpinned", .type = "char", .flags = kRW, .offset = OFF(p_toptoolbarpinned),
     .label = "Pin Top Toolbar on Open", .category = "View", .style = "enumindex", .marks = "S",
     .items = {"last saved", "pin", "unpin"}},
    {.name = "righttoolbarpinned", .type = "char", .flags = kRW,
     .offset = OFF(p_righttoolbarpinned), .label = "Pin Right Toolbar on Open", .category = "View",
     .style = "enumindex", .marks = "S", .items = {"last saved", "pin", "unpin"}},
    {.name = "bottomtoolbarpinned", .type = "char", .flags = kRW,
     .offset = OFF(p_bottomtoolbarpinned), .label = "Pin Bottom Toolbar on Open",
     .category = "View", .style = "enumindex", .marks = "S",
     .items = {"last saved", "pin", "unpin"}},
    {.name = "toolbars_unpinned_last_save", .type = "char", .flags = kRW,
     .offset = OFF(p_toolbars_unpinned_last_save), .marks = "I"},
    {.name = "tallnewobj", .type = "char", .flags = kRW, .set = to_method(&tallnewobj_set),
     .offset = OFF(p_tallnewobj), .label = "Tall Object Box", .category = "Editing",
     .style = "onoff", .marks = "BS", .deflt = "0"},
    {.name = "subpatcher_template", .type = "symbol", .flags = kRW,
     .offset = OFF(p_subpatcher_template), .label = "Subpatcher Template", .category = "Editing",
     .style = "enum", .marks = "S"},
    {.name = "toolbarid", .type = "symbol", .flags = kRW, .set = to_method(&toolbarid_set),
     .offset = OFF(p_toolbarid), .label = "Toolbar ID", .category = "View", .marks = "I"},
    {.name = "importing", .type = "char", .flags = kRW, .offset = OFF(p_importing), .marks = "I"},
    {.name = "save_frozen_text", .type = "char", .flags = kRW, .offset = OFF(p_save_frozen_text),
     .marks = "I"},
    {.name = "zoomfactor", .type = "float64", .flags = kRW, .get = to_method(&zoom_get),
     .set = to_method(&zoom_set), .marks = "I"},
    {.name = "inlettargetwidth", .type = "float64", .flags = kRW, .offset = OFF(p_inlettargetwidth),
     .label = "Inlet/Outlet Width", .marks = "PI"},
    {.name = "inletscaleratio", .type = "float64", .flags = kRW, .offset = OFF(p_inletscaleratio),
     .label = "Inlet/Outlet Scale Ratio", .marks = "PI"},
    {.name = "inletinset", .type = "float64", .flags = kRW, .offset = OFF(p_inletinset),
     .label = "Inlet/Outlet Inset", .marks = "PI"},
    {.name = "showontab", .type = "symbol", .flags = kRW, .get = to_method(&showontab_get),
     .set = to_method(&showontab_set), .label = "Show on Parent Patcher Tab", .category = "View",
     .style = "onoff", .marks = "S"},
    {.name = "showrootpatcherontab", .type = "char", .flags = kRW, .get = to_method(&showroot_get),
     .set = to_method(&showroot_set), .label = "Show Root Patcher on Tab", .style = "onoff", .marks = "I"},
    {.name = "description", .type = "symbol", .flags = kRW,
     .set = to_method(&description_set<offsetof(t_jpatcher, p_description), true>),
     .offset = OFF(p_description), .label = "Description", .category = "Description",
     .style = "text_onesymbol", .marks = "s"},
    {.name = "digest", .type = "symbol", .flags = kRW,
     .set = to_method(&description_set<offsetof(t_jpatcher, p_digest), false>), .offset = OFF(p_digest),
     .label = "Digest", .category = "Description", .style = "text_onesymbol", .marks = "s"},
    {.name = "tags", .type = "symbol", .flags = kRW,
     .set = to_method(&description_set<offsetof(t_jpatcher, p_tags), true>), .offset = OFF(p_tags),
     .label = "Tags", .category = "Description", .style = "text_onesymbol", .marks = "s"},
    {.name = "saver", .type = "object", .flags = kInternal, .offset = OFF(p_saver), .marks = "I"},
    {.name = "showcpuusage", .type = "char", .flags = kRW, .offset = OFF(p_showcpuusage),
     .marks = "I"},
    {.name = "ishelpfile", .type = "char", .flags = kRW, .offset = OFF(p_ishelpfile), .marks = "I"},
    {.name = "lockededit", .type = "char", .flags = kRW, .offset = OFF(p_lockededit), .marks = "I"},
    {.name = "newviewdisabled", .type = "char", .flags = kRW, .offset = OFF(p_newviewdisabled),
     .marks = "I", .deflt = "0"},
    {.name = "workspacedisabled", .type = "char", .flags = kRW, .set = to_method(&workspacedisabled_set),
     .offset = OFF(p_workspacedisabled), .label = "Disable Workspace", .category = "Editing",
     .style = "onoff", .marks = "S"},
    {.name = "globalpatchername", .type = "symbol", .flags = kRW, .set = to_method(&globalpatchername_set),
     .offset = OFF(p_globalpatchername), .label = "Global Patcher Name", .category = "Description",
     .marks = "sS"},
    {.name = "isolateaudio", .type = "char", .flags = kRW, .offset = OFF(p_isolateaudio),
     .label = "Isolate Start and Stop of Patcher Audio", .category = "Editing", .style = "onoff",
     .marks = "S"},
    // 1 once the values of the snapshot last applied have all arrived.
    {.name = "snapshotvalid", .type = "char", .flags = kRW, .offset = OFF(p_snapshotvalid),
     .marks = "I"},
};

#undef OFF

void add_patcher_attr(zubclass* c, const PatcherAttr& r) {
  const Syms& k = syms();
  symbol* type = gensym(r.type);
  // Arrays and single values have different makers, and the array maker takes the size as well as
  // an extra argument, passed as 0, before the offset.
  void* made = r.size > 1
                   ? attr_offset_array_new(r.name, type, r.size, r.flags, r.get, r.set, 0, r.offset)
                   : attr_offset_new(r.name, type, r.flags, r.get, r.set, r.offset);
  // The attribute has to be in the class before the lines below run, since they reach it by class
  // and name.
  if (made) class_addattr(c, made);
  const AttrAttrs aa{c, r.name};
  aa.inspector(r.label, r.category, r.style);
  // Each known letter sets one property of the attribute to 1: "BSP" sets basic, selfsave and
  // paint. Case matters, as S is selfsave and s is save, and a letter outside the five is passed
  // over.
  for (const char* f = r.marks; *f; ++f) {
    const char* what = *f == 'B'   ? "basic"
                       : *f == 'S' ? "selfsave"
                       : *f == 's' ? "save"
                       : *f == 'P' ? "paint"
                       : *f == 'I' ? "invisible"
                                   : nullptr;
    if (what) aa.parse(what, k.long_, "1");
  }
  aa.items(r.items);
  // The choices are one text parsed into a list of atoms, while a default is parsed as the row's
  // own type, so "0" becomes a number for a char attribute.
  if (r.enumvals) aa.parse("enumvals", k.atom_, r.enumvals);
  if (r.deflt) aa.parse("default", type, r.deflt);
}

}  // namespace

namespace zub::patcher {

t_jrgba& boguscolor() { return g_boguscolor; }

void jpatcher_attr_addclassattrs(zubclass* c) {
  for (const PatcherAttr& r : kPatcherAttrs) add_patcher_attr(c, r);
  // Values outside 0 to 10000 are clipped when the attribute is set: 20000 is kept as 10000.
  if (void* attr = class_attr_get(c, gensym("boxanimatetime")))
    attr_addfilterset_clip(attr, 0, 10000, 1, 1);
  // The subpatcher template's items are the template file names, asked anew whenever they are
  // read.
  if (void* items = attr_offset_new("enumvals", syms().atom_, 0, to_method(&template_items_get), nullptr, 0))
    class_attr_addattr(c, gensym("subpatcher_template"), items);
  patchertabimpl_initclass();
  jpatcher_class_style_init(c);
}

}  // namespace zub::patcher

// ---------------------------------------------------------------------------------------------
// Rectangles, grid, zoom, presentation

long jpatcher_getrect_imp(t_jpatcher* p, t_rect* r, long forsave) {
  // Asks the views in list order and takes the first rectangle one of them gives; without such a
  // view the answer is the rectangle kept in the record. The result is -1 just for a null patcher
  // or a null place to write, so a caller that passes both can rely on *r being filled.
  if (!p || !r) return -1;
  auto get = zub::hook(&zub::patcher::ViewServices::view_rect);
  if (p->p_views)
    for (llelem* e = p->p_views->head; e; e = e->next)
      if (e->thing && get(static_cast<object*>(e->thing), r, forsave)) return 0;
  *r = p->p_defrect;
  return 0;
}

// Offers the rectangle to the first view. The record's copy is written when there is no view or
// the view does not take it; when the view does take it, p_defrect keeps its older value.
long jpatcher_setrect(t_jpatcher* p, double x, double y, double w, double h) {
  if (!p) return -1;
  x = zub::sound_number(x), y = zub::sound_number(y);
  w = zub::sound_number(w), h = zub::sound_number(h);
  object* view = jpatcher_get_firstview(p);
  const t_rect r{x, y, w, h};
  if (view && zub::hook(&zub::patcher::ViewServices::view_setrect)(view, &r)) return 0;
  p->p_defrect = t_rect{x, y, w, h};
  return 0;
}

long jpatcher_setopenrect(t_jpatcher* p, double x, double y, double w, double h) {
  if (!p) return -1;
  p->p_openrect = t_rect{zub::sound_number(x), zub::sound_number(y), zub::sound_number(w),
                         zub::sound_number(h)};
  // A device size that is not 0 wins over the size asked for: with a device width of 320 and no
  // device height, a request for 600 by 400 is kept as 320 by 400.
  if (p->p_devicewidth != 0) p->p_openrect.width = p->p_devicewidth;
  if (p->p_deviceheight != 0) p->p_openrect.height = p->p_deviceheight;
  patcherattr_notify(p, "redraw");
  return 0;
}

void jpatcher_setgridsize(t_jpatcher* p, double gx, double gy) {
  if (!p) return;
  gx = zub::sound_number(gx), gy = zub::sound_number(gy);
  // Compared after sound_number has cleaned the values, so a request for the present grid sends no
  // notice and causes no redraw.
  if (gx == p->p_gridsize.x && gy == p->p_gridsize.y) return;
  // The two directions are judged apart, and a step of 1 or less is not taken: 0.5 and 20 leave x
  // as it was and set y to 20.
  if (gx > 1.0) p->p_gridsize.x = gx;
  if (gy > 1.0) p->p_gridsize.y = gy;
  patcherattr_notify(p, "snaptogrid");
}

double jpatcher_getzoomfactor(t_jpatcher* p) {
  if (!p) return 1.0;
  object* view = jpatcher_get_firstview(p);
  // The attribute is looked for before it is read, so a first view without a zoom falls back to
  // the factor in the record. A null patcher answers the plain zoom of 1.
  if (view && object_attr_get(view, gensym("zoomfactor")))
    return object_attr_getfloat(view, gensym("zoomfactor"));
  return p->p_zoomfactor;
}

// Sets the zoom on the views that have one and answers how many there were. jpatcher_setzoomfactor
// uses the count to decide whether the record has to hold the value. The factor passes through a
// float, so a view may get a slightly different number from the one given.
long jpatcher_dosetviewzoomfactor(t_jpatcher* p, double factor) {
  long set = 0;
  if (p && p->p_views)
    for (llelem* e = p->p_views->head; e; e = e->next)
      if (e->thing && object_attr_get(e->thing, gensym("zoomfactor"))) {
        object_attr_setfloat(e->thing, gensym("zoomfactor"), float(factor));
        ++set;
      }
  return set;
}

void jpatcher_setzoomfactor(t_jpatcher* p, double factor) {
  if (!p) return;
  // A zoom that is not a positive number (NaN, 0, below 0) is the plain zoom of 1.
  factor = factor > 0 ? zub::sound_number(factor) : 1.0;
  // The record is written just when no view took the factor, so p_zoomfactor can lag behind what
  // open views show; read the zoom through jpatcher_getzoomfactor.
  if (!jpatcher_dosetviewzoomfactor(p, factor)) p->p_zoomfactor = factor;
}

void jpatcher_updatetallnewobj(t_jbox* b, t_jpatcher* p) {
  if (!b || object_classname(b) != syms().newobj) return;
  // The margins come first, so that they are up to date when the rectangle is set again below.
  // Boxes without the method skip this step.
  if (zgetfn(b, gensym("updatetextmargins"))) object_method(b, gensym("updatetextmargins"), p);
  // A copy, so that the setter does not read its argument from the very field it writes.
  t_rect r = b->b_patching_rect;
  jbox_set_patching_rect(b, &r);
  // The cords are told after the rectangle is settled, since their ends lie on the box.
  for (size_t i = 0; i < zub::patcher::box_line_count(b); ++i)
    jpatchline_notifychanged(zub::patcher::box_line_at(b, i));
  jbox_redraw(b);
}

// Shows the selection of one view as a tinge in the unlocked views that are in the other mode: a
// selection made in a patching view reaches the presentation views and leaves other patching views
// alone. The answer is a flat array of view, tinge, view, tinge, which jpatcher_fadetinges takes
// back, or null when no echoing view is found, nothing is selected or no list is wanted.
atomarray* jpatcher_checktinge(t_jpatcher* p, object* view, long n, long skip, long wantlist) {
  if (!p || !view || !p->p_views) return nullptr;
  const long mode = zub::patcher::view_presentation(view) ? 1 : 0;
  std::vector<object*> echoes;
  long i = 0;
  // i counts places in the view list, including those passed over, so n limits how many places are
  // looked at and skip names a place, not the number of echoing views.
  for (llelem* e = p->p_views->head; e && i < n; e = e->next, ++i) {
    auto* v = static_cast<object*>(e->thing);
    if (!v || i == skip || v == view || zub::patcher::view_locked(v)) continue;
    if ((zub::patcher::view_presentation(v) ? 1 : 0) != mode) echoes.push_back(v);
  }
  if (echoes.empty()) return nullptr;
  long count = 0;
  atom* boxes = nullptr;
  // With a count of 0 and a null pointer the call allocates the atoms itself, so they are freed
  // further down, after the last view has used them.
  object_attr_getvalueof(view, gensym("selectedboxes"), &count, &boxes);
  std::vector<atom> pairs;
  if (count > 0 && boxes)
    for (object* v : echoes) {
      // The views are tinged whether or not a list is wanted; wantlist decides just whether the
      // answers are collected.
      void* answer = object_method(v, gensym("tinge"), count, boxes, nullptr, 0L, 0L, wantlist);
      if (!wantlist) continue;
      atom pair[2];
      atom_setobj(&pair[0], v);
      atom_setobj(&pair[1], answer);
      pairs.insert(pairs.end(), pair, pair + 2);
    }
  if (boxes) sysmem_freeptr(boxes);
  return pairs.empty() ? nullptr : atomarray_new(long(pairs.size()), pairs.data());
}

// Takes over the list: the tinges are faded and the array is freed, so the caller must not use it
// afterwards. The test on i + 1 keeps an odd atom at the end from being read as half of a pair.
void jpatcher_fadetinges(atomarray* list) {
  if (!list) return;
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(list, &ac, &av);
  for (long i = 0; i + 1 < ac; i += 2)
    if (auto* v = static_cast<object*>(atom_getobj(&av[i])))
      object_method(v, gensym("fadetinge"), atom_getobj(&av[i + 1]));
  object_free(list);
}

void jpatcher_domakemixerpatcherowner(t_jpatcher* p) {
  if (!p) return;
  // The engine is found through the object bound to a fixed symbol. While nothing is bound there,
  // no owner is made and the call does nothing.
  object* engine = static_cast<object*>(gensym("##mixerengineinstance##")->thing);
  if (!engine) return;
  t_jpatcher* top = jpatcher_get_toppatcher(p);
  if (!top) return;
  void* owner = nullptr;
  // There is to be one owner per top patcher, and an entry already in the top patcher's obex ends
  // the call. The object made below is not entered by this function, so the test depends on the
  // entry being made elsewhere.
  if (object_obex_lookup(top, gensym("##mixerpatcherowner##"), &owner) == ERR_NONE && owner)
    return;
  atom a[2];
  atom_setobj(&a[0], engine);
  atom_setobj(&a[1], top);
  object_new_typed(syms().nobox, gensym("mixerpatcherowner"), 2, a);
}

long jpatcher_getpresentation(t_jpatcher* p) {
  if (!p) return 0;
  object* view = jpatcher_get_firstview(p);
  // The first view decides, even if the others are in another mode; the record counts only for a
  // patcher without views.
  if (view) return view_presentation(view) ? 1 : 0;
  return p->p_presentation ? 1 : 0;
}

// Sets the mode in all views that have the attribute, unlike the getter, which reads the first
// one. The value stored without views is 255 for on, as the field is an unsigned byte, so test it
// for non-zero and do not compare it with 1.
void jpatcher_setpresentation(t_jpatcher* p, long on) {
  if (!p) return;
  bool any = false;
  if (p->p_views)
    for (llelem* e = p->p_views->head; e; e = e->next)
      if (e->thing && object_attr_get(e->thing, syms().presentation)) {
        object_attr_setlong(e->thing, syms().presentation, on ? 1 : 0);
        any = true;
      }
  // Without views the mode is stored as the record keeps it: -1 for on.
  if (!any) p->p_presentation = on ? uint8_t(-1) : 0;
}

void jpatcher_updatelines(t_jpatcher* p) {
  if (!p || !p->p_lines) return;
  for (llelem* e = p->p_lines->head; e; e = e->next)
    if (e->thing) jpatchline_notifychanged(static_cast<t_jpatchline*>(e->thing));
}

// Goes through the attribute and not straight to the field, so that title_set cuts a long title
// and sends the notice. Null becomes the empty title.
void jpatcher_set_title(t_jpatcher* p, symbol* title) {
  atom a;
  atom_setsym(&a, title ? title : syms().empty);
  object_attr_setvalueof(p, gensym("title"), 1, &a);
}
// This getter and the two for name and locked check the object's kind first, so one that is not a
// patcher gets null or 0 instead of a read at a wrong offset.
symbol* jpatcher_get_title(t_jpatcher* p) { return is_patcher(p) ? p->p_title : nullptr; }
symbol* jpatcher_get_name(t_jpatcher* p) { return is_patcher(p) ? p->p_name : nullptr; }
void jpatcher_set_locked(t_jpatcher* p, long locked) {
  atom a;
  atom_setlong(&a, int32_t(locked));
  object_attr_setvalueof(p, syms().locked, 1, &a);
}
long jpatcher_get_locked(t_jpatcher* p) { return is_patcher(p) ? p->p_locked : 0; }

// ---------------------------------------------------------------------------------------------
// Colours

void atomstojrgba(long argc, atom* argv, t_jrgba* c) {
  if (!c) return;
  *c = t_jrgba{0, 0, 0, 1};
  // Missing components keep the opaque black set above: 1 and 0.5 make (1, 0.5, 0, 1). It has no
  // failure answer, so use atoms_to_jrgba where too short a list should leave a colour unchanged.
  double* v[4] = {&c->red, &c->green, &c->blue, &c->alpha};
  for (long i = 0; i < argc && i < 4 && argv; ++i) *v[i] = atom_getfloat(&argv[i]);
}

// With fewer than three numbers it answers -1 and does not touch *c; the colour setters of the
// table rely on that to keep the old colour. Three numbers give an alpha of 1.
long atoms_to_jrgba(long argc, atom* argv, t_jrgba* c) {
  if (!c || argc < 3 || !argv) return -1;
  c->red = atom_getfloat(&argv[0]);
  c->green = atom_getfloat(&argv[1]);
  c->blue = atom_getfloat(&argv[2]);
  c->alpha = argc >= 4 ? atom_getfloat(&argv[3]) : 1.0;
  return 0;
}

void jpatcher_getdefaultcolor(t_jpatcher*, symbol* name, t_jrgba* c) {
  if (!c) return;
  zub::hook(&zub::patcher::ShellServices::object_default_color)(name, c);
}

// ---------------------------------------------------------------------------------------------
// Hub holder, project

t_jpatcher* jpatcher_get_hubholder(t_jpatcher* p) {
  if (!p) return nullptr;
  static symbol* const device = gensym("##plugdevice##");
  t_jpatcher* x = p;
  void* found = nullptr;
  // First climb: up to the nearest patcher, starting with p itself, that has a device entry in its
  // obex. If none has one, the top patcher is the answer.
  for (int guard = 0; x && guard < 4096; ++guard) {
    if (object_obex_lookup(x, device, &found) == ERR_NONE && found) break;
    x = jpatcher_getparentpatcher(x);
  }
  if (!x) return jpatcher_get_toppatcher(p);
  // Second climb: on upwards as long as the parent has the very same device. If A lies in B and B
  // in C, with one device on A and B and none on C, the answer from A is B. A parent with another
  // device also ends the climb, so a device nested in another keeps its own holder.
  for (int guard = 0; guard < 4096; ++guard) {
    t_jpatcher* up = jpatcher_getparentpatcher(x);
    void* v = nullptr;
    if (!up || object_obex_lookup(up, device, &v) != ERR_NONE || v != found) break;
    x = up;
  }
  return x;
}

void jpatcher_setproject(t_jpatcher* p, object* project) {
  if (!p) return;
  // The old project may have been freed meanwhile, so it is checked before the patcher detaches
  // from it. The patcher listens to its project but does not free it here.
  if (p->p_project && zub::object_valid(p->p_project)) object_detach_byptr(p, p->p_project);
  p->p_project = project;
  if (project) object_attach_byptr_register(p, project, syms().nobox);
}

// ---------------------------------------------------------------------------------------------
// Tabs

namespace {

// One tab: the patcher it stands for and the host whose list it is in. Outside this code it is
// passed around as a plain object pointer.
struct t_patchertabimpl {
  // The object header has to stay first, because entries are cast to and from object pointers.
  object ob;
  void* obex;
  long showontab;
  // Set while the entry is in a host's list and null otherwise. It is what tells tab_free and
  // patchertabimpl_addtab that there is a list to leave.
  t_jpatcher* host;
  // Given when the entry is made and not changed here; the name and the sorting place are both
  // read through it.
  t_jpatcher* tabpatcher;
  object* box;  // attached once shown
};

zubclass* g_tab_class = nullptr;

long tabname_get(t_patchertabimpl* t, void*, long* ac, atom** av) {
  t_jpatcher* p = t->tabpatcher;
  symbol* title = p ? jpatcher_get_windowtitle(p, nullptr) : nullptr;
  // A patcher titled Mixer shows as "Mixer", or as "Mixer (root)" when it is itself the host of
  // the list; without a title it shows as "unnamed".
  std::string name = title && title != syms().empty ? title->name : "unnamed";
  if (t->host && t->host == p) name += " (root)";
  return attr_answer_sym(gensym(name.c_str()), ac, av);
}

// Hears from the box attached in patchertabimpl_addtab. A changed patching rectangle of that very
// box can change the order of the tabs; other senders and other attributes are ignored.
void* tab_notify(t_patchertabimpl* t, symbol*, symbol* msg, void* sender, void* data) {
  if (msg == syms().attr_modified && data && sender && sender == t->box &&
      attr_getname(static_cast<_attr*>(data)) == syms().patching_rect && t->host)
    jpatcher_resorttabs(t->host);
  return nullptr;
}

void tab_free(t_patchertabimpl* t) {
  // The entry leaves its list before its memory goes, or the host would keep a dangling element.
  // When the host's own entry is freed by jpatcher_removetab its host is already null, which stops
  // the two functions from calling each other again.
  if (t->host) jpatcher_removetab(t->host, reinterpret_cast<object*>(t));
  if (t->box && zub::object_valid(t->box)) object_detach_byptr(t, t->box);
}

// Where a tab sorts: entries whose patcher has no holding box come first, then by the holding
// box's patching position, x before y.
struct TabKey {
  // When false, x and y are 0 and mean nothing; the comparison does not look at them.
  bool boxed;
  double x, y;
  t_patchertabimpl* tab;
};

// The key of the entry whose patcher holds the box (the patcher's p_box, read by the caller).
TabKey tab_key_of(t_patchertabimpl* t, object* b) {
  // The box the entry listens to was checked when it was attached; another one is checked now.
  if (!b || (b != t->box && !is_box(b))) return {false, 0, 0, t};
  const t_rect& r = reinterpret_cast<t_jbox*>(b)->b_patching_rect;
  return {true, r.x, r.y, t};
}

TabKey tab_key(t_patchertabimpl* t) {
  // Reads the position afresh on each call, which suits a single sorted insertion;
  // jpatcher_resorttabs gathers its keys once instead.
  t_jpatcher* p = t ? t->tabpatcher : nullptr;
  return tab_key_of(t, p ? p->p_box : nullptr);
}

// a before b. Any comparison with NaN is false, so this is no strict weak order: the sorts
// below never rely on one (no std::sort), they only ask "does b belong before a". Two entries
// without a box keep their order (neither belongs before the other), or every re-sort would
// swap them.
bool tab_key_before(const TabKey& a, const TabKey& b) {
  // An entry without a box comes before one with a box and is level with another without one.
  if (!a.boxed) return b.boxed;
  if (!b.boxed) return false;
  // Boxes at (10, 50), (10, 20) and (5, 90) come out as (5, 90), (10, 20), (10, 50): y counts only
  // where x is equal.
  if (a.x < b.x) return true;
  if (a.x == b.x) return a.y < b.y;
  return false;
}

// Stable merge sort that moves an entry before an earlier one only when it belongs before it;
// runs already in order are joined without comparing their insides, so a list that one move put
// out of order costs little more than one pass.
void tab_keys_sort(std::vector<TabKey>& v) {
  const size_t n = v.size();
  if (n < 2) return;
  std::vector<TabKey> buf;  // made by the first merge that moves anything
  // Merges neighbouring runs of 1, then 2, then 4 entries and so on until one run covers the list.
  // Each pass relies on the runs of the pass before being in order.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are held to n, since the last run may be short or have no partner: with 5
      // entries and a width of 2, lo 4 gives mid 5 and hi 5, and there is nothing to merge.
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      // v[mid - 1] closes the left run and v[mid] opens the right one; if these two are in order,
      // so are the runs as a whole. For x values 1 2 4 3 the first pass merges 4 and 3, and the
      // second compares 3 with 2 and stops there.
      if (mid >= hi || !tab_key_before(v[mid], v[mid - 1])) continue;
      if (buf.empty()) buf.resize(n);
      // i and j walk the two runs and k the buffer. The right entry is taken just when it belongs
      // before the left one, so level entries keep their order.
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buf[k++] = tab_key_before(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) buf[k++] = v[i++];
      while (j < hi) buf[k++] = v[j++];
      std::copy(buf.begin() + long(lo), buf.begin() + long(hi), v.begin() + long(lo));
    }
  }
}

void tabs_changed(t_jpatcher* host) { patcherattr_notify(host, "tabschanged"); }

}  // namespace

namespace zub::patcher {

void patchertabimpl_initclass() {
  // Lets the class be built once. The pointer is set at the very end, so if class_new fails it
  // stays null and patchertabimpl_new answers null.
  if (g_tab_class) return;
  zubclass* c = class_new("patchertabimpl", nullptr, zub::to_method(&tab_free),
                          long(sizeof(t_patchertabimpl)), nullptr, 0);
  if (!c) return;
  // Tells the class where the obex pointer lies, which object attributes and attachments need.
  class_obexoffset_set(c, long(offsetof(t_patchertabimpl, obex)));
  class_addattr(c, attr_offset_new("tabpatcher", syms().object_, 0x202, nullptr, nullptr,
                                   long(offsetof(t_patchertabimpl, tabpatcher))));
  class_addattr(c, attr_offset_new("tabname", syms().symbol_, 0x302, zub::to_method(&tabname_get),
                                   nullptr, 0));
  class_attr_addattr_parse(c, "tabname", "invisible", syms().long_, 0, "1");
  class_addmethod(c, zub::direct_method<&tab_notify>(), "notify", ATYPE_CANT, 0);
  class_register(syms().nobox, c);
  g_tab_class = c;
}

}  // namespace zub::patcher

object* patchertabimpl_new(t_jpatcher* p, long showontab) {
  if (!g_tab_class) return nullptr;
  // The fresh entry is in no list and listens to no box; the other functions count on host and box
  // being null at this point.
  auto* t = static_cast<t_patchertabimpl*>(object_alloc(g_tab_class));
  if (!t) return nullptr;
  t->tabpatcher = p;
  t->showontab = showontab;
  return reinterpret_cast<object*>(t);
}

void patchertabimpl_setshowontab(object* x, long value) {
  auto* t = reinterpret_cast<t_patchertabimpl*>(x);
  if (!t || t->showontab == value) return;
  // The host is kept in a local because jpatcher_removetab clears t->host, and the entry has to go
  // back to the same list.
  if (t_jpatcher* host = t->host) {
    jpatcher_removetab(host, x);
    t->showontab = value;
    jpatcher_addtab(host, x);
  } else {
    t->showontab = value;
  }
}

void patchertabimpl_addtab(object* x, t_jpatcher* host) {
  auto* t = reinterpret_cast<t_patchertabimpl*>(x);
  if (!t || !host) return;
  // The old list is left before the setting is looked at, so adding an entry whose setting is off
  // amounts to taking it off its list.
  if (t->host) jpatcher_removetab(t->host, x);
  if (!t->showontab) return;
  // The box is attached the first time the entry is shown and then kept. This is what brings
  // tab_notify the moves of the box, and it lets tab_key_of use the box without checking it again.
  if (!t->box && t->tabpatcher && t->tabpatcher->p_box && is_box(t->tabpatcher->p_box)) {
    t->box = t->tabpatcher->p_box;
    object_attach_byptr_register(t, t->box, syms().box);
  }
  jpatcher_addtab(host, x);
}

// The comparison for sorted insertion: 1 when a belongs before b, otherwise 0. Level entries give
// 0 both ways.
int32_t jpatcher_addtab_cmpfun(void* a, void* b) {
  return tab_key_before(tab_key(static_cast<t_patchertabimpl*>(a)),
                        tab_key(static_cast<t_patchertabimpl*>(b)))
             ? 1
             : 0;
}

void jpatcher_addtab(t_jpatcher* host, object* x) {
  auto* t = reinterpret_cast<t_patchertabimpl*>(x);
  if (!host || !t) return;
  if (!host->p_tabs) {
    linklist* tabs = linklist_new();
    if (!tabs) return;
    linklist_flags(tabs, LINKLIST_NOMESSAGES);
    // The list has to be in the host before the next call, which returns early on a host without a
    // list and inserts the root's own entry into this one.
    host->p_tabs = tabs;
    // The root's own entry follows its setting now that there is a list to show it in, and the
    // root's own "showontab" has no say any more.
    jpatcher_set_showrootpatcherontab(host, host->p_showrootpatcherontab, nullptr);
    object_attr_setdisabled(host, gensym("showontab"), 1);
    // The two calls above work on the host, so the list is looked at again before it is used.
    if (!host->p_tabs) return;
  }
  // An entry already listed is not inserted a second time, but its host is set and the notice is
  // sent all the same.
  if (linklist_objptr2index(host->p_tabs, t) < 0)
    linklist_insert_sorted(host->p_tabs, t, &jpatcher_addtab_cmpfun);
  t->host = host;
  tabs_changed(host);
}

void jpatcher_removetab(t_jpatcher* host, object* x) {
  auto* t = reinterpret_cast<t_patchertabimpl*>(x);
  if (!host || !t || !host->p_tabs) return;
  // Takes the entry off the list without freeing it, so it can be added again later.
  linklist_chuckobject(host->p_tabs, t);
  t->host = nullptr;
  // Only the host's own entry left: the tab list goes with it.
  object* own = host->p_tabentry;
  // With the root's entry and one other tab, removing the other leaves the root alone in the list,
  // and there is nothing left to switch between. The test against x keeps an entry that is itself
  // being removed from being freed here.
  if (own && own != x && linklist_getsize(host->p_tabs) == 1 &&
      linklist_getindex(host->p_tabs, 0) == own) {
    linklist* tabs = host->p_tabs;
    // Both fields are cleared before anything is freed, so code reached from object_free finds no
    // half-gone list. The setting stays in p_showrootpatcherontab, from which jpatcher_addtab
    // makes a new own entry with the next list.
    host->p_tabs = nullptr;
    host->p_tabentry = nullptr;
    // Frees the list but not what it holds, which is why the own entry is freed separately, after
    // its host is cleared.
    linklist_chuck(tabs);
    reinterpret_cast<t_patchertabimpl*>(own)->host = nullptr;
    object_free(own);
  } else if (linklist_getsize(host->p_tabs) == 0) {
    linklist* tabs = host->p_tabs;
    host->p_tabs = nullptr;
    linklist_chuck(tabs);
  }
  tabs_changed(host);
}

void jpatcher_resorttabs(t_jpatcher* host) {
  if (!host || !host->p_tabs) return;
  linklist* tabs = host->p_tabs;
  // The list's elements first, then each step of the way to the boxes' positions for all of
  // them: no read waits on the one before, so that the entries, patchers and boxes, which lie
  // far apart, come in side by side rather than one after another.
  std::vector<llelem*> elems;
  elems.reserve(size_t(linklist_getsize(tabs)));
  // Elements holding nothing are left out, so they keep their place while the others trade
  // contents.
  for (llelem* e = tabs->head; e; e = e->next)
    if (e->thing) elems.push_back(e);
  const size_t n = elems.size();
  std::vector<TabKey> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i].tab = static_cast<t_patchertabimpl*>(elems[i]->thing);
  // One vector serves two steps: the next loop fills it with the patchers, cast to object
  // pointers, and the one after replaces each patcher by its holding box.
  std::vector<object*> boxes(n);
  for (size_t i = 0; i < n; ++i)
    boxes[i] = keys[i].tab ? reinterpret_cast<object*>(keys[i].tab->tabpatcher) : nullptr;
  for (size_t i = 0; i < n; ++i)
    boxes[i] = boxes[i] ? reinterpret_cast<t_jpatcher*>(boxes[i])->p_box : nullptr;
  for (size_t i = 0; i < n; ++i) keys[i] = tab_key_of(keys[i].tab, boxes[i]);
  bool sorted = true;
  // A box that moved without passing a neighbour leaves the order as it was; then nothing is
  // written and no notice is sent.
  for (size_t i = 1; i < n && sorted; ++i)
    if (tab_key_before(keys[i], keys[i - 1])) sorted = false;
  if (sorted) return;
  tab_keys_sort(keys);
  // The list keeps its elements; only what they hold moves.
  for (size_t i = 0; i < n; ++i) elems[i]->thing = keys[i].tab;
  tabs_changed(host);
}

// The name is worked out whenever it is read, so a notice to the host is all that a changed title
// needs. An entry in no list has nobody to tell.
void patchertabimpl_updatename(object* x) {
  auto* t = reinterpret_cast<t_patchertabimpl*>(x);
  if (t && t->host) tabs_changed(t->host);
}

void jpatcher_set_showrootpatcherontab(t_jpatcher* p, long flag, void*) {
  if (!p) return;
  // The wish is kept even while there is no tab list; jpatcher_addtab calls this function again
  // when it makes one.
  p->p_showrootpatcherontab = flag ? 1 : 0;
  if (!p->p_tabs) return;
  if (!p->p_tabentry) p->p_tabentry = patchertabimpl_new(p, flag);
  auto* own = reinterpret_cast<t_patchertabimpl*>(p->p_tabentry);
  if (!own) return;
  own->showontab = p->p_showrootpatcherontab;
  // Comparing the setting with the list makes a repeated call harmless: the entry is neither
  // inserted twice nor announced again.
  const bool listed = linklist_objptr2index(p->p_tabs, own) >= 0;
  if (own->showontab && !listed) {
    linklist_insert_sorted(p->p_tabs, own, &jpatcher_addtab_cmpfun);
    own->host = p;
    tabs_changed(p);
  } else if (!own->showontab && listed) {
    // Switched off, the entry leaves the list but stays in p_tabentry, ready to be inserted again.
    linklist_chuckobject(p->p_tabs, own);
    own->host = nullptr;
    tabs_changed(p);
  }
}

namespace {

long showontab_get(t_jpatcher* p, void*, long* ac, atom** av) {
  // A patcher for which no entry has been made yet answers 0.
  long v = p->p_tabentry ? reinterpret_cast<t_patchertabimpl*>(p->p_tabentry)->showontab : 0;
  return attr_answer_long(v, ac, av);
}

long showontab_set(t_jpatcher* p, void*, long ac, atom* av) {
  long v = ac > 0 && av && atom_getlong(av) ? 1 : 0;
  // An entry is made even for a value of 0 and kept from then on, so later changes work on the
  // same object.
  if (!p->p_tabentry)
    p->p_tabentry = patchertabimpl_new(p, v);
  else
    patchertabimpl_setshowontab(p->p_tabentry, v);
  // Tabs gather in the top patcher: a subpatcher three levels down goes into the outermost
  // patcher's list, not its direct parent's. With the value 0, patchertabimpl_addtab takes the
  // entry off its list. A patcher without a holding box just keeps the value.
  if (p->p_box && is_box(p->p_box)) {
    t_jpatcher* parent = reinterpret_cast<t_jbox*>(p->p_box)->b_patcher;
    if (parent) patchertabimpl_addtab(p->p_tabentry, jpatcher_get_toppatcher(parent));
  }
  return 0;
}

}  // namespace

// The file's macros end with it (sources are compiled in batches).
#undef OFF

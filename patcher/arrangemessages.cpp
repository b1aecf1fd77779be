// The patcher's arrangement messages that older documents, the old text form and older plug-ins
// use: sizing groups of boxes, colours and flags in the old style, the last cord's colour and
// shape, the old-format reader's "pop" and "filename", errors shown on the patcher, and the small
// accessor calls (walks of the patcher tree, names, flags, the signal chain).
#include "patcher/arrangemessages.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherdoc.h"
#include "patcher/patchermessages.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/queries.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"

namespace {

using namespace zub::patcher;

// The names looked up once for the handlers below. Several serve as shared slots too: m_pop writes
// the thing of two of them, while inhibit, poly, pfft and newest_box are read through theirs.
struct ArrangeSyms {
  symbol *patching_rect = gensym("patching_rect"),
         *presentation_rect = gensym("presentation_rect"), *snaptogrid = gensym("snaptogrid"),
         *locked_bgcolor = gensym("locked_bgcolor"), *bglocked = gensym("bglocked"),
         *default_plcolor = gensym("default_plcolor"), *midpoints = gensym("midpoints"),
         *newest_box = gensym("g_zub_newest_box"), *P = gensym("#P"), *B = gensym("#B"),
         *inhibit = gensym("inhibit_subpatcher_vis"), *title = gensym("title"),
         *dump = gensym("dump"), *connect = gensym("connect"), *poly = gensym("__poly~__"),
         *pfft = gensym("__pfft~__"), *ownsdspchain = gensym("ownsdspchain"),
         *derefpatcher = gensym("derefpatcher"), *refpatcher = gensym("refpatcher"),
         *box = gensym("box");
};

// Built on the first call rather than at program start, so no symbol is made before a handler
// needs one.
const ArrangeSyms& asyms() {
  static const ArrangeSyms s;
  return s;
}

// The text of the atoms joined with blanks.
std::string atoms_text(long argc, atom* argv) {
  if (argc <= 0 || !argv) return {};
  // With size 0 and a null text, atom_gettext makes the buffer itself, which then belongs to this
  // function.
  long size = 0;
  char* text = nullptr;
  std::string out;
  if (atom_gettext(int32_t(argc), argv, &size, &text, 0) == ERR_NONE && text) out = text;
  // Freed whatever the call answered, since the text has been copied into the string by now.
  if (text) sysmem_freeptr(text);
  return out;
}

// "sizeboxes" rectangle-name dw dh boxes...
long m_sizeboxes(t_jpatcher* p, symbol*, long argc, atom* argv) {
  // Too few atoms answer -1, but a rectangle name other than the two known ones answers 0 and
  // changes nothing.
  if (argc < 4 || !argv) return -1;
  symbol* name = atom_getsym(&argv[0]);
  if (name != asyms().patching_rect && name != asyms().presentation_rect) return 0;
  const double dw = atom_getfloat(&argv[1]), dh = atom_getfloat(&argv[2]);
  for (long i = 3; i < argc; ++i) {
    t_jbox* b = jpatcher_boxfromatom(p, &argv[i]);
    if (!b) continue;
    // The rectangle is read afresh for each atom, and the change is added to its size while x and
    // y stay. With dw 10 and dh -5, a box of 100 by 20 is set to 110 by 15. An atom that names no
    // box is skipped without ending the loop.
    t_rect r{};
    jbox_getrect(b, name, &r);
    r.width += dw;
    r.height += dh;
    jbox_set_rect_for_sym(b, name, &r);
  }
  return 0;
}

// Stores nothing: it announces a change of the grid setting to whoever follows the patcher.
long m_snaptogrid_notify(t_jpatcher* p) {
  jpatcher_patchernotify(p, asyms().snaptogrid);
  return 0;
}

void* m_brgba(t_jpatcher* p, symbol*, long argc, atom* argv) {
  // Starts from the present colour, so a component that atomstojrgba leaves alone keeps its value.
  t_jrgba c = p->p_locked_bgcolor;
  atomstojrgba(argc, argv, &c);
  p->p_locked_bgcolor = c;
  // The field is written before either notice goes out, so a listener that reads the patcher back
  // finds the new colour. The pointer in the second notice is to a local and must not be kept
  // after the call.
  jpatcher_patchernotify(p, asyms().locked_bgcolor);
  object_notify(p, asyms().locked_bgcolor, &c);
  return nullptr;
}

// Turns components of 0 to 255 into the 0 to 1 range and hands them to m_brgba with full alpha. A
// missing component counts as 0: "255 128" becomes 1, about 0.502, 0, 1.
void* m_brgb(t_jpatcher* p, symbol* s, long argc, atom* argv) {
  atom c[4];
  for (int i = 0; i < 3; ++i)
    atom_setfloat(&c[i], i < argc && argv ? atom_getfloat(&argv[i]) / 255.0 : 0.0);
  atom_setfloat(&c[3], 1.0);
  return m_brgba(p, s, 4, c);
}

void* m_setbglock(t_jpatcher* p, long value) {
  // Stored as 0 or 1, so any value other than zero locks the background.
  p->p_bglocked = value ? 1 : 0;
  jpatcher_patchernotify(p, asyms().bglocked);
  return nullptr;
}

void* m_lcolor(t_jpatcher* p, long n) {
  // The last cord is a remembered pointer and may have been freed since, so its life is checked
  // before it is used.
  auto* line = reinterpret_cast<t_jpatchline*>(p->p_lastline);
  if (!line || !zub::object_valid(line)) return nullptr;
  t_jrgba c{};
  // Index 1 is a fixed grey and is taken before the general case, zero and below mean the
  // patcher's default cord colour, and 2 and up go through the box colour index.
  if (n == 1)
    c = t_jrgba{0.6667, 0.6667, 0.6667, 1};
  else if (n <= 0)
    jpatcher_getdefaultcolor(p, asyms().default_plcolor, &c);
  else
    set_jrgba_from_boxcolor_index(n, &c);
  jpatchline_set_color(line, &c);
  return nullptr;
}

// The first four atoms are the connection, passed on unchanged to jpatcher_connect, and those
// after them are the cord's bends as x, y pairs.
void* m_fasten(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (argc < 4 || !argv) return nullptr;
  // Cleared first, so that a connection that fails leaves null here. Otherwise the bends would be
  // given to the cord made before this one.
  p->p_lastline = nullptr;
  jpatcher_connect(p, asyms().connect, 4, argv);
  auto* line = reinterpret_cast<t_jpatchline*>(p->p_lastline);
  if (!line || !zub::object_valid(line)) return nullptr;
  // Bends come in pairs, so an odd atom at the end is dropped: 9 atoms leave 5 after the
  // connection, and 4 of them are used, making two bends. With none left, the new cord stays
  // without bends.
  const long coords = (argc - 4) & ~1L;
  if (coords <= 0) return nullptr;
  std::vector<atom> points(static_cast<size_t>(coords));
  // Coordinates are read as whole numbers and then stored as floats, the form handed to the
  // midpoints attribute.
  for (long i = 0; i < coords; ++i) atom_setfloat(&points[size_t(i)], double(atom_getlong(&argv[4 + i])));
  object_attr_setvalueof(line, asyms().midpoints, coords, points.data());
  return nullptr;
}

void* m_background(t_jpatcher* p) {
  if (!p->p_boxes) return nullptr;
  // Index 0 is the head of the box list, the same end from which m_dumpboxes starts its walk.
  if (auto* b = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0))) jbox_set_background(b, 1);
  return nullptr;
}

void* m_noclick(t_jpatcher* p) {
  // As with the last cord, the remembered box is tested before the cast, and a pointer that is no
  // box is ignored.
  if (p->p_lastbox && is_box(p->p_lastbox))
    jbox_set_ignoreclick(reinterpret_cast<t_jbox*>(p->p_lastbox), 1);
  return nullptr;
}

void* m_objectname(t_jpatcher*, symbol*, long argc, atom* argv) {
  // The box comes from a slot shared by the whole program, not from the patcher that received the
  // message, so the patcher argument goes unused.
  void* b = asyms().newest_box->thing;
  if (!b || !is_box(b)) return nullptr;
  // A first atom that is missing or is not a symbol passes a null name on to jbox_set_varname.
  symbol* name = argc > 0 && argv && argv[0].type == ATYPE_SYMBOL ? argv[0].value.w_sym : nullptr;
  jbox_set_varname(static_cast<t_jbox*>(b), name);
  return nullptr;
}

// "pop": the old text form's end of a patcher.
void* m_pop(t_jpatcher* p, long flag) {
  const ArrangeSyms& k = asyms();
  // The shared slots go back to the patcher and box that created this one, so the old-format lines
  // that follow the nested patcher reach the outer one. At the outermost level null creators leave
  // the slots empty.
  k.P->thing = p->p_creatorpatcher;
  k.B->thing = p->p_creatorbox;
  // The window opens while p_importing is still set, and only if the message asked for it and
  // neither the global switch nor the inhibit slot holds it back.
  if (flag && !g_dont_show_subpatchers && !k.inhibit->thing) jpatcher_vis_imp(p, 1);
  p->p_importing = 0;
  if (p->p_oldformat) p->p_oldformat->number = -1;
  // Queued after p_importing is cleared, so the patcher no longer counts as importing when its
  // loadbang runs.
  zub::hook(&BuiltinServices::loadbang_queueobject)(reinterpret_cast<object*>(p));
  g_zub_newest = p;
  return p;
}

long m_getlinecount(t_jpatcher* p) { return p->p_linecount; }

// Documents are not written by this program: these keep their place in the vocabulary.
void* m_nothing(t_jpatcher*) { return nullptr; }
void* m_origin(t_jpatcher*, long, long) { return nullptr; }

void* m_dirty(t_jpatcher* p) {
  jpatcher_set_dirty(p, 1);
  return nullptr;
}
void* m_clean(t_jpatcher* p) {
  jpatcher_set_dirty(p, 0);
  return nullptr;
}

// Takes a path number that is narrowed to 16 bits on the way. A null name leaves the patcher's
// file name as it was.
long m_filename(t_jpatcher* p, const char* name, long path) {
  if (name) jpatcher_filename(p, name, int16_t(path));
  return 0;
}

void* m_setundoredopos(t_jpatcher* p, double pos) {
  // A patcher without an undo controller ignores the message.
  if (object* ctl = jpatcher_get_controller(p))
    jpatchercontroller_undo_or_redo_to_position(reinterpret_cast<t_jpatchercontroller*>(ctl), pos);
  return nullptr;
}

void* m_setclassnamespace(t_jpatcher* p, symbol* s) {
  p->p_classnamespace = s;
  return nullptr;
}

void* m_error(t_jpatcher* p, symbol*, long argc, atom* argv) {
  const std::string text = atoms_text(argc, argv);
  // Atoms that give no text show nothing, rather than an empty error on the patcher.
  if (!text.empty())
    jpatcher_error_obtrusive_owner(p, reinterpret_cast<object*>(p), text.c_str(), nullptr, 0,
                                   nullptr, nullptr, nullptr);
  return nullptr;
}

// The last atom is the link and those before it are the text: "see this page ref" shows "see this
// page" with the link "ref". A single atom leaves the text empty, so nothing is shown.
void* m_errorwithlink(t_jpatcher* p, symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv) return nullptr;
  const std::string text = atoms_text(argc - 1, argv), link = atoms_text(1, argv + argc - 1);
  if (!text.empty() && !link.empty())
    jpatcher_error_obtrusive_owner(p, reinterpret_cast<object*>(p), text.c_str(), nullptr, 0,
                                   link.c_str(), nullptr, nullptr);
  return nullptr;
}

void* m_dumpboxes(t_jpatcher* p) {
  // The boxes are copied out first because a dump method may add or remove boxes, which would
  // upset a walk of the live list.
  std::vector<object*> boxes;
  if (p->p_boxes)
    for (llelem* e = p->p_boxes->head; e; e = e->next)
      if (e->thing) boxes.push_back(static_cast<object*>(e->thing));
  // An earlier box's dump may have freed this one, hence the check of its life before its method
  // is looked up.
  for (object* b : boxes)
    if (zub::object_valid(b) && zgetfn(b, asyms().dump)) object_method(b, asyms().dump);
  return nullptr;
}

// The callback travels as an integer among the message's arguments and is cast back here. What the
// walk finds comes through result, as the return value is 0 in every case.
long m_iterate(t_jpatcher* p, intptr_t fn, void* data, long flags, object** result) {
  if (!fn) return 0;
  jpatcher_iterate(p, reinterpret_cast<jpatcher_iterfn>(fn), data, flags, result);
  return 0;
}

// The accessor calls: each writes its answer through the pointer given.
long m_getparent(t_jpatcher*, void** out) {
  // Answers null for every patcher; m_getvnewobjparent is the call that finds the patcher around
  // this one.
  if (out) *out = nullptr;
  return 0;
}
long m_getvnewobj(t_jpatcher* p, void** out) {
  if (out) *out = p->p_box;
  return 0;
}
// Goes from the patcher to the box that holds it, then to the patcher that box sits in. A patcher
// with no such box answers null.
long m_getvnewobjparent(t_jpatcher* p, void** out) {
  if (out) {
    object* box = p->p_box;
    *out = box && is_box(box) ? reinterpret_cast<t_jbox*>(box)->b_patcher : nullptr;
  }
  return 0;
}
long m_getname(t_jpatcher* p, symbol** out) {
  if (out) *out = p->p_name;
  return 0;
}
long m_setname(t_jpatcher* p, symbol* s) {
  p->p_name = s;
  // A new name is announced as a title change, the same notice m_settitle sends.
  jpatcher_patchernotify(p, asyms().title);
  return 0;
}
long m_settitle(t_jpatcher* p, symbol* s) {
  p->p_title = s;
  jpatcher_patchernotify(p, asyms().title);
  return 0;
}
long m_getcompiledflag(t_jpatcher* p, long* out) {
  if (out) *out = p->p_compiled;
  return 0;
}
long m_setcompiledflag(t_jpatcher* p, long value) {
  p->p_compiled = value ? 1 : 0;
  return 0;
}
long m_getfreed(t_jpatcher* p, long* out) {
  if (out) *out = p->p_beingfreed;
  return 0;
}
long m_getlocked(t_jpatcher*, long* out) {
  if (out) *out = 0;
  return 0;
}
long m_getassoc(t_jpatcher* p, void** out) {
  if (out) *out = p->p_owner;
  return 0;
}
// Stores the pointer alone: the former owner is neither told nor released here.
long m_setassoc(t_jpatcher* p, object* owner) {
  p->p_owner = owner;
  return 0;
}

// Finds the signal chain a patcher belongs to by walking outwards: its own chain first, then that
// of the patcher around its box, or of its creator when it has no box. Null means that no chain
// was found or that the walk met a host that keeps its own.
object* dspchain_of(t_jpatcher* p) {
  const ArrangeSyms& k = asyms();
  // The limit ends the walk if the links between patchers ever form a ring.
  for (int guard = 0; p && guard < 4096; ++guard) {
    if (p->p_dspchain) return p->p_dspchain;
    object* box = p->p_box;
    if (box && is_box(box)) {
      p = reinterpret_cast<t_jbox*>(box)->b_patcher;
      continue;
    }
    // Reached only by a patcher outside any box. While a live poly or pfft host is in its slot,
    // the walk stops here instead of giving the patcher its creator's chain.
    if ((k.poly->thing && zub::object_valid(k.poly->thing)) ||
        (k.pfft->thing && zub::object_valid(k.pfft->thing)))
      return nullptr;
    // The attribute is looked for before it is read, so an owner that lacks it counts as not
    // owning a chain.
    if (p->p_owner && zub::object_valid(p->p_owner) &&
        object_attr_get(p->p_owner, k.ownsdspchain) &&
        object_attr_getlong(p->p_owner, k.ownsdspchain))
      return nullptr;
    object* creator = p->p_creatorpatcher;
    p = creator && is_patcher(creator) ? reinterpret_cast<t_jpatcher*>(creator) : nullptr;
  }
  return nullptr;
}

long m_getdspchain(t_jpatcher* p, object** out) {
  if (out) *out = dspchain_of(p);
  return 0;
}
long m_setdspchain(t_jpatcher* p, object* chain) {
  // Setting the same chain again must do nothing: releasing it first could drop its last reference
  // before the new one is taken.
  if (chain == p->p_dspchain) return 0;
  // The old chain may already be gone, so it is told to let go of the patcher only if it is still
  // alive.
  if (p->p_dspchain && zub::object_valid(p->p_dspchain))
    object_method(p->p_dspchain, asyms().derefpatcher, p);
  p->p_dspchain = chain;
  if (chain) object_method(chain, asyms().refpatcher, p);
  return 0;
}

long m_extension(t_jpatcher*, char* buffer, long size) {
  static const char kExtension[] = ".zubpat";
  if (!buffer || size <= 0) return 0;
  // The name is written whole or not at all. It has 7 characters and needs 8 bytes with its
  // terminator, so a size of 8 fits and a size of 7 gives an empty string.
  if (long(sizeof kExtension - 1) < size)
    std::memcpy(buffer, kExtension, sizeof kExtension);
  else
    buffer[0] = 0;
  return 0;
}

// The types after a handler must match its parameters, as the dispatcher builds the call from
// them. Entries marked ATYPE_CANT take raw pointers or C values and are for calls from code, not
// for messages typed by a user.
const PatcherHandler kArrangeHandlers[] = {
    {"sizeboxes", zub::to_method(&m_sizeboxes), ATYPE_GIMME},
    {"snaptogrid_notify", zub::direct_method<&m_snaptogrid_notify>(), ATYPE_CANT},
    {"dirty", zub::to_method(&m_dirty), ATYPE_NOTHING},
    {"clean", zub::to_method(&m_clean), ATYPE_NOTHING},
    {"write", zub::to_method(&m_nothing), ATYPE_NOTHING},
    {"writeas", zub::to_method(&m_nothing), ATYPE_NOTHING},
    {"filename", zub::direct_method<&m_filename>(), ATYPE_CANT},
    {"brgb", zub::to_method(&m_brgb), ATYPE_GIMME},
    {"brgba", zub::to_method(&m_brgba), ATYPE_GIMME},
    {"setundoredopos", zub::to_method(&m_setundoredopos), ATYPE_FLOAT},
    {"setclassnamespace", zub::to_method(&m_setclassnamespace), ATYPE_SYMBOL},
    {"objectname", zub::to_method(&m_objectname), ATYPE_GIMME},
    {"fasten", zub::to_method(&m_fasten), ATYPE_GIMME},
    {"pop", zub::to_method(&m_pop), ATYPE_OPT_LONG},
    {"lcolor", zub::to_method(&m_lcolor), ATYPE_LONG},
    {"getlinecount", zub::to_method(&m_getlinecount), ATYPE_NOTHING},
    {"background", zub::to_method(&m_background), ATYPE_NOTHING},
    {"origin", zub::to_method(&m_origin), ATYPE_LONG, ATYPE_LONG},
    {"noclick", zub::to_method(&m_noclick), ATYPE_NOTHING},
    {"setbglock", zub::to_method(&m_setbglock), ATYPE_LONG},
    {"error", zub::to_method(&m_error), ATYPE_GIMME},
    {"errorwithlink", zub::to_method(&m_errorwithlink), ATYPE_GIMME},
    {"dumpboxes", zub::to_method(&m_dumpboxes), ATYPE_NOTHING},
    {"iterate", zub::direct_method<&m_iterate>(), ATYPE_CANT},
    {"getparent", zub::direct_method<&m_getparent>(), ATYPE_CANT},
    {"getvnewobj", zub::direct_method<&m_getvnewobj>(), ATYPE_CANT},
    {"getname", zub::direct_method<&m_getname>(), ATYPE_CANT},
    {"setname", zub::direct_method<&m_setname>(), ATYPE_CANT},
    {"settitle", zub::direct_method<&m_settitle>(), ATYPE_CANT},
    {"getcompiledflag", zub::direct_method<&m_getcompiledflag>(), ATYPE_CANT},
    {"setcompiledflag", zub::direct_method<&m_setcompiledflag>(), ATYPE_CANT},
    {"getdspchain", zub::direct_method<&m_getdspchain>(), ATYPE_CANT},
    {"setdspchain", zub::direct_method<&m_setdspchain>(), ATYPE_CANT},
    {"getfreed", zub::direct_method<&m_getfreed>(), ATYPE_CANT},
    {"getlocked", zub::direct_method<&m_getlocked>(), ATYPE_CANT},
    {"getvnewobjparent", zub::direct_method<&m_getvnewobjparent>(), ATYPE_CANT},
    {"getassoc", zub::direct_method<&m_getassoc>(), ATYPE_CANT},
    {"setassoc", zub::direct_method<&m_setassoc>(), ATYPE_CANT},
    {"extension", zub::direct_method<&m_extension>(), ATYPE_CANT},
};

}  // namespace

namespace zub::patcher {

// The table is static and stays with this module. It has no closing entry, so a caller needs the
// count to know where it ends.
const PatcherHandler* arrange_message_handlers(size_t* count) {
  if (count) *count = sizeof kArrangeHandlers / sizeof kArrangeHandlers[0];
  return kArrangeHandlers;
}

}  // namespace zub::patcher

/*
 * Carries a find from the bar's messages to the boxes selected or tinted. Messages that change the
 * search only set the view's queue element; the search it runs later takes text and flags from the
 * bar, lets the patcher's find method fill two atom arrays on the view, and writes the result
 * texts back. Stepping, selecting all, tinting and the subpatcher menu work from those stored
 * arrays and look up boxes and patchers anew at each use. The bar belongs to the root view's
 * frame, while the arrays, counts and shown flags belong to the view that searches.
 */
#include "ui/patcherview/viewfind.h"

#include <cstdio>
#include <cstring>

#include "graphics/font.h"
#include "graphics/gui/popupmenu.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/navigation.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/queries.h"
#include "patcher/records.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewcommands.h"
#include "ui/patcherview/viewparts.h"
#include "ui/popups/findbar.h"

namespace zub::ui {

namespace {

// The symbols are made when viewfind_syms is first called, not during the program's static
// initialisation.
struct ViewFindSyms {
  symbol* find = gensym("find");
  symbol* showfind = gensym("showfind");
  symbol* find_enableselectall = gensym("find_enableselectall");
  symbol* executefind = gensym("executefind");
  symbol* selectedboxes = gensym("selectedboxes");
  symbol* locked = gensym("locked");
  symbol* vis = gensym("vis");
  symbol* tingeaction = gensym("tingeaction");
};
const ViewFindSyms& viewfind_syms() {
  static const ViewFindSyms s;
  return s;
}

// The bar of the view's window: the one of the root view's frame.
FramePart* viewfind_frame(t_patcherview* v) {
  t_patcherview* root = patcherview_rootview(v);
  return root ? root->v_framecomponent : nullptr;
}
FindComponent* viewfind_bar(t_patcherview* v) {
  FramePart* frame = viewfind_frame(v);
  return frame ? frame->getFindComponent() : nullptr;
}

std::string viewfind_tr(const char* text) {
  return zub::str_tr(text);
}

// The view owns both arrays that the patcher's find method allocated. Pointers and counts are
// reset together, so no index can pass a range check against freed memory.
void viewfind_clear(t_patcherview* v) {
  if (v->v_findresults) sysmem_freeptr(v->v_findresults);
  if (v->v_findsubresults) sysmem_freeptr(v->v_findsubresults);
  v->v_findresults = v->v_findsubresults = nullptr;
  v->v_findcount = v->v_findsubcount = 0;
}

// The found box at the index, when it still exists.
t_jbox* viewfind_box(t_patcherview* v, long index) {
  if (!v->v_patcher || index < 0 || index >= v->v_findcount || !v->v_findresults) return nullptr;
  const atom& a = v->v_findresults[index];
  // A result is either a box id, looked up in the patcher on each call, or a box pointer, which is
  // used only after object_valid accepts it. An atom of another type gives null.
  if (a.type == ATYPE_SYMBOL) return jpatcher_getboxfromid(v->v_patcher, a.value.w_sym);
  if (a.type == ATYPE_OBJECT && a.value.w_obj && object_valid(a.value.w_obj))
    return reinterpret_cast<t_jbox*>(a.value.w_obj);
  return nullptr;
}

// Selects the boxes, scrolls them into view and gives the patcher component the keyboard.
void viewfind_select(t_patcherview* v, const std::vector<t_jbox*>& boxes) {
  std::vector<atom> av(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) atom_setobj(&av[i], boxes[i]);
  // The selection is set first because the scroll message works on the selected objects. An empty
  // list sets the attribute with zero atoms.
  object_attr_setvalueof(v, viewfind_syms().selectedboxes, long(av.size()), av.data());
  object_method(v, gensym("scrollselectedobjectsintoview"), reinterpret_cast<void*>(intptr_t(1)));
  if (v->v_patchercomponent)
    zub::hook (&ViewParts::component_grabfocus)(v->v_patchercomponent->component());
}

// A highlight over one box, as the view's highlight of found boxes: the box may draw it itself
// ("tingeaction"), else the patcher component tints its rectangle.
void viewfind_tinge(t_patcherview* v, t_jbox* box) {
  // A patcher component of another class makes the cast null, and then nothing is tinted.
  auto* pc =
      v->v_patchercomponent ? dynamic_cast<PatcherComponent*>(v->v_patchercomponent) : nullptr;
  if (!pc || !box) return;
  object* o = jbox_get_object(box);
  if (o && zgetfn(o, viewfind_syms().tingeaction)) {
    // The object reports through this variable whether it drew the highlight. If it leaves zero,
    // the rectangle is tinted below as for an object without the method.
    long handled = 0;
    object_method(o, viewfind_syms().tingeaction, nullptr, &handled);
    if (handled) return;
  }
  atom a;
  atom_setobj(&a, box);
  t_rect r{};
  if (jpatcher_boxspan(v->v_patcher, reinterpret_cast<object*>(v), 1, &a, &r) != 0) return;
  if (r.width <= 0 || r.height <= 0) return;
  // An object tinge (not a highlight), not scrolled to, fading as usual.
  juce::Colour colour(0xffc4d8f0);
  jcolor_getjucecolor(gensym("patcher_tinge_object"), colour);
  pc->tinge(r, colour, false, false);
}

// ---- the messages

void* pvf_updatefind(t_patcherview* v) {
  if (v->v_findqueue) qelem_set(v->v_findqueue);
  return nullptr;
}

// Also reached from findresults2clicked of another view, which passes its own search text on. The
// bar is opened before the text is set, and the search itself waits for the queue element. Null
// text counts as empty.
void* pvf_executefind(t_patcherview* v, const char* text) {
  if (v->v_locked) return nullptr;
  patcherview_find(v);
  if (FindComponent* bar = viewfind_bar(v))
    bar->setFindText(juce::String::fromUTF8(text ? text : ""));
  if (v->v_findqueue) qelem_set(v->v_findqueue);
  return nullptr;
}

// The queue element only schedules the new search, so the boxes tinted here are those of the last
// search that ran.
void* pvf_returnkey(t_patcherview* v) {
  if (v->v_findqueue) qelem_set(v->v_findqueue);
  for (long i = 0; i < v->v_findcount; ++i) viewfind_tinge(v, viewfind_box(v, i));
  return nullptr;
}

void viewfind_show_current(t_patcherview* v) {
  // The index is not reset by a new search, so it can lie beyond a shorter list of results; then
  // nothing is selected.
  if (v->v_findindex < 0 || v->v_findindex >= v->v_findcount) return;
  if (t_jbox* b = viewfind_box(v, v->v_findindex)) viewfind_select(v, {b});
}

void* pvf_next(t_patcherview* v) {
  if (v->v_findcount <= 0) return nullptr;
  // Steps round the end: with 3 results, index 1 goes to 2 and index 2 goes to 0. An index left
  // over from a longer list also goes to 0.
  v->v_findindex = v->v_findindex + 1 >= v->v_findcount ? 0 : v->v_findindex + 1;
  viewfind_show_current(v);
  return nullptr;
}

void* pvf_prev(t_patcherview* v) {
  if (v->v_findcount <= 0) return nullptr;
  // Steps round the start: with 3 results, index 0 goes to 2.
  v->v_findindex = v->v_findindex <= 0 ? v->v_findcount - 1 : v->v_findindex - 1;
  viewfind_show_current(v);
  return nullptr;
}

void* pvf_selectall(t_patcherview* v) {
  if (v->v_findcount <= 0) return nullptr;
  std::vector<t_jbox*> boxes;
  // Boxes deleted since the search are left out, so the selection can be smaller than the count
  // shown in the bar.
  for (long i = 0; i < v->v_findcount; ++i)
    if (t_jbox* b = viewfind_box(v, i)) boxes.push_back(b);
  viewfind_select(v, boxes);
  return nullptr;
}

// Result 1 asks for nothing in this edition.
void* pvf_results1(t_patcherview*, double, double) {
  return nullptr;
}

// Subpatcher results are stored as pairs of atoms, patcher id then match count, so entry 1 has its
// id at index 2 and its count at index 3. The entry is counted from 0.
t_jpatcher* viewfind_subpatcher(t_patcherview* v, long entry) {
  if (entry < 0 || entry >= v->v_findsubcount || !v->v_findsubresults) return nullptr;
  const atom& id = v->v_findsubresults[2 * entry];
  return id.type == ATYPE_SYMBOL ? jpatcher_frompatcherid(id.value.w_sym) : nullptr;
}

// Opens a subpatcher that has matches and repeats the search there. A single subpatcher is taken
// at once; with two or more, a menu at x, y asks which. The subpatcher comes forward as a tab of
// this window if it is one, else in its own window, and its view then gets this bar's text through
// executefind.
void* pvf_results2(t_patcherview* v, double x, double y) {
  const ViewFindSyms& k = viewfind_syms();
  long entry = -1;
  if (v->v_findsubcount == 1) {
    entry = 0;
  } else if (v->v_findsubcount >= 2) {
    const std::vector<FindMenuEntry> entries = patcherview_findmenuentries(v);
    if (entries.empty()) return nullptr;
    t_jpopupmenu* menu = jpopupmenu_create();
    if (!menu) return nullptr;
    if (t_jfont* font = jfont_create(systemfontsym()->name, JGRAPHICS_FONT_SLANT_NORMAL,
                                     JGRAPHICS_FONT_WEIGHT_BOLD, 11.5)) {
      jpopupmenu_setfont(menu, font);
      jfont_destroy(font);
    }
    t_jrgba header{0.5, 0.5, 0.5, 1.0};
    jpopupmenu_setheadercolor(menu, &header);
    const t_jrgba text{61 / 255.0, 53 / 255.0, 53 / 255.0, 1.0},
        bg{244 / 255.0, 251 / 255.0, 215 / 255.0, 1.0},
        highlight{216 / 255.0, 221 / 255.0, 192 / 255.0, 1.0};
    jpopupmenu_setcolors(menu, text, bg, text, highlight);
    for (const FindMenuEntry& e : entries)
      jpopupmenu_additem(menu, e.id, e.text.c_str(), nullptr, 0, 0, nullptr);
    const long chosen = jpopupmenu_popup(menu, x, y, 0);
    jpopupmenu_destroy(menu);
    if (chosen < 1) return nullptr;
    // Item ids are entry numbers plus 1, so an answer below 1 means no choice. If entry 0 no
    // longer exists, the menu starts with id 2, which still leads to entry 1.
    entry = chosen - 1;
  }
  if (entry < 0) return nullptr;
  // The patcher is looked up by id after the menu has closed, since it may have gone while the
  // menu was open.
  t_jpatcher* sub = viewfind_subpatcher(v, entry);
  if (!sub) return nullptr;
  auto* target = reinterpret_cast<t_patcherview*>(jpatcher_get_firstview(sub));
  FramePart* frame = v->v_framecomponent;
  const bool root = patcherview_rootview(v) == v;
  int tab = -1;
  // Tabs are searched only from the root view, and -1 stands for no tab.
  if (target && root && frame && frame->hasTabs()) tab = frame->getTabIndexForView(target);
  if (tab >= 0) {
    frame->setCurrentTabIndex(tab, true);
  } else {
    object_method(sub, k.vis);
    // The first view is read again because the subpatcher may have had none until its window was
    // shown.
    target = reinterpret_cast<t_patcherview*>(jpatcher_get_firstview(sub));
  }
  FindComponent* bar = viewfind_bar(v);
  if (!target || !bar) return nullptr;
  const std::string search = bar->getFindText().toStdString();
  // The view is "unlocked" to search (its locked setter changes nothing in this edition: a
  // locked subpatcher shows its window without the bar).
  object_attr_setlong(target, k.locked, 0);
  object_method(target, k.executefind, const_cast<char*>(search.c_str()));
  return nullptr;
}

// Hides the bar but keeps the results. For a locked view both flags are cleared; for an unlocked
// one the locked flag keeps its value.
void* pvf_done(t_patcherview* v) {
  v->v_findshown = 0;
  if (v->v_locked) v->v_findshownlocked = 0;
  if (FramePart* frame = viewfind_frame(v)) frame->setFindVisible(false, false);
  return nullptr;
}

long pvf_enableselectall(t_patcherview*) {
  return 1;
}

long pvf_active(t_patcherview* v) {
  return v->v_locked ? v->v_findshownlocked : v->v_findshown;
}

// Answers a copy made with sysmem_newptr, which the caller owns. Without a bar or memory, *out is
// left as it was, so the caller should set it to null beforehand.
void* pvf_getfindtext(t_patcherview* v, char** out) {
  FindComponent* bar = viewfind_bar(v);
  if (!out || !bar) return nullptr;
  // The String must stay in a local variable: toRawUTF8 points into its storage.
  const juce::String text = bar->getFindText();
  const char* utf8 = text.toRawUTF8();
  const size_t size = std::strlen(utf8) + 1;
  char* copy = static_cast<char*>(sysmem_newptr(long(size)));
  if (!copy) return nullptr;
  std::memcpy(copy, utf8, size);
  *out = copy;
  return nullptr;
}

void* pvf_setfindtext(t_patcherview* v, const char* text) {
  if (FindComponent* bar = viewfind_bar(v))
    bar->setFindText(juce::String::fromUTF8(text ? text : ""));
  return nullptr;
}

void* pvf_getfindflags(t_patcherview* v, unsigned long* out) {
  FindComponent* bar = viewfind_bar(v);
  if (out && bar) *out = bar->getFindFlags();
  return nullptr;
}

void* pvf_setfindflags(t_patcherview* v, unsigned long flags) {
  if (FindComponent* bar = viewfind_bar(v)) bar->setFindFlags(uint32_t(flags));
  return nullptr;
}

void* pvf_setresult1(t_patcherview* v, const char* text) {
  if (FindComponent* bar = viewfind_bar(v))
    bar->setFindResult1Text(juce::String::fromUTF8(text ? text : ""));
  return nullptr;
}

void* pvf_setresult2(t_patcherview* v, const char* text) {
  if (FindComponent* bar = viewfind_bar(v))
    bar->setFindResult2Text(juce::String::fromUTF8(text ? text : ""));
  return nullptr;
}

void* pvf_setenablement(t_patcherview* v, long on) {
  if (FindComponent* bar = viewfind_bar(v)) bar->setFindEnablement(on != 0);
  return nullptr;
}

// The menus' "Find..." command.
long find_enabled(t_patcherview*, symbol*) {
  return 1;
}
long act_find(t_patcherview* v, symbol*, long, atom*, atom*) {
  patcherview_find(v);
  // The bar has no master if none has ever been set, for instance when a locked view's find master
  // declined; then it is not activated.
  if (FindComponent* bar = viewfind_bar(v); bar && bar->getFindMaster()) bar->activateFind(true);
  return 0;
}

}  // namespace

// Only a count of 1 takes the singular, so an empty result reads "0 matches" before translation.
std::string patcherview_findresult1text(long nfound) {
  char text[256];
  std::snprintf(text, sizeof text, "%ld %s", nfound,
                viewfind_tr(nfound == 1 ? "match" : "matches").c_str());
  return text;
}

// For one subpatcher with 3 matches the text is "(3 in a subpatcher)"; for 4 subpatchers it is "(4
// subpatchers have matches)", whatever firstcount is. With none it stays empty.
std::string patcherview_findresult2text(long nsub, long firstcount) {
  char text[256] = "";
  if (nsub == 1) {
    // The translated text holds the one number to put in.
    const std::string format = viewfind_tr("(%ld in a subpatcher)");
    // The translation is split around "%ld" and its parts are passed as plain strings, so other
    // percent signs in it are never read as formats. If it lacks "%ld", the number follows the
    // whole text.
    const size_t at = format.find("%ld");
    std::snprintf(text, sizeof text, "%s%ld%s", format.substr(0, at).c_str(), firstcount,
                  at == std::string::npos ? "" : format.substr(at + 3).c_str());
  } else if (nsub > 1) {
    const std::string format = viewfind_tr("(%ld subpatchers have matches)");
    const size_t at = format.find("%ld");
    std::snprintf(text, sizeof text, "%s%ld%s", format.substr(0, at).c_str(), nsub,
                  at == std::string::npos ? "" : format.substr(at + 3).c_str());
  }
  return text;
}

std::vector<FindMenuEntry> patcherview_findmenuentries(t_patcherview* v) {
  std::vector<FindMenuEntry> entries;
  for (long i = 0; i < v->v_findsubcount; ++i) {
    t_jpatcher* sub = viewfind_subpatcher(v, i);
    if (!sub) continue;
    char description[512];
    jpatcher_getdescription(sub, description, sizeof description);
    const atom& n = v->v_findsubresults[2 * i + 1];
    const long count = n.type == ATYPE_LONG ? long(n.value.w_long) : 0;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, " (%ld match%s)", count, count == 1 ? "" : "es");
    // The id comes from the position in the results, not in this list, so skipped subpatchers do
    // not shift the ones after them.
    entries.push_back({i + 1, std::string(description) + suffix});
  }
  return entries;
}

// An unlocked view is its own master. A locked one needs a valid find master whose showfind method
// sets a non-zero value; otherwise the bar and the shown flags stay untouched.
void patcherview_find(t_patcherview* v) {
  if (!v) return;
  FramePart* frame = viewfind_frame(v);
  if (!frame) return;
  const ViewFindSyms& k = viewfind_syms();
  object* master = reinterpret_cast<object*>(v);
  if (v->v_locked) {
    master = nullptr;
    object* fm = v->v_findmaster;
    if (fm && object_valid(fm) && zgetfn(fm, k.showfind)) {
      long show = 0;
      object_method(fm, k.showfind, &show);
      if (show) master = fm;
    }
  }
  if (!master) return;
  // The master decides whether the bar offers select all; one without the method gets no such
  // button.
  long selectall = 0;
  if (zgetfn(master, k.find_enableselectall))
    selectall = long(reinterpret_cast<intptr_t>(object_method(master, k.find_enableselectall)));
  frame->setFindVisible(true, selectall != 0);
  v->v_findshown = 1;
  if (v->v_locked) v->v_findshownlocked = 1;
  if (FindComponent* bar = frame->getFindComponent()) bar->setFindMaster(master);
}

void patcherview_dofind(t_patcherview* v) {
  // A search queued before the view was locked stops here and keeps the earlier results.
  if (!v || v->v_locked || !v->v_patcher) return;
  FindComponent* bar = viewfind_bar(v);
  if (!bar) return;
  const std::string text = bar->getFindText().toStdString();
  const unsigned long flags = bar->getFindFlags();
  // Old arrays are freed before the call because the patcher writes new pointers into the same
  // fields. A patcher without a find method therefore ends with zero counts and "0 matches".
  viewfind_clear(v);
  const ViewFindSyms& k = viewfind_syms();
  if (zgetfn(v->v_patcher, k.find))
    object_method(v->v_patcher, k.find, const_cast<char*>(text.c_str()),
                  reinterpret_cast<void*>(intptr_t(flags)), &v->v_findcount, &v->v_findresults,
                  &v->v_findsubcount, &v->v_findsubresults);
  // A bad answer is no answer.
  if (v->v_findcount < 0 || !v->v_findresults) v->v_findcount = 0;
  // Only the count is zeroed here; an array that came with a negative count stays in its field and
  // is freed by the next clear.
  if (v->v_findsubcount < 0 || !v->v_findsubresults) v->v_findsubcount = 0;
  bar->setFindEnablement(v->v_findcount != 0);
  bar->setFindResult1Text(
      juce::String::fromUTF8(patcherview_findresult1text(v->v_findcount).c_str()));
  long first = 0;
  // Index 1 is the match count of the first pair, used only when there is exactly one subpatcher.
  if (v->v_findsubcount == 1 && v->v_findsubresults[1].type == ATYPE_LONG)
    first = long(v->v_findsubresults[1].value.w_long);
  bar->setFindResult2Text(
      juce::String::fromUTF8(patcherview_findresult2text(v->v_findsubcount, first).c_str()));
}

void patcherview_addfind(zubclass* c) {
  zub::add_direct<&pvf_updatefind>(c, "updatefind");
  zub::add_direct<&pvf_executefind>(c, "executefind");
  // A changed text shares the function of updatefind: both just set the queue element.
  zub::add_direct<&pvf_updatefind>(c, "findtextchanged");
  zub::add_direct<&pvf_returnkey>(c, "findreturnkeypressed");
  zub::add_direct<&pvf_next>(c, "findnextclicked");
  zub::add_direct<&pvf_prev>(c, "findprevclicked");
  zub::add_direct<&pvf_selectall>(c, "findselectallclicked");
  // Doubles travel as doubles: the bar calls these through their exact signature.
  class_addmethod(c, zub::to_method(&pvf_results1), "findresults1clicked", ATYPE_CANT, 0);
  class_addmethod(c, zub::to_method(&pvf_results2), "findresults2clicked", ATYPE_CANT, 0);
  zub::add_direct<&pvf_done>(c, "finddoneclicked");
  zub::add_direct<&pvf_enableselectall>(c, "find_enableselectall");
  zub::add_direct<&pvf_active>(c, "find_active");
  zub::add_direct<&pvf_getfindtext>(c, "getfindtext");
  zub::add_direct<&pvf_setfindtext>(c, "setfindtext");
  zub::add_direct<&pvf_getfindflags>(c, "getfindflags");
  zub::add_direct<&pvf_setfindflags>(c, "setfindflags");
  zub::add_direct<&pvf_setresult1>(c, "setfindresult1text");
  zub::add_direct<&pvf_setresult2>(c, "setfindresult2text");
  zub::add_direct<&pvf_setenablement>(c, "setfindenablement");
  patcherview_addcommand(c, zub::to_method(&act_find), zub::to_method(&find_enabled), "find", 0);
}

void install_viewfind() {
  ViewParts& parts = view_parts();
  parts.find_run = &patcherview_dofind;
  parts.find_open = &patcherview_find;
}

}  // namespace zub::ui

/*
 * Defines the messages a patcher class answers. One static table fixes which selectors exist and
 * in what order they are added; a few small handlers here serve some of them, and the registration
 * walks the table and binds each selector to the first handler it finds. It searches the caller's
 * list first, then this module's own, then the window, arrangement and old-format lists. The
 * handlers work mostly on the patcher's fields and pass the heavier work, such as load passes and
 * tree walks, to other patcher functions.
 */
#include "patcher/patchermessages.h"

#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/linklist.h"
#include "kernel/system/post.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/containers/transform.h"
#include "patcher/arrangemessages.h"
#include "patcher/construction.h"
#include "patcher/internal.h"
#include "patcher/loadorder.h"
#include "patcher/oldformat.h"
#include "patcher/patcher.h"
#include "patcher/patcherattr.h"
#include "patcher/patchernotify.h"
#include "patcher/queries.h"
#include "patcher/windowmessages.h"

using namespace zub::patcher;

namespace {

// The table in registration order. Areas: "settings" (editing permissions), "assistance",
// "scripting", "window" (windows, views, visibility, names), "arrangement" (boxes, colours and
// the older messages), "notification" (queries, context menu, inspector), "model" (boxes and
// cords), "loading" (document dictionary and load passes), "saving", "drag", "web links",
// "dependencies", "prototypes", "snippets", "operations" (the other patcher operations) and
// "old-format text" (the creation messages of the old text form).
const PatcherMessage kTable[] = {
    {"noedit", "C", "settings"},
    {"allowedit", "C", "settings"},
    {"assist", "C", "assistance"},
    {"imbed", "C", "window"},
    {"allowmod", "C", "window"},
    {"moveboxes", "G", "arrangement"},
    {"sizeboxes", "G", "arrangement"},
    {"snaptogrid_notify", "C", "arrangement"},
    {"script", "G", "scripting"},
    {"dirty", "", "arrangement"},
    {"clean", "", "arrangement"},
    {"write", "", "arrangement"},
    {"writeas", "", "arrangement"},
    {"dispose", "", "window"},
    {"patcher", "G", "window"},
    {"p", "G", "window"},
    {"frontcoll", "C", "window"},
    {"setcoll", "C", "window"},
    {"wclose", "", "window"},
    {"path", "", "window"},
    {"fullscreen", "L", "window"},
    {"topmost", "L", "window"},
    {"savewindow", "C", "window"},
    {"getnextloadbang", "C", "loading"},
    {"setnextloadbang", "C", "loading"},
    {"loadbang", "", "loading"},
    {"closebang", "", "loading"},
    {"filename", "C", "arrangement"},
    {"brgb", "G", "arrangement"},
    {"brgba", "G", "arrangement"},
    {"setundoredopos", "F", "arrangement"},
    {"newobject", "B", "model"},
    {"newpatchline", "B", "model"},
    {"connect", "G", "model"},
    {"disconnect", "G", "model"},
    {"sendpatchline", "G", "model"},
    {"remove", "G", "model"},
    {"replace", "G", "model"},
    {"deleteobj", "C", "model"},
    {"grabfocus", "G", "window"},
    {"mousedoubleclick", "C", "window"},
    {"dblclick", "C", "window"},
    {"editobject", "C", "window"},
    {"bringtofront", "G", "arrangement"},
    {"sendtoback", "G", "arrangement"},
    {"bringforward", "G", "arrangement"},
    {"sendbackward", "G", "arrangement"},
    {"includebg", "G", "arrangement"},
    {"excludebg", "G", "arrangement"},
    {"setclassnamespace", "S", "arrangement"},
    {"appendtodictionary", "C", "loading"},
    {"getzubworkspacedata", "C", "loading"},
    {"restorefromzubworkspace", "C", "loading"},
    {"notifyzubworkspacechange", "C", "loading"},
    {"vis", "C", "window"},
    {"ownervis", "C", "window"},
    {"front", "", "window"},
    {"frontnocheck", "", "window"},
    {"select", "", "window"},
    {"scale", "C", "window"},
    {"scalefonts", "F", "window"},
    {"button", "G", "old-format text"},
    {"toggle", "G", "old-format text"},
    {"slider", "G", "old-format text"},
    {"message", "G", "old-format text"},
    {"newobj", "G", "old-format text"},
    {"newex", "G", "old-format text"},
    {"comment", "G", "old-format text"},
    {"number", "G", "old-format text"},
    {"flonum", "G", "old-format text"},
    {"inlet", "G", "old-format text"},
    {"outlet", "G", "old-format text"},
    {"user", "G", "old-format text"},
    {"bpatcher", "G", "old-format text"},
    {"vpicture", "G", "old-format text"},
    {"preset", "G", "old-format text"},
    {"objectname", "G", "arrangement"},
    {"window", "G", "window"},
    {"hidden", "G", "window"},
    {"fasten", "G", "arrangement"},
    {"pop", "l", "arrangement"},
    {"lcolor", "L", "arrangement"},
    {"getlinecount", "", "arrangement"},
    {"background", "", "arrangement"},
    {"origin", "LL", "arrangement"},
    {"noclick", "", "arrangement"},
    {"setbglock", "L", "arrangement"},
    {"error", "G", "arrangement"},
    {"errorwithlink", "G", "arrangement"},
    {"view", "G", "window"},
    {"dumpboxes", "", "arrangement"},
    {"iterate", "C", "arrangement"},
    {"traverse", "C", "arrangement"},
    {"traverseunique", "C", "arrangement"},
    {"traverseclear", "C", "arrangement"},
    {"getparent", "C", "arrangement"},
    {"getvnewobj", "C", "arrangement"},
    {"getname", "C", "arrangement"},
    {"setname", "C", "arrangement"},
    {"settitle", "C", "arrangement"},
    {"getcompiledflag", "C", "arrangement"},
    {"setcompiledflag", "C", "arrangement"},
    {"getdspchain", "C", "arrangement"},
    {"setdspchain", "C", "arrangement"},
    {"getfreed", "C", "arrangement"},
    {"getlocked", "C", "arrangement"},
    {"getvnewobjparent", "C", "arrangement"},
    {"getassoc", "C", "arrangement"},
    {"setassoc", "C", "arrangement"},
    {"subpatcher", "C", "arrangement"},
    {"extension", "C", "arrangement"},
    {"acceptsdrag", "C", "drag"},
    {"couldacceptdrag", "C", "drag"},
    {"dragenter", "C", "drag"},
    {"dragmove", "C", "drag"},
    {"dragexit", "C", "drag"},
    {"dragdrop", "C", "drag"},
    {"dragfail", "C", "drag"},
    {"insertdrag", "C", "drag"},
    {"isindrop", "C", "drag"},
    {"notify", "C", "notification"},
    {"patchernotify", "C", "notification"},
    {"linefromobjects", "C", "notification"},
    {"getboxnames", "C", "notification"},
    {"getnamedbox", "C", "notification"},
    {"pupdate", "C", "notification"},
    {"filechanged", "C", "notification"},
    {"setclass", "C", "notification"},
    {"clearclass", "C", "notification"},
    {"addpvar", "C", "notification"},
    {"deletepvar", "C", "notification"},
    {"makeview", "C", "notification"},
    {"inspector_rect", "C", "notification"},
    {"inspector_color", "C", "notification"},
    {"inspector_title", "C", "notification"},
    {"inspector_customize", "C", "notification"},
    {"inspector_fontattr", "C", "notification"},
    {"inspector_toolbarid", "C", "notification"},
    {"contextmenu", "C", "notification"},
    {"setrock", "C", "operations"},
    {"find", "C", "operations"},
    {"offset", "LL", "operations"},
    {"border", "L", "operations"},
    {"openoriginal", "C", "operations"},
    {"openparent", "C", "operations"},
    {"opentoppatcher", "C", "operations"},
    {"listfiles", "", "operations"},
    {"helpname", "", "operations"},
    {"getnthview", "", "operations"},
    {"selectbox", "G", "operations"},
    {"embedproject", "C", "operations"},
    {"drag_attr_dollarargs", "C", "drag"},
    {"drag_attr_noargs", "C", "drag"},
    {"drag_attr_values", "C", "drag"},
    {"drag_attr_attrui", "C", "drag"},
    {"drag_message", "C", "drag"},
    {"drag_patcher_abstraction", "C", "drag"},
    {"drag_patcher_subpatcher", "C", "drag"},
    {"drag_patcher_insert", "C", "drag"},
    {"drag_patcher_bpatcher", "C", "drag"},
    {"drag_patcher_open", "C", "drag"},
    {"drag_object_new", "C", "drag"},
    {"drag_prototype", "C", "drag"},
    {"drag_snippet", "C", "drag"},
    {"drag_clipping_patcher", "C", "drag"},
    {"drag_clipping_bpatcher", "C", "drag"},
    {"drag_clipping_open", "C", "drag"},
    {"drag_file_message", "C", "drag"},
    {"drag_image_fpic", "C", "drag"},
    {"drag_image_embedded", "C", "drag"},
    {"drag_audiofile_sound", "C", "drag"},
    {"drag_movie_playlist", "C", "drag"},
    {"drag_dict_playlist", "C", "drag"},
    {"drag_audiofile_sfplay", "C", "drag"},
    {"drag_audiofile_buffer", "C", "drag"},
    {"drag_patcher_pfft", "C", "drag"},
    {"drag_patcher_poly", "C", "drag"},
    {"drag_audioplugin_vst", "C", "drag"},
    {"drag_movie_imovie", "C", "drag"},
    {"drag_movie_qtmovie", "C", "drag"},
    {"drag_javascript_jsui", "C", "drag"},
    {"drag_javascript_js", "C", "drag"},
    {"drag_text_text", "C", "drag"},
    {"drag_shader_shader", "C", "drag"},
    {"drag_shader_slab", "C", "drag"},
    {"drag_pass", "C", "drag"},
    {"drag_model", "C", "drag"},
    {"drag_material", "C", "drag"},
    {"drag_selvdsp", "C", "drag"},
    {"drag_selvkyv", "C", "drag"},
    {"drag_webpage_jweb", "C", "drag"},
    {"drag_folder_umenu", "C", "drag"},
    {"drag_folder_folder", "C", "drag"},
    {"drag_color_bg", "C", "drag"},
    {"drag_color_editingbg", "C", "drag"},
    {"drag_url", "C", "web links"},
    {"drag_zubforlive_azbd", "C", "drag"},
    {"drag_zubforlive", "C", "drag"},
    {"drag_patcher_dictionary", "C", "drag"},
    {"savetohandle", "C", "saving"},
    {"savelivedevicetohandle", "C", "saving"},
    {"buildtohandle", "C", "saving"},
    {"classupdate", "C", "dependencies"},
    {"dependency", "G", "dependencies"},
    {"updatedependencies", "", "dependencies"},
    {"resolveconflicts", "", "dependencies"},
    {"getdependencylist", "C", "dependencies"},
    {"notifypreview", "C", "dependencies"},
    {"boxspan", "C", "operations"},
    {"gethub", "C", "operations"},
    {"hittest", "C", "operations"},
    {"baglines", "C", "operations"},
    {"restorelines", "C", "operations"},
    {"freelinesconnectedto", "C", "operations"},
    {"updatepathids", "C", "operations"},
    {"makemixerpatcherowner", "C", "operations"},
    {"showproject", "C", "operations"},
    {"getproject", "C", "operations"},
    {"getneighbors", "C", "operations"},
    {"signal_getcpuusage", "C", "operations"},
    {"findconnected", "C", "operations"},
    {"getoverriddenprototype", "C", "prototypes"},
    {"releaseresources", "C", "operations"},
    {"getdontshowsubpatcher", "C", "operations"},
    {"setdontshowsubpatcher", "C", "operations"},
    {"candisplayview", "C", "operations"},
    {"getboxview", "C", "operations"},
    {"holdsazbd", "C", "operations"},
    {"getplugdevice", "C", "operations"},
    {"isinlive", "C", "operations"},
    {"isinzubtilde", "C", "operations"},
    {"getsnippetinfo", "C", "snippets"},
    {"startprogress", "C", "operations"},
    {"stopprogress", "C", "operations"},
    {"excludetoolbaritem", "C", "operations"},
    {"includetoolbaritem", "C", "operations"},
    {"lockdown", "", "operations"},
    {"pastefrompatcher", "C", "operations"},
    {"backtodefault", "s", "prototypes"},
    {"transform_tobpatcher", "T", "operations"},
    {"defineattributes", "C", "prototypes"},
    {"saveattributes", "C", "prototypes"},
};

// The handlers of this module: the load and close passes, the patcher as its own subpatcher,
// its name from its box text, and no assistance text.
void* m_loadbang(t_jpatcher* p) {
  jpatcher_loadbang(p);
  return nullptr;
}
void* m_closebang(t_jpatcher* p) {
  jpatcher_closebang(p);
  return nullptr;
}
// Index 0 answers the patcher itself and any other index answers null, so a sender that counts up
// from 0 until it gets null sees one subpatcher and then stops.
void* patchermessages_m_subpatcher(t_jpatcher* p, long index, void*) { return index == 0 ? p : nullptr; }
// The tree walks other code asks of a patcher: the first non-zero answer of the function ends the
// walk and lands in the result location; the message itself answers 0.
long m_traverse(t_jpatcher* p, method fn, void* arg, void** result) {
  // The flags are 0 here and in m_traverseclear, so both messages make the same kind of walk over
  // the tree.
  return jpatcher_traverse_flags(p, fn, arg, result, 0);
}
// The visited table belongs to the sender and is only handed on: nothing is made or freed here.
// Note the order of arguments, with the table before the result location.
long m_traverseunique(t_jpatcher* p, method fn, void* arg, hashtab* visited, void** result) {
  return jpatcher_traverseunique(p, fn, arg, visited, result);
}
// Must answer null: a non-zero answer would end the walk at the first patcher and leave the marks
// of the later ones in place.
void* clearvisited_step(t_jpatcher* p, void*) {
  jpatcher_clearvisited(p);
  return nullptr;
}
long m_traverseclear(t_jpatcher* p) {
  // No result location is needed because the step never gives a non-zero answer.
  return jpatcher_traverse_flags(p, zub::to_method(&clearvisited_step), nullptr, nullptr, 0);
}
void* m_assist(t_jpatcher*) { return nullptr; }
// "imbed": the box becomes the patcher's face. Every box inside hears of it (the inlet and outlet
// boxes hand their inlets and outlets to it), and the patcher takes the editing flags of the
// patcher it now lives in where its own are clear. A second face is refused, unless the patcher
// is an abstraction being edited.
long m_imbed(t_jpatcher* p, object* box) {
  // A null patcher is ignored and answers 0.
  if (!p) return 0;
  // Sending the same box again passes this test and repeats the steps below. A null box differs
  // from a face already set, so it is refused too: a patcher that has a face keeps it unless
  // p_editedabstraction is set.
  if (p->p_box && p->p_box != box && !p->p_editedabstraction) {
    error("patcher: already in a box");
    // A refusal answers 0 just as success does, so the posted error is its only sign. No field has
    // been changed at this point.
    return 0;
  }
  // The face is stored before anything else is told, so code that runs from the calls below and
  // reads p_box already finds the new box.
  p->p_box = box;
  // With a null box, or a patcher that has no box list, the walk is skipped; otherwise the new
  // face goes along as the argument for each box.
  if (p->p_boxes && box)
    linklist_funall(p->p_boxes, zub::to_method(&jpatcher_imbedboxes), box);
  // The symbol is looked up on the first call only and kept for later ones.
  static symbol* const imbed = gensym("imbed");
  // Both announcements go out before the editing flags are taken over below, so the flags have not
  // yet been merged with the parent's when listeners are called.
  jpatcher_patchernotify(p, imbed);
  object_notify(p, imbed, box);
  // The cast is made only after is_box has confirmed the object. An object that is not a box still
  // becomes p_box and is announced, but it gives no parent, so the flags and the tab stay as they
  // are.
  t_jbox* b = box && is_box(box) ? reinterpret_cast<t_jbox*>(box) : nullptr;
  if (t_jpatcher* parent = b ? b->b_patcher : nullptr) {
    // Merging can set a flag but never clear one: 0 here with 1 in the parent becomes 1, while 1
    // here with 0 in the parent stays 1.
    if (!p->p_noedit) p->p_noedit = parent->p_noedit;
    if (!p->p_abstraction) p->p_abstraction = parent->p_abstraction;
    // This is the flag the refusal test at the top reads, so a patcher placed inside an edited
    // abstraction will accept a different face later on.
    if (!p->p_editedabstraction) p->p_editedabstraction = parent->p_editedabstraction;
    // The tab joins the parent only when the patcher has a tab entry and its box lies in a
    // patcher.
    if (p->p_tabentry) patchertabimpl_addtab(p->p_tabentry, parent);
  }
  return 0;
}
// The collective the patcher comes from: the reference moves to the new one (or none).
long m_setcoll(t_jpatcher* p, object* collective) {
  jpatcher_setcoll(p, collective);
  return 0;
}
// A patcher loaded from a collective's entries takes the collective, shows itself and cannot be
// edited; with the flag (single-file mode without closing) its window cannot be closed either.
long m_frontcoll(t_jpatcher* p, object* collective, long flag) {
  jpatcher_setcoll(p, collective);
  // The window messages are sent before "vis", so the window has its flags by the time it is asked
  // to show. "exec" follows the flags message and must stay after it.
  if (flag) {
    object_method_parse(p, gensym("window"), "flags noclose", nullptr);
    object_method_parse(p, gensym("window"), "exec", nullptr);
  }
  // Sent by name, so it reaches whatever handler the registration bound to "vis"; this module's
  // own list has none for it.
  object_method(p, gensym("vis"));
  // Set as an attribute and not by writing the field, so a setter attached to "noedit" gets to
  // run.
  object_attr_setlong(p, gensym("noedit"), 1);
  return 0;
}
// "p" and "patcher" (the box text of a subpatcher): the first word after it names the patcher.
void* m_name(t_jpatcher* p, symbol*, long argc, atom* argv) {
  // Only the first atom counts: "p foo 3" names the patcher foo. When the first atom is a number,
  // as in "p 3", neither branch is taken and the old name stays.
  if (argc > 0 && argv && argv[0].type == ATYPE_SYMBOL) {
    p->p_name = argv[0].value.w_sym;
  } else if (argc == 0) {
    // With no words at all the name goes back to the shared empty symbol, so p_name does not
    // become null here.
    p->p_name = syms().empty;
  }
  return nullptr;
}

}  // namespace

namespace zub::patcher {

// Hands out the static table itself, which lives as long as the program and must not be freed. The
// count location may be null when the caller does not want the number.
const PatcherMessage* jpatcher_messagetable(size_t* count) {
  if (count) *count = sizeof kTable / sizeof kTable[0];
  return kTable;
}

// Runs once over the table in its order and adds a method for each selector that has a handler.
// The table decides what can be registered: a handler whose selector has no row there is never
// added, so a new message needs both a row and a handler.
void jpatcher_registermessages(zubclass* c, const PatcherHandler* handlers, size_t count) {
  if (!c) return;
  // This list can live on the stack because the class is given only the function and the types,
  // with the selector text coming from the static table. Entries of type ATYPE_CANT are wrapped
  // with direct_method and the others with to_method; new entries should follow the same split.
  const PatcherHandler own[] = {
      {"assist", zub::direct_method<&m_assist>(), ATYPE_CANT},
      {"imbed", zub::direct_method<&m_imbed>(), ATYPE_CANT},
      {"frontcoll", zub::direct_method<&m_frontcoll>(), ATYPE_CANT},
      {"setcoll", zub::direct_method<&m_setcoll>(), ATYPE_CANT},
      {"loadbang", zub::to_method(&m_loadbang), ATYPE_NOTHING},
      {"closebang", zub::to_method(&m_closebang), ATYPE_NOTHING},
      {"subpatcher", zub::direct_method<&patchermessages_m_subpatcher>(), ATYPE_CANT},
      {"traverse", zub::direct_method<&m_traverse>(), ATYPE_CANT},
      {"traverseunique", zub::direct_method<&m_traverseunique>(), ATYPE_CANT},
      {"traverseclear", zub::direct_method<&m_traverseclear>(), ATYPE_CANT},
      {"patcher", zub::to_method(&m_name), ATYPE_GIMME},
      {"p", zub::to_method(&m_name), ATYPE_GIMME},
      {"getnextloadbang", zub::direct_method<&jpatcher_getnextloadbang>(), ATYPE_CANT},
      {"setnextloadbang", zub::direct_method<&jpatcher_setnextloadbang>(), ATYPE_CANT},
  };
  // Each list is fetched once, before the loop. The counts start at 0, and a list with a count of
  // 0 is never read.
  size_t windows = 0;
  const PatcherHandler* window = window_message_handlers(&windows);
  size_t arranges = 0;
  const PatcherHandler* arrange = arrange_message_handlers(&arranges);
  size_t olds = 0;
  const PatcherHandler* old = oldformat_message_handlers(&olds);
  symbol* sticky = gensym("sticky_method");
  symbol* undocumented = gensym("undocumented");
  // Stays false until the sticky attribute is really in place, and so also decides whether there
  // is anything to clear at the end.
  bool marking = false;
  for (const PatcherMessage& m : kTable) {
    // Marking starts at the "assist" row, before that method is added. "noedit" and "allowedit"
    // stand above it and are added unmarked, so moving rows across "assist" changes which messages
    // count as undocumented. The selector occurs once, so a failed start is not tried again and
    // the remaining methods are added without the mark.
    if (!marking && !std::strcmp(m.selector, "assist")) {
      atom one;
      atom_setlong(&one, 1);
      void* attr = attribute_new_atoms("undocumented", gensym("long"), 0, 1, &one);
      // On success the class keeps the attribute object; on failure it is still owned here and is
      // freed in the branch below.
      if (attr && class_sticky(c, sticky, undocumented, attr) == ERR_NONE)
        marking = true;
      else if (attr)
        object_free(attr);
    }
    // The first match wins, and the caller's list is searched first: if it holds "assist", that
    // handler replaces the one in this module's own list.
    const PatcherHandler* h = nullptr;
    for (size_t i = 0; i < count && !h; ++i)
      if (!std::strcmp(handlers[i].selector, m.selector)) h = &handlers[i];
    // This loop always runs to its end, so the test of h inside it is what keeps an earlier match
    // from being overwritten.
    for (const PatcherHandler& o : own)
      if (!h && !std::strcmp(o.selector, m.selector)) h = &o;
    for (size_t i = 0; i < windows && !h; ++i)
      if (!std::strcmp(window[i].selector, m.selector)) h = &window[i];
    for (size_t i = 0; i < arranges && !h; ++i)
      if (!std::strcmp(arrange[i].selector, m.selector)) h = &arrange[i];
    for (size_t i = 0; i < olds && !h; ++i)
      if (!std::strcmp(old[i].selector, m.selector)) h = &old[i];
    if (!h) {
      // Its area is not built: the message stays unknown, and senders hear so.
      continue;
    }
    // The table's type text is used only for this test, and "transform_tobpatcher" is the one row
    // with "T". For the other rows the types come from the handler, so editing their text in the
    // table does not change how they are registered.
    if (!std::strcmp(m.types, "T")) {
      class_addtransform(c, h->fn, m.selector, nullptr, "Patcher to Bpatcher", nullptr);
    } else if (h->type == ATYPE_NOTHING) {
      // A message without arguments passes just the 0 that ends the type list.
      class_addmethod(c, h->fn, m.selector, 0);
    } else {
      // The second type serves handlers that take two typed arguments; entries that leave it out,
      // such as those in this module's own list, rely on its default.
      class_addmethod(c, h->fn, m.selector, h->type, h->type2, 0);
    }
  }
  // Without this, methods added to the class after this call would be marked undocumented as well.
  if (marking) class_sticky_clear(c, sticky, undocumented);
}

}  // namespace zub::patcher

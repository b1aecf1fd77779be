// The program object's handlers behind the application's commands: opening documents and recent
// items, windows and the Window menu, web pages and documentation, snap to grid, user commands,
// and the enumerators and update hooks that the menu code calls.
#include <cstdio>
#include <cstring>
#include <string>

#if ZUB_APP_CONSOLEWINDOW
#include "app/consolewindow.h"
#endif
#include "app/interface.h"
#include "app/jmenu.h"
#include "app/menuwiring.h"
#include "app/prefeditors.h"
#include "app/program.h"
#include "app/quit.h"
#include "app/sysmenu.h"
#include "kernel/runtime/charset.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/patcherquery.h"
#include "kernel/sched/scheduler.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "platform/cocoautils.h"
#include "platform/spawn.h"
#if ZUB_APP_PATCHER
#include "patcher/box.h"
#include "patcher/patcherops.h"
#endif
#if ZUB_APP_LOADER
#include "loader/loader.h"
#include "loader/recent.h"
#endif

namespace zub {
// interface.cpp
void interface_set_snaptogrid(int32_t n);
void interface_set_optionsdirty(bool on);
void interface_clear_pastefrom();
void interface_definecommand(long argc, atom* argv);
object* interface_lookupcommand(long argc, atom* argv);
void interface_defineinstructions(long argc, atom* argv);
symbol* interface_lookupinstructions(long argc, atom* argv);
}  // namespace zub

namespace {

using zub::to_method;

// Gives back x as an object only when it is non-null and object_valid accepts it. Callers holding
// a pointer that may have outlived its object, such as a symbol's thing or activewindow, then have
// a single null test to make.
object* live_obj(void* x) { return x && zub::object_valid(x) ? static_cast<object*>(x) : nullptr; }

// Runs the call with no event context current, so that what it opens is not taken as caused
// by a patcher event.
template <class F>
void without_eventcontext(F&& f) {
  // The former context is kept and put back after the call, so a handler that itself runs inside a
  // patcher event leaves that event's context as it found it.
  eventcontext* saved = eventcontext_set(nullptr);
  f();
  eventcontext_set(saved);
}

// The long at atom index i, when there is one.
bool long_at(long argc, atom* argv, long i, long* out) {
  // A float atom counts too and is read through atom_getlong. On false, out is left untouched, so
  // the caller's starting value stays.
  if (argc <= i || !argv || (argv[i].type != ATYPE_LONG && argv[i].type != ATYPE_FLOAT))
    return false;
  *out = atom_getlong(argv + i);
  return true;
}

// The symbol at index i, or null when the list is too short, argv is null or the atom has another
// type. Callers therefore need only one check for all three cases.
symbol* symbol_at(long argc, atom* argv, long i) {
  return argc > i && argv && argv[i].type == ATYPE_SYMBOL ? argv[i].value.w_sym : nullptr;
}

// A handler's optional menu item id, handed to the menu bar afterwards.
void pass_menuitem(long argc, atom* argv) {
  // The id is the first atom. Without a number there, the menu bar is not told anything, so the
  // same handlers also work when sent as plain messages with no arguments.
  long id = 0;
  if (long_at(argc, argv, 0, &id)) interface_menubar_process(id);
}

// ---- the application ----

void* zub_clean(zubprogram*, symbol*, long, atom*) {
  wind_allclean();
  return nullptr;
}

void* zub_relaunchzub(zubprogram*, symbol*, long, atom*) {
  cocoa_utils_relaunchzub();
  return nullptr;
}

// The installer of this edition does nothing.
void* zub_install(zubprogram*, symbol*, long, atom*) { return nullptr; }

void* zub_optionsdirty(zubprogram*) {
  zub::interface_set_optionsdirty(true);
  return nullptr;
}

void* zub_newtable(zubprogram*, symbol*, long, atom*) {
  // The message stays registered so that sending it gives this report instead of an unknown
  // message.
  bug("zub_newtable: no longer supported");
  return nullptr;
}

// The handlers this edition leaves empty (new documents, templates, the debugger's stepping,
// window arrangements and the authoring windows).
void* zub_empty(zubprogram*, symbol*, long, atom*) { return nullptr; }
// Registered with a typed long argument for "traceautostep", so it needs this signature and cannot
// share zub_empty, which takes an atom list.
void* zub_empty_long(zubprogram*, long) { return nullptr; }

// ---- documents and recent items ----

#if ZUB_APP_LOADER
void* zub_open(zubprogram*, symbol*, long, atom*) {
  without_eventcontext([] { menuload(); });
  return nullptr;
}

// Opens what a lookup by command id or by name returned. A null item, the result of a lookup
// without a match, is ignored here so that the four callers need no check of their own.
void open_recentitem(t_recentitem* item) {
  if (item) recent_openfile(item->name->name, item->path, item->type);
}

void* zub_openrecent(zubprogram*, symbol*, long argc, atom* argv) {
  long id = 0;
  // The item id is the second atom (index 1). A message with the atoms 0 and 3 looks up
  // recent_fromcmd(3); one with a single atom does nothing.
  if (!long_at(argc, argv, 1, &id)) return nullptr;
  without_eventcontext([id] { open_recentitem(recent_fromcmd(id)); });
  return nullptr;
}

void* zub_recentbyname(zubprogram*, symbol*, long argc, atom* argv) {
  // Unlike the handler by id, this one reads its first atom, which must be a symbol.
  symbol* name = symbol_at(argc, argv, 0);
  if (!name) return nullptr;
  without_eventcontext([name] { open_recentitem(recent_fromname(name->name)); });
  return nullptr;
}

void* zub_openrecentproject(zubprogram*, symbol*, long argc, atom* argv) {
  long id = 0;
  if (!long_at(argc, argv, 1, &id)) return nullptr;
  // Same path as zub_openrecent, but the id is looked up among the recent projects. The id is
  // captured by value and the lookup itself also runs without an event context.
  without_eventcontext([id] { open_recentitem(recent_project_fromcmd(id)); });
  return nullptr;
}

void* zub_recentprojectbyname(zubprogram*, symbol*, long argc, atom* argv) {
  symbol* name = symbol_at(argc, argv, 0);
  if (!name) return nullptr;
  without_eventcontext([name] { open_recentitem(recent_project_fromname(name->name)); });
  return nullptr;
}

// Sends the receiver one message for each symbol in the list, with the symbol itself as the
// message name and no arguments. The receiver is the object bound to the given symbol; when none
// is alive the list is not even fetched.
void send_list(symbol* receiver, void (*getlist)(long*, atom**)) {
  object* r = receiver ? live_obj(receiver->thing) : nullptr;
  if (!r) return;
  long count = 0;
  atom* atoms = nullptr;
  getlist(&count, &atoms);
  // Atoms of other types are passed over, since only a symbol can serve as a message name.
  for (long i = 0; i < count; ++i)
    if (atoms[i].type == ATYPE_SYMBOL) typedmess(r, atoms[i].value.w_sym, 0, nullptr);
  // The array that getlist hands out belongs to this function from then on and is freed once all
  // messages are sent.
  if (atoms) sysmem_freeptr(atoms);
}

void* zub_sendrecentlist(zubprogram*, symbol* receiver) {
  send_list(receiver, &recent_getlist);
  return nullptr;
}

void* zub_sendrecentprojectlist(zubprogram*, symbol* receiver) {
  send_list(receiver, &recent_project_getlist);
  return nullptr;
}

// Has the result atom in its signature because it is registered as a GIMMEBACK method, but it
// leaves that atom alone and returns 0 whether or not an id was given.
long zub_extra(zubprogram*, symbol*, long argc, atom* argv, atom*) {
  long id = 0;
  if (long_at(argc, argv, 1, &id)) extras_fromcmd(id);
  return 0;
}

void* zub_extrabyname(zubprogram*, symbol*, long argc, atom* argv) {
  if (symbol* name = symbol_at(argc, argv, 0)) extras_fromname(name->name);
  return nullptr;
}
#endif

void* zub_editor(zubprogram*, symbol*, long argc, atom* argv) {
  long id = 0;
  if (long_at(argc, argv, 1, &id)) prefeditors_fromcmd(id);
  return nullptr;
}

// ---- windows ----

long zub_window(zubprogram*, symbol*, long argc, atom* argv, atom*) {
  // Serves both "window" and "subwindow". The window's command id is the second atom, and a
  // message without it selects nothing.
  long id = 0;
  if (long_at(argc, argv, 1, &id)) interface_selectwindow_fromcmd(id);
  return 0;
}

void* zub_zubwindow(zubprogram*, symbol*, long argc, atom* argv) {
  // The hook yields the function to call, hence the second pair of parentheses. The menu bar gets
  // its item id only after the console has been shown.
  zub::hook(&zub::AppServices::show_console)();
  pass_menuitem(argc, argv);
  return nullptr;
}

#if ZUB_APP_CONSOLEWINDOW
void* zub_clearzubwindow(zubprogram*) {
  jzubwindow_clearwindow();
  return nullptr;
}
#endif

// The window list of this edition does not hide subpatcher windows.
void* zub_hidesubs(zubprogram*, symbol*, long argc, atom* argv) {
  pass_menuitem(argc, argv);
  return nullptr;
}

void* zub_closeall(zubprogram*, symbol*, long argc, atom* argv) {
  // class_getifloaded finds the class only when it is loaded already, so closing all windows does
  // not load it just for this. If the class or its "closeall" method is missing, the step is
  // skipped and the menu item is still passed on.
  if (zubclass* c = class_getifloaded(gensym("nobox"), gensym("jwind")))
    if (method m = class_method(c, gensym("closeall"))) {
      const intptr_t words[8] = {};
      zub::call_direct(m, nullptr, words);
    }
  pass_menuitem(argc, argv);
  return nullptr;
}

void* zub_minimizeall(zubprogram*, symbol*, long argc, atom* argv) {
  zub::hook(&zub::InterfaceServices::minimizeall)();
  pass_menuitem(argc, argv);
  return nullptr;
}

void* zub_bringalltofront(zubprogram*, symbol*, long argc, atom* argv) {
  zub::hook(&zub::InterfaceServices::bringalltofront)();
  pass_menuitem(argc, argv);
  return nullptr;
}

void* zub_snaptogrid(zubprogram*, long n) {
  // Setting the value it already has ends here, so neither the menu state nor the objects in the
  // patchers are touched again.
  if (n == zub::interface_snaptogrid()) return nullptr;
  // The setting is stored before the objects are told, so that one which asks for it while
  // handling the notification reads the new value.
  zub::interface_set_snaptogrid(int32_t(n));
  // The state of the menu command follows the setting, so a change made by message shows in the
  // menu as well.
  jmenu_command_setstate(gensym("snaptogrid"), n);
#if ZUB_APP_PATCHER
  // A local struct gives the callback a plain static function whose address can be passed to
  // patcher_eachdo; a member function that needs an object could not be.
  struct Tell {
    // Every object of the patcher (patcher_eachdo visits its subpatchers too).
    static long each(t_jpatcher* p, void*) {
      static symbol* const s_notify = gensym("snaptogrid_notify");
      for (object* b = jpatcher_get_firstobject(p); b;
           b = jbox_get_nextobject(reinterpret_cast<t_jbox*>(b))) {
        // The list links boxes, while the notification is meant for the object inside the box,
        // which may be null.
        object* o = jbox_get_object(reinterpret_cast<t_jbox*>(b));
        // Only objects that have a "snaptogrid_notify" method are called; the others are skipped
        // without an error.
        if (o && zgetfn(o, s_notify)) object_method(o, s_notify);
      }
      return 0;
    }
  };
  patcher_eachdo(to_method(&Tell::each), nullptr);
#endif
  return nullptr;
}

// ---- web pages and documentation ----

void launch_now(zubprogram*, symbol*, long argc, atom* argv) {
  // The deferred half of zub_launchbrowser. A message whose first atom is no symbol ends here
  // silently.
  symbol* url = symbol_at(argc, argv, 0);
  if (!url) return;
  // The address is checked before the platform sees it, because it may come from any message sent
  // to the program and not just from a menu.
  if (!zub::platform::openable_url(url->name)) {
    error("zub: launchbrowser: %s is not an http, https or file address", url->name);
    return;
  }
  if (const int err = zub::platform::open_url(url->name); err != 0)
    post("Zub could not launch URL. err = %d", err);
}

void* zub_launchbrowser(zubprogram* x, symbol* s, long argc, atom* argv) {
  // The argument count is passed as 16 bits, so it is capped first. A list of 40000 atoms is cut
  // to 32767, whereas a bare cast would turn the count into -25536.
  defer_medium(x, to_method(&launch_now), s, int16_t(std::min<long>(argc, 32767)), argv);
  return nullptr;
}

// Declared ahead because htmlref_now hands its page over to it and is defined first.
long do_showdoc(zubprogram* x, symbol* s, long argc, atom* argv);

// Turns an object name into the full path of its reference page and shows that. The name "metro"
// becomes "metro.zubref.xml", is searched for, and goes as a full path to do_showdoc. If either
// the search or the path conversion fails, control falls through to the three posted lines.
void htmlref_now(zubprogram* x, symbol*, long argc, atom* argv) {
  symbol* name = symbol_at(argc, argv, 0);
  if (!name) return;
  char filename[MAX_PATH_CHARS];
  std::snprintf(filename, sizeof filename, "%s.zubref.xml", name->name);
  int16_t path = 0;
  uint32_t type = 0;
  if (locatefile_extended(filename, &path, &type, nullptr, 0) == 0) {
    char full[MAX_PATH_CHARS];
    if (path_topathname(path, filename, full) == 0) {
      atom a;
      atom_setsym(&a, gensym(full));
      // The name "showdoc" is passed rather than "opendoc", so a new window is asked for only when
      // the option key hook answers true.
      do_showdoc(x, gensym("showdoc"), 1, &a);
      return;
    }
  }
  post("Zub could not locate %s.zubref.xml", name->name);
  post("Please make sure that the xml object ");
  post("reference is in the Zub search path.");
}

void* zub_htmlref(zubprogram* x, symbol* s, long argc, atom* argv) {
  defer_medium(x, to_method(&htmlref_now), s, int16_t(std::min<long>(argc, 32767)), argv);
  return nullptr;
}

// Shows a documentation page or hands a web address to the browser. It returns -1 when no page is
// named or when the name is neither a file nor an address, and 0 otherwise, including when no
// documentation browser is there to show it.
long do_showdoc(zubprogram* x, symbol* s, long argc, atom* argv) {
  // The handler is registered under two names and s tells which one was sent: "opendoc" asks for a
  // new window by itself, "showdoc" only together with the option key.
  const bool newwindow = s == gensym("opendoc") || zub::hook(&zub::InterfaceServices::optiondown)();
  symbol* page = symbol_at(argc, argv, 0);
  if (!page) {
    error("zub showdoc needs URL/filename and optional style arg");
    return -1;
  }
  char name[MAX_PATH_CHARS];
  // The search gets a local buffer instead of the symbol's own text, which all users of that
  // symbol share. A longer name is cut to fit.
  std::snprintf(name, sizeof name, "%s", page->name);
  int16_t path = 0;
  uint32_t type = 0;
  if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) {
    // Files come first: the text is looked at for a scheme only after the search has failed. It
    // then goes out as a "launchbrowser" message, so the address check in launch_now applies to it
    // as well.
    for (const char* scheme : {"http:", "https:", "file:", "ftp:"})
      if (std::strstr(page->name, scheme)) {
        atom a;
        atom_setsym(&a, page);
        typedmess(x, gensym("launchbrowser"), 1, &a);
        return 0;
      }
    return -1;
  }
  // The documentation browser, when one is present, shows the page.
  if (!gensym("##quendal_docs##")->thing) return 0;
  // Builds the address from the name as given, not from the path found. With "metro.zubref.xml"
  // and the third atom "bang", doc becomes "metro" and then "metro#bang"; its encoded form is put
  // after "#zubobject/". Any other page goes after "#documentation/".
  std::string doc = page->name;
  const bool reference = doc.find(".zubref.xml") != std::string::npos;
  if (reference) doc.resize(doc.find(".zubref.xml"));
  // The anchor is read from the third atom. The second one is not used here.
  if (symbol* anchor = symbol_at(argc, argv, 2)) doc += std::string("#") + anchor->name;
  // URL encoding turns one byte into at most three, as a blank into "%20", and one more byte is
  // needed for the terminator. Ten bytes thus get a buffer of 31.
  std::string encoded(doc.size() * 3 + 1, '\0');
  charset_urlencode(doc.c_str(), encoded.data());
  // Cuts the buffer back to the text really written. Otherwise the unused zero bytes would count
  // as part of the string.
  encoded.resize(std::strlen(encoded.c_str()));
  const std::string address = std::string(reference ? "#zubobject/" : "#documentation/") + encoded;
  atom a[3];
  atom_setsym(a, gensym(address.c_str()));
  atom_setobj(a + 1, nullptr);
  // The last of the three creation arguments carries the wish for a new window as 1 or 0.
  atom_setlong(a + 2, newwindow ? 1 : 0);
  object_new_typed(gensym("nobox"), gensym("unibrowser"), 3, a);
  return 0;
}

void* zub_showdoc(zubprogram* x, symbol* s, long argc, atom* argv) {
  do_showdoc(x, s, argc, argv);
  return nullptr;
}

// Adds a name to the choices of the "videoengine" attribute by reading its "enumvals", appending
// the name and writing the whole list back.
void* zub_installvideoengine(zubprogram* x, symbol*, long argc, atom* argv) {
  symbol* name = symbol_at(argc, argv, 0);
  if (!name) return nullptr;
  // A second atom limits the engine to a platform. Anything but the symbol "mac" there makes the
  // message do nothing; without a second atom the name is accepted.
  if (argc > 1 && !(argv[1].type == ATYPE_SYMBOL && argv[1].value.w_sym == gensym("mac")))
    return nullptr;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_attr_getvalueof(x, gensym("videoengine"), gensym("enumvals"), &ac, &av) != 0)
    return nullptr;
  // A name already in the list is not added twice. This early return has to free the fetched array
  // itself.
  for (long i = 0; i < ac; ++i)
    if (av[i].type == ATYPE_SYMBOL && av[i].value.w_sym == name) {
      sysmem_freeptr(av);
      return nullptr;
    }
  // At most 31 of the old values are kept, so the list with the new name has no more than 32. From
  // 40 values the first 31 stay and the new one becomes the 32nd.
  std::vector<atom> values(av, av + std::min<long>(ac, 31));
  atom a;
  atom_setsym(&a, name);
  values.push_back(a);
  // The values were copied into the vector, so the fetched array can go before the new list is
  // set.
  if (av) sysmem_freeptr(av);
  object_attr_attr_setvalueof(x, gensym("videoengine"), gensym("enumvals"), long(values.size()),
                              values.data());
  return nullptr;
}

// ---- user commands ----

void* zub_definecommand(zubprogram*, symbol*, long argc, atom* argv) {
  zub::interface_definecommand(argc, argv);
  return nullptr;
}

long zub_lookupcommand(zubprogram*, symbol*, long argc, atom* argv, atom* rv) {
  if (!rv) return 0;
  // The result is filled before the lookup, so a command that is not found still leaves a symbol
  // atom for the caller. A record that is found replaces it with an object atom.
  atom_setsym(rv, gensym(""));
  if (object* record = zub::interface_lookupcommand(argc, argv)) atom_setobj(rv, record);
  return 0;
}

void* zub_definecommandinstructions(zubprogram*, symbol*, long argc, atom* argv) {
  zub::interface_defineinstructions(argc, argv);
  return nullptr;
}

long zub_lookupcommandinstructions(zubprogram*, symbol*, long argc, atom* argv, atom* rv) {
  if (!rv) return 0;
  symbol* text = zub::interface_lookupinstructions(argc, argv);
  // The result is a symbol atom in either case, so the caller need not tell a missing text apart
  // by type.
  atom_setsym(rv, text ? text : gensym(""));
  return 0;
}

// ---- enumerators the menu code calls (menu, command) ----

#if ZUB_APP_LOADER
// The loader's file menus fill this context through the menu seam (menuwiring.cpp).
void* zub_listrecent(zubprogram*, t_jmenu* menu, t_jcommand* command) {
  // The context lives on this stack frame and is good only while the enumerator runs.
  zub::MenuContext ctx{menu, command};
  recent_enumerate(&ctx);
  return nullptr;
}
void* zub_listrecentprojects(zubprogram*, t_jmenu* menu, t_jcommand* command) {
  zub::MenuContext ctx{menu, command};
  recent_project_enumerate(&ctx);
  return nullptr;
}
void* zub_listextras(zubprogram*, t_jmenu* menu, t_jcommand* command) {
  zub::MenuContext ctx{menu, command};
  extras_enumerate(&ctx);
  return nullptr;
}
#endif

void* zub_listeditors(zubprogram*, t_jmenu* menu, t_jcommand* command) {
  zub::MenuContext ctx{menu, command};
  // The enumerator's parameter is typed as an object, but what travels through it is the address
  // of the MenuContext. It must not be treated as a real object on the way.
  prefeditors_enumerate(reinterpret_cast<object*>(&ctx), 0);
  return nullptr;
}

void* zub_listwindows(zubprogram*, t_jmenu* menu, t_jcommand* command) {
  interface_listwindows(menu, command);
  return nullptr;
}

void* zub_listcolors(zubprogram*, t_jmenu* menu, t_jcommand* command) {
  // Items from the last time are removed first; without this each rebuild of the menu would add
  // another 17.
  jmenu_clearenums(menu, command);
  for (long i = 0; i < 17; ++i) {
    const long id = jmenu_addenum(menu, command, "");
    // The 17 items have no text and differ by icon: the indexes run from 143 for the first to 159
    // for the last.
    sysmenu_cmdid_seticonindex(id, 143 + i);
  }
  return nullptr;
}

// One table per kind of snippet, passed by address so that the listing code can set the pointer.
// This array, kSnippetFilters and kSnippetContexts belong together by index and must stay in the
// same order.
hashtab* g_snippets[3] = {nullptr, nullptr, nullptr};
const char* const kSnippetFilters[3] = {
    "(_kind = 'clipping' AND _type = 'JSON') OR (_kind = 'snippetfile' AND _meta IS NULL)",
    "(_kind = 'clipping' AND _type = 'sDSP') OR (_kind = 'snippetfile' AND _meta LIKE '%: "
    "\"selvaudio\"%')",
    "(_kind = 'clipping' AND _type = 'sKYV') OR (_kind = 'snippetfile' AND _meta LIKE '%: "
    "\"selvkyvern\"%')"};
const char* const kSnippetContexts[3] = {"box", "dsp.selv", "kyv.selv"};

// A list method is given only the menu and the command, so the kind of snippet has to be fixed in
// the function itself. Each index makes a separate function that can be registered under its own
// name.
template <int I>
void* zub_listclippings(zubprogram*, t_jmenu* menu, t_jcommand* command) {
  interface_listclippings_withhashtab_andfilter(menu, command, &g_snippets[I], kSnippetFilters[I],
                                                gensym(kSnippetContexts[I]));
  return nullptr;
}

void* zub_dbupdated(zubprogram*) {
  zub::interface_clear_pastefrom();
  return nullptr;
}

void* zub_updateclippings(zubprogram* x) {
  // Marks the "pastefrom" command for rebuilding with the program as the object concerned, so the
  // clippings are listed anew when next needed.
  jmenu_command_invalidate(gensym("pastefrom"), nullptr, &x->ob);
  return nullptr;
}

// ---- update hooks ----

long zub_updatecommand(zubprogram* x, symbol* command, long*) {
  // The results used below are 0 for a disabled command, 1 for an enabled one and -1 when this
  // hook leaves the question open.
  if (!command) return -1;
  // The symbols are static so that each name is looked up once and later calls compare pointers
  // only.
  static symbol* const s_openrecent = gensym("openrecent");
  static symbol* const s_openrecentproject = gensym("openrecentproject");
  static symbol* const s_subwindow = gensym("subwindow");
  static symbol* const s_subwindow2 = gensym("subwindow2");
  static symbol* const s_stopscheduler = gensym("stopscheduler");
  static symbol* const s_resume = gensym("resume");
  static symbol* const s_reference = gensym("reference");
  static symbol* const s_reference_enable = gensym("reference_enable");
  if (command == s_openrecent || command == s_openrecentproject || command == s_subwindow ||
      command == s_subwindow2)
    jmenu_command_invalidate(command, nullptr, nullptr);
  static symbol* const s_tracestep = gensym("tracestep");
  static symbol* const s_tracecontinue = gensym("tracecontinue");
  static symbol* const s_traceabort = gensym("traceabort");
  static symbol* const s_tracepause = gensym("tracepause");
  // These names must be answered before the general check at the end. They have empty handlers, so
  // that check would find a method and return -1 without asking the debugger.
  if (command == s_tracestep || command == s_tracecontinue || command == s_traceabort)
    return msg_debug_canstep();
  if (command == s_tracepause) return msg_debug_canpause();
  if (command == s_stopscheduler) {
    // The hook has the first word: when it answers true, stopping is disabled even while the
    // scheduler runs.
    if (zub::hook(&zub::AppServices::disableschedstop)()) return 0;
    return zub::sched_isstopped() ? 0 : 1;
  }
  // The mirror image of "stopscheduler": resuming is possible exactly while the scheduler is
  // stopped.
  if (command == s_resume) return zub::sched_isstopped() ? 1 : 0;
  if (command == s_reference) {
    // The active window decides through its "reference_enable" method. With no live window the
    // command stays enabled.
    object* active = live_obj(x->activewindow);
    if (!active) return 1;
    return long(reinterpret_cast<intptr_t>(object_method(active, s_reference_enable, command)));
  }
  // A command nothing here would answer is shown disabled rather than failing when chosen.
  const bool attribute = object_attr_get(x, command) != nullptr;
  if (!attribute && !zgetfn(x, command)) return 0;
  // A command named after an attribute of the program whose value is a long shows its state.
  if (attribute) {
    // Only a first value of type long becomes the command's state; for other types the state is
    // left alone. The fetched array is freed in both cases.
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(x, command, &ac, &av) == 0 && ac > 0 && av &&
        av[0].type == ATYPE_LONG)
      jmenu_command_setstate(command, av[0].value.w_long);
    if (av) sysmem_freeptr(av);
  }
  return -1;
}

void* zub_updatemenu(zubprogram* x, t_jm* sysmenu) {
  // Menus filled by enumerators are refreshed first, and only when a record belongs to this system
  // menu.
  if (t_jmenu* record = zub::menus::record_of(sysmenu)) interface_update_enuerated_menus(record);
  // While this hook answers true, the menus are not set for the window; the refresh above has been
  // done by then.
  if (zub::hook(&zub::InterfaceServices::inside_titleset)()) return nullptr;
  // With no live active window a null is passed on, so the menus are still set.
  interface_setmenus_forwindow(live_obj(x->activewindow), sysmenu);
  return nullptr;
}

void* zub_refreshmenu(zubprogram*, symbol* command) {
  jmenu_command_invalidate(command, nullptr, nullptr);
  return nullptr;
}

}  // namespace

// Registers the handlers under the names by which menus and messages reach them. The names matter
// to zub_updatecommand too: a command that is neither a method nor an attribute of the program is
// shown disabled, so dropping a line here also greys out its menu item.
void interface_zubclass(zubclass* c) {
  if (!c) return;
  auto gimme = [c](method m, const char* name) { class_addmethod(c, m, name, ATYPE_GIMME, 0); };
  // GIMMEBACK methods have one more parameter, the result atom, and return a long. Registering
  // such a function through gimme would call it with the wrong signature.
  auto gimmeback = [c](method m, const char* name) {
    class_addmethod(c, m, name, ATYPE_GIMMEBACK, 0);
  };
  gimme(to_method(&zub_clean), "clean");
  gimme(to_method(&zub_relaunchzub), "relaunchzub");
  gimme(to_method(&zub_install), "install");
  class_addmethod(c, to_method(&zub_optionsdirty), "optionsdirty", 0);
  gimme(to_method(&zub_newtable), "newtable");
  // Empty handlers still count as methods, so these messages are accepted and zub_updatecommand
  // finds a method for them.
  for (const char* empty :
       {"newpatcher", "newjpatcher", "newproj", "newtimeline", "template", "templatebyname",
        "newfromclipboard", "traceenable", "tracedisable", "tracestep", "tracecontinue",
        "traceabort", "tracepause", "cascade", "tilehorizontally", "tilevertically", "restoreall",
        "listfonts", "debugpanel", "filepreferences", "defaults", "newfilebrowser",
        "packagebrowser", "showdebugger", "showmatrixprobe", "showwiretaps", "showwatchpoints",
        "showwelcomescreen", "refgen", "ref_generate"})
    gimme(to_method(&zub_empty), empty);
  class_addmethod(c, to_method(&zub_empty_long), "traceautostep", ATYPE_LONG, 0);
#if ZUB_APP_LOADER
  gimme(to_method(&zub_open), "open");
  gimme(to_method(&zub_open), "jopen");
  gimme(to_method(&zub_openrecent), "openrecent");
  gimme(to_method(&zub_recentbyname), "recentbyname");
  gimme(to_method(&zub_openrecentproject), "openrecentproject");
  gimme(to_method(&zub_recentprojectbyname), "recentprojectbyname");
  // With a symbol argument type the handler gets the symbol itself instead of an atom list to
  // unpack.
  class_addmethod(c, to_method(&zub_sendrecentlist), "sendrecentlist", ATYPE_SYMBOL, 0);
  class_addmethod(c, to_method(&zub_sendrecentprojectlist), "sendrecentprojectlist",
                  ATYPE_SYMBOL, 0);
  gimmeback(to_method(&zub_extra), "extra");
  gimme(to_method(&zub_extrabyname), "extrabyname");
  // The list handlers take raw menu and command pointers, for which the atom argument types used
  // above do not fit, so they are added as direct methods.
  zub::add_direct<&zub_listrecent>(c, "listrecent");
  zub::add_direct<&zub_listrecentprojects>(c, "listrecentprojects");
  zub::add_direct<&zub_listextras>(c, "listextras");
#endif
  gimme(to_method(&zub_editor), "editor");
  gimmeback(to_method(&zub_window), "window");
  gimmeback(to_method(&zub_window), "subwindow");
  gimme(to_method(&zub_zubwindow), "zubwindow");
#if ZUB_APP_CONSOLEWINDOW
  zub::add_direct<&zub_clearzubwindow>(c, "clearzubwindow");
#endif
  gimme(to_method(&zub_hidesubs), "hidesubs");
  gimme(to_method(&zub_closeall), "closeall");
  gimme(to_method(&zub_minimizeall), "minimizeall");
  gimme(to_method(&zub_bringalltofront), "bringalltofront");
  class_addmethod(c, to_method(&zub_snaptogrid), "snaptogrid", ATYPE_LONG, 0);
  gimme(to_method(&zub_launchbrowser), "launchbrowser");
  gimme(to_method(&zub_launchbrowser), "launch_browser");
  gimme(to_method(&zub_htmlref), "htmlref");
  gimme(to_method(&zub_htmlref), "html_ref");
  gimme(to_method(&zub_showdoc), "showdoc");
  // Shares the handler of "showdoc"; the name it is called under makes the difference in
  // do_showdoc.
  gimme(to_method(&zub_showdoc), "opendoc");
  gimme(to_method(&zub_installvideoengine), "installvideoengine");
  gimme(to_method(&zub_definecommand), "definecommand");
  gimmeback(to_method(&zub_lookupcommand), "lookupcommand");
  gimme(to_method(&zub_definecommandinstructions), "definecommandinstructions");
  gimmeback(to_method(&zub_lookupcommandinstructions), "lookupcommandinstructions");
  zub::add_direct<&zub_listeditors>(c, "listeditors");
  zub::add_direct<&zub_listwindows>(c, "listwindows");
  zub::add_direct<&zub_listcolors>(c, "listcolors");
  // The template index must match the context in the name: 0 is "box", 1 is "dsp.selv" and 2 is
  // "kyv.selv" in kSnippetContexts.
  zub::add_direct<&zub_listclippings<0>>(c, "listclippings_box");
  zub::add_direct<&zub_listclippings<1>>(c, "listclippings_dsp.selv");
  zub::add_direct<&zub_listclippings<2>>(c, "listclippings_kyv.selv");
  zub::add_direct<&zub_dbupdated>(c, "dbupdated");
  class_addmethod(c, to_method(&zub_updateclippings), "updateclippings", 0);
  zub::add_direct<&zub_updatecommand>(c, "updatecommand");
  zub::add_direct<&zub_updatemenu>(c, "updatemenu");
  zub::add_direct<&zub_refreshmenu>(c, "refreshmenu");
}

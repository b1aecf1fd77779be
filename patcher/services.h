// Hooks through which the patcher library reaches subsystems that come after it or beside it:
// the patcher views and windows, styles, the application shell, projects and localisation, the
// built-in objects (load queue, named-box relays) and the editing controller. Each table is
// filled by its owner at start-up and by doubles in tests. As for the kernel's hooks, a null entry
// means the default noted beside it (what a program without that subsystem does), and code calls
// an entry through `zub::hook(&Table::entry)`.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct t_jpatcher;
struct t_jpatchline;
struct t_jbox;
struct outlet;
struct dictionary;

namespace zub::patcher {

// Patcher views and windows. Without them no view is made: a patcher has no view, its
// visible-view count stays 0 and box redraws only set flags.
struct ViewServices {
  // Makes a view of the patcher in a window of its own (jpatcher_makeview). Default: none.
  object* (*makeview)(t_jpatcher* p);
  // The next "Untitled" name for a new document. Default: none, and the patcher library names
  // new documents "Untitled1", "Untitled2", ...
  symbol* (*nextuntitled)();
  // Whether the box is selected in the view. Default: no.
  bool (*box_is_selected)(object* box, object* view);
  // Whether the view is locked, in presentation, and its "unlockedinteraction". Defaults: the
  // view's attributes "locked", "presentation", "unlockedinteraction" when it has them, else 0.
  long (*view_locked)(object* view);
  long (*view_presentation)(object* view);
  long (*view_unlockedinteraction)(object* view);
  // The view's window rectangle (its save rectangle with forsave): true when the view has a
  // holder and answered. Default: no view answers.
  bool (*view_rect)(object* view, t_rect* r, long forsave);
  // Gives the view's window the rectangle: true when the view has a holder and took it.
  // Default: no view takes it (the patcher keeps the rectangle itself).
  bool (*view_setrect)(object* view, const t_rect* r);
  // Asks the text field of a box for its layout at a width (the "getlayoutinfo" message).
  // Default: the text field's "getlayoutinfo" method when it has one, else no answer (false).
  bool (*textfield_layout)(object* textfield, double width, double* height, long* lines,
                           double* minwidth, double* minheight);
  // The drawing context the view paints with right now (text fields and placeholder boxes
  // paint into it). Default: none, and nothing is painted.
  t_jgraphics* (*view_graphics)(object* view);
  // The view shown by the window at the index in window order (front first), null past the
  // last window. Default: no windows (window_view_none).
  object* (*window_view)(long index);
  // Writes the attributes of the patcher view a box shows inside itself into its box dictionary
  // (boxes that can show one). Default: nothing is written.
  void (*boxview_appendattributes)(t_jbox* box, dictionary* d);
  // Boxes that show a patcher inside them: turns the contained-view attributes of the box on or
  // off, and finds the contained view the view shows for the box. Defaults: nothing, none.
  void (*boxview_enable_containedviewattrs)(t_jbox* box, long on);
  object* (*boxview_find_containedview)(t_jbox* box, object* view);
  // Whether the box shows its patcher inside the view that contains the box (the box's patcher
  // view, jbox_get_jboxview, displays in the containing view). Default: the box's answer to
  // "displaycontainingview" when it has that method, else no.
  bool (*box_displays_containingview)(object* box);
  // Boxes that show a patcher inside them: the saved contained-view attributes of the box
  // dictionary are kept when the box is made (the attributes do not exist yet), and applied
  // when the box is ready. Defaults: nothing.
  void (*boxview_cacheattributes)(t_jbox* box, dictionary* d);
  void (*boxview_restoreattributes)(t_jbox* box);
};

// Styles. Default: nothing is prepared and nothing is inherited.
struct StyleServices {
  void (*object_style_init)(object* x);
  void (*jpatcher_initstyle)(t_jpatcher* p);
  // The height-to-character-height ratio of a font at a size: true when the font was made.
  // Default: the drawing layer's font of that name and size.
  bool (*font_ratio)(symbol* fontname, double size, double* ratio);
  // A style colour of the patcher ("patchlinecolor" ...): true when the style gives one.
  // Default: none (the built-in style's colours are used).
  bool (*stylecolor)(t_jpatcher* p, symbol* name, t_jrgba* out);
  // Whether the attribute of the object is a style attribute, and turning its inheritance from
  // the style on or off. Defaults: no style attributes; nothing.
  bool (*attr_isstyleattr)(object* x, symbol* attr);
  void (*attr_setinherited)(object* x, symbol* attr, long inherited);
  // Whether the attribute now takes its value from the style chain (the box then does not save
  // it). `has_defaultattr`, when not null, tells whether the attribute the object finds under
  // that name has a "defaultattr" attribute, as the caller knows already. Default: no.
  bool (*attr_getinherited)(object* x, symbol* attr, const bool* has_defaultattr);
};

// The application shell.
struct ShellServices {
  // The default font of new patchers. Defaults: "Arial", 12.
  symbol* (*defaultfontname)();
  double (*defaultfontsize)();
  // The object-defaults value of a colour attribute ("locked_bgcolor" ...): true when found.
  // Default: not found (the declared default is used).
  bool (*object_default_color)(symbol* name, t_jrgba* out);
  // Adds a top-level patcher to the workspace's clients, removes it. Default: nothing.
  void (*workspace_addclient)(t_jpatcher* p);
  void (*workspace_removeclient)(t_jpatcher* p);
  // Whether the workspace restores windows right now. Default: no.
  bool (*workspace_inside_restore)();
  // Whether the object's attribute equals the object default named by its "defaultname".
  // Default: no (the value is written).
  bool (*defaults_comparevalue)(object* x, symbol* attrname);
  // The toolbar set registered under the name, with its flags: true when it exists. Default: none.
  bool (*toolbar_lookup)(symbol* name, long* flags);
  // A patcher follows the object defaults from when it is made until it is freed (it attaches
  // to the store and detaches again), and hears the store's notifications through its "notify".
  // Defaults: nothing.
  void (*defaults_follow)(t_jpatcher* p);
  void (*defaults_unfollow)(t_jpatcher* p);
  void (*defaults_notify)(t_jpatcher* p, symbol* msg, object* sender, void* data);
  // The file names of the patcher templates, as new symbol atoms (freed with sysmem_freeptr);
  // asked each time the "subpatcher_template" menu is built. Default: none.
  long (*template_names)(long* ac, atom** av);
  // How many object names the object-name table lists for the class name. Default: none.
  long (*objectname_count)(symbol* classname);
  // Shows a box's context menu near the box in the view: `count` labels ("---" a separator)
  // with their check marks, numbered from 1; answers the number chosen, 0 for none. Default:
  // no menu, 0.
  long (*box_contextmenu)(t_jbox* box, object* view, long count, symbol* const* labels,
                          const long* checks);
  // Opens a new text editor window of the title and pastes the clipboard's text into it.
  // Default: no text editor, nothing.
  void (*textwindow_paste)(symbol* title);
  // A patcher's snapshot list (bound in its store under "jpatcher_snaphotlist"): all its
  // snapshots deleted (an untitled patcher is freed), or its current snapshot marked no longer
  // valid (a parameter's value changed). Defaults: nothing, no snapshots are kept.
  void (*snapshotlist_deleteall)(object* list);
  void (*snapshotlist_devalidate)(object* list);
  // The snapshot list writes itself into the patcher dictionary: true when it did. Default: no
  // list writes itself (false), and the document's "snapshot" entry is written back as read.
  bool (*snapshotlist_appendtodictionary)(object* list, dictionary* d);
  // The parameter hub of the patcher (the one that holds its parameters), or null. It answers
  // "hasparameters", "getvaluedictionary" and "setvaluedictionary". Default: none.
  object* (*parameter_hub)(t_jpatcher* p);
};

// The drag record of a drop onto a patcher (the drag service of the window layer), and the
// snippet drop of the file browser. Defaults: a drag with no items that takes no offers, and no
// snippets.
struct DragServices {
  long (*itemcount)(object* drag);
  // The name of the item, unquoted, valid until the next call; null when none.
  const char* (*itemstring)(object* drag, long index);
  // Whether every item (flags bit 0 clear) or any item (bit 0 set) carries the role.
  long (*matchrole)(object* drag, symbol* role, long flags);
  // Offers an action: `name` is sent to the target when it is chosen; the label names the item
  // where it holds "%s"; `message` is the message of an action that makes a message box.
  void (*add)(object* drag, object* target, symbol* name, const char* label, symbol* message);
  // Where the drop lands in the view.
  void (*location)(object* drag, object* view, double* x, double* y);
  // Makes a box in the view's patcher at the drop from a box dictionary, moved by the index.
  t_jbox* (*createobject)(object* drag, object* view, dictionary* d, long index);
  // The object of the item (a colour, a box ...), or null.
  object* (*getobject)(object* drag, long index);
  // Drops a snippet file into the patcher at the point: the paste's result. Default: no
  // snippets (-1).
  long (*snippet_drop)(t_jpatcher* p, const char* name, double x, double y);
};

// The built-in objects: the load queue and the named-box relays.
struct BuiltinServices {
  // Puts the patcher at the head of the load queue; removes it. Defaults: nothing.
  void (*loadbang_queueobject)(object* x);
  void (*loadbang_deleteobject)(object* x);
  // The loadbang pass over a patcher and every patcher inside it, and forgetting the queue.
  // Defaults: the patcher's own load pass (EditingServices::loadpass), nothing.
  void (*loadbang_patcher)(t_jpatcher* p);
  void (*loadbang_clearqueue)();
  // A relay of the patcher's relay list binds to, or releases, the box of the name. Defaults:
  // nothing.
  long (*relay_connect)(object* relay, symbol* name);
  long (*relay_disconnect)(object* relay, symbol* name);
};

// The rest of the patcher subsystem: the editing controller and the passes of loading.
struct EditingServices {
  // Makes the patcher's editing controller; frees it. Defaults: none, nothing.
  object* (*controller_new)(t_jpatcher* p);
  void (*controller_free)(object* controller);
  // The serial number of the controller's last change. Default: 0.
  long (*controller_topserialnumber)(t_jpatcher* p);
  // The free pass of a patcher (the objects hear "freebang" and the like). Default:
  // jpatcher_freebang.
  void (*freepass)(t_jpatcher* p);
  // The load pass of a patcher made by jpatcher_newdefault. Default: jpatcher_loadbang.
  void (*loadpass)(t_jpatcher* p);
  // Construction context of a patcher: chooses its scheduler and opens a file-load event
  // context for a top-level patcher (answers whether it opened one), and closes it again.
  // Defaults: jpatcher_construction_begin and jpatcher_construction_end.
  bool (*construction_begin)(t_jpatcher* p);
  void (*construction_end)(t_jpatcher* p, bool opened);
  // Whether an event context of the file-load kind is open on this thread. Default: the
  // event contexts of this thread are asked.
  bool (*fileload_context)();
  // The template service's default patcher for a name space (jpatcher_newdefault). Default:
  // none.
  object* (*default_template)(symbol* name_space);
  // The controller takes back its undo stacks from a document's "undo" entry. Default: nothing.
  void (*controller_restoreundo)(t_jpatcher* p, dictionary* undo);
  // The preference "imprint_setdefaults". Default: off.
  bool (*imprint_setdefaults)();
  // The controller makes the current values of all boxes their defaults. Default: nothing.
  void (*controller_setdefaults)(t_jpatcher* p);
  // The device document the loader is reading for this patcher: its information ("collective",
  // "frozen", "name", "azbdtype"), or null when none is loading for it (the first top-level
  // patcher asked during a device load is the device's). Default: none.
  dictionary* (*device_loading)(t_jpatcher* p);
  // Unfreezes a device's collective into its project's folders: 0, or -1. Default: nothing is
  // unfrozen (-1).
  long (*unfreezedevice)(object* collective, t_jpatcher* device, object* project);
  // The document loader, which comes after the patcher library: loads a file of the folder and
  // type with the arguments (loader/loader.h lowload_type), and opens a file by name and folder
  // as the user's own document (fileload). Defaults: nothing is loaded (null).
  void* (*lowload_type)(const char* name, int16_t path, uint32_t type, long argc, atom* argv,
                        long astext);
  void* (*fileload)(const char* name, int16_t path);
};

// The cords' animations, geometry, painting and watchpoints, and the inlets and outlets that
// placeholder boxes grow on demand. The defaults are the cord modules' own functions; tests swap
// them for doubles.
struct CordServices {
  // Starts the cord's animation of `ms` milliseconds growing from `from` (the end when growend,
  // else the start; neither: only a wiggle); a split of 0 only wiggles, 0.25 first grows.
  // Default: cord_connect_animation.
  void (*wiggle)(t_jpatchline* x, long ms, bool growend, bool growstart, t_pt from, double split);
  // Cancels the cord's animation. Default: jpatchline_cancelanimations.
  void (*cancel_animation)(t_jpatchline* x);
  // The current start or end point of the cord (its loose end when pending), (0, 0) when it has
  // none. Default: jpatchline_getstartpoint and jpatchline_getendpoint (cord_geom_endpoint).
  void (*endpoint)(t_jpatchline* x, bool end, t_pt* out);
  // Aligns the end segments with their neighbours. Default: jpatchline_straightenends.
  void (*straightenends)(t_jpatchline* x);
  // Picks the paint method for the cord's message type. Default: jpatchline_initpaintmethod.
  void (*pick_paintmethod)(t_jpatchline* x);
  // Makes the watchpoint (an object of the "wiretap" class) that watches the wired cord's
  // outlet, with the id and flags asked (it may take another id). Default: none is made, and
  // the cord keeps the id and flags it was asked for.
  object* (*attach_watchpoint)(t_jpatchline* x, long id, long flags);
  // Takes the cord's watchpoint off its outlet before the cord frees it. Default: nothing.
  void (*remove_watchpoint)(t_jpatchline* x);
  // A placeholder box grows its outlets or inlets up to the index. Defaults: jbogus_makeoutlet,
  // jbogus_makeinlet.
  outlet* (*bogus_makeoutlet)(t_jbox* b, long n);
  void* (*bogus_makeinlet)(t_jbox* b, long n);
};

// What the accessor functions need of the application shell, the help system and the views.
// Each entry has a named default, used while it is null.
struct AccessorServices {
  // A colour of the classic 256-colour palette, 16-bit components: true when known.
  // Default: none, black (palette_color_none).
  bool (*palette_getcolor)(long index, uint16_t* r, uint16_t* g, uint16_t* b);
  // The box colour index (1..16) nearest three 16-bit components. Default: the nearest entry of
  // the box colour palette (boxcolor_nearest).
  long (*boxcolor_rgb2index)(uint16_t r, uint16_t g, uint16_t b);
  // The system font name of the preferences. Default: the default font name of new patchers
  // (systemfont_default).
  symbol* (*systemfontname)();
  // The reference page name of an object name, into 512 bytes: true when found. Default: the
  // name itself (refpage_name_same).
  bool (*refpage_name)(const char* name, char* out);
  // The background mode of the view of a box that shows its patcher inside a containing view,
  // 0 when it does not. Default: 0 (box_bgmode_none).
  long (*box_bgmode)(object* box);
  // The program's autocompletion preference. Default: off (autocompletion_off).
  bool (*autocompletion)();
};

bool palette_color_none(long index, uint16_t* r, uint16_t* g, uint16_t* b);
long boxcolor_nearest(uint16_t r, uint16_t g, uint16_t b);
symbol* systemfont_default();
bool refpage_name_same(const char* name, char* out);
long box_bgmode_none(object* box);
bool autocompletion_off();

AccessorServices& accessor_services();
ViewServices& view_services();
CordServices& cord_services();
StyleServices& style_services();
ShellServices& shell_services();
BuiltinServices& builtin_services();
DragServices& drag_services();
EditingServices& editing_services();

// The view of the window at the index (window_view) through the hook, and its default.
object* window_view(long index);
object* window_view_none(long index);

}  // namespace zub::patcher

namespace zub {
ZUB_SERVICE_TABLE(patcher::ViewServices)
ZUB_SERVICE_TABLE(patcher::StyleServices)
ZUB_SERVICE_TABLE(patcher::ShellServices)
ZUB_SERVICE_TABLE(patcher::BuiltinServices)
ZUB_SERVICE_TABLE(patcher::DragServices)
ZUB_SERVICE_TABLE(patcher::EditingServices)
ZUB_SERVICE_TABLE(patcher::CordServices)
ZUB_SERVICE_TABLE(patcher::AccessorServices)
}  // namespace zub

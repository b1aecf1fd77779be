#include "loader/resolveconflicts.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/systime.h"
#include "loader/collmerge.h"
#include "loader/loader.h"
#include "patcher/accessors.h"
#include "patcher/monikers.h"
#include "loader/internal.h"

namespace {

using zub::loader::ConflictsWindowServices;

zubclass* g_controller = nullptr;
zubclass* g_viewer = nullptr;
zubclass* g_prefs = nullptr;

constexpr double kDefaultRect[4] = {200, 100, 660, 380};
using zub::loader::TYPE_EXTERNAL;

ConflictsWindowServices g_resolveconflicts_services = zub::service_defaults<ConflictsWindowServices>();
void* default_open(t_resolveconflicts*, const double*, const char*) { return nullptr; }
void default_show(void*) {}
void default_refresh(void*, long) {}
bool default_rect(void*, double*) { return false; }
long default_selected_row(void*) { return 0; }
void default_close(void*) {}

std::string cell_texts[3];
std::string menu_formats[3];

void make_texts() {
  if (!cell_texts[0].empty()) return;
  char text[256];
  cell_texts[0] = "Choose...";
  std::snprintf(text, sizeof text, "\xE2\x86\x90 %s", "Use Device Version");
  cell_texts[1] = text;
  std::snprintf(text, sizeof text, "%s \xE2\x86\x92", "Use Disk Version");
  cell_texts[2] = text;
  menu_formats[0] = "No Action";
  menu_formats[1] = "\xE2\x86\x90 Use (%s) Device Version";
  menu_formats[2] = "Use (%s) Disk Version \xE2\x86\x92";
}

xpcentry* row_entry(t_rcviewer* v, long row) {
  return v && v->controller ? resolveconflicts_getnthconflict(v->controller, row - 1) : nullptr;
}

void free_controller(t_resolveconflicts* x, bool saverect);

void* controller_free(t_resolveconflicts* x) {
  (void)x;
  return nullptr;
}

void* controller_notify(t_resolveconflicts* x, symbol*, symbol* msg, void* sender, void*) {
  if (msg != gensym("free")) return nullptr;
  if (sender == x->owner) {
    // The owner goes first: nothing is saved in it any more.
    object_detach_byptr(x, x->owner);
    x->owner = nullptr;
    free_controller(x, false);
  }
  return nullptr;
}

long viewer_getcelltext(t_rcviewer* v, symbol* column, long row, char* out, long size) {
  if (!out || size <= 0) return -1;
  std::snprintf(out, size_t(size), "%s", zub::loader::rcviewer_celltext(v, column, row).c_str());
  return 0;
}
long viewer_getcellvalue(t_rcviewer* v, symbol* column, long row, long* out) {
  if (out) *out = zub::loader::rcviewer_cellvalue(v, column, row);
  return 0;
}
long viewer_setvalue(t_rcviewer* v, symbol* column, long row, long index) {
  zub::loader::rcviewer_setvalue(v, column, row, index);
  return 0;
}
long viewer_textstyle(t_rcviewer* v, symbol* column, long row, long* style) {
  long s = zub::loader::rcviewer_textstyle(v, column, row);
  if (style && s) *style = s;
  return 0;
}
long viewer_textcolor(t_rcviewer* v, symbol* column, long row, double* rgba) {
  if (rgba) zub::loader::rcviewer_textcolor(v, column, row, rgba);
  return 0;
}
long viewer_rowcomponent(t_rcviewer*, symbol*, long, long* kind, long* options) {
  if (kind) *kind = 5;  // a menu cell
  if (options) *options = 5;
  return 0;
}
long viewer_doubleclick(t_rcviewer* v, symbol* column, long row) {
  xpcentry* e = row_entry(v, row);
  if (!e || !e->name || !v->controller->coll) return 0;
  int16_t folder = 0;
  if (column == gensym("device"))
    folder = xpcoll_getvol(v->controller->coll);
  else if (column == gensym("disk"))
    folder = int16_t(e->diskpath);
  else
    return 0;
  void* w = jpatcher_windowalreadyopen(e->name->name, folder);
  if (!w) w = fileload_unique(e->name->name, folder, e->type, 1);
  if (w && zgetfn(w, gensym("vis"))) object_method(w, gensym("vis"));
  return 0;
}
void* viewer_free(t_rcviewer* v) {
  v->controller = nullptr;
  return nullptr;
}

void free_controller(t_resolveconflicts* x, bool saverect) {
  if (x->owner) {
    double r[4];
    if (saverect && x->window && zub::hook(&ConflictsWindowServices::rect)(x->window, r)) {
      object_obex_chuck(x->owner, gensym("resolveconflicts_editor_prefs"));
      object_obex_store(x->owner, gensym("resolveconflicts_editor_prefs"), rcpreferences_new(r));
    }
    object_obex_chuck(x->owner, gensym("resolveconflicts_editor"));
    object_detach_byptr(x, x->owner);
    x->owner = nullptr;
  }
  if (x->window) zub::hook(&ConflictsWindowServices::close)(x->window);
  x->window = nullptr;
  if (x->viewer) object_free(x->viewer);
  x->viewer = nullptr;
  object_free(x);
}

}  // namespace

namespace zub {
template <>
const loader::ConflictsWindowServices& service_defaults<loader::ConflictsWindowServices>() {
  static const loader::ConflictsWindowServices s{.open = &default_open,
                                                 .show = &default_show,
                                                 .refresh = &default_refresh,
                                                 .rect = &default_rect,
                                                 .selected_row = &default_selected_row,
                                                 .close = &default_close};
  return s;
}
template <>
loader::ConflictsWindowServices& service_table<loader::ConflictsWindowServices>() {
  return g_resolveconflicts_services;
}

namespace loader {

ConflictsWindowServices& conflictswindow_services() { return g_resolveconflicts_services; }

const char* rc_celltext(long index) {
  make_texts();
  return index >= 0 && index < 3 ? cell_texts[index].c_str() : "";
}

std::vector<std::string> rc_menu(xpcentry* e) {
  make_texts();
  std::vector<std::string> items{menu_formats[0]};
  const uint32_t own = e ? e->moddate : 0;
  const uint32_t disk = e ? uint32_t(e->diskmoddate) : 0;
  char text[256];
  std::snprintf(text, sizeof text, menu_formats[1].c_str(), own > disk ? "Newer" : "Older");
  items.push_back(text);
  std::snprintf(text, sizeof text, menu_formats[2].c_str(), disk > own ? "Newer" : "Older");
  items.push_back(text);
  return items;
}

long rc_index_of_action(long action) {
  if (action == MERGEACTION_USECOLLECTIVE) return 1;
  if (action == MERGEACTION_USEDISK) return 2;
  return 0;
}

long rc_action_of_index(long index) {
  if (index == 0) return MERGEACTION_NONE;
  if (index == 1) return MERGEACTION_USECOLLECTIVE;
  if (index == 2) return MERGEACTION_USEDISK;
  return -1;
}

const std::vector<RcColumn>& rc_columns() {
  static const std::vector<RcColumn> c{{"name", "Name", 200, 35, 450},
                                       {"device", "Device Version", 160, 35, 250},
                                       {"action", "Action", 140, 35, 250},
                                       {"disk", "Disk Version", 160, 35, 250}};
  return c;
}

std::string rcviewer_celltext(t_rcviewer* v, symbol* column, long row) {
  xpcentry* e = row_entry(v, row);
  if (!e) return "";
  char text[512];
  if (column == gensym("name")) return e->name ? e->name->name : "";
  if (column == gensym("device")) {
    resolveconflicts_infostr(e->type, e->moddate, e->size, text, sizeof text);
    return text;
  }
  if (column == gensym("disk")) {
    resolveconflicts_infostr(e->type, uint32_t(e->diskmoddate), uint32_t(e->disksize), text,
                             sizeof text);
    return text;
  }
  if (column == gensym("action")) return rc_celltext(rc_index_of_action(e->mergeaction));
  return "";
}

long rcviewer_cellvalue(t_rcviewer* v, symbol* column, long row) {
  xpcentry* e = column == gensym("action") ? row_entry(v, row) : nullptr;
  return e ? rc_index_of_action(e->mergeaction) : 0;
}

void rcviewer_setvalue(t_rcviewer* v, symbol* column, long row, long index) {
  xpcentry* e = column == gensym("action") ? row_entry(v, row) : nullptr;
  const long action = rc_action_of_index(index);
  if (e && action >= 0) xpcentry_setmergeaction(e, action);
}

long rcviewer_textstyle(t_rcviewer* v, symbol* column, long row) {
  xpcentry* e = column == gensym("action") ? row_entry(v, row) : nullptr;
  return e && e->mergeaction <= MERGEACTION_KEEP ? 1 : 0;
}

bool rcviewer_textcolor(t_rcviewer* v, symbol* column, long row, double rgba[4]) {
  xpcentry* e = column == gensym("action") ? row_entry(v, row) : nullptr;
  if (!e || e->mergeaction > MERGEACTION_KEEP) return false;
  rgba[0] = 1;
  rgba[1] = rgba[2] = 0;
  rgba[3] = 1;
  return true;
}

void resolveconflicts_windowclosed(t_resolveconflicts* x) {
  if (x) free_controller(x, true);
}

}  // namespace loader
}  // namespace zub

void resolveconflicts_initclass(void) {
  if (g_controller) return;
  make_texts();
  zubclass* c = class_new("resolveconflicts", nullptr, zub::to_method(&controller_free),
                          long(sizeof(t_resolveconflicts)), nullptr, 0);
  zub::add_direct<&controller_notify>(c, "notify");
  zub::add_direct<&resolveconflicts_listconflicts>(c, "listconflicts");
  zub::add_direct<&resolveconflicts_update>(c, "refreshconflicts");
  zub::add_direct<&resolveconflicts_reveal>(c, "revealinfinder");
  class_register(gensym("nobox"), c);
  g_controller = c;

  zubclass* v = class_new("rcviewer", nullptr, zub::to_method(&viewer_free),
                          long(sizeof(t_rcviewer)), nullptr, 0);
  zub::add_direct<&viewer_getcelltext>(v, "getcelltext");
  zub::add_direct<&viewer_getcellvalue>(v, "getcellvalue");
  zub::add_direct<&viewer_setvalue>(v, "action_setvalue");
  zub::add_direct<&viewer_textcolor>(v, "getcelltextcolor");
  zub::add_direct<&viewer_textstyle>(v, "getcelltextstyle");
  zub::add_direct<&viewer_rowcomponent>(v, "action_rowcomponent");
  zub::add_direct<&viewer_doubleclick>(v, "doubleclick");
  class_register(gensym("box"), v);
  g_viewer = v;

  // Made, not registered in a name space.
  g_prefs = class_new("rcpreferences", nullptr, nullptr, long(sizeof(t_rcpreferences)), nullptr, 0);
}

t_rcpreferences* rcpreferences_new(const double rect[4]) {
  resolveconflicts_initclass();
  auto* p = static_cast<t_rcpreferences*>(object_alloc(g_prefs));
  if (p && rect) std::memcpy(p->rect, rect, sizeof p->rect);
  return p;
}

t_resolveconflicts* resolveconflicts_show(object* patcher) {
  if (!patcher) return nullptr;
  resolveconflicts_initclass();
  void* found = nullptr;
  if (object_obex_lookup(patcher, gensym("resolveconflicts_editor"), &found) == ERR_NONE && found) {
    auto* x = static_cast<t_resolveconflicts*>(found);
    if (x->window) zub::hook(&ConflictsWindowServices::show)(x->window);
    resolveconflicts_update(x);
    return x;
  }
  auto* x = static_cast<t_resolveconflicts*>(object_alloc(g_controller));
  if (!x) return nullptr;
  x->owner = patcher;
  x->coll = reinterpret_cast<xpcoll*>(jpatcher_get_collective(reinterpret_cast<t_jpatcher*>(patcher)));
  x->rows = 0;
  auto* v = static_cast<t_rcviewer*>(object_alloc(g_viewer));
  if (v) {
    v->controller = x;
    v->rowheight = 22;
  } else {
    error("could not make rcviewer");
  }
  x->viewer = reinterpret_cast<object*>(v);
  double rect[4];
  std::memcpy(rect, kDefaultRect, sizeof rect);
  void* prefs = nullptr;
  if (object_obex_lookup(patcher, gensym("resolveconflicts_editor_prefs"), &prefs) == ERR_NONE &&
      prefs)
    std::memcpy(rect, static_cast<t_rcpreferences*>(prefs)->rect, sizeof rect);
  symbol* name = object_attr_getsym(patcher, gensym("name"));
  char title[512];
  std::snprintf(title, sizeof title, "%s Conflicts", name ? name->name : "");
  object_attach_byptr_register(x, patcher, gensym("nobox"));
  object_obex_storeflags(patcher, gensym("resolveconflicts_editor"), x, 1);
  x->window = zub::hook(&ConflictsWindowServices::open)(x, rect, title);
  if (x->window) zub::hook(&ConflictsWindowServices::show)(x->window);
  resolveconflicts_update(x);
  return x;
}

xpcentry* resolveconflicts_getnthconflict(t_resolveconflicts* x, long n) {
  if (!x || !x->coll || n < 0) return nullptr;
  for (xpcentry* e : zub::xpcoll_entrylist(x->coll))
    if (xpcentry_isconflict(e) && n-- == 0) return e;
  return nullptr;
}

void resolveconflicts_update(t_resolveconflicts* x) {
  if (!x) return;
  x->rows = x->coll ? xpcoll_numconflicts(x->coll) : 0;
  if (x->window) zub::hook(&ConflictsWindowServices::refresh)(x->window, x->rows);
}

void resolveconflicts_listconflicts(t_resolveconflicts* x) {
  if (!x) return;
  char device[512], disk[512];
  for (long n = 0;; ++n) {
    xpcentry* e = resolveconflicts_getnthconflict(x, n);
    if (!e) break;
    resolveconflicts_infostr(e->type, e->moddate, e->size, device, sizeof device);
    resolveconflicts_infostr(e->type, uint32_t(e->diskmoddate), uint32_t(e->disksize), disk,
                             sizeof disk);
    post("conflict %ld: %s: device (%s), disk (%s)", n + 1, e->name ? e->name->name : "", device,
         disk);
  }
}

void resolveconflicts_reveal(t_resolveconflicts* x) {
  if (!x || !x->window) return;
  const long row = zub::hook(&ConflictsWindowServices::selected_row)(x->window);
  xpcentry* e = row > 0 ? resolveconflicts_getnthconflict(x, row - 1) : nullptr;
  if (!e || !e->name) return;
  // The file manager's side lies outside the program: without it nothing happens.
  object* ws = static_cast<object*>(object_new(gensym("nobox"), gensym("workspace")));
  if (!ws) return;
  if (zgetfn(ws, gensym("revealinfinder")))
    object_method(ws, gensym("revealinfinder"), long(e->diskpath), e->name);
  object_free(ws);
}

void resolveconflicts_infostr(uint32_t type, uint32_t date, uint32_t size, char* out,
                              long outsize) {
  if (!out || outsize <= 0) return;
  t_datetime d{};
  systime_secondstodate(date, &d);
  char when[256] = {};
  sysdateformat_formatdatetime(&d, SYSDATEFORMAT_RELATIVE, 0, when, sizeof when);
  char bytes[64] = {};
  if (type != TYPE_EXTERNAL) {
    if (size <= 1023)
      std::snprintf(bytes, sizeof bytes, " - %" PRIu32 " bytes", size);
    else if (size <= 1048575)
      std::snprintf(bytes, sizeof bytes, " - %" PRIu32 " KB", size / 1024);
    else
      std::snprintf(bytes, sizeof bytes, " - %" PRIu32 " MB", size / 1048576);
  }
  std::snprintf(out, size_t(outsize), "%s%s", when, bytes);
}

// The inspector's views (Basic, the owner's common tab, Recent, All, one category) with the
// search text, the Basic promotion, category sections and icons, the category pop-up of the All
// tab, the remembered tabs and the recently used attributes with their file.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/fifo.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"
#include "kernel/sched/defer.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "ui/inspector/jinspector.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/services.h"

namespace zub::inspector {

namespace {

constexpr const char* kViewsRecentFile = "inspector_recent.zubpref";

struct t_symobj {
  object ob;
  symbol* sym;
};
zubclass* g_views_symobj_class = nullptr;

fifo* g_views_recentbox = nullptr;
std::map<symbol*, fifo*>* g_views_recentclass = nullptr;
std::map<symbol*, symbol*>* g_views_classtabs = nullptr;
int64_t (*g_views_clock)() = nullptr;

int64_t views_steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

fifo* views_classlist(symbol* cls, bool make) {
  if (!g_views_recentclass || !cls) return nullptr;
  auto it = g_views_recentclass->find(cls);
  if (it != g_views_recentclass->end()) return it->second;
  if (!make) return nullptr;
  fifo* f = fifo_new(10);
  if (f) (*g_views_recentclass)[cls] = f;
  return f;
}

std::vector<symbol*> views_items(fifo* f) {
  std::vector<symbol*> out;
  long n = 0;
  void** items = nullptr;
  if (f && fifo_getall_newestfirst(f, &n, &items) == ERR_NONE && items) {
    for (long i = 0; i < n; ++i) out.push_back(static_cast<symbol*>(items[i]));
    sysmem_freeptr(items);
  }
  return out;
}

// Case-insensitive containment, byte by byte, with no copies of either text.
bool views_contains_nocase(const char* hay, const char* needle) {
  if (!needle[0]) return true;
  const size_t n = std::strlen(needle), h = std::strlen(hay);
  for (size_t i = 0; i + n <= h; ++i) {
    size_t j = 0;
    while (j < n && std::toupper(static_cast<unsigned char>(hay[i + j])) ==
                        std::toupper(static_cast<unsigned char>(needle[j])))
      ++j;
    if (j == n) return true;
  }
  return false;
}

long views_filter_owner(void* box, void* attr);

jinspector_filterfn views_filter_of(long index) {
  switch (index) {
    case 0: return &jinspector_basic_filter;
    case 2: return &jinspector_recent_filter;
    case 3: return &jinspector_all_filter;
    case 4: return &jinspector_category_filter;
    default: return nullptr;
  }
}

// The owner's filter for view 1, which takes the box and the row's attribute object.
method views_owner_filter(t_jinspector* x) {
  method m = nullptr;
  object* owner = x->controller;
  if (owner && zub::object_valid(owner) && zgetfn(owner, isyms().getcommontabfiltermethod))
    object_method(owner, isyms().getcommontabfiltermethod, &m);
  return m ? m : zub::to_method(&views_filter_owner);
}

long views_filter_owner(void* box, void* attr) {
  auto* x = static_cast<t_jinspector*>(box);
  t_attreditor* row = attr ? jinspector_row(x, attr_getname(static_cast<_attr*>(attr))) : nullptr;
  return row ? jinspector_common_filter(x, row) : 0;
}

void views_open_category(t_jinspector* x, symbol*, long ac, atom* av) {
  if (!x->dv || ac < 1 || !av) return;
  symbol* chosen = atom_getsym(av);
  for (auto& [name, mark] : *x->categories) {
    if (!mark.section) continue;
    jdataview_section_setopen(x->dv, mark.section, name == chosen ? 1 : 0);
    if (name == chosen) jdataview_scrolltosection(x->dv, mark.section);
  }
}

void* views_selectview_msg(t_jinspector* x, long index) {
  jinspector_selectview(x, index);
  return nullptr;
}

void* views_selectcategory_msg(t_jinspector* x, symbol* name) {
  jinspector_selectcategory(x, name);
  return nullptr;
}

void views_symobj_free(t_symobj*) {}

}  // namespace

// ---- filters ----

long jinspector_basic_filter(t_jinspector*, t_attreditor* row) { return row->basic ? 1 : 0; }

long jinspector_common_filter(t_jinspector*, t_attreditor* row) {
  const InspectorSyms& k = isyms();
  if (!row->boxattr) return 0;
  return row->name == k.ignoreclick || row->name == k.varname || row->name == k.hint ||
                 row->name == k.annotation
             ? 0
             : 1;
}

long jinspector_color_filter(t_jinspector*, t_attreditor* row) {
  return object_attr_geteditortype(attreditor_first(row), row->name) == isyms().rgba ? 1 : 0;
}

long jinspector_recent_filter(t_jinspector*, t_attreditor* row) {
  if (row->name == isyms().patching_rect) return 0;
  return jinspector_isrecent(attreditor_first(row), row->name, row->boxattr);
}

long jinspector_all_filter(t_jinspector*, t_attreditor* row) {
  return object_attr_params_purgeable(attreditor_first(row), row->name) ? 0 : 1;
}

long jinspector_category_filter(t_jinspector* x, t_attreditor* row) {
  object* first = attreditor_first(row);
  if (object_attr_params_purgeable(first, row->name)) return 0;
  symbol* cat = x->category;
  if (!cat) return 0;
  if (cat == isyms().color_tab) return object_attr_geteditortype(first, row->name) == isyms().rgba;
  if (attreditor_category(row) == cat || cat == isyms().all_tab) return 1;
  symbol* cls = objectlist_classname(row->objects);
  return cls == cat ? 1 : 0;
}

long jinspector_textfilter(t_jinspector* x, t_attreditor* row) {
  if (!x->filter || x->filter == isyms().empty) return 1;
  const char* f = x->filter->name;
  if (std::strstr(row->name->name, f)) return 1;
  symbol* label = attreditor_label(row);
  if (std::strstr(label->name, f)) return 1;
  return views_contains_nocase(row->name->name, f) || views_contains_nocase(label->name, f);
}

void jinspector_settextfilter(t_jinspector* x, symbol* text) {
  x->filter = text ? text : isyms().empty;
}

// ---- views ----

symbol* jinspector_viewname(t_jinspector* x, long index) {
  const InspectorSyms& k = isyms();
  switch (index) {
    case 0: return k.basic_tab;
    case 2: return k.recent_tab;
    case 3: return k.all_tab;
    case 1: {
      symbol* name = nullptr;
      object* owner = x ? x->controller : nullptr;
      if (owner && zub::object_valid(owner) && zgetfn(owner, k.getcommontabname))
        object_method(owner, k.getcommontabname, &name);
      return name ? name : k.layout_tab;
    }
    default: return k.empty;
  }
}

void jinspector_collectcategories(t_jinspector* x) {
  for (auto& [name, row] : *x->rows) {
    t_inspector_category& mark = (*x->categories)[attreditor_category(row)];
    mark.section = nullptr;
    mark.marked = false;
  }
}

void jinspector_selectview(t_jinspector* x, long index) {
  if (!x || !x->dv) return;
  x->view = index;
  jinspector_filterfn filter = views_filter_of(index);
  method owner = index == 1 ? views_owner_filter(x) : nullptr;
  jdataview_clear(x->dv);
  for (auto& [name, mark] : *x->categories) {
    mark.marked = false;
    mark.section = nullptr;
  }
  std::vector<t_attreditor*> shown;
  for (auto& [name, row] : *x->rows) {
    bool pass = false;
    if (filter)
      pass = filter(x, row) != 0;
    else if (owner) {
      // The attribute is asked of the object again: the one the row saw may be gone.
      object* first = attreditor_first(row);
      void* attr = first ? object_attr_get(first, row->name) : nullptr;
      pass = attr && zub::invoke<long>(owner, static_cast<void*>(x), attr) != 0;
    }
    pass = pass && jinspector_textfilter(x, row);
    row->shown = char(pass ? 1 : 0);
    if (pass) {
      shown.push_back(row);
      (*x->categories)[attreditor_category(row)].marked = true;
    }
  }
  // Sections in ascending order of category name (the table is ordered by symbol address, so
  // the names are sorted here).
  std::vector<symbol*> cats;
  for (auto& [name, mark] : *x->categories)
    if (mark.marked) cats.push_back(name);
  std::sort(cats.begin(), cats.end(),
            [](symbol* a, symbol* b) { return std::strcmp(a->name, b->name) < 0; });
  for (symbol* cat : cats) {
    std::string title = cat->name;
    void* icon = nullptr;
    if (title.find(".svg") != std::string::npos) {
      icon = zub::hook(&InspectorServices::category_icon)(cat->name);
      title.resize(title.size() >= 4 ? title.size() - 4 : 0);
    }
    (*x->categories)[cat].section = jdataview_newsection(x->dv, title.c_str(), cat, icon, 1, 1);
  }
  std::sort(shown.begin(), shown.end(), [](t_attreditor* a, t_attreditor* b) {
    return std::strcmp(a->name->name, b->name->name) < 0;
  });
  // Rows go into their sections in runs, one call per section.
  std::map<t_jdv_section*, std::vector<void*>> bysection;
  std::vector<t_jdv_section*> order;
  for (t_attreditor* row : shown) {
    t_jdv_section* s = (*x->categories)[attreditor_category(row)].section;
    if (!bysection.count(s)) order.push_back(s);
    bysection[s].push_back(row);
  }
  for (t_jdv_section* s : order)
    jdataview_addrowstosection(x->dv, s, long(bysection[s].size()), bysection[s].data());
  jdataview_resort(x->dv);
  jdataview_sort(x->dv, isyms().name, x->hassortrec ? x->sortrec.direction : 1);
  jdataview_scrolltotop(x->dv);
  if (index != 4) objectlist_savetabpreference(x->inspectees, jinspector_viewname(x, index));
}

void jinspector_selectcategory(t_jinspector* x, symbol* name) {
  const InspectorSyms& k = isyms();
  if (!x || !name) return;
  if (name == k.basic_tab) return jinspector_selectview(x, 0);
  if (name == k.common_tab) return jinspector_selectview(x, 1);
  if (name == k.recent_tab) return jinspector_selectview(x, 2);
  if (name == k.all_tab) return jinspector_selectview(x, 3);
  x->category = name;
  jinspector_selectview(x, 4);
  objectlist_savetabpreference(x->inspectees, name);
}

void jinspector_analyzeattributes(t_jinspector* x) {
  std::vector<t_attreditor*> own;
  long basic = 0;
  for (auto& [name, row] : *x->rows) {
    if (!row->boxattr) own.push_back(row);
    if (row->basic) ++basic;
  }
  if (basic >= 3) return;
  std::sort(own.begin(), own.end(), [](t_attreditor* a, t_attreditor* b) {
    return std::strcmp(a->name->name, b->name->name) < 0;
  });
  const long room = 5 - basic;
  for (long i = 0; i < long(own.size()) && i < room; ++i) own[size_t(i)]->basic = 1;
  if (own.size() < 3) {
    const InspectorSyms& k = isyms();
    for (auto& [name, row] : *x->rows)
      if (row->boxattr && (name == k.hidden || name == k.varname || name == k.annotation ||
                           name == k.color))
        row->basic = 1;
  }
}

// ---- recent attributes ----

void jinspector_addrecent(object* o, symbol* name, long boxflag) {
  if (!o || !name || !object_attr_inspectable(o, name)) return;
  fifo* f = boxflag ? g_views_recentbox : views_classlist(object_classname(o), true);
  if (f) fifo_add_unique(f, name);
}

long jinspector_isrecent(object* o, symbol* name, long boxflag) {
  fifo* f = boxflag ? g_views_recentbox : (o ? views_classlist(object_classname(o), false) : nullptr);
  return f && fifo_contains(f, name) ? 1 : 0;
}

std::vector<symbol*> jinspector_recent_box() { return views_items(g_views_recentbox); }
std::vector<symbol*> jinspector_recent_class(symbol* cls) {
  return views_items(views_classlist(cls, false));
}

void jinspector_recent_clear() {
  if (g_views_recentbox) fifo_clear(g_views_recentbox);
  if (g_views_recentclass) {
    for (auto& [cls, f] : *g_views_recentclass) object_free(f);
    g_views_recentclass->clear();
  }
}

void jinspector_recent_fromdictionary(dictionary* d) {
  if (!d || !g_views_recentbox || !g_views_recentclass) return;
  long nkeys = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys(d, &nkeys, &keys) != ERR_NONE || !keys) return;
  symbol* jboxattr = gensym("jboxattr");
  for (long k = 0; k < nkeys; ++k) {
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(d, keys[k], &ac, &av) != ERR_NONE || ac <= 0 || !av) continue;
    // Only names are taken: anything else in the file is skipped.
    std::vector<atom> names;
    for (long i = 0; i < ac; ++i)
      if (atom_gettype(av + i) == ATYPE_SYMBOL && atom_getsym(av + i)->name[0])
        names.push_back(av[i]);
    if (names.empty()) continue;
    if (keys[k] == jboxattr) {
      fifo_symbols_fromatoms(g_views_recentbox, long(names.size()), names.data(),
                             FIFO_FROMATOMS_UNIQUE);
    } else {
      fifo* f = fifo_new(10);
      if (!f) continue;
      fifo_symbols_fromatoms(f, long(names.size()), names.data(), FIFO_FROMATOMS_UNIQUE);
      auto it = g_views_recentclass->find(keys[k]);
      if (it != g_views_recentclass->end()) object_free(it->second);
      (*g_views_recentclass)[keys[k]] = f;
    }
  }
  dictionary_freekeys(d, nkeys, keys);
}

long jinspector_recent_load(int16_t folder) {
  dictionary* d = nullptr;
  if (dictionary_read(kViewsRecentFile, folder, &d) != ERR_NONE || !d) return -1;
  jinspector_recent_fromdictionary(d);
  object_free(d);
  return 0;
}

long jinspector_recent_save(int16_t folder) {
  dictionary* d = dictionary_new();
  if (!d) return -1;
  auto add = [d](symbol* key, fifo* f) {
    long n = 0;
    atom* av = nullptr;
    if (f && fifo_symbols_toatoms_newestfirst(f, &n, &av) == ERR_NONE && n > 0 && av) {
      dictionary_appendatoms(d, key, n, av);
      sysmem_freeptr(av);
    }
  };
  add(gensym("jboxattr"), g_views_recentbox);
  std::vector<symbol*> classes;
  for (auto& [cls, f] : *g_views_recentclass) classes.push_back(cls);
  std::sort(classes.begin(), classes.end(),
            [](symbol* a, symbol* b) { return std::strcmp(a->name, b->name) < 0; });
  for (symbol* cls : classes) add(cls, (*g_views_recentclass)[cls]);
  const long err = dictionary_write(d, kViewsRecentFile, folder);
  object_free(d);
  return err;
}

void jinspector_preferences(long kind, int16_t folder) {
  if (kind == 1) jinspector_recent_load(folder);
  if (kind == 2) jinspector_recent_save(folder);
}

// ---- remembered tabs ----

symbol* jinspector_classtab(symbol* cls) {
  if (!g_views_classtabs || !cls) return nullptr;
  auto it = g_views_classtabs->find(cls);
  return it == g_views_classtabs->end() ? nullptr : it->second;
}

void jinspector_setclasstab(symbol* cls, symbol* tab) {
  if (g_views_classtabs && cls) (*g_views_classtabs)[cls] = tab;
}

// ---- the All tab's category pop-up ----

void jinspector_set_clock(int64_t (*now_ms)()) { g_views_clock = now_ms; }
int64_t jinspector_now() { return g_views_clock ? g_views_clock() : views_steady_ms(); }

long jinspector_tabdrag(t_jinspector* x, object* tabbox, symbol* segment, double offset) {
  if (!x) return 0;
  if (!segment) {
    x->popuptime = 0;
    return 0;
  }
  if (x->view != 3 || segment != isyms().all_tab) return 0;
  if (x->popuptime && jinspector_now() - x->popuptime < 1001) return 0;
  std::vector<symbol*> cats;
  for (auto& [name, mark] : *x->categories) cats.push_back(name);
  std::sort(cats.begin(), cats.end(),
            [](symbol* a, symbol* b) { return std::strcmp(a->name, b->name) < 0; });
  const long chosen = zub::hook(&InspectorServices::category_popup)(
      tabbox, offset, long(cats.size()), cats.empty() ? nullptr : cats.data());
  x->popuptime = jinspector_now();
  if (chosen >= 1 && chosen <= long(cats.size())) {
    atom a;
    atom_setsym(&a, cats[size_t(chosen - 1)]);
    defer_low(x, zub::to_method(&views_open_category), nullptr, 1, &a);
  }
  return 1;
}

const char* inspector_alltabname() {
  static const std::string name = std::string(gensym_tr("All")->name) + " \xE2\x96\xBE";
  return name.c_str();
}

void jinspector_addviewmethods(zubclass* c) {
  zub::add_direct<&views_selectview_msg>(c, "selectview");
  zub::add_direct<&views_selectcategory_msg>(c, "selectcategory");
}

void jinspector_setup_tables() {
  if (!g_views_symobj_class) {
    g_views_symobj_class = class_new("symobj", nullptr, zub::to_method(&views_symobj_free),
                                     long(sizeof(t_symobj)), nullptr, 0);
  }
  if (!g_views_recentbox) g_views_recentbox = fifo_new(4);
  if (!g_views_recentclass) g_views_recentclass = new std::map<symbol*, fifo*>;
  if (!g_views_classtabs) g_views_classtabs = new std::map<symbol*, symbol*>;
  zub::hook(&InspectorServices::add_preferences_client)(&jinspector_preferences);
}

}  // namespace zub::inspector

using namespace zub::inspector;

void objectlist_savetabpreference(objectlist* x, symbol* tabname) {
  if (!tabname) return;
  if (symbol* cls = objectlist_classname(x)) jinspector_setclasstab(cls, tabname);
  if (objectlist_count(x) == 1 && g_views_symobj_class) {
    void* kept = nullptr;
    if (object_obex_lookup(objectlist_getfirst(x), isyms().inspector_tab, &kept) == ERR_NONE &&
        kept && object_classname(kept) == isyms().symobj) {
      static_cast<t_symobj*>(kept)->sym = tabname;
      return;
    }
    auto* so = static_cast<t_symobj*>(object_alloc(g_views_symobj_class));
    if (!so) return;
    so->sym = tabname;
    object_obex_store(objectlist_getfirst(x), isyms().inspector_tab, so);
  }
}

long object_obex_lookup_symbol(object* x, symbol* key, symbol** out) {
  if (out) *out = nullptr;
  void* v = nullptr;
  if (!x || object_obex_lookup(x, key, &v) != ERR_NONE || !v) return -1;
  if (object_classname(v) != isyms().symobj) return -1;
  if (out) *out = static_cast<t_symobj*>(v)->sym;
  return 0;
}

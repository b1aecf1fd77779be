// The inspector box's answers to its data view: texts, values, editors, menus, units, file
// types, colours, indents, clues and the row order of the three columns.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/files/filekinds.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"
#include "kernel/system/sysmem.h"
#include "ui/inspector/jinspector.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/services.h"

namespace zub::inspector {

namespace {

// A row pointer counts only if the map entry under its own attribute name is that very record, so
// a row from an earlier list, replaced since by a new record of the same name, is refused.
bool cells_valid_row(t_jinspector* x, void* row) {
  if (!row || !x || !x->rows) return false;
  auto* r = static_cast<t_attreditor*>(row);
  auto it = x->rows->find(r->name);
  return it != x->rows->end() && it->second == r;
}

// Leaves the calling function with 0 for an unknown row, and otherwise declares r. Outputs must
// therefore get their empty values before this line, and since it expands to two statements it
// cannot be the body of an if without braces.
#define CELLS_ROW(x, row) \
  if (!cells_valid_row((x), (row))) return 0; \
  t_attreditor* r = static_cast<t_attreditor*>(row)

// The text of the Setting column: the label, with the frozen text in braces after it.
std::string cells_nametext(t_attreditor* r) {
  symbol* label = attreditor_label(r);
  std::string text = label && label->name ? label->name : "";
  object* first = attreditor_first(r);
  // One frozen object in the row is enough to ask, but the text comes from the first object. If
  // that one has no frozen text, the label stays without braces.
  if (first && objectlist_attr_anyfrozen(r->objects, r->name)) {
    long sz = 0;
    char* t = nullptr;
    object_attr_gettext_frozen(first, r->name, 1, &sz, &t);
    if (t && t[0]) {
      text += " {";
      text += t;
      text += "}";
    }
    object_attr_freetext(t);
  }
  return text;
}

// Stands for the whole row by its first object's value. The text is copied into the string before
// its buffer is released.
std::string cells_valuetext(t_attreditor* r) {
  object* first = attreditor_first(r);
  if (!first || !object_attr_get(first, r->name)) return {};
  long sz = 0;
  char* t = nullptr;
  object_attr_gettext(first, r->name, &sz, &t);
  std::string s = t ? t : "";
  object_attr_freetext(t);
  return s;
}

std::string cells_text(symbol* col, t_attreditor* r) {
  const InspectorSyms& k = isyms();
  if (col == k.name) return cells_nametext(r);
  if (col == k.value) return cells_valuetext(r);
  if (col == k.attrname) {
    // Only the shown text is masked for a leading underscore; cells_getcellvalue still hands out
    // the real name for this column.
    if (r->name->name[0] == '_') return gensym_tr("(hidden)")->name;
    return r->name->name;
  }
  return {};
}

long cells_getcelltext(t_jinspector* x, symbol* col, void* row, char* text, long maxlen) {
  if (!text || maxlen <= 0) return 0;
  text[0] = 0;
  CELLS_ROW(x, row);
  const std::string s = cells_text(col, r);
  // Keeps one byte for the closing zero: with maxlen 8, "fontname" is cut to "fontnam".
  const size_t n = std::min(s.size(), size_t(maxlen - 1));
  std::memcpy(text, s.data(), n);
  text[n] = 0;
  return 0;
}

// Measures the same string that cells_getcelltext copies. The closing zero is not counted, so a
// buffer needs length + 1 bytes to hold the text whole.
long cells_getcelltextlength(t_jinspector* x, symbol* col, void* row, long* length) {
  if (!length) return 0;
  *length = 0;
  CELLS_ROW(x, row);
  *length = long(cells_text(col, r).size());
  return 0;
}

long cells_getcellvalue(t_jinspector* x, symbol* col, void* row, long* argc, atom* argv) {
  if (!argc) return 0;
  // argc carries the capacity of argv in and the number of atoms out, so the capacity has to be
  // saved before the count is cleared.
  const long cap = *argc;
  *argc = 0;
  CELLS_ROW(x, row);
  if (!argv || cap <= 0) return 0;
  const InspectorSyms& k = isyms();
  if (col == k.name) {
    atom_setsym(argv, attreditor_label(r));
    *argc = 1;
  } else if (col == k.attrname) {
    atom_setsym(argv, r->name);
    *argc = 1;
  } else if (col == k.value) {
    object* first = attreditor_first(r);
    long ac = 0;
    atom* av = nullptr;
    if (first && object_attr_get(first, r->name) &&
        object_attr_getvalueof(first, r->name, &ac, &av) == 0 && ac > 0 && av) {
      const long n = ac < cap ? ac : cap;  // the buffer holds no more than its capacity
      std::memcpy(argv, av, sizeof(atom) * size_t(n));
      *argc = n;
    }
    // The value array is ours to release whether or not its atoms were copied, so this stands
    // outside the success test.
    if (av) sysmem_freeptr(av);
  }
  return 0;
}

long cells_getcellmenu(t_jinspector* x, symbol* col, void* row, long* count, atom* items,
                       char* enabled, long* current) {
  if (!count) return 0;
  // As in cells_getcellvalue, count is the capacity on entry. Without an items buffer the capacity
  // is 0 and the menu comes back empty.
  const long cap = items ? *count : 0;
  *count = 0;
  if (current) *current = -1;
  CELLS_ROW(x, row);
  if (col != isyms().value) return 0;
  object* first = attreditor_first(r);
  if (!first || !object_attr_get(first, r->name)) return 0;
  long ec = 0;
  atom* ev = nullptr;
  if (object_attr_attr_getvalueof(first, r->name, gensym("enumvals"), &ec, &ev) != 0) ec = 0;
  // Only as many items as the caller's buffer holds.
  const long n = ec < cap ? ec : cap;
  if (n > 0 && ev) std::memcpy(items, ev, sizeof(atom) * size_t(n));
  *count = n;
  long nc = 0;
  atom* nv = nullptr;
  // The enabled list may be missing or shorter than the menu. With no list, every item is enabled;
  // with one, items past its end are disabled. Four items against the list 1 0 1 give 1, 0, 1, 0.
  objectlist_attr_getenumenabled(r->objects, r->name, &nc, &nv);
  if (enabled)
    for (long i = 0; i < n; ++i) enabled[i] = nc > 0 ? char(i < nc && atom_getlong(nv + i)) : 1;
  if (nv) sysmem_freeptr(nv);
  if (current) {
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof(first, r->name, &ac, &av) == 0 && ac > 0 && av) {
      // The editor type says how the value points into the menu. For "enum" and "fontsize" the
      // value is looked for among the items, for "enumindex" it is itself the index, and for other
      // types current stays -1.
      symbol* type = object_attr_geteditortype(first, r->name);
      if (type == gensym("enum") || type == gensym("fontsize")) {
        // Numbers are also compared as floats, so a value of 12.0 selects an integer item 12.
        // Symbols match only through atom_equal. The search covers the items that were copied, so
        // a value cut off by the capacity leaves -1.
        for (long i = 0; i < n; ++i)
          if (atom_equal(items + i, av) ||
              (atom_gettype(av) != ATYPE_SYMBOL && atom_gettype(items + i) != ATYPE_SYMBOL &&
               atom_getfloat(items + i) == atom_getfloat(av))) {
            *current = i;
            // The first match wins when an item occurs twice.
            break;
          }
      } else if (type == gensym("enumindex")) {
        *current = atom_getlong(av);
      }
    }
    if (av) sysmem_freeptr(av);
  }
  if (ev) sysmem_freeptr(ev);
  return 0;
}

long cells_getcellunits(t_jinspector* x, symbol* col, void* row, char* text, long maxlen) {
  if (text && maxlen > 0) text[0] = 0;
  CELLS_ROW(x, row);
  object* first = attreditor_first(r);
  // Units text is optional for an object, so it is asked for only if the object has the method;
  // otherwise the text stays empty.
  if (col == isyms().value && first && text && maxlen > 0 &&
      zgetfn(first, gensym("getunitstext")))
    object_method(first, gensym("getunitstext"), r->name, text, maxlen);
  return 0;
}

long cells_setcellunits(t_jinspector* x, symbol* col, void* row, symbol* unit) {
  CELLS_ROW(x, row);
  // The new unit goes to the row's whole object list, although the units text is read from the
  // first object alone.
  if (col == isyms().value) objectlist_attr_setunits(r->objects, r->name, unit);
  return 0;
}

// On success the array passes to the caller, who must release it; cells_getcellmenu releases an
// array from the same call with sysmem_freeptr. On failure both outputs go back to empty.
long cells_getcellunitsyms(t_jinspector* x, symbol* col, void* row, long* argc, atom** argv) {
  if (argc) *argc = 0;
  if (argv) *argv = nullptr;
  CELLS_ROW(x, row);
  object* first = attreditor_first(r);
  if (col == isyms().value && first && argc && argv && object_attr_get(first, r->name) &&
      object_attr_attr_getvalueof(first, r->name, gensym("units"), argc, argv) != 0) {
    *argc = 0;
    *argv = nullptr;
  }
  return 0;
}

long cells_getcellfiletypes(t_jinspector* x, symbol*, void* row, long* count, uint32_t** types,
                            char* alloc) {
  if (count) *count = 0;
  if (alloc) *alloc = 0;
  if (types) *types = nullptr;
  CELLS_ROW(x, row);
  // cells_editor_rule stores this type when it meets a settable file or patcher attribute. Until
  // then there are no file types to report.
  if (!count || !types || !alloc || !r->fileeditortype) return 0;
  object* first = attreditor_first(r);
  symbol* t = r->fileeditortype;
  if (t == gensym("file")) {
    symbol* msg = first ? attr_symattr(first, r->name, "filetypemessage") : nullptr;
    // The object's own method fills in the count, the list and the alloc flag, so it also decides
    // who owns the list.
    if (msg && msg->name[0] && zgetfn(first, msg)) object_method(first, msg, count, types, alloc);
  } else if (t == gensym("filefolder")) {
    *types = static_cast<uint32_t*>(sysmem_newptr(sizeof(uint32_t)));
    // The four letters are packed with the first in the highest byte, giving 0x666F6C64. alloc is
    // set because the list was allocated here and the caller has to free it; if the allocation
    // fails, the count stays 0.
    if (*types) {
      **types = ('f' << 24) | ('o' << 16) | ('l' << 8) | 'd';
      *count = 1;
      *alloc = 1;
    }
  } else if (t->name[0]) {
    char allocated = 0;
    if (filekind_getfiletypes(t, count, types, &allocated) == ERR_NONE && *count > 0) *alloc = 1;
  }
  return 0;
}

long cells_getcelldescription(t_jinspector* x, symbol*, void* row, char* text, long maxlen) {
  if (text && maxlen > 0) text[0] = 0;
  CELLS_ROW(x, row);
  if (text && maxlen > 0) std::snprintf(text, size_t(maxlen), "%s", attreditor_label(r)->name);
  return 0;
}

// The colour depends only on whether the row is odd, so the row pointer is neither checked nor
// used.
long cells_getcellcolor(t_jinspector* x, symbol*, void*, long odd, t_jrgba* c) {
  if (c) *c = odd ? x->frgba : x->brgba;
  return 0;
}

symbol* cells_getcellfilterval(t_jinspector* x, symbol*, void* row) {
  if (!cells_valid_row(x, row)) return nullptr;
  auto* r = static_cast<t_attreditor*>(row);
  object* first = attreditor_first(r);
  return first ? attr_symattr(first, r->name, "filterval") : nullptr;
}

long cells_getcellindentlevel(t_jinspector* x, symbol* col, void*) {
  const InspectorSyms& k = isyms();
  if (col == k.attrname) return 1;
  t_jcolumn* c = x->dv ? jdataview_getnamedcolumn(x->dv, k.attrname) : nullptr;
  if (c && jcolumn_getvisible(c)) return 0;
  return col == k.name ? 1 : 0;
}

long cells_name_rowcomponent(t_jinspector* x, symbol*, void* row, long* type, long* options,
                             symbol** label) {
  if (type) *type = 0;
  CELLS_ROW(x, row);
  object* first = objectlist_getfirst(x->inspectees);
  const bool instance = first && object_attr_get(first, r->name) &&
                        object_attr_attr_getlong(first, r->name, isyms().instanceattr);
  if (type) *type = instance ? 2 : 0;
  // For other attributes options is left as the caller passed it.
  if (options && instance) *options = 1;
  if (label) *label = r->name;
  return 0;
}

// Turns the attribute's editor type into a component type and option number for the Value column.
// It also has a lasting effect: file editors are remembered in the row for cells_getcellfiletypes.
void cells_editor_rule(t_attreditor* r, long* type, long* options) {
  object* first = attreditor_first(r);
  const symbol* et = object_attr_geteditortype(first, r->name);
  const char* n = et->name;
  const bool canset = first && object_attr_usercanset(first, r->name);
  // Starts from the caller's options. Branches that set no number of their own, such as "rgba",
  // "onoff" and non-numeric plain text, pass them through.
  long opts = options ? *options : 0;
  long t = 0;
  if (canset) {
    auto is = [&](const char* s) { return std::strcmp(n, s) == 0; };
    if (is("rgba")) {
      t = 4;
    } else if (is("onoff")) {
      t = 1;
    } else if (is("enum")) {
      t = 5, opts = 8;
    } else if (is("enumindex")) {
      t = 5, opts = 9;
    } else if (is("font")) {
      t = 5, opts = 10;
      // The mere presence of these two settings counts, not their value. Options are 10 with
      // neither, 26 with the first, 42 with the second and 58 with both.
      if (object_attr_attr_get(first, r->name, gensym("nofontpanel"))) opts += 16;
      if (object_attr_attr_get(first, r->name, gensym("clearitem"))) opts += 32;
    } else if (is("fontsize")) {
      t = 2, opts = 2048;
    } else if (is("text_onesymbol")) {
      t = 2, opts = 1;
    } else if (std::strstr(n, "fileclear")) {
      // This test has to precede the next one: "fileclear" also contains "file" and would
      // otherwise get 25 and lose its own options.
      t = 2, opts = 0x10009;
      r->fileeditortype = const_cast<symbol*>(et);
    } else if (std::strstr(n, "file") || std::strstr(n, "patcher")) {
      t = 2, opts = 25;
      r->fileeditortype = const_cast<symbol*>(et);
    } else if (is("text_large")) {
      t = 2, opts = 72;
    } else if (is("text_large_stringobject")) {
      t = 2, opts = 17480;
    } else if (is("time")) {
      t = 2, opts = 128;
    } else if (is("filtertext")) {
      t = 2, opts = 8192;
    } else if (is("pitch")) {
      t = 2, opts = 32768;
    } else if (is("style")) {
      t = 5, opts = 72;
    } else {
      t = 2;
      const long numeric = object_attr_numeric(first, r->name);
      if (numeric == 1) opts = 512;
      if (numeric == 2) opts = 256;
    }
  } else {
    // An attribute the user cannot set gets type 2 only if it is marked as an instance attribute,
    // the same mark cells_name_rowcomponent looks for; otherwise it gets 0.
    t = first && object_attr_get(first, r->name) &&
                object_attr_attr_getlong(first, r->name, isyms().instanceattr)
            ? 2
            : 0;
  }
  // None of the numbers above contains this bit, so adding sets it: 17480 becomes 21576. Options
  // passed in by the caller must not contain it either, or the sum would carry into the next bit.
  if (first && object_attr_getdisabled(first, r->name)) opts += 0x1000;
  if (type) *type = t;
  if (options) *options = opts;
}

long cells_value_rowcomponent(t_jinspector* x, symbol*, void* row, long* type, long* options,
                              symbol** label) {
  if (type) *type = 0;
  CELLS_ROW(x, row);
  cells_editor_rule(r, type, options);
  if (label) *label = r->name;
  return 0;
}

long cells_name_textcolor(t_jinspector* x, symbol*, void* row, t_jrgba* c) {
  if (!c) return 0;
  CELLS_ROW(x, row);
  object* first = attreditor_first(r);
  // Disabled is tested before frozen, so a row that is both is drawn grey.
  if (first && object_attr_getdisabled(first, r->name)) {
    *c = t_jrgba{0.6, 0.6, 0.6, 1.0};
  } else if (objectlist_attr_anyfrozen(r->objects, r->name)) {
    // A fallback colour, passed by address so that the named colour can replace it.
    t_jrgba ice{0.55, 0.8, 1.0, 1.0};
    zub::hook(&InspectorServices::named_color)(gensym("iceice"), &ice);
    *c = ice;
  } else {
    *c = t_jrgba{0.9, 0.9, 0.9, 1.0};
  }
  return 0;
}

long cells_name_textstyle(t_jinspector* x, symbol*, void* row, long* style, long*) {
  if (!style) return 0;
  CELLS_ROW(x, row);
  object* first = attreditor_first(r);
  // Style 2 marks rows whose value would not be kept: some object cannot save it, none has it
  // frozen, and it is not a parameter of the first object. Otherwise style is left untouched.
  if (x->showsaveable && !objectlist_attr_allsaveable(r->objects, r->name) &&
      !objectlist_attr_anyfrozen(r->objects, r->name) && !object_attr_isparam(first, r->name))
    *style = 2;
  return 0;
}

long cells_doubleclick(t_jinspector* x, symbol* col, void* row) {
  CELLS_ROW(x, row);
  // A double click on the name opens the editor in the Value column of the same row.
  if (col == isyms().name && x->dv) jdataview_editcell(x->dv, isyms().value, r);
  return 0;
}

// The record of the sort running now: the comparison is called with two rows only.
t_jdv_sortrec g_cells_sortrec{};
bool g_cells_hassortrec = false;

// Has to run before the rows are compared, since cells_name_sort reads the direction from the
// shared record. That record serves every inspector, so each sort must announce its own; a null
// record keeps the previous one.
long cells_sortdata(t_jinspector* x, symbol*, t_jdv_sortrec* rec) {
  if (rec) {
    x->sortrec = *rec;
    x->hassortrec = 1;
    g_cells_sortrec = *rec;
    g_cells_hassortrec = true;
  }
  return 0;
}

int32_t cells_name_sort(void* a, void* b) {
  const long cmp = attreditor_sort_compare(static_cast<t_attreditor*>(a),
                                           static_cast<t_attreditor*>(b));
  // Before any sort record has arrived, the order is forward.
  const bool forward = !g_cells_hassortrec || g_cells_sortrec.direction;
  // The answer is yes or no, not three-way: 1 means a goes before b. Orders 1 and 2 compare as -1,
  // giving 1 forward and 0 backward. Equal rows answer like a smaller a.
  return cmp <= 0 ? (forward ? 1 : 0) : (forward ? 0 : 1);
}

long cells_columnheaderclue(t_jinspector*, symbol* col, symbol** cls, symbol** name,
                            long* lookup) {
  const InspectorSyms& k = isyms();
  if (cls) *cls = gensym("inspector");
  if (lookup) *lookup = 1;
  if (name)
    *name = gensym(col == k.attrname ? "attrnameheader"
                                     : (col == k.name ? "nameheader" : "valueheader"));
  return 0;
}

long cells_cell_clue(t_jinspector* x, symbol* col, void* row, char** title, char** text,
                     long* lookup, long* second) {
  // The caller receives pointers into these strings, so they must outlive the call. They hold
  // until the next clue is built on the same thread.
  static thread_local std::string t_title, t_text;
  if (second) *second = 0;
  if (lookup) *lookup = 0;
  if (col == gensym("tool")) return 0;
  CELLS_ROW(x, row);
  symbol* label = attreditor_label(r);
  t_title = label->name;
  t_text = gensym_tr("No reference description available")->name;
  // In lookup mode title and text carry a class name and an attribute name as the key to a
  // reference entry, and lookup tells the caller so. Otherwise they are ready to display.
  if (x->cluelookupattr && x->clueclass) {
    t_title = x->clueclass->name;
    t_text = r->name->name;
    if (lookup) *lookup = 1;
  }
  if (title) *title = t_title.data();
  if (text) *text = t_text.data();
  return 0;
}

#undef CELLS_ROW

}  // namespace

// Sorts positive orders first and rising, then rows without an order, then negative ones. Orders
// -2, 0, 3, -1, 1 come out as 1, 3, 0, -1, -2. Equal orders fall back to a byte comparison of the
// labels, so capitals precede small letters.
long attreditor_sort_compare(t_attreditor* a, t_attreditor* b) {
  auto order = [](t_attreditor* r) -> long {
    object* first = attreditor_first(r);
    return first && object_attr_get(first, r->name)
               ? object_attr_attr_getlong(first, r->name, gensym("order"))
               : 0;
  };
  const long oa = order(a), ob = order(b);
  if (oa == ob) return std::strcmp(attreditor_label(a)->name, attreditor_label(b)->name);
  auto rank = [](long o) { return o > 0 ? 0 : (o == 0 ? 1 : 2); };
  if (rank(oa) != rank(ob)) return rank(oa) < rank(ob) ? -1 : 1;
  // Both orders now have the same sign and differ, since equal values, including two zeros, were
  // settled above.
  if (oa > 0) return oa < ob ? -1 : 1;
  return oa > ob ? -1 : 1;  // negatives: -1 before -2
}

void jinspector_addcellmethods(zubclass* c) {
  zub::add_direct<&cells_getcelltext>(c, "getcelltext");
  zub::add_direct<&cells_getcelltextlength>(c, "getcelltextlength");
  zub::add_direct<&cells_getcellvalue>(c, "getcellvalue");
  zub::add_direct<&cells_getcellmenu>(c, "getcellmenu");
  zub::add_direct<&cells_getcellunits>(c, "getcellunits");
  zub::add_direct<&cells_setcellunits>(c, "setcellunits");
  zub::add_direct<&cells_getcellunitsyms>(c, "getcellunitsyms");
  zub::add_direct<&cells_getcellfiletypes>(c, "getcellfiletypes");
  zub::add_direct<&cells_getcelldescription>(c, "getcelldescription");
  zub::add_direct<&cells_getcellcolor>(c, "getcellcolor");
  zub::add_direct<&cells_getcellfilterval>(c, "getcellfilterval");
  zub::add_direct<&cells_getcellindentlevel>(c, "getcellindentlevel");
  zub::add_direct<&cells_name_rowcomponent>(c, "name_rowcomponent");
  zub::add_direct<&cells_name_textcolor>(c, "name_textcolor");
  zub::add_direct<&cells_name_textstyle>(c, "name_textstyle");
  zub::add_direct<&cells_value_rowcomponent>(c, "value_rowcomponent");
  zub::add_direct<&cells_doubleclick>(c, "doubleclick");
  zub::add_direct<&cells_sortdata>(c, "sortdata");
  // Registered apart from the others because it receives two rows and no inspector.
  class_addmethod(c, zub::to_method(&cells_name_sort), "name_sort", ATYPE_CANT, 0);
  zub::add_direct<&cells_columnheaderclue>(c, "columnheaderclue");
  zub::add_direct<&cells_cell_clue>(c, "cell_clue");
}

}  // namespace zub::inspector

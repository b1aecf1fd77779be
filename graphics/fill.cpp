/*
 * Keeps fills, plain colours or gradients, as dictionaries behind colour attributes, and declares
 * the attributes that expose a fill whole or field by field. A change never edits a stored fill:
 * it clones the current one, alters the clone and stores that in its place, while readers hold the
 * shared guard. Drawing reads the dictionary into a plain record, may transform that record, and
 * sets the context's source from it. For saving, a fill is flattened into one key per field, and
 * the same keys are read back into the object's fill later. Where both are held, the object's
 * attribute lock is taken before the guard.
 */
#include "graphics/fill.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/color.h"
#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/pattern.h"
#include "graphics/style.h"
#include "graphics/styleinternal.h"
#include "graphics/toolkit.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

using namespace zub::style;

namespace {

// The object's attribute lock for a scope.
class AttrLock {
 public:
  explicit AttrLock(object* x) : x_(x) { object_attr_lock(x_); }
  ~AttrLock() { object_attr_unlock(x_); }
  // A copied lock would unlock the object twice.
  AttrLock(const AttrLock&) = delete;
  AttrLock& operator=(const AttrLock&) = delete;

 private:
  object* x_;
};

// Looks at the first atom only and answers null for anything but an object of the dictionary
// class. The pointer is borrowed from the atom.
dictionary* as_dictionary(long ac, atom* av) {
  if (ac < 1 || !av || atom_gettype(av) != ATYPE_OBJECT) return nullptr;
  auto* o = static_cast<object*>(atom_getobj(av));
  return o && object_classname(o) == syms().dictionary_ ? reinterpret_cast<dictionary*>(o)
                                                        : nullptr;
}

// The farthest an end point may lie from the rectangle, in rectangle sizes.
constexpr double kMostPoint = 10000.0;

bool is_number(const atom* a) {
  return atom_gettype(a) == ATYPE_FLOAT || atom_gettype(a) == ATYPE_LONG;
}

// Up to `most` finite numbers of an entry; false when it has fewer than `least`.
bool read_numbers(dictionary* d, symbol* key, double* out, long least, long most) {
  long ac = 0;
  atom* av = nullptr;
  if (!d || !dictionary_hasentry(d, key) || dictionary_getatoms(d, key, &ac, &av) != ERR_NONE)
    return false;
  if (ac < least) return false;
  long n = std::min(ac, most);
  // Numbers are gathered here first so that a bad one leaves out untouched and the caller's
  // defaults survive whole. The array bounds most to 4.
  double tmp[4];
  for (long i = 0; i < n; ++i) {
    if (!is_number(av + i)) return false;
    tmp[i] = atom_getfloat(av + i);
    if (!std::isfinite(tmp[i])) return false;
  }
  for (long i = 0; i < n; ++i) out[i] = tmp[i];
  return true;
}

t_jrgba read_color(dictionary* d, symbol* key) {
  // Three numbers leave the alpha at 1, so 0.2 0.4 0.6 reads as an opaque colour. Fewer than
  // three, or one that is not finite, gives opaque black.
  double c[4] = {0, 0, 0, 1};
  read_numbers(d, key, c, 3, 4);
  return {c[0], c[1], c[2], c[3]};
}

double read_float(dictionary* d, symbol* key, double dflt) {
  double v = dflt;
  return read_numbers(d, key, &v, 1, 1) ? v : dflt;
}

void put_color(dictionary* d, symbol* key, const t_jrgba& c) {
  atom a[4];
  atom_setfloat(a, c.red);
  atom_setfloat(a + 1, c.green);
  atom_setfloat(a + 2, c.blue);
  atom_setfloat(a + 3, c.alpha);
  dictionary_appendatoms(d, key, 4, a);
}

symbol* field_key(symbol* name, symbol* field) {
  // Joins with an underscore, so the field angle of an attribute x becomes x_angle. The field
  // attributes and the saved flat keys both get their names here, so changing the form would also
  // stop stored documents from being read.
  return gensym((std::string(name->name) + "_" + field->name).c_str());
}

void set_aa_long(zubclass* c, symbol* attr, const char* aa, long v) {
  atom a;
  atom_setlong(&a, int32_t(v));
  class_attr_addattr_atoms(c, attr->name, aa, syms().long_, 0, 1, &a);
}

void set_aa_sym(zubclass* c, symbol* attr, const char* aa, symbol* v) {
  atom a;
  atom_setsym(&a, v);
  class_attr_addattr_atoms(c, attr->name, aa, syms().symbol_, 0, 1, &a);
}

// The fill the attribute yields now (own or inherited), as one dictionary atom; null when none.
// The caller holds the object's attribute lock.
dictionary* current_fill(object* x, symbol* name) {
  // Room for one atom asks for the dictionary itself: object_style_fill_getvalueof answers a count
  // of 4 with colour components instead. The result is borrowed, so callers use it under a
  // ReadGuard or clone it there.
  atom a;
  atom* av = &a;
  long ac = 1;
  if (object_attr_getvalueof(x, name, &ac, &av) != ERR_NONE || ac < 1) return nullptr;
  return as_dictionary(ac, av);
}

// ---- Field attributes ----

long field_get(object* x, void* attr, long* ac, atom** av) {
  StyleAttrInfo* info = attr_info(attr, false);
  if (!info || !info->fillname || !info->field) return -1;
  AttrLock lock(x);
  ReadGuard r;
  dictionary* fill = current_fill(x, info->fillname);
  // A fill without this field is not an error: the answer is 0, with the caller's count and atoms
  // left as they were.
  if (!fill || !dictionary_hasentry(fill, info->field)) return 0;
  return dictionary_copyatoms(fill, info->field, ac, av);
}

long field_set(object* x, void* attr, long ac, atom* av) {
  StyleAttrInfo* info = attr_info(attr, false);
  if (!info || !info->fillname || !info->field) return -1;
  // The stored fill is not touched here; the call below works on a clone and replaces the whole
  // dictionary.
  return object_style_setfillattribute(x, info->fillname, info->field, ac, av);
}

// The deferred half of object_attr_setfilldictionary. It gets the companion attribute's name and
// must work back to the colour attribute's before it can store anything.
void setfilldictionary_check(object* x, symbol* s, long ac, atom* av) {
  dictionary* d = as_dictionary(ac, av);
  if (!d) return;
  symbol* name = style_filldictionary_colorattrname(s);
  AttrLock lock(x);
  if (is_style(x)) {
    atom a;
    atom_setobj(&a, d);
    style_setvalueof(reinterpret_cast<t_style*>(x), name, syms().default_, 1, &a);
    inheritab_setflag(x, name, 1, 0, nullptr);
  } else {
    // The clone flag is 1 because the dictionary still belongs to whoever sent it.
    inheritab_setfilldictionary(x, name, d, 1);
  }
  // The object now has a fill of its own, and fill_jsave skips attributes that are still marked
  // inherited.
  object_attr_setinherited(x, name, 0, 1);
}

void* fill_jsave_mess(object* x, dictionary* d) {
  fill_jsave(x, d);
  return nullptr;
}

}  // namespace

// ---- Declaring ----

void class_attr_setfill(zubclass* c, symbol* name, long flags) {
  if (!c || !name) return;
  if (void* attr = class_attr_get(c, name)) {
    if (class_attr_attr_get(c, name, syms().save)) {
      // General saving is switched off where it was on, since a fill is written as flat keys by
      // fill_jsave and not as an ordinary attribute value. The value atoms fetched for this test
      // are freed here.
      long ac = 0;
      atom* av = nullptr;
      if (class_attr_attr_getvalueof(c, name, syms().save, &ac, &av) == ERR_NONE && ac > 0 &&
          atom_getlong(av))
        set_aa_long(c, name, "save", 0);
      if (av) sysmem_freeptr(av);
    }
    set_aa_long(c, name, "selfsave", 1);
    set_aa_long(c, name, "fill", 1);
    attr_info(attr, true)->fill = 1;
  }
  symbol* dname = gensym((std::string(name->name) + "_dictionary").c_str());
  const method dget = zub::to_method(&object_attr_getfilldictionary);
  const method dset = zub::to_method(&object_attr_setfilldictionary);
  if (auto* d = static_cast<_attr*>(class_attr_get(c, dname))) {
    StyleAttrInfo* info = attr_info(d, true);
    // A class may already have declared the companion with a setter of its own, which is
    // remembered before being replaced. Our own setter and the default accessor are not recorded,
    // so declaring the same fill twice does not make our setter look like the class's.
    if (d->set != dset && d->set != default_accessor(d, false)) info->set = d->set;
    attr_setmethod(d, syms().get, dget);
    attr_setmethod(d, syms().set, dset);
    info->fillname = name;
  } else if (void* a = attribute_new(dname->name, syms().object_, 0, dget, dset)) {
    class_addattr(c, a);
    attr_info(a, true)->fillname = name;
  }
  remember_styled(c, dname);
  set_aa_long(c, dname, "invisible", 1);
  set_aa_long(c, dname, "paint", 1);
  if (flags & 1) {
    // The class's own save method has to be looked up before the new one takes its name. It lives
    // on as jsave_internal, which fill_jsave calls first.
    if (method old = class_method(c, syms().jsave))
      class_addmethod(c, old, "jsave_internal", ATYPE_CANT, 0);
    zub::add_direct<&fill_jsave_mess>(c, "jsave");
  }
  // A class that fills its background but has no bgcolor gets one computed from the fill. An
  // existing bgcolor is left alone.
  if (name == syms().bgfillcolor && !class_attr_get(c, syms().bgcolor)) {
    if (void* a = attribute_new("bgcolor", syms().atom_, 0, zub::to_method(&fill_attr_getbgcolor),
                                zub::to_method(&fill_attr_setbgcolor))) {
      class_addattr(c, a);
      set_aa_long(c, syms().bgcolor, "invisible", 1);
    }
  }
  struct Field {
    symbol* key;
    symbol* type;
  };
  // These attributes have no storage in the object: both accessors go to the fill dictionary. The
  // colours and end points are lists of numbers, so the type given is that of one element.
  const Field fields[] = {{syms().type, syms().symbol_},     {syms().color, syms().float64},
                          {syms().color1, syms().float64},   {syms().color2, syms().float64},
                          {syms().angle, syms().float32},    {syms().proportion, syms().float32},
                          {syms().autogradient, syms().float32}, {syms().pt1, syms().float64},
                          {syms().pt2, syms().float64}};
  for (const Field& f : fields) {
    symbol* fname = field_key(name, f.key);
    void* a = attribute_new(fname->name, f.type, 0, zub::to_method(&field_get),
                            zub::to_method(&field_set));
    if (!a) continue;
    class_addattr(c, a);
    // field_get and field_set find their fill and field through this record and answer -1 unless
    // both names are set.
    StyleAttrInfo* info = attr_info(a, true);
    info->fillname = name;
    info->field = f.key;
    set_aa_sym(c, fname, "fill_dictentryname", f.key);
    set_aa_sym(c, fname, "fill_dictattrname", name);
    set_aa_long(c, fname, "invisible", 1);
    set_aa_long(c, fname, "paint", 1);
  }
}

long object_attr_getfill(object* x, symbol* name) {
  if (!x || !name) return 0;
  void* attr = object_attr_get(x, name);
  StyleAttrInfo* info = attr ? attr_info(attr, false) : nullptr;
  // Only the colour attribute itself carries this mark. The companion and the field attributes
  // have a fillname but no mark, so fill_jsave writes each fill once.
  return info && info->fill ? 1 : 0;
}

// ---- Own fills ----

void inheritab_getfilldictionary(object* x, symbol* name, dictionary** d) {
  // The dictionary handed out is the stored one. The caller needs a ReadGuard for as long as it
  // uses it, because a new fill may replace it at any time after.
  if (!d) return;
  *d = nullptr;
  t_inheritab* rec = inheritab_of(x);
  if (!rec || !rec->fills || !name) return;
  void* v = nullptr;
  if (hashtab_lookup(rec->fills, name, &v) == ERR_NONE) *d = static_cast<dictionary*>(v);
}

void inheritab_setfilldictionary(object* x, symbol* name, dictionary* d, long clone) {
  t_inheritab* rec = inheritab_of(x);
  if (!rec || !name || !d) return;
  // With clone set the caller keeps d; with 0 the table takes it over. Cloning happens before the
  // WriteGuard, so readers are not held up while the copy is made.
  dictionary* keep = clone ? dictionary_clone(d) : d;
  if (!keep) return;
  // Readers hold the shared side while they read a fill; the old one goes when none does.
  WriteGuard w;
  if (!rec->fills) rec->fills = hashtab_new(3);
  // If the table could not be made, keep is freed, and with clone 0 that is the dictionary passed
  // in. Such a caller must not use d again once this point is reached.
  if (rec->fills) hashtab_store(rec->fills, name, keep);
  else object_free(keep);
}

long object_style_fill_getvalueof(object* x, symbol* name, long* ac, atom** av) {
  if (!ac || !av) return -1;
  ReadGuard r;
  dictionary* fill = nullptr;
  inheritab_getfilldictionary(x, name, &fill);
  if (!fill) {
    object_post(x, "no fill dictionary\n");
    return -1;
  }
  // Callers that know the attribute only as a colour pass room for four atoms and get the fill's
  // color entry. A gradient also answers with that entry, not with a colour taken from the
  // gradient.
  if (*ac == 4 && *av) {
    t_jrgba c = read_color(fill, syms().color);
    atom_setfloat(*av, c.red);
    atom_setfloat(*av + 1, c.green);
    atom_setfloat(*av + 2, c.blue);
    atom_setfloat(*av + 3, c.alpha);
    return 0;
  }
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  atom_setobj(*av, fill);
  *ac = 1;
  return 0;
}

// Accepts three forms: two atoms whose second is the name of a registered dictionary, one
// dictionary atom, or a colour. In each case fresh ends up as a dictionary this method owns.
long object_style_fill_setvalueof(object* x, symbol* name, long ac, atom* av) {
  if (!x || !name) return -1;
  inheritab_setflag(x, name, 1, 0, nullptr);
  AttrLock lock(x);
  dictionary* fresh = nullptr;
  if (ac == 2 && av && atom_gettype(av + 1) == ATYPE_SYMBOL) {
    auto* reg = static_cast<object*>(object_findregistered(syms().dictionary_, atom_getsym(av + 1)));
    // Cloned, so later edits to the registered dictionary do not reach the fill.
    if (reg && object_classname(reg) == syms().dictionary_)
      fresh = dictionary_clone(reinterpret_cast<dictionary*>(reg));
    if (!fresh) return -1;
  } else if (dictionary* d = ac == 1 ? as_dictionary(ac, av) : nullptr) {
    fresh = dictionary_clone(d);
  } else {
    // A colour. A modern document's box dictionary that holds the whole fill wins over it.
    auto* boxdict = static_cast<object*>(gensym("#D")->thing);
    if (boxdict && object_classname(boxdict) == syms().dictionary_) {
      symbol* dname = gensym((std::string(name->name) + "_dictionary").c_str());
      const long modern =
          zub::hook(&zub::PatcherServices::jpatcher_dictionary_modernui)(nullptr);
      // Answers success and leaves the fill alone, so that the colour cannot flatten a gradient
      // the document holds in full.
      if (modern && dictionary_hasentry(reinterpret_cast<dictionary*>(boxdict), dname)) return 0;
    }
    dictionary* own = nullptr;
    {
      // The guard ends with this block, so the thread does not still hold the shared side when
      // inheritab_setfilldictionary asks for the exclusive one.
      ReadGuard r;
      inheritab_getfilldictionary(x, name, &own);
      fresh = own ? dictionary_clone(own) : nullptr;
    }
    if (!fresh) {
      fresh = dictionary_new();
      if (fresh) style_setfilldefaults(fresh);
    }
    if (!fresh) return -1;
    // Only the type and the plain colour change. The gradient's colours, angle and proportion stay
    // in the dictionary and are there again when the type is set back.
    dictionary_appendsym(fresh, syms().type, syms().color);
    dictionary_appendatoms(fresh, syms().color, ac, av);
  }
  if (!fresh) return -1;
  if (is_style(x)) {
    atom a;
    atom_setobj(&a, fresh);
    style_setvalueof(reinterpret_cast<t_style*>(x), name, syms().default_, 1, &a);
    // The style branch leaves fresh in this method's hands, so it is freed here; in the other
    // branch the clone flag 0 passes it to the object's table.
    object_free(fresh);
  } else {
    inheritab_setfilldictionary(x, name, fresh, 0);
  }
  return 0;
}

long object_style_setfillattribute(object* x, symbol* name, symbol* field, long ac, atom* av) {
  if (!x || !name || !field) return -1;
  // object_style_fill_setvalueof below takes the same lock again, so the object's attribute lock
  // has to allow nesting. Holding it from the read to the write keeps another setter's change from
  // being lost in between.
  AttrLock lock(x);
  dictionary* fill = nullptr;
  {
    ReadGuard r;
    dictionary* cur = current_fill(x, name);
    // Always a copy: the one in use may be a style's or read by another thread.
    fill = cur ? dictionary_clone(cur) : nullptr;
  }
  if (!fill) return 0;
  // An empty value or a lone atom of another type adds nothing, yet the clone is still stored
  // below, which gives an object with an inherited fill one of its own.
  if (ac > 1 && av) {
    dictionary_appendatoms(fill, field, ac, av);
  } else if (ac == 1 && av &&
             (atom_gettype(av) == ATYPE_SYMBOL || atom_gettype(av) == ATYPE_LONG ||
              atom_gettype(av) == ATYPE_FLOAT)) {
    dictionary_appendatom(fill, field, av);
  }
  atom a;
  // A single object atom selects the dictionary form of the setter, which makes its own clone, so
  // this one is freed afterwards.
  atom_setobj(&a, fill);
  object_style_fill_setvalueof(x, name, 1, &a);
  object_free(fill);
  return 0;
}

void style_setfilldefaults(dictionary* d) {
  if (!d) return;
  // Starts out as a gradient; a caller that wants a plain colour overwrites the type. No end
  // points are written, so fillspec_fromdictionary derives them from the angle of 270.
  dictionary_appendsym(d, syms().type, syms().gradient);
  put_color(d, syms().color1, s_style_default_elementcolor);
  put_color(d, syms().color2, s_style_default_bgcolor);
  put_color(d, syms().color, s_style_default_bgcolor);
  dictionary_appendfloat(d, syms().angle, 270.0);
  dictionary_appendfloat(d, syms().proportion, 0.39);
}

symbol* style_filldictionary_colorattrname(symbol* name) {
  if (!name) return nullptr;
  const char* at = std::strstr(name->name, "_dictionary");
  if (!at) return name;
  // Cuts at the first "_dictionary", so x_dictionary gives x. A name without it comes back
  // unchanged above.
  return gensym(std::string(name->name, size_t(at - name->name)).c_str());
}

// ---- Fill records ----

void fillspec_fromdictionary(dictionary* d, _fillspec* fs) {
  if (!fs) return;
  const t_jrgba black{0, 0, 0, 1};
  // Without a dictionary only the colours and uses_points are written, and the record's other
  // values stay as the caller set them.
  if (!d) {
    fs->uses_points = 0;
    fs->color = fs->color1 = fs->color2 = black;
    return;
  }
  symbol* type = nullptr;
  atom t;
  bool is_sym = dictionary_getatom(d, syms().type, &t) == ERR_NONE && atom_gettype(&t) == ATYPE_SYMBOL;
  // A type that is missing or not a symbol means a plain colour, which fill_attr_setbgcolor relies
  // on. Any symbol other than color means a gradient.
  type = is_sym ? atom_getsym(&t) : syms().color;
  fs->is_gradient = type != syms().color;
  fs->color = read_color(d, syms().color);
  fs->color1 = read_color(d, syms().color1);
  fs->color2 = read_color(d, syms().color2);
  double p1[2], p2[2];
  // End points far outside the rectangle would make gradients no renderer can size.
  auto drawable = [](const double* p) {
    return std::fabs(p[0]) <= kMostPoint && std::fabs(p[1]) <= kMostPoint;
  };
  if (read_numbers(d, syms().pt1, p1, 2, 2) && read_numbers(d, syms().pt2, p2, 2, 2) &&
      drawable(p1) && drawable(p2)) {
    fs->pt1x = p1[0];
    fs->pt1y = p1[1];
    fs->pt2x = p2[0];
    fs->pt2y = p2[1];
    fs->uses_points = 1;
    // Negated because y grows downwards while angles grow anticlockwise. From (0.5, 0) to (0.5, 1)
    // atan2 gives 90 degrees, then -90 + 360 = 270. The 360 is added because fmod keeps the sign
    // of its argument.
    fs->angle = std::fmod(std::atan2(p2[1] - p1[1], p2[0] - p1[0]) * -180.0 / M_PI + 360.0, 360.0);
  } else {
    // Without both points (or with unreadable ones) the angle decides.
    fs->uses_points = 0;
    fs->angle = read_float(d, syms().angle, 270.0);
    // The line runs through the middle of the unit square, 0.45 to either side. For 270 degrees
    // the cosine is 0 and the sine of -270 is 1, so it goes from (0.5, 0.05) to (0.5, 0.95).
    const double r = fs->angle * (-M_PI / 180.0);
    fs->pt1x = 0.5 - 0.45 * std::cos(r);
    fs->pt1y = 0.5 - 0.45 * std::sin(r);
    fs->pt2x = 0.5 + 0.45 * std::cos(r);
    fs->pt2y = 0.5 + 0.45 * std::sin(r);
  }
  fs->autogradient = read_float(d, syms().autogradient, 0.0);
  // A dictionary without a proportion reads as 0.5, not as the 0.39 that style_setfilldefaults
  // writes into new fills.
  fs->proportion = read_float(d, syms().proportion, 0.5);
}

void fillspec_setdictionary(const _fillspec* fs, dictionary* d) {
  if (!fs || !d) return;
  dictionary_appendsym(d, syms().type, fs->is_gradient ? syms().gradient : syms().color);
  put_color(d, syms().color, fs->color);
  put_color(d, syms().color1, fs->color1);
  put_color(d, syms().color2, fs->color2);
  dictionary_appendfloat(d, syms().angle, fs->angle);
  dictionary_appendfloat(d, syms().proportion, fs->proportion);
  dictionary_appendfloat(d, syms().autogradient, fs->autogradient);
  // Points derived from the angle are not written: the next read would take them as given and stop
  // following the angle.
  if (fs->uses_points) {
    atom a[2];
    atom_setfloat(a, fs->pt1x);
    atom_setfloat(a + 1, fs->pt1y);
    dictionary_appendatoms(d, syms().pt1, 2, a);
    atom_setfloat(a, fs->pt2x);
    atom_setfloat(a + 1, fs->pt2y);
    dictionary_appendatoms(d, syms().pt2, 2, a);
  }
}

void fillspec_transform(_fillspec* fs, dictionary* t) {
  if (!fs || !t) return;
  // Changes only the colours in use: both ends of a gradient, or the plain colour. The steps below
  // run in this fixed order, whatever the order of the entries in t, and each works on the result
  // of the one before.
  auto apply = [&](auto op) {
    if (fs->is_gradient) {
      fs->color1 = op(fs->color1);
      fs->color2 = op(fs->color2);
    } else {
      fs->color = op(fs->color);
    }
  };
  double v = 0;
  if (read_numbers(t, gensym("darker"), &v, 1, 1))
    apply([&](const t_jrgba& c) { return jgraphics_jrgba_darker(&c, v); });
  if (read_numbers(t, gensym("brighter"), &v, 1, 1))
    apply([&](const t_jrgba& c) { return jgraphics_jrgba_brighter(&c, v); });
  if (read_numbers(t, gensym("contrasting"), &v, 1, 1))
    apply([&](const t_jrgba& c) { return jgraphics_jrgba_contrasting(&c, v); });
  double col[4] = {0, 0, 0, 1};
  if (read_numbers(t, gensym("contrastwith"), col, 3, 4)) {
    const t_jrgba w{col[0], col[1], col[2], col[3]};
    apply([&](const t_jrgba& c) { return jgraphics_jrgba_contrastwith(&c, &w); });
  }
  double in[4] = {0, 0, 0, 1};
  if (read_numbers(t, gensym("interpolated"), in, 3, 4)) {
    const t_jrgba w{in[0], in[1], in[2], in[3]};
    // The proportion comes from the transform's dictionary, not from the fill, and is a mixing
    // weight here.
    const double p = read_float(t, syms().proportion, 0.5);
    apply([&](const t_jrgba& c) { return jgraphics_jrgba_interpolate(&c, &w, p); });
  }
  double ov[4] = {0, 0, 0, 1};
  if (read_numbers(t, gensym("overlay"), ov, 3, 4)) {
    const t_jrgba w{ov[0], ov[1], ov[2], ov[3]};
    apply([&](const t_jrgba& c) { return jgraphics_jrgba_overlay(&c, &w); });
  }
  // Comes last, so it replaces any alpha the earlier steps have produced.
  if (read_numbers(t, gensym("withalpha"), &v, 1, 1))
    apply([&](const t_jrgba& c) { return t_jrgba{c.red, c.green, c.blue, v}; });
}

void fillspec_getfillcolor_atposition(const _fillspec* fs, double p, t_jrgba* c) {
  if (!fs || !c) return;
  if (!fs->is_gradient) {
    *c = fs->color;
    return;
  }
  // Infinite and NaN positions count as the start. The position runs straight from color1 to
  // color2; the record's proportion plays no part.
  if (!std::isfinite(p)) p = 0;
  // Eight-bit components, as the toolkit's gradients compute them.
  juce::ColourGradient g(juce_color_from_jrgba(&fs->color1), 0, 0,
                         juce_color_from_jrgba(&fs->color2), 1, 0, false);
  const juce::Colour k = g.getColourAtPosition(p);
  *c = {k.getRed() / 255.0, k.getGreen() / 255.0, k.getBlue() / 255.0, k.getAlpha() / 255.0};
}

long object_attr_getfillspec(object* x, symbol* name, _fillspec* fs) {
  if (!x || !name || !fs) return -1;
  AttrLock lock(x);
  ReadGuard r;
  dictionary* fill = current_fill(x, name);
  if (!fill) return -1;
  // Everything needed is copied into the record while the guard is held, so callers can draw from
  // it without any lock. On failure the record is untouched.
  fillspec_fromdictionary(fill, fs);
  return 0;
}

long object_attr_getfillcolor_atposition(object* x, const char* name, double p, t_jrgba* c) {
  if (!name || !c) return -1;
  _fillspec fs{};
  if (object_attr_getfillspec(x, gensym(name), &fs) != 0) return -1;
  fillspec_getfillcolor_atposition(&fs, p, c);
  return 0;
}

// ---- Drawing ----

t_jpattern* jgraphics_attr_setfill(object* x, t_jgraphics* g, symbol* name, const t_rect* r) {
  return jgraphics_attr_setfill_transformed(x, g, name, r, nullptr);
}

t_jpattern* jgraphics_attr_setfill_transformed(object* x, t_jgraphics* g, symbol* name,
                                               const t_rect* r, dictionary* transform) {
  if (!g || !r) return nullptr;
  _fillspec fs{};
  if (object_attr_getfillspec(x, name, &fs) != 0) return nullptr;
  // Works on the local record, so the stored fill keeps its colours and the next draw starts from
  // them again.
  if (transform) fillspec_transform(&fs, transform);
  return jgraphics_setfill_fromfillspec(g, &fs, r);
}

void jgraphics_attr_fillrect(object* x, t_jgraphics* g, symbol* name, const t_rect* r) {
  if (!g || !r) return;
  _fillspec fs{};
  if (object_attr_getfillspec(x, name, &fs) != 0) return;
  // The fill is set up for a rectangle at the origin, and the move is undone at the end. No state
  // is saved, so the source set here stays on the context.
  jgraphics_translate(g, r->x, r->y);
  const t_rect at{0, 0, r->width, r->height};
  t_jpattern* p = jgraphics_setfill_fromfillspec(g, &fs, &at);
  if (fs.is_gradient) {
    jgraphics_rectangle(g, 0, 0, r->width, r->height);
    jgraphics_fill(g);
    // The gradient's pattern is released only after the fill has been drawn with it.
    if (p) jgraphics_pattern_destroy(p);
  } else {
    jgraphics_rectangle_fill_fast(g, 0, 0, r->width, r->height);
  }
  jgraphics_translate(g, -r->x, -r->y);
}

// ---- Flat keys ----

void fill_appendtodictionary(dictionary* fill, symbol* name, dictionary* d) {
  if (!fill || !name || !d) return;
  long n = 0;
  symbol** keys = nullptr;
  if (dictionary_getkeys_ordered(fill, &n, &keys) != ERR_NONE) return;
  for (long i = 0; i < n; ++i) {
    long ac = 0;
    atom* av = nullptr;
    // Entries without a value are passed over, so the rest of the fill is still written.
    if (dictionary_getatoms(fill, keys[i], &ac, &av) != ERR_NONE || ac < 1) continue;
    symbol* k = field_key(name, keys[i]);
    if (ac == 1)
      dictionary_appendatom(d, k, av);
    else
      dictionary_appendatoms(d, k, ac, av);
  }
  dictionary_freekeys(fill, n, keys);
}

void fill_jsave(object* x, dictionary* d) {
  if (!x || !d) return;
  // The class's own saving runs first, so the flat fill keys are added to what it wrote and
  // replace entries of the same name.
  if (method inner = zgetfn(x, syms().jsave_internal)) zub::invoke<void*>(inner, x, d);
  long n = 0;
  symbol** names = nullptr;
  object_attr_getnames(x, &n, &names);
  for (long i = 0; i < n; ++i) {
    // Inherited fills are not written, so after loading they still follow the style they come
    // from.
    if (!object_attr_getfill(x, names[i]) || object_attr_getinherited(x, names[i])) continue;
    // Taken afresh for each attribute, so other threads can reach the object between two fills.
    AttrLock lock(x);
    ReadGuard r;
    if (dictionary* fill = current_fill(x, names[i])) fill_appendtodictionary(fill, names[i], d);
  }
  if (names) sysmem_freeptr(names);
}

void fill_fromdictionary(object* x, symbol* name, dictionary* d) {
  if (!x || !name || !d) return;
  AttrLock lock(x);
  std::vector<symbol*> fields;
  {
    ReadGuard r;
    dictionary* cur = current_fill(x, name);
    long n = 0;
    symbol** keys = nullptr;
    if (cur && dictionary_getkeys_ordered(cur, &n, &keys) == ERR_NONE) {
      // The field names are collected before anything is set, because each pass of the loop below
      // replaces the fill they came from. Only fields the current fill has are looked for in d.
      fields.assign(keys, keys + n);
      dictionary_freekeys(cur, n, keys);
    }
  }
  for (symbol* f : fields) {
    symbol* k = field_key(name, f);
    long ac = 0;
    atom* av = nullptr;
    if (!dictionary_hasentry(d, k) || dictionary_getatoms(d, k, &ac, &av) != ERR_NONE) continue;
    // The atoms handed out belong to d, so the setter gets a copy that does not depend on it.
    std::vector<atom> copy(av, av + ac);
    object_style_setfillattribute(x, name, f, ac, copy.data());
    object_attr_setinherited(x, name, 0, 0);
  }
}

// ---- Companion and derived accessors ----

long object_attr_getfilldictionary(object* x, void* attr, long* ac, atom** av) {
  if (!ac || !av) return -1;
  StyleAttrInfo* info = attr_info(attr, false);
  // The record names the colour attribute; without one the name is cut from the companion's own,
  // x_dictionary giving x.
  symbol* name = info && info->fillname ? info->fillname
                                        : style_filldictionary_colorattrname(
                                              static_cast<_attr*>(attr)->name);
  atom a;
  atom* pa = &a;
  long n = 1;
  long err = object_attr_getvalueof(x, name, &n, &pa);
  dictionary* d = err == 0 ? as_dictionary(n, pa) : nullptr;
  if (!d) {
    object_post(x, "couldn't get a fill dictionary\n");
    return err ? err : -1;
  }
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  // Hands out the dictionary in use, not a copy, so it is for reading only.
  atom_setobj(*av, d);
  *ac = 1;
  return 0;
}

long object_attr_setfilldictionary(object* x, void* attr, long ac, atom* av) {
  if (!as_dictionary(ac, av)) return 0;
  // The work is left to setfilldictionary_check through defer, so the 0 returned means that the
  // value was accepted, not that the fill has changed yet.
  defer(x, zub::to_method(&setfilldictionary_check), static_cast<_attr*>(attr)->name, 1, av);
  return 0;
}

long fill_attr_getbgcolor(object* x, void*, long* ac, atom** av) {
  if (!ac || !av) return -1;
  _fillspec fs{};
  // No fill is reported as an empty value with success, so that reading bgcolor does not fail.
  if (object_attr_getfillspec(x, syms().bgfillcolor, &fs) != 0) {
    *ac = 0;
    return 0;
  }
  t_jrgba c{};
  // A gradient has no single colour, so the one halfway between its ends stands for it; a plain
  // fill gives its own colour.
  fillspec_getfillcolor_atposition(&fs, 0.5, &c);
  char alloc = 0;
  if (atom_alloc_array(4, ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  atom_setfloat(*av, c.red);
  atom_setfloat(*av + 1, c.green);
  atom_setfloat(*av + 2, c.blue);
  atom_setfloat(*av + 3, c.alpha);
  *ac = 4;
  return 0;
}

long fill_attr_setbgcolor(object* x, void*, long ac, atom* av) {
  atom zero;
  // A number in place of a symbol makes fillspec_fromdictionary treat the fill as a plain colour.
  // Only type and color are set, so the gradient's values remain in the dictionary.
  atom_setlong(&zero, 0);
  object_style_setfillattribute(x, syms().bgfillcolor, syms().type, 1, &zero);
  object_style_setfillattribute(x, syms().bgfillcolor, syms().color, ac, av);
  return 0;
}

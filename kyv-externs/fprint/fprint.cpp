// kyv.fprint: the bundle's entry point, its matrix class "kyv_fprint" and its box class. The
// text format itself is fprint_write.cpp and fprint_read.cpp.
#include "fprint/fprint.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "zub/zub.h"

extern "C" {
// The box class, filled in by setup() in ext_main; the pointer below is the matrix class, set at
// the end of kyv_fprint_init. Both stay null until then, and the constructors of the box and the
// operator depend on them.
__attribute__((visibility("default"))) messlist* zub_kyv_fprint_class = nullptr;
__attribute__((visibility("default"))) void* _kyv_fprint_class = nullptr;
}

namespace {

// name_of writes up to this many bytes, so each buffer passed to it must have this size.
constexpr size_t kNameSize = 2048;
constexpr uint32_t kText = uint32_t('T') << 24 | uint32_t('E') << 16 | uint32_t('X') << 8 | 'T';
const char* const kDefaultName = "matrixfprint.txt";

// The words that stand for blank, carriage return and tab. kyv_fprint_init fills them in;
// delim_set compares them by pointer.
symbol* s_space = nullptr;
symbol* s_cr = nullptr;
symbol* s_tab = nullptr;

kyv_fprint* op_of(fprint_box* x) {
  return x ? static_cast<kyv_fprint*>(zub_kyv_obex_kyvob_get(x)) : nullptr;
}

// The text of a name argument into `name`: a symbol's text, or a number's text (a number names
// a file by its text). Names of kNameSize bytes or more are refused, never cut. False, with an
// error line, when the atom names no file.
bool name_of(void* who, const atom* a, char* name) {
  const char* text = nullptr;
  char number[64];
  switch (atom_gettype(a)) {
    case ATYPE_SYMBOL: text = atom_getsym(a)->name; break;
    case ATYPE_LONG:
    case ATYPE_FLOAT:
      std::snprintf(number, sizeof number, "%s", atom_string(a));
      text = number;
      break;
    default:
      kyv_object_error(who, "kyv.fprint: a file name must be a symbol or a number");
      return false;
  }
  // The terminating 0 needs a byte too, so 2047 bytes is the longest name accepted.
  if (std::strlen(text) >= kNameSize) {
    kyv_object_error(who, "kyv.fprint: file name too long (%zu bytes)", std::strlen(text));
    return false;
  }
  std::snprintf(name, kNameSize, "%s", text);
  return true;
}

// The lists of the box's operator.
void* list_of(fprint_box* x, symbol* which) {
  // A box without a mop adornment gives null, which kyv_fprint_read_fprint accepts as "no
  // outputs".
  void* mop = zub_kyv_obex_adornment_get(x, _kyv_sym_kyv_mop);
  return mop ? kyv_object_method(mop, which) : nullptr;
}

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void post_line(void* ctx, const char* text) { kyv_object_post(ctx, "%s", text); }
void error_line(void* ctx, const char* text) { kyv_object_error(ctx, "%s", text); }

// Symbols are compared by pointer, and a type outside these four becomes FPRINT_OTHER.
fprint_type type_of(symbol* t) {
  if (t == _kyv_sym_char) return FPRINT_CHAR;
  if (t == _kyv_sym_long) return FPRINT_LONG;
  if (t == _kyv_sym_float32) return FPRINT_FLOAT32;
  if (t == _kyv_sym_float64) return FPRINT_FLOAT64;
  return FPRINT_OTHER;
}

// The dimension count is clamped to 0..FPRINT_MAXDIMS, so code that loops over info.dimcount stays
// inside the arrays. The copy below takes all FPRINT_MAXDIMS entries whatever the count is.
fprint_info info_of(const kyv_matrix_info& m) {
  fprint_info info{};
  info.type = type_of(m.type);
  info.planecount = m.planecount;
  info.dimcount = m.dimcount < 0 ? 0 : (m.dimcount > FPRINT_MAXDIMS ? FPRINT_MAXDIMS : m.dimcount);
  for (int k = 0; k < FPRINT_MAXDIMS; ++k) {
    info.dim[k] = m.dim[k];
    info.dimstride[k] = m.dimstride[k];
  }
  return info;
}

// The output matrix of a read, reshaped through the framework's messages.
struct Output {
  void* matrix;
  long saved = 0;
};

// Gives the output matrix the size found in the text and hands back its new layout and data. The
// matrix stays locked on return; output_unlock puts back the lock value kept in `saved`, so the
// two calls form a pair.
void output_reshape(void* ctx, int64_t planes, int64_t dimcount, const int64_t* dims,
                    fprint_info* info, char** data) {
  auto* o = static_cast<Output*>(ctx);
  o->saved = long(intptr_t(kyv_object_method(o->matrix, _kyv_sym_lock, 1L)));
  kyv_matrix_info m{};
  // The present info is read first so that fields not set below, such as the type, go back to the
  // matrix unchanged.
  kyv_object_method(o->matrix, _kyv_sym_getinfo, &m);
  m.planecount = long(planes);
  m.dimcount = long(dimcount);
  // Dimensions past the count become 1: a count of 2 with dims 4 and 3 gives 4, 3, 1 and so on.
  for (int k = 0; k < FPRINT_MAXDIMS; ++k) m.dim[k] = k < dimcount ? long(dims[k]) : 1;
  kyv_object_method(o->matrix, _kyv_sym_setinfo, &m);
  // Read again because the strides and data must be those the matrix has after the change, not the
  // ones fetched before it.
  kyv_object_method(o->matrix, _kyv_sym_getinfo, &m);
  *data = nullptr;
  kyv_object_method(o->matrix, _kyv_sym_getdata, data);
  *info = info_of(m);
}

void output_unlock(void* ctx) {
  auto* o = static_cast<Output*>(ctx);
  kyv_object_method(o->matrix, _kyv_sym_lock, o->saved);
}

// Delimiters: the symbol shown for one, and the character a value gives.
long delim_get(symbol* d, long* ac, atom** av) {
  if (!ac || !av) return KYV_ERR_INVALID_PTR;
  if (!*av || *ac == 0) {
    *av = static_cast<atom*>(kyv_getbytes(long(sizeof(atom))));
    if (!*av) {
      *ac = 0;
      return KYV_ERR_OUT_OF_MEM;
    }
  }
  *ac = 1;
  // A delimiter is held as a one-character symbol, and blank, return and tab are shown as words
  // that would be hard to see otherwise. The words work in both directions: a stored "\t" is shown
  // as "tab", and delim_set turns "tab" back into "\t".
  char c = d && d->name ? d->name[0] : '\0';
  symbol* s = c == ' ' ? s_space : c == '\r' ? s_cr : c == '\t' ? s_tab : nullptr;
  if (!s) {
    char text[2] = {c, 0};
    s = gensym(text);
  }
  atom_setsym(*av, s);
  return KYV_ERR_NONE;
}

long delim_set(kyv_fprint* x, symbol** d, long ac, atom* av, bool row) {
  if (!x || ac < 1 || !av) return KYV_ERR_NONE;
  symbol* s = atom_getsym(av);
  char c = s && s->name ? s->name[0] : '\0';
  // "-" and "." can be part of a printed number, so they cannot separate numbers. A refused value
  // leaves the old delimiter in place and still answers KYV_ERR_NONE; `row` only selects an error
  // line instead of a plain one.
  if (c == '\0' || c == '-' || c == '.') {
    if (row)
      kyv_object_error(x, "kyv.fprint: illegal delimiter");
    else
      kyv_object_post(x, "illegal delimiter");
    return KYV_ERR_NONE;
  }
  // The words are matched as whole symbols before the text is cut to one character; otherwise
  // "tab" would set "t". Any other text keeps just its first character, so "ab" sets "a".
  if (s == s_tab) c = '\t';
  else if (s == s_cr) c = '\r';
  else if (s == s_space) c = ' ';
  char text[2] = {c, 0};
  *d = gensym(text);
  return KYV_ERR_NONE;
}

// The offset is 0 because the values go through `get` and `set`, which find the field themselves.
void* attr_symbol(const char* name, method get, method set) {
  return kyv_object_new(_kyv_sym_kyv_attr_offset, name, _kyv_sym_symbol,
                        long(KYV_ATTR_FLAGS_USER), get, set, 0L);
}

// A quoted message-text word for a translated label, so that blanks stay inside it.
void label(void* attr, const char* attrattr, const char* text) {
  char quoted[512];
  std::snprintf(quoted, sizeof quoted, "\"%s\"", gensym_tr(text)->name);
  object_addattr_parse(attr, attrattr, gensym("symbol"), 0, quoted);
}

void sticky(void* c, const char* name, symbol* type, const char* text) {
  if (void* attr = attribute_new_parse(name, type, 0, text))
    class_sticky(static_cast<zubclass*>(c), gensym("sticky_attr"), gensym(name), attr);
}

// The handles are tested, not the open flags, and each is cleared after closing so that it cannot
// be closed twice.
void close_on_free(fprint_box* x) {
  if (x->writefile) sysfile_close(x->writefile);
  x->writefile = nullptr;
  x->writeopen = 0;
  if (x->readfile) sysfile_close(x->readfile);
  x->readfile = nullptr;
  x->readopen = 0;
}

}  // namespace

// The matrix class has to come first: kyv_class_findbyname below looks up the class that
// kyv_fprint_init registers, and the box is wrapped around it.
void ext_main(void*) {
  kyv_fprint_init();
  setup(&zub_kyv_fprint_class, zub::sdk::to_method(&zub_kyv_fprint_new),
        zub::sdk::to_method(&zub_kyv_fprint_free), long(sizeof(fprint_box)), nullptr, ATYPE_GIMME, 0);
  void* cex = zub_kyv_classex_setup(long(offsetof(fprint_box, kyvobex)));
  void* c = kyv_class_findbyname(gensym("kyv_fprint"));
  zub_kyv_classex_mop_wrap(cex, c, KYV_MOP_FLAGS_OWN_OUTPUT);
  // Matrices arriving at the box go to this procedure, which checks for an open write file before
  // it runs the operator.
  zub_kyv_classex_mop_mproc(cex, c, zub::sdk::to_method(&zub_kyv_fprint_mproc));
  zub_kyv_classex_standard_wrap(cex, c, 0);
  for (const char* name : {"default_dir", "defaultdir"}) {
    void* attr = attr_offset_new(name, gensym("symbol"), long(KYV_ATTR_FLAGS_USER),
                                 zub::sdk::to_method(&zub_kyv_fprint_defaultdir_get),
                                 zub::sdk::to_method(&zub_kyv_fprint_defaultdir_set), 0);
    if (!attr) continue;
    zub_kyv_classex_addattr(cex, attr);
    // Both spellings share one pair of accessors. Index 7 is "_" in "default_dir" and "d" in
    // "defaultdir", so only the first spelling is marked invisible.
    if (name[7] == '_') object_addattr_parse(attr, "invisible", gensym("long"), 0, "1");
  }
  addmess(zub::sdk::direct_method<&zub_kyv_mop_assist>(), "assist", ATYPE_CANT, 0);
  addmess(zub::sdk::to_method(&zub_kyv_fprint_openfprint_read), "read", ATYPE_GIMME, 0);
  addmess(zub::sdk::to_method(&zub_kyv_fprint_openfprint_write), "write", ATYPE_GIMME, 0);
}

long kyv_fprint_init(void) {
  void* c = kyv_class_new(gensym("kyv_fprint"), zub::sdk::to_method(&kyv_fprint_new),
                          zub::sdk::to_method(&kyv_fprint_free), long(sizeof(kyv_fprint)), 0);
  if (!c) return 0;
  // One input and one output, matching the calculation and the reader, which take index 0 of their
  // list.
  kyv_class_addadornment(c, kyv_object_new(_kyv_sym_kyv_mop, 1L, 1L));
  kyv_class_addmethod(c, zub::sdk::to_method(&kyv_fprint_matrix_calc), "matrix_calc", ATYPE_CANT, 0);

  char category[128];
  // The translated word is put in quotes because the text is parsed: a translation with a blank
  // would otherwise split into two words.
  std::snprintf(category, sizeof category, "\"%s\"", gensym_tr("Behavior")->name);
  sticky(c, "category", gensym("symbol"), category);
  sticky(c, "basic", gensym("long"), "1");

  // With no accessors given, the attribute works on the field at this offset, so the type named
  // here must agree with the field's declaration.
  void* attr = kyv_object_new(_kyv_sym_kyv_attr_offset, "precision", _kyv_sym_long,
                              long(KYV_ATTR_FLAGS_USER), nullptr, nullptr,
                              long(offsetof(kyv_fprint, f.precision)));
  if (attr) {
    kyv_class_addattr(c, attr);
    label(attr, "label", "Precision (Decimal Places)");
  }
  attr = kyv_object_new(_kyv_sym_kyv_attr_offset, "writemode", _kyv_sym_char,
                        long(KYV_ATTR_FLAGS_USER), nullptr, nullptr,
                        long(offsetof(kyv_fprint, f.writemode)));
  if (attr) {
    kyv_class_addattr(c, attr);
    label(attr, "label", "Write Mode");
    // The order of the words in enumvals matters: the attribute holds the position, 0 for Integer
    // and 1 for Floating-Point.
    object_addattr_parse(attr, "style", gensym("symbol"), 0, "enumindex");
    char vals[256];
    std::snprintf(vals, sizeof vals, "\"%s\" \"%s\"", gensym_tr("Integer")->name,
                  gensym_tr("Floating-Point")->name);
    object_addattr_parse(attr, "enumvals", gensym("atom"), 0, vals);
  }
  struct Delim {
    const char* name;
    const char* label;
    method get, set;
  } delims[] = {
      {"planedelim", "Plane Delimiter", zub::sdk::to_method(&kyv_fprint_planedelim_get),
       zub::sdk::to_method(&kyv_fprint_planedelim_set)},
      {"coldelim", "Column Delimiter", zub::sdk::to_method(&kyv_fprint_coldelim_get),
       zub::sdk::to_method(&kyv_fprint_coldelim_set)},
      {"rowdelim", "Row Delimiter", zub::sdk::to_method(&kyv_fprint_rowdelim_get),
       zub::sdk::to_method(&kyv_fprint_rowdelim_set)},
  };
  for (const Delim& d : delims) {
    if (void* a = attr_symbol(d.name, d.get, d.set)) {
      kyv_class_addattr(c, a);
      label(a, "label", d.label);
    }
  }
  // The sticky category and basic settings are cleared here, after the user's attributes and
  // before the file handles are added, so that they do not carry over to the handles.
  class_sticky_clear(static_cast<zubclass*>(c), gensym("sticky_attr"), gensym("category"));
  class_sticky_clear(static_cast<zubclass*>(c), gensym("sticky_attr"), gensym("basic"));

  // The file handles: set by the box from code, never by messages.
  for (const char* name : {"fref_w", "fref_r"}) {
    // Index 5 is the last letter of the name, "w" or "r", and selects the matching field.
    long offset = name[5] == 'w' ? long(offsetof(kyv_fprint, f.fref_w))
                                 : long(offsetof(kyv_fprint, f.fref_r));
    if (void* a = kyv_object_new(_kyv_sym_kyv_attr_offset, name, _kyv_sym_long,
                                 long(KYV_ATTR_GET_OPAQUE_USER | KYV_ATTR_SET_OPAQUE_USER),
                                 nullptr, nullptr, offset))
      kyv_class_addattr(c, a);
  }
  // Registering comes after the methods and attributes have been added, and the class pointer that
  // kyv_fprint_new allocates from is set right after it.
  kyv_class_register(c);
  _kyv_fprint_class = c;
  s_space = gensym("space");
  s_cr = gensym("cr");
  s_tab = gensym("tab");
  return 0;
}

kyv_fprint* kyv_fprint_new(void) {
  auto* x = static_cast<kyv_fprint*>(kyv_object_alloc(_kyv_fprint_class));
  if (x) fprint_fields_init(&x->f);
  return x;
}

// Nothing to release: fref_w and fref_r only carry handles that belong to the box, and the box
// closes them.
void kyv_fprint_free(kyv_fprint*) {}

void* zub_kyv_fprint_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<fprint_box*>(zub_kyv_obex_new(zub_kyv_fprint_class, gensym("kyv_fprint")));
  if (!x) return nullptr;
  void* op = kyv_object_new(gensym("kyv_fprint"));
  if (!op) {
    kyv_object_error(x, "kyv.fprint: could not allocate object");
    freeobject(&x->ob);
    return nullptr;
  }
  x->writeopen = 0;
  x->readopen = 0;
  x->writefile = nullptr;
  x->readfile = nullptr;
  // Set before the attribute arguments are handled, so that a default_dir or defaultdir typed in
  // the box replaces this starting value.
  x->defaultdir = path_getdefault();
  zub_kyv_mop_setup_simple(x, op, argc, argv);
  zub_kyv_attr_args(x, int16_t(argc), argv);
  return x;
}

void zub_kyv_fprint_free(fprint_box* x) {
  // A write file still waiting for its matrix is closed, not leaked.
  close_on_free(x);
  zub_kyv_mop_free(x);
  // The operator is reached through the obex, so it must be fetched and freed before
  // zub_kyv_obex_free.
  kyv_object_free(zub_kyv_obex_kyvob_get(x));
  zub_kyv_obex_free(x);
}

// Only creates the file. The text is written when the next matrix reaches zub_kyv_fprint_mproc,
// which then closes the file, so one "write" message serves one matrix.
void* zub_kyv_fprint_openfprint_write(fprint_box* x, symbol*, long argc, atom* argv) {
  char name[kNameSize];
  std::snprintf(name, sizeof name, "%s", kDefaultName);
  uint32_t type = kText;
  // The box has room for one write handle; opening another here would lose the first one unclosed.
  if (x->writeopen) {
    kyv_object_error(x, "kyv.fprint: a write file is already open");
    return nullptr;
  }
  int16_t path = 0;
  char filename[kNameSize];
  if (argc > 0 && argv) {
    if (!name_of(x, argv, name)) return nullptr;
    // A name that does not resolve is taken as a plain file name in the default directory: an
    // unresolved "out.txt" is created there under that name.
    if (path_frompotentialpathname(name, &path, filename) != 0) {
      std::snprintf(filename, sizeof filename, "%s", name);
      path = x->defaultdir;
    }
  } else {
    path = x->defaultdir;
    if (saveasdialog_extended(name, &path, &type, &kText, 1) != 0) return nullptr;
    std::snprintf(filename, sizeof filename, "%s", name);
  }
  sysfile_handle* fh = nullptr;
  int16_t err = path_createsysfile(filename, path, kText, &fh);
  if (err != 0 || !fh) {
    kyv_object_error(x, "kyv.fprint: %s: error %d creating file", filename, int(err));
    return nullptr;
  }
  // The box changes only once the file exists, so a failed "write" leaves the default directory
  // and the open flag as they were. After a success, later files start from this directory.
  x->defaultdir = path;
  x->writeopen = 1;
  x->writefile = fh;
  return nullptr;
}

kyv_err zub_kyv_fprint_mproc(fprint_box* x, void* mop) {
  if (!x->writeopen) {
    kyv_object_error(x, "kyv.fprint: no file is open for writing");
    return KYV_ERR_NONE;
  }
  kyv_fprint* op = op_of(x);
  // The handle travels to the operator as an integer attribute, since matrix_calc itself receives
  // only the matrix lists.
  kyv_attr_setlong(op, gensym("fref_w"), long(intptr_t(x->writefile)));
  void* inputs = mop ? kyv_object_method(mop, _kyv_sym_getinputlist) : nullptr;
  void* outputs = mop ? kyv_object_method(mop, _kyv_sym_getoutputlist) : nullptr;
  kyv_err err = kyv_err(intptr_t(kyv_object_method(op, _kyv_sym_matrix_calc, inputs, outputs)));
  // After an error the file stays open and writeopen stays 1, so the next matrix goes to the same
  // handle.
  if (err) {
    kyv_error_code(x, err);
    return err;
  }
  return zub_kyv_fprint_close_write(x);
}

kyv_err kyv_fprint_matrix_calc(kyv_fprint* x, void* inputs, void*) {
  void* in = inputs ? kyv_object_method(inputs, _kyv_sym_getindex, 0L) : nullptr;
  if (!x || !in) return KYV_ERR_INVALID_PTR;
  // From here on errors go into `err` instead of returning at once, so that the lock value saved
  // here is put back at the end.
  const long saved = long(intptr_t(kyv_object_method(in, _kyv_sym_lock, 1L)));
  kyv_matrix_info m{};
  char* data = nullptr;
  kyv_object_method(in, _kyv_sym_getinfo, &m);
  kyv_object_method(in, _kyv_sym_getdata, &data);
  kyv_err err = KYV_ERR_NONE;
  if (!data) {
    err = KYV_ERR_INVALID_INPUT;
  } else {
    fprint_info info = info_of(m);
    int64_t dims[FPRINT_MAXDIMS];
    for (int k = 0; k < FPRINT_MAXDIMS; ++k) dims[k] = info.dim[k];
    // Set again for each matrix, because the writer's fields outlive the call.
    x->f.firstslice = 1;
    fprint_console con{x, &post_line, &error_line};
    err = fprint_write_ndim(&x->f, &con, info.dimcount, dims, &info, data);
    if (err) kyv_object_error(x, "kyv.fprint: error %d writing text file", int(err));
  }
  kyv_object_method(in, _kyv_sym_lock, saved);
  return err;
}

// Needs an open write handle; zub_kyv_fprint_mproc checks for one before it comes here.
kyv_err zub_kyv_fprint_close_write(fprint_box* x) {
  sysfile_handle* fh = x->writefile;
  int32_t pos = 0;
  zub_err err = sysfile_getpos(fh, &pos);
  // The file ends where writing stopped. If it held 500 bytes before and 120 were written, the
  // other 380 would otherwise remain behind the new text.
  if (err == 0) err = sysfile_seteof(fh, pos);
  zub_err closed = sysfile_close(fh);
  // Closing is tried whatever happened before, but the first error is the one reported.
  if (err == 0) err = closed;
  // Closing releases the handle even when it fails: the box forgets it either way, so that a
  // new "write" can begin.
  x->writefile = nullptr;
  x->writeopen = 0;
  atom av[2];
  // The message is "write 1" and the byte count on success, such as "write 1 120", or "write 0"
  // and the error code.
  atom_setlong(&av[0], err == 0 ? 1 : 0);
  atom_setlong(&av[1], err == 0 ? pos : err);
  zub_kyv_obex_dumpout(x, gensym("write"), 2, av);
  return err;
}

// Unlike "write", this does the whole job in one message: it finds and opens the file, reads it
// into the output matrix, closes it and then sends the matrix on.
void* zub_kyv_fprint_openfprint_read(fprint_box* x, symbol*, long argc, atom* argv) {
  char name[kNameSize];
  std::snprintf(name, sizeof name, "%s", kDefaultName);
  uint32_t type = kText;
  int16_t path = 0;
  char filename[kNameSize];
  if (argc > 0 && argv) {
    if (!name_of(x, argv, name)) return nullptr;
    // A name that cannot be resolved, or that resolves without a file part, is looked up by
    // locatefile_extended, which may change `filename` and fills in the path.
    if (path_frompathname(name, &path, filename) != 0 || !filename[0]) {
      std::snprintf(filename, sizeof filename, "%s", name);
      if (locatefile_extended(filename, &path, &type, &kText, 1) != 0) {
        kyv_object_post(x, "file not found");
        return nullptr;
      }
    }
  } else {
    if (open_dialog(name, &path, &type, &kText, 1) != 0) return nullptr;
    std::snprintf(filename, sizeof filename, "%s", name);
  }
  sysfile_handle* fh = nullptr;
  int16_t err = path_opensysfile(filename, path, &fh, 1);
  if (err != 0 || !fh) {
    kyv_object_error(x, "%s: error %d opening file", filename, int(err));
    return nullptr;
  }
  x->readfile = fh;
  x->readopen = 1;
  zub_kyv_fprint_read(x);
  // The bang comes after the read so that it sends the newly filled matrix.
  zub_kyv_mop_bang(x);
  return nullptr;
}

void zub_kyv_fprint_read(fprint_box* x) {
  if (!x->readopen) {
    kyv_object_error(x, "kyv.fprint: no read file open for reading");
    return;
  }
  kyv_fprint* op = op_of(x);
  kyv_attr_setlong(op, gensym("fref_r"), long(intptr_t(x->readfile)));
  // The operator's result is not passed back, so the file is closed below whether or not the text
  // could be read.
  kyv_fprint_read_fprint(op, list_of(x, _kyv_sym_getinputlist),
                         list_of(x, _kyv_sym_getoutputlist));
  zub_kyv_fprint_close_read(x);
}

void kyv_fprint_read_fprint(kyv_fprint* x, void*, void* outputs) {
  void* out = outputs ? kyv_object_method(outputs, _kyv_sym_getindex, 0L) : nullptr;
  if (!x) return;
  fprint_console con{x, &post_line, &error_line};
  // Without an output matrix the reader still runs, with a null target.
  if (!out) {
    fprint_read(&x->f, &con, nullptr);
    return;
  }
  // The target points to this local Output, so it is valid only during the fprint_read call.
  Output o{out};
  fprint_target target{&o, &output_reshape, &output_unlock};
  fprint_read(&x->f, &con, &target);
}

kyv_err zub_kyv_fprint_close_read(fprint_box* x) {
  zub_err err = sysfile_close(x->readfile);
  x->readfile = nullptr;  // released whatever closing answered
  if (err == 0) {
    x->readopen = 0;
  } else {
    object_post(nullptr, "error closing file: %d", int(err));
  }
  return err;
}

long zub_kyv_fprint_defaultdir_get(fprint_box* x, void*, long* ac, atom** av) {
  if (!x) return KYV_ERR_INVALID_PTR;
  if (!ac || !av) return KYV_ERR_INVALID_PTR;
  if (!*av || *ac == 0) {
    *av = static_cast<atom*>(kyv_getbytes(long(sizeof(atom))));
    if (!*av) {
      *ac = 0;
      return KYV_ERR_OUT_OF_MEM;
    }
  }
  *ac = 1;
  char path[kNameSize];
  // The empty file name asks for the path of the directory alone.
  if (path_topathname(x->defaultdir, "", path) != 0) {
    kyv_object_post(x, "could not get default directory");
    return KYV_ERR_GENERIC;
  }
  atom_setsym(*av, gensym(path));
  return KYV_ERR_NONE;
}

// With a value, takes the directory from a path; with none, asks through a save dialog. An invalid
// path or a cancelled dialog keeps the old directory and still answers KYV_ERR_NONE.
long zub_kyv_fprint_defaultdir_set(fprint_box* x, void*, long ac, atom* av) {
  if (!x) return KYV_ERR_INVALID_PTR;
  int16_t path = 0;
  char filename[kNameSize];
  if (ac > 0 && av) {
    char name[kNameSize];
    if (!name_of(x, av, name)) return KYV_ERR_NONE;
    // The call also splits off a file name, which is dropped here; only the path number is kept.
    if (path_frompotentialpathname(name, &path, filename) != 0) {
      kyv_object_error(x, "%s is not valid: can't set defaultdir", name);
      return KYV_ERR_NONE;
    }
    x->defaultdir = path;
    return KYV_ERR_NONE;
  }
  char name[kNameSize];
  // The dialog's name field serves as the prompt, and whatever name comes back is ignored.
  std::snprintf(name, sizeof name, "%s", "press save to choose directory");
  uint32_t type = kText;
  path = x->defaultdir;
  if (saveasdialog_extended(name, &path, &type, &kText, 1) == 0) x->defaultdir = path;
  return KYV_ERR_NONE;
}

// A null operator is passed on as a null delimiter, which delim_get handles, while the setters
// below refuse it with KYV_ERR_INVALID_PTR.
long kyv_fprint_planedelim_get(kyv_fprint* x, void*, long* ac, atom** av) {
  return delim_get(x ? x->f.planedelim : nullptr, ac, av);
}
long kyv_fprint_coldelim_get(kyv_fprint* x, void*, long* ac, atom** av) {
  return delim_get(x ? x->f.coldelim : nullptr, ac, av);
}
long kyv_fprint_rowdelim_get(kyv_fprint* x, void*, long* ac, atom** av) {
  return delim_get(x ? x->f.rowdelim : nullptr, ac, av);
}
long kyv_fprint_planedelim_set(kyv_fprint* x, void*, long ac, atom* av) {
  return x ? delim_set(x, &x->f.planedelim, ac, av, false) : KYV_ERR_INVALID_PTR;
}
long kyv_fprint_coldelim_set(kyv_fprint* x, void*, long ac, atom* av) {
  return x ? delim_set(x, &x->f.coldelim, ac, av, false) : KYV_ERR_INVALID_PTR;
}
// Passing true makes a refused row delimiter an error line; the plane and column setters post an
// ordinary one.
long kyv_fprint_rowdelim_set(kyv_fprint* x, void*, long ac, atom* av) {
  return x ? delim_set(x, &x->f.rowdelim, ac, av, true) : KYV_ERR_INVALID_PTR;
}

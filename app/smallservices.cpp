/*
 * Holds small process-wide settings and facts for the application shell and hands them to the rest
 * through plain functions and hooks. smallservices_wire fills the hooks, and start-up then reaches
 * the palette and the system information through them. The palette is a plain array, the switches
 * of menu_setoption are atomics, and the system information and version text are computed once on
 * first use. The support dictionary is made by zub_initsupportinfo, and
 * zub_copysupportinfotoclipboard needs it before it can add the live settings.
 */
#include "app/smallservices.h"

#include <sys/utsname.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/hooks.h"
#include "app/preferences.h"
#include "app/program.h"
#include "app/workspace.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/textprefs.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "objects/services.h"
#include "platform/cocoautils.h"
#if ZUB_APP_PATCHER
#include "patcher/systemclip.h"
#endif

namespace {

constexpr RGBColor kBuiltinPalette[16] = {
    {0xAAAA, 0xAAAA, 0xAAAA}, {0xCCCC, 0x9C28, 0x6147}, {0xFFFF, 0xBD6F, 0x9C28},
    {0xCCCC, 0x8CCC, 0x8CCC}, {0xFFFF, 0x9C28, 0x9C28}, {0xFFFF, 0xE3D6, 0x170A},
    {0x28F5, 0xCCCC, 0x8CCC}, {0x4A3D, 0x9C28, 0x6147}, {0x6147, 0x9C28, 0x9C28},
    {0x9C28, 0xB332, 0xFFFF}, {0xC28E, 0xB5C1, 0xCF5B}, {0x9999, 0x9999, 0xFFFF},
    {0x6666, 0x6666, 0xCCCC}, {0x9999, 0x6666, 0x9999}, {0xFFFF, 0x5C28, 0xAE13},
    {0xFFFF, 0x8A3C, 0xD709},
};

// Starts as a copy of the built-in colours, so look-ups have an answer before the palette file is
// read, and boxcolor_reset has a source to copy back from.
RGBColor g_smallservices_palette[16] = {
    kBuiltinPalette[0],  kBuiltinPalette[1],  kBuiltinPalette[2],  kBuiltinPalette[3],
    kBuiltinPalette[4],  kBuiltinPalette[5],  kBuiltinPalette[6],  kBuiltinPalette[7],
    kBuiltinPalette[8],  kBuiltinPalette[9],  kBuiltinPalette[10], kBuiltinPalette[11],
    kBuiltinPalette[12], kBuiltinPalette[13], kBuiltinPalette[14], kBuiltinPalette[15],
};

std::atomic<bool> g_smallservices_noloadbangdisable{false};
std::atomic<bool> g_smallservices_cantclose{false};
std::atomic<bool> g_smallservices_collexclusive{false};

zubclass* g_windowitem_class = nullptr;

}  // namespace

// ---- the legacy box palette ----

void boxcolor_init() { textpreferences_read(kBoxColorsFile, 0, 0); }

void boxcolor_reset() {
  for (int i = 0; i < 16; ++i) g_smallservices_palette[i] = kBuiltinPalette[i];
}

void boxcolor_setcolor(long index, const RGBColor* color, long save) {
  // Entry 0 cannot be set here, though boxcolor_getcolor reads it and boxcolor_saveprefs writes
  // it.
  if (index < 1 || index > 15 || !color) return;
  g_smallservices_palette[index] = *color;
  if (save) boxcolor_saveprefs();
}

long boxcolor_saveprefs() {
  int16_t folder = 0;
  if (const int16_t err = preferences_path("", 1, &folder)) return err;
  binbuf* b = textpreferences_open();
  if (!b) return -1;
  for (long i = 0; i < 16; ++i) {
    const RGBColor& c = g_smallservices_palette[i];
    // The file keeps only the high byte of each 16-bit channel: 0x9C28 is written as 156 (0x9C),
    // so the low byte 0x28 is lost.
    textpreferences_add(b, "slllll", gensym("boxcolor"), i, long(c.red >> 8), long(c.green >> 8),
                        long(c.blue >> 8), 0L);
  }
  return textpreferences_close(b, kBoxColorsFile, folder);
}

bool boxcolor_getcolor(long index, RGBColor* color) {
  if (index < 0 || index > 15 || !color) return false;
  *color = g_smallservices_palette[index];
  return true;
}

long boxcolor_rgb2index(const RGBColor* color) {
  if (!color) return -1;
  for (long i = 0; i < 16; ++i) {
    const RGBColor& c = g_smallservices_palette[i];
    // All 16 bits of each channel must agree: in the built-in palette {0xFFFF, 0x9C28, 0x9C28}
    // gives 4, while {0xFF00, 0x9C28, 0x9C28} gives -1.
    if (c.red == color->red && c.green == color->green && c.blue == color->blue) return i;
  }
  return -1;
}

// ---- system information ----

namespace zub {

void parse_osrelease(const char* release, long* major, long* minor, long* bugfix) {
  long parts[3] = {0, 0, 0};
  const char* p = release ? release : "";
  for (long& part : parts) {
    // strtol would skip spaces and accept a sign, so a part must begin with a digit. "5.15-rc2"
    // gives 5 and 15, then stops at the dash and leaves the third number 0.
    if (*p < '0' || *p > '9') break;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    part = v < 0 ? 0 : v;
    p = end;
    if (*p != '.') break;
    ++p;
  }
  if (major) *major = parts[0];
  if (minor) *minor = parts[1];
  if (bugfix) *bugfix = parts[2];
}

long option_keys_word(bool option, bool shift, bool command, bool capslock, bool control) {
  // Each key has its own bit, so option and shift together give 2048 + 512 = 2560.
  return (option ? 2048 : 0) | (shift ? 512 : 0) | (command ? 256 : 0) | (capslock ? 1024 : 0) |
         (control ? 4096 : 0);
}

bool option_cantclosetoplevelpatchers() { return g_smallservices_cantclose.load(); }

}  // namespace zub

namespace {

struct OsInfo {
  long major = 0, minor = 0, bugfix = 0;
  char text[512] = {};
};

const OsInfo& os_info() {
  // The static is filled once, even when several threads ask first, and the text pointer stays
  // valid for the rest of the process. A failed uname leaves an empty release, which parses as 0,
  // 0, 0.
  static const OsInfo info = [] {
    OsInfo i;
    utsname u{};
    const char* release = uname(&u) == 0 ? u.release : "";
    zub::parse_osrelease(release, &i.major, &i.minor, &i.bugfix);
    std::snprintf(i.text, sizeof i.text, "Linux %s", release);
    return i;
  }();
  return info;
}

}  // namespace

// Fills the record during start-up, so that later callers only read it.
void sysinfo_acquire() { (void)os_info(); }

void sysinfo_getosversion(long* major, long* minor, long* bugfix) {
  const OsInfo& i = os_info();
  if (major) *major = i.major;
  if (minor) *minor = i.minor;
  if (bugfix) *bugfix = i.bugfix;
}

const char* sysinfo_getosversionstring() { return os_info().text; }

// ---- keys and ticks ----

// The keys are read from the display; builds without one have no keys held.
long CurrentOptionKeysDown(void) {
#if ZUB_APP_WINDOWS
  return zub::option_keys_word(cocoa_utils_optiondown() != 0, cocoa_utils_shiftdown() != 0,
                               cocoa_utils_cmddown() != 0, cocoa_utils_alphalockdown() != 0,
                               cocoa_utils_ctrldown() != 0);
#else
  return 0;
#endif
}

// The objects' own count, which already keeps its last answer in an atomic.
int32_t UniqueTickCount() { return zub::objects::unique_tick_count(); }

// ---- options ----

void noloadbangdisable_set(long on) { g_smallservices_noloadbangdisable.store(on != 0); }
long noloadbangdisable_get(void) { return g_smallservices_noloadbangdisable.load() ? 1 : 0; }

long menu_setoption(void* program, symbol*, long argc, atom* argv) {
  // Needs a switch name and a value; too few arguments, or a first one that is no symbol, change
  // nothing. An unknown switch ends in the same 0, so the caller cannot tell it from a known one.
  if (argc < 2 || !argv || atom_gettype(argv) != ATYPE_SYMBOL) return 0;
  symbol* which = atom_getsym(argv);
  const long value = atom_getlong(argv + 1);
  if (which == gensym("cantclosetoplevelpatchers")) {
    g_smallservices_cantclose.store(value != 0);
  } else if (which == gensym("usesearchpath")) {
    // Only a nonzero value acts; zero leaves the search path as it is.
    if (value) path_addpath(path_getdefault(), 1, -1);
  } else if (which == gensym("noloadbangdisable")) {
    noloadbangdisable_set(value);
  } else if (which == gensym("searchformissingfiles")) {
    g_smallservices_collexclusive.store(value == 0);
  } else if (which == gensym("overdrive")) {
    if (program) object_attr_setlong(program, gensym("overdrive"), value);
  } else if (which == gensym("zubwindowvisible")) {
    if (program) object_attr_setlong(program, gensym("zubatstartup"), value);
    post_mayshow();
  }
  return 0;
}

// ---- window items ----

t_windowitem* windowitem_new(object* window, long data) {
  // The class is made by the first call. When class_new fails the pointer stays null, so the next
  // call tries again.
  if (!g_windowitem_class) {
    zubclass* c = class_new("windowitem", nullptr, nullptr, long(sizeof(t_windowitem)), nullptr, 0);
    if (!c) return nullptr;
    class_register(gensym("nobox"), c);
    g_windowitem_class = c;
  }
  auto* x = static_cast<t_windowitem*>(object_alloc(g_windowitem_class));
  if (!x) return nullptr;
  // A bare pointer: the window may be freed while the item lives, which is why windowitem_title
  // asks object_valid before it reads the title.
  x->window = window;
  x->data = data;
  return x;
}

namespace {

// The title of a live window, or "<untitled>".
const char* windowitem_title(t_windowitem* item) {
  if (!item || !item->window || !zub::object_valid(item->window)) return "<untitled>";
  symbol* title = object_attr_getsym(item->window, gensym("title"));
  return title && title->name ? title->name : "<untitled>";
}

}  // namespace

void windowitem_makemenutitle(t_windowitem* item, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  const char* title = windowitem_title(item);
  size_t n = std::strlen(title);
  // One byte is kept for the final zero. For "café", five bytes long, in a buffer of 5, n becomes
  // 4, where the second byte of the é stands; the loop steps back to 3 and the copy is "caf".
  if (n >= size) {
    n = size - 1;
    // Back to the start of a character: no UTF-8 sequence is cut in two.
    while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, title, n);
  buffer[n] = '\0';
}

long windowitem_comparetitles(t_windowitem* a, t_windowitem* b) {
  // Plain byte order: capitals come before small letters, and two items without a live title
  // compare equal as "<untitled>".
  return std::strcmp(windowitem_title(a), windowitem_title(b));
}

// ---- support information ----

const char* sysabout_getversion() {
  static const std::string text = [] {
    // Each part is four bits of the version word: 0x735 gives 7, 3 and 5, and a part cannot exceed
    // 15.
    const long v = zubversion();
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %ld.%ld.%ld (64-bit Linux)", "Version", (v >> 8) & 0xf,
                  (v >> 4) & 0xf, v & 0xf);
    return std::string(buf);
  }();
  return text.c_str();
}

void zub_initsupportinfo() {
  static std::once_flag once;
  std::call_once(once, [] {
    dictionary* d = dictionary_new();
    if (d) {
      dictionary_appendstring(d, gensym("version"), sysabout_getversion());
      dictionary_appendsym(d, gensym("platform"), gensym("mac"));
      dictionary_appendsym(d, gensym("arch"), gensym("x86"));
      dictionary_appendstring(d, gensym("osversion"), sysinfo_getosversionstring());
    }
    // Bound even when the dictionary could not be made: the copy function tests this pointer for
    // null.
    gensym("#zub:supportinfo")->thing = reinterpret_cast<object*>(d);
  });
}

namespace {

long support_attr_long(void* x, const char* name) {
  long argc = 0;
  atom* argv = nullptr;
  long v = 0;
  // A failed or empty read gives 0. The atoms are allocated for the caller, so they are freed
  // whether or not the read succeeded.
  if (object_attr_getvalueof(x, gensym(name), &argc, &argv) == ERR_NONE && argc > 0)
    v = atom_getlong(argv);
  if (argv) sysmem_freeptr(argv);
  return v;
}

// Replaces an entry, keeping the order of the others.
template <typename Append>
void support_put(dictionary* d, const char* key, Append append) {
  dictionary_deleteentry(d, gensym(key));
  append(d, gensym(key));
}

}  // namespace

void zub_copysupportinfotoclipboard() {
  auto* d = reinterpret_cast<dictionary*>(gensym("#zub:supportinfo")->thing);
  zubprogram* x = zub_program();
  if (!d || !x) return;
#if ZUB_APP_PATCHER
  // Made only to find out whether a clipboard object can be had; without one the function ends
  // before it changes the dictionary.
  void* clip = object_new(gensym("nobox"), gensym("clipboard"));
  if (!clip) return;
  object_free(clip);
  const bool overdrive = zub::pref_overdrive_wanted() != 0;
  // The dictionary outlives this call, so each live value replaces the one an earlier copy left.
  support_put(d, "eventinterval",
              [x](dictionary* t, symbol* k) { dictionary_appendlong(t, k, x->eventinterval); });
  support_put(d, "overdrive", [overdrive](dictionary* t, symbol* k) {
    dictionary_appendsym(t, k, gensym(overdrive ? "on" : "off"));
  });
  support_put(d, "mixerparallel", [x](dictionary* t, symbol* k) {
    dictionary_appendsym(t, k, gensym(x->mixerparallel ? "on" : "off"));
  });
  support_put(d, "mixercrossfade", [x](dictionary* t, symbol* k) {
    // The entry takes its value from the attribute "mixergbitmode", not from one of its own name.
    dictionary_appendlong(t, k, support_attr_long(x, "mixergbitmode"));
  });
  support_put(d, "mixerlatency",
              [x](dictionary* t, symbol* k) { dictionary_appendfloat(t, k, x->mixerlatency); });
  support_put(d, "mixerramptime",
              [x](dictionary* t, symbol* k) { dictionary_appendfloat(t, k, x->mixerramptime); });
  support_put(d, "videoengine", [x](dictionary* t, symbol* k) {
    symbol* engine = object_attr_getsym(x, gensym("videoengine"));
    dictionary_appendsym(t, k, engine ? engine : gensym(""));
  });
  jsonwriter* w = jsonwriter_new();
  if (!w) return;
  char** text = nullptr;
  if (jsonwriter_writedictionary(w, d) == ERR_NONE && jsonwriter_getoutput(w, &text) == ERR_NONE &&
      text && *text)
    systemclip_puttext_open(*text, long(std::strlen(*text)));
  object_free(w);
#endif
}

// ---- the hooks these services fill ----

namespace zub {

// Must run before the start-up steps, which call boxcolor_init and sysinfo_acquire through these
// hooks.
void smallservices_wire() {
  ShellHooks& h = shell_hooks();
  h.boxcolor_init = &::boxcolor_init;
  h.sysinfo_acquire = &::sysinfo_acquire;
  h.zub_initsupportinfo = &::zub_initsupportinfo;
  // The workspace is looked up when the hook runs, not when it is filled, so wiring needs no
  // workspace yet.
  h.workspace_notifymightquit = [] { zubworkspace_notifymightquit(zubworkspace_getglobal()); };
  h.workspace_notifywillquit = [] { zubworkspace_notifywillquit(zubworkspace_getglobal()); };
  h.workspace_notifyquitcancelled = [] {
    zubworkspace_notifyquitcancelled(zubworkspace_getglobal());
  };
  objects::services().noloadbangdisable_get = [] { return ::noloadbangdisable_get() != 0; };
}

}  // namespace zub

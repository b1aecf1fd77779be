// The "clipboard" class (nobox): the one door of the editors to the system clipboard. It tells
// which forms the clipboard's text has (a bit mask cached against the change numbers), turns the
// text into dictionaries and message buffers and back, counts the boxes it holds and opens a new
// patcher from it. The clipboard's text is outside data: every reading of it is bounded by its
// length and malformed text converts to nothing.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/containers/compression.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/boxcreate.h"
#include "patcher/clipboard.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/services.h"
#include "patcher/systemclip.h"
#include "patcher/undocontroller.h"

namespace {

// An instance carries no clipboard state of its own. What is learnt about the clipboard sits in
// the two caches below, which all instances share.
struct t_clipboard {
  object ob;
  void* obex;
};
// Null until clipboard_initclass has run. It serves both as the guard against a second
// registration and as the class that clip_new allocates from.
zubclass* g_clipobject_class = nullptr;

// One cache of what was learnt from the clipboard, valid for one pair of change numbers.
struct ClipCache {
  // False between a miss in clipcache_hit and the clipcache_keep that follows it, so a half-filled
  // entry is not taken for an answer.
  bool valid = false;
  const void* source = nullptr;  // the clipboard read: the store, or the desktop's
  long change = 0;
  long privatechange = 0;
  long value = 0;
};
// Two caches with the same key, because the types and the object count are asked for separately
// and each is computed on its own first request.
ClipCache g_clip_types;
ClipCache g_clip_count;

// On a miss this records the current key before the caller reads the text, and the caller must
// finish with clipcache_keep. Taking the change numbers first means that a change made during the
// computation leaves an old number behind, so the next lookup misses and computes again.
bool clipcache_hit(ClipCache& c, long* value) {
  const long change = systemclip_changenumber();
  const long privatechange = systemclip_privatechangenumber();
  // The address of the service function stands for the source and is compared, not called.
  // Swapping the service therefore misses even when both change numbers happen to match.
  const void* source =
      reinterpret_cast<const void*>(zub::patcher::editor_services().systemclip_gettext);
  if (c.valid && c.source == source && c.change == change && c.privatechange == privatechange) {
    *value = c.value;
    return true;
  }
  c.source = source;
  c.change = change;
  c.privatechange = privatechange;
  c.valid = false;
  return false;
}
// Stores the value under the key that the preceding miss recorded, and hands it back so the caller
// can return it directly.
long clipcache_keep(ClipCache& c, long value) {
  c.value = value;
  c.valid = true;
  return value;
}

// The clipboard's text (empty when it holds none).
std::string clip_text() { return std::string(systemclip_peektext()); }

bool clip_contains(std::string_view text, std::string_view word, size_t from = 0) {
  // Also keeps the subtraction below from wrapping: with from 10 and a size of 10 or less nothing
  // is left to search.
  if (from >= text.size()) return false;
  return memmem(text.data() + from, text.size() - from, word.data(), word.size()) != nullptr;
}

// The result is a view into the caller's text, not a copy, and is empty when the text is all
// blanks.
std::string_view clip_skipblanks(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  return t.substr(i);
}

bool clip_startswith(std::string_view t, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of being read past its end.
  return t.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kClipHeader = "zub v2;";

bool clip_islegacy(std::string_view text) {
  const std::string_view t = clip_skipblanks(text);
  return clip_startswith(t, kClipHeader) || clip_startswith(t, "#P") || clip_startswith(t, "#N");
}

bool clip_iscompressed(std::string_view text) {
  // The marker may stand anywhere in the text, so words before the compressed part do not hide it.
  return clip_contains(text, std::string_view(COMPRESSION_BEGIN_MARKER,
                                              size_t(COMPRESSION_MARKER_LENGTH)));
}

// 1: a patcher dictionary, 2: attribute values, 3: compressed patcher text, 0: none of them.
long clip_jsonkind(std::string_view text) {
  if (text.empty()) return 0;
  const std::string_view t = clip_skipblanks(text);
  // This is a search for quoted words, not a parse, so a positive answer does not promise that the
  // JSON is well formed. A text with both words counts as a patcher dictionary because "boxes" is
  // tried first.
  if (!t.empty() && t[0] == '{') {
    if (clip_contains(t, "\"boxes\"")) return 1;
    if (clip_contains(t, "\"attributes\"")) return 2;
  }
  return clip_iscompressed(text) ? 3 : 0;
}

// The kind of one text: 4 patcher dictionary, 16 attribute values, 2 legacy text, 256 other.
long clip_kind(std::string_view text) {
  // Plain and compressed patcher text share kind 4, since clip_plainjson brings both to the same
  // JSON. Empty text matches no test and ends as 256.
  const long json = clip_jsonkind(text);
  if (json == 1 || json == 3) return 4;
  if (json == 2) return 16;
  if (clip_islegacy(text)) return 2;
  return 256;
}

// Bit 1 means that there is text at all and is combined with the bit for its form: 3 for legacy
// text, 5 for a patcher dictionary, 17 for attribute values, 1 for other text, 0 for an empty
// clipboard.
long clip_computetypes() {
  const std::string_view text = systemclip_peektext();
  if (text.empty()) return 0;
  if (clip_islegacy(text)) return 1 | 2;
  const long json = clip_jsonkind(text);
  if (json == 1 || json == 3) return 1 | 4;
  if (json == 2) return 1 | 16;
  return 1;
}

long clip_datatypes(t_clipboard*) {
  long value = 0;
  if (clipcache_hit(g_clip_types, &value)) return value;
  return clipcache_keep(g_clip_types, clip_computetypes());
}

// A mask of several bits asks for any of them: mask 6 on legacy text (3) leaves 2, which is
// answered as 1.
long clip_hasdatatype(t_clipboard* x, long mask) { return (clip_datatypes(x) & mask) ? 1 : 0; }

std::string clip_decompressed(std::string_view text) {
  const std::string in(text);
  char** h = sysmem_newhandle(0);
  std::string out;
  // A failed decompression leaves the result empty, which callers treat as no content. The handle
  // is freed on both paths.
  if (h && compression_decompressjson(in.c_str(), long(in.size()), h) == 0 && *h) out.assign(*h);
  if (h) sysmem_freehandle(h);
  return out;
}

// The text of a dictionary: compressed patcher text decompressed.
std::string clip_plainjson(const std::string& text) {
  return clip_jsonkind(text) == 3 ? clip_decompressed(text) : text;
}

// The count stops at 2, so the answer means none, one or several. A recorded copycount is believed
// first; without one the "#P" lines are counted.
long clip_legacycount(std::string_view t) {
  constexpr std::string_view kCopyCount = "window clipboard copycount";
  const size_t at = t.find(kCopyCount);
  if (at != std::string_view::npos) {
    // The number after one separator.
    const size_t from = at + kCopyCount.size() + 1;
    long n = 0;
    // Stopping once n reaches 2 bounds the number however many digits follow: "12" goes 1, then
    // 12, and is answered as 2.
    for (size_t i = from; i < t.size() && t[i] >= '0' && t[i] <= '9' && n < 2; ++i)
      n = n * 10 + (t[i] - '0');
    return n > 2 ? 2 : n;
  }
  static constexpr std::string_view kNotBoxes[] = {" window setfont", " connect", " pop",
                                                   " fasten",         " objectname",
                                                   " window linecount"};
  long count = 0;
  for (size_t at2 = t.find("#P"); at2 != std::string_view::npos && count < 2;
       at2 = t.find("#P", at2 + 2)) {
    const std::string_view rest = t.substr(at2 + 2);
    bool box = true;
    for (std::string_view word : kNotBoxes) {
      // Both sides are cut to the shorter length, so a line broken off at the end of the text,
      // such as "#P con", is taken for a connect line and not for a box. A bare "#P" at the very
      // end is not counted either.
      if (rest.substr(0, word.size()) == word.substr(0, rest.size() < word.size() ? rest.size()
                                                                                  : word.size())) {
        box = false;
        break;
      }
    }
    if (box) ++count;
  }
  return count;
}

// The text ends with a NUL byte, where a skip stops at the latest.
long clip_dictcount(std::string_view t) {
  constexpr std::string_view kBox = "\"box\"";
  const size_t at = t.find(kBox);
  if (at == std::string_view::npos) return 0;
  const size_t open = t.find('{', at + kBox.size());
  if (open == std::string_view::npos) return 1;
  // Skipping the whole first box keeps boxes of a subpatcher inside it out of the count: one box
  // holding five others is still 1. A second "box" after the skipped object makes it 2, and an
  // object that cannot be skipped leaves it at 1.
  const char* past = json_skipobject(t.data() + open);
  if (!past) return 1;
  return clip_contains(t, kBox, size_t(past - t.data())) ? 2 : 1;
}

long clip_objectcount(t_clipboard*) {
  long value = 0;
  if (clipcache_hit(g_clip_count, &value)) return value;
  const std::string_view text = systemclip_peektext();
  long count = 0;
  switch (clip_kind(text)) {
    case 2:
      count = clip_legacycount(text);
      break;
    case 4:
      if (clip_jsonkind(text) == 3) {
        // The decompressed string lives until the end of this full expression, so the view passed
        // on stays valid during the count, and the string supplies the closing NUL that the skip
        // relies on.
        count = clip_dictcount(clip_decompressed(text));
      } else {
        count = clip_dictcount(text);
      }
      break;
    // Attribute values and other text hold no boxes and keep the count of 0, which is cached like
    // any other.
    default:
      break;
  }
  return clipcache_keep(g_clip_count, count);
}

long clip_put(const std::string& text) {
  return systemclip_puttext(text.c_str(), long(text.size()));
}

// The flag works both ways: nonzero on entry asks for headerless text to be wrapped, and on return
// it tells whether the clipboard's text had the header.
long clip_tobinbuf(t_clipboard*, binbuf* b, int16_t* flag) {
  if (!b) return -1;
  std::string text = clip_text();
  if (text.empty()) return -1;
  const bool header = clip_contains(text, kClipHeader);
  // Bare box lines get a header, an opening patcher line with the rectangle 100 100 740 580, and a
  // closing "#P pop;", so they read as one complete patcher.
  if (!header && flag && *flag) {
    char head[96];
    std::snprintf(head, sizeof head, "zub v2;\r#N vpatcher %d %d %d %d;\r", 100, 100, 640 + 100,
                  480 + 100);
    text = head + text + "#P pop;\r";
  }
  // Reports the text as it was found, so wrapped text still answers 0.
  if (flag) *flag = header ? 1 : 0;
  char* cp = text.data();
  // The reader mode is changed for this one parse and put back afterwards, whatever the parse
  // returned; otherwise later parsing would inherit it.
  const int32_t was = cmdlex_setoldreadatom(1);
  const long r = binbuf_text(b, &cp, long(text.size()));
  cmdlex_setoldreadatom(was);
  return r;
}

long clip_frombinbuf(t_clipboard*, binbuf* b) {
  if (!b) return -1;
  char** h = sysmem_newhandle(0);
  if (!h) return -1;
  long n = 0;
  long r = binbuf_totext(b, h, &n);
  // Reached only when the conversion succeeded, so a failed one leaves the clipboard's content in
  // place.
  if (r == 0) r = systemclip_puttext(*h, n);
  sysmem_freehandle(h);
  return r;
}

long clip_todictionary(t_clipboard* x, dictionary** out) {
  if (!out) return -1;
  *out = nullptr;
  const std::string text = clip_plainjson(clip_text());
  if (text.empty()) return -1;
  jsonreader* reader = jsonreader_new();
  if (!reader) return -1;
  atom result;
  // Starting from a null object makes a parse that succeeds without yielding an object end in -1
  // below.
  atom_setobj(&result, nullptr);
  const long err = jsonreader_parse_len(reader, text.c_str(), long(text.size()), &result);
  if (err) {
    char* message = nullptr;
    // The message has to be fetched while the reader still exists, and is freed here after it has
    // been posted.
    jsonreader_errorstring(reader, text.c_str(), &message);
    object_error(x, "%s", "clipboard JSON conversion");
    object_error(x, "%s", message ? message : "");
    if (message) sysmem_freeptr(message);
    object_free(reader);
    return err;
  }
  object_free(reader);
  object* o = result.type == ATYPE_OBJECT ? result.value.w_obj : nullptr;
  // JSON can parse well and still not be a dictionary at the top. Such an object is freed and
  // refused, while a dictionary passes to the caller unfreed.
  if (o && object_classname(o) == gensym("dictionary")) {
    *out = reinterpret_cast<dictionary*>(o);
    return 0;
  }
  if (o) object_free(o);
  return -1;
}

long clip_fromdictionary_compress(t_clipboard*, dictionary* d, long compress) {
  if (!d) return -1;
  jsonwriter* w = jsonwriter_new();
  if (!w) return -1;
  long r = jsonwriter_writedictionary(w, d);
  char** out = nullptr;
  if (r == 0) r = jsonwriter_getoutput(w, &out);
  // The output is copied before the writer is freed, so nothing below depends on the writer's
  // memory.
  std::string text = r == 0 && out && *out ? *out : "";
  object_free(w);
  if (r) return r;
  if (compress) {
    char** h = sysmem_newhandle(0);
    if (!h) return -1;
    r = compression_compressjson(text.c_str(), long(text.size()), h);
    if (r == 0) text.assign(*h);
    sysmem_freehandle(h);
    // As with a failed write above, returning here keeps the previous clipboard content, because
    // the text is put only at the end.
    if (r) return r;
  }
  return clip_put(text);
}

long clip_fromdictionary(t_clipboard* x, dictionary* d) {
  return clip_fromdictionary_compress(x, d, 0);
}

// The copy text of legacy patcher text: after "window clipboard copytext" and one separator
// (and an opening double quote) up to the character before the next "#E", less a closing
// double quote.
long clip_getcopytext(t_clipboard*, char** handle) {
  if (!handle) return -1;
  const std::string text = clip_text();
  if (clip_kind(text) != 2) return -1;
  constexpr std::string_view kCopyText = "window clipboard copytext";
  const std::string_view t = text;
  const size_t at = t.find(kCopyText);
  if (at == std::string_view::npos) return -1;
  size_t start = at + kCopyText.size() + 1;
  if (start >= t.size()) return -1;
  if (t[start] == '"') ++start;
  const size_t e = t.find("#E", start);
  // The second test refuses an "#E" that stands right at the start, where end would fall before
  // start and the length would wrap.
  if (e == std::string_view::npos || e < start + 1) return -1;
  // For the text "abc" in double quotes, then a return, then "#E", end first lands on the return
  // and leaves abc with its closing quote, which the next line removes. The check against start
  // lets an empty pair of quotes give an empty string.
  size_t end = e - 1;
  if (end > start && t[end - 1] == '"') --end;
  const size_t n = end - start;
  // One byte more than the text, for the closing NUL. The caller's handle is left alone on the
  // failures before this point.
  if (sysmem_resizehandle(handle, intptr_t(n) + 1) != 0) return -1;
  std::memcpy(*handle, t.data() + start, n);
  (*handle)[n] = '\0';
  return 0;
}

long clip_clear(t_clipboard*) {
  systemclip_puttext("", 0);
  return 0;
}

long clip_getdatasize(t_clipboard*, long type) {
  // Type 8 is the image, which is handed out as a surface and has no text length. Other types get
  // the length of the text, whatever form it has.
  if (type == 8) return 0;
  long n = 0;
  systemclip_gettext(&n, nullptr);
  return n;
}

// The type decides what out must point to: a surface pointer for 8, a text handle for the rest.
// Empty text counts as a failure.
long clip_getdata(t_clipboard*, void* out, long type) {
  if (type == 8) return systemclip_getimage(static_cast<t_jsurface**>(out));
  char** h = static_cast<char**>(out);
  if (!h) return -1;
  long n = 0;
  if (systemclip_gettext(&n, h) != 0 || n == 0) return -1;
  return 0;
}

long clip_setdata(t_clipboard*, long length, long type, const char* text) {
  // Images cannot be set this way. Other types are not stored with the text, because its form is
  // worked out again from the content when asked for.
  if (type == 8) return -1;
  if (!text || length < 0) return -1;
  return systemclip_puttext(text, length);
}

long clip_getimage(t_clipboard*, t_jsurface** surface) { return systemclip_getimage(surface); }

// A new patcher (the template of "box", else an empty one) takes the clipboard's patcher
// content; plain text opens a text editor window instead.
void* clip_newfrom(t_clipboard* x) {
  using namespace zub::patcher;
  zub::hook(&BuiltinServices::loadbang_clearqueue)();
  const long types = clip_datatypes(x);
  // Attribute values (17) have neither of these bits, so they go to the text window like plain
  // text.
  if (types & (2 | 4)) {
    auto* p = reinterpret_cast<t_jpatcher*>(
        zub::hook(&EditingServices::default_template)(gensym("box")));
    if (!p) p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
      if (!p || !zub::object_valid(p)) return nullptr;
    auto* ctl = reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
    if (ctl) {
      // Wraps the paste in one named transaction, which is closed whatever the paste answers.
      jpatchercontroller_begintransaction(ctl, "New From Clipboard");
      jpatchercontroller_paste(ctl);
      jpatchercontroller_endtransaction(ctl);
    }
    // Pasting, and later showing and loading, can run code that frees the patcher, so p is checked
    // again before each further use that would read it.
    if (!zub::object_valid(p)) return nullptr;
    p->p_name = next_untitled_name();
    // Setting "locked" changes nothing in this edition: the patcher keeps its own state.
    object_attr_setlong(p, gensym("locked"), 0);
      jpatcher_vis_imp(p, 1);
    if (!zub::object_valid(p)) return nullptr;
    zub::hook(&BuiltinServices::loadbang_patcher)(p);
    zub::hook(&BuiltinServices::loadbang_clearqueue)();
    if (zub::object_valid(p)) jpatcher_set_dirty(p, 1);
  } else if (types & 1) {
    zub::hook(&ShellServices::textwindow_paste)(next_untitled_name());
  }
  return nullptr;
}

void* clip_new() { return object_alloc(g_clipobject_class); }

}  // namespace

void clipboard_initclass() {
  // A repeated call does nothing, since the class pointer is set at the end of the first.
  if (g_clipobject_class) return;
  zubclass* c = class_new("clipboard", zub::to_method(&clip_new), nullptr, long(sizeof(t_clipboard)),
                          nullptr, 0);
  // Tells the class where the obex field lies in the instance, so the offset must follow any
  // change to the struct.
  class_obexoffset_set(c, long(offsetof(t_clipboard, obex)));
  class_addmethod(c, zub::to_method(&clip_newfrom), "newfrom", 0);
  class_addmethod(c, zub::to_method(&clip_objectcount), "objectcount", 0);
  zub::add_direct<&clip_tobinbuf>(c, "tobinbuf");
  zub::add_direct<&clip_frombinbuf>(c, "frombinbuf");
  zub::add_direct<&clip_todictionary>(c, "todictionary");
  zub::add_direct<&clip_fromdictionary>(c, "fromdictionary");
  zub::add_direct<&clip_fromdictionary_compress>(c, "fromdictionary_compress");
  zub::add_direct<&clip_getcopytext>(c, "getcopytext");
  zub::add_direct<&clip_clear>(c, "clear");
  zub::add_direct<&clip_hasdatatype>(c, "hasdatatype");
  zub::add_direct<&clip_datatypes>(c, "datatypes");
  zub::add_direct<&clip_getdatasize>(c, "getdatasize");
  zub::add_direct<&clip_getdata>(c, "getdata");
  zub::add_direct<&clip_setdata>(c, "setdata");
  zub::add_direct<&clip_getimage>(c, "getimage");
  class_register(gensym("nobox"), c);
  g_clipobject_class = c;
}

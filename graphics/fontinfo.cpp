#include "graphics/fontinfo.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "kernel/runtime/charset.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/utf.h"

namespace {

// A row of the tables: made by fontinfo_add, kept for the life of the process.
struct t_fontinfo {
  symbol* name;
  int16_t number;
};

// The two tables, built once. Values are rows the tables do not own.
struct Tables {
  std::once_flag once;
  std::atomic<hashtab*> by_number{nullptr};
  std::atomic<hashtab*> by_name{nullptr};
  std::mutex add_lock;  // one row at a time: a row's two entries go in together
  // Every row ever added, including those whose entries later rows replaced.
  std::deque<t_fontinfo> rows;
};

Tables& tables() {
  static Tables t;
  return t;
}

// Numbers are keys in their own right: the tables compare keys as words.
symbol* number_key(int16_t number) {
  return reinterpret_cast<symbol*>(intptr_t(number));
}

// Fonts 128 to 315 of old documents.
// clang-format off
const char* const kFonts128[] = {
    "MS Serif", "Baskerville Old Face", "MS Serif", "MS Sans Serif", "MS Sans Serif",
    "MS Sans Serif", "Courier", "Modern", "Roman", "Script", "Terminal", "Arial",
    "Times New Roman", "Courier New", "@Arial Unicode MS", "@MS Mincho", "ADMUI3Lg", "ADMUI3Sm",
    "Agency FB", "Algerian", "Arial Black", "Arial Narrow", "Arial Rounded MT Bold",
    "Arial Unicode MS", "Baskerville Old Face", "Bauhaus 93", "Bell MT", "Berlin Sans FB",
    "Berlin Sans FB Demi", "Bernard MT Condensed", "Blackadder ITC", "Bodoni MT",
    "Bodoni MT Black", "Bodoni MT Condensed", "Bodoni MT Poster Compressed", "Book Antiqua",
    "Bookman Old Style", "Bookshelf Symbol 7", "Bradley Hand ITC", "Britannic Bold", "Broadway",
    "Brush Script MT", "Calibri", "Californian FB", "Calisto MT", "Cambria", "Cambria Math",
    "Candara", "Castellar", "Centaur", "Century", "Century Gothic", "Century Schoolbook",
    "Chiller", "Colonna MT", "Comic Sans MS", "Consolas", "Constantia", "Cooper Black",
    "Copperplate Gothic Bold", "Copperplate Gothic Light", "Corbel", "Curlz MT",
    "Edwardian Script ITC", "Elephant", "Engravers MT", "Eras Bold ITC", "Eras Demi ITC",
    "Eras Light ITC", "Eras Medium ITC", "Estrangelo Edessa", "Felix Titling", "Fixedsys",
    "Footlight MT Light", "Forte", "Franklin Gothic Book", "Franklin Gothic Demi",
    "Franklin Gothic Demi Cond", "Franklin Gothic Heavy", "Franklin Gothic Medium",
    "Franklin Gothic Medium Cond", "Freestyle Script", "French Script MT", "Garamond", "Gautami",
    "Georgia", "Gigi", "Gill Sans MT", "Gill Sans MT Condensed", "Gill Sans MT Ext Condensed Bold",
    "Gill Sans Ultra Bold", "Gill Sans Ultra Bold Condensed", "Gloucester MT Extra Condensed",
    "Goudy Old Style", "Goudy Stout", "Haettenschweiler", "Harlow Solid Italic", "Harrington",
    "High Tower Text", "Impact", "Imprint MT Shadow", "Informal Roman", "Jokerman", "Juice ITC",
    "Kartika", "Kristen ITC", "Kunstler Script", "Latha", "Lucida Bright", "Lucida Calligraphy",
    "Lucida Console", "Lucida Fax", "Lucida Handwriting", "Lucida Sans", "Lucida Sans Typewriter",
    "Lucida Sans Unicode", "Magneto", "Maiandra GD", "Mangal", "Marlett",
    "Matura MT Script Capitals", "Microsoft Sans Serif", "Mistral", "Modern No. 20",
    "Monotype Corsiva", "MS Mincho", "MS Outlook", "MS Reference Sans Serif",
    "MS Reference Specialty", "MT Extra", "MV Boli", "Myriad Condensed Web", "Myriad Web",
    "Myriad Web Pro", "Myriad Web Pro Condensed", "Niagara Engraved", "Niagara Solid",
    "OCR A Extended", "Old English Text MT", "Onyx", "Palace Script MT", "Palatino Linotype",
    "Papyrus", "Parchment", "Perpetua", "Perpetua Titling MT", "Playbill", "Poor Richard",
    "Pristina", "Raavi", "Rage Italic", "Ravie", "Rockwell", "Rockwell Condensed",
    "Rockwell Extra Bold", "Script MT Bold", "Segoe UI", "Showcard Gothic", "Shruti",
    "Small Fonts", "Snap ITC", "Stencil", "Sydnie", "Sylfaen", "System", "Tahoma",
    "Tempus Sans ITC", "Trebuchet MS", "Tunga", "Tw Cen MT", "Tw Cen MT Condensed",
    "Tw Cen MT Condensed Extra Bold", "Verdana", "Viner Hand ITC", "VisualUI", "Vivaldi",
    "Vladimir Script", "Vrinda", "Webdings", "Wide Latin", "Wingdings 2", "Wingdings 3",
    "WST_Czec", "WST_Engl", "WST_Fren", "WST_Germ", "WST_Ital", "WST_Span"
};
// clang-format on
static_assert(sizeof kFonts128 / sizeof kFonts128[0] == 315 - 128 + 1);

std::atomic<double> g_importfontscale{1.0};
std::atomic<char> g_prefcheckencoding{1};

void add_row(int16_t number, symbol* name) {
  Tables& t = tables();
  std::lock_guard<std::mutex> hold(t.add_lock);
  t_fontinfo* row = &t.rows.emplace_back(t_fontinfo{name, number});
  hashtab_storeflags(t.by_number.load(), number_key(number), row, HASHTAB_NOMESSAGES);
  hashtab_storeflags(t.by_name.load(), fontinfo_lowersym(name), row, HASHTAB_NOMESSAGES);
}

t_fontinfo* lookup(hashtab* table, symbol* key) {
  void* row = nullptr;
  if (!table || hashtab_lookup(table, key, &row) != 0) return nullptr;
  return static_cast<t_fontinfo*>(row);
}

// The system's name for a font number: Linux has no font numbers.
symbol* system_font_name(int16_t) {
  return gensym("");
}

// Fonts whose text is not MacRoman.
struct FontEncoding {
  const char* name;
  long encoding;
};
const FontEncoding kFontEncodings[] = {
    {"MS Mincho", FONTINFO_ENCODING_MACJAPANESE},
    {"@MS Mincho", FONTINFO_ENCODING_MACJAPANESE},
};

// The converters' names of Zub's encodings, tried in order.
struct EncodingNames {
  long encoding;
  const char* names[3];
};
const EncodingNames kEncodings[] = {
    {FONTINFO_ENCODING_MACROMAN, {"MACINTOSH", "MACROMAN", nullptr}},
    {FONTINFO_ENCODING_MACJAPANESE, {"SHIFT_JIS", "SJIS", "CP932"}},
    {FONTINFO_ENCODING_SHIFTJIS, {"SHIFT_JIS", "SJIS", "CP932"}},
    {FONTINFO_ENCODING_UNICODE, {"UTF-16BE", nullptr, nullptr}},
    {FONTINFO_ENCODING_ISOLATIN1, {"ISO-8859-1", "LATIN1", nullptr}},
    {FONTINFO_ENCODING_WINDOWSLATIN1, {"CP1252", "WINDOWS-1252", nullptr}},
};

iconv_t open_from(long encoding) {
  for (const EncodingNames& e : kEncodings) {
    if (e.encoding != encoding) continue;
    for (const char* name : e.names) {
      if (!name) break;
      iconv_t cd = iconv_open("UTF-8", name);
      if (cd != iconv_t(-1)) return cd;
    }
  }
  return iconv_t(-1);
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Converts into `out`, replacing what cannot be mapped by U+FFFD; true when a replacement was
// needed.
bool run_conversion(iconv_t cd, const char* text, size_t length, std::string& out) {
  // At most three bytes of UTF-8 come from each byte of any of the encodings.
  out.reserve(length * 3 + 1);
  char chunk[4096];
  char* in = const_cast<char*>(text);
  size_t inleft = length;
  bool fallbacks = false;
  for (;;) {
    char* dst = chunk;
    size_t outleft = sizeof chunk;
    // With no input left, one last call ends a stateful encoding in its initial state.
    const bool flushing = inleft == 0;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &outleft)
                              : iconv(cd, &in, &inleft, &dst, &outleft);
    const int err = errno;
    out.append(chunk, size_t(dst - chunk));
    if (r != size_t(-1)) {
      if (flushing) break;
      continue;
    }
    if (err == E2BIG) continue;  // the chunk is full: go on with the next
    if (flushing) break;
    // A byte that cannot be mapped (EILSEQ), or a character cut off by the end (EINVAL): one
    // replacement character, then on past the byte (or the cut-off rest).
    out += kReplacement;
    fallbacks = true;
    if (err == EINVAL) {
      in += inleft;
      inleft = 0;
    } else {
      ++in;
      --inleft;
    }
  }
  return fallbacks;
}

// The converted text as a new terminated block: 0 or FONTINFO_USEDFALLBACKS, or
// FONTINFO_NOMEM. What is not well-formed UTF-8 (a converter's slip) is replaced as well.
long to_block(const std::string& converted, bool fallbacks, char** out) {
  std::string clean;
  const std::string* text = &converted;
  if (zub::utf8_valid_prefix(converted) != converted.size()) {
    zub::utf8_decode_replacing(converted, clean);
    text = &clean;
    fallbacks = true;
  }
  char* block = static_cast<char*>(sysmem_newptr(text->size() + 1));
  if (!block) return FONTINFO_NOMEM;
  std::memcpy(block, text->data(), text->size());
  block[text->size()] = 0;
  *out = block;
  return fallbacks ? long(FONTINFO_USEDFALLBACKS) : 0L;
}

}  // namespace

void fontinfo_init() {
  Tables& t = tables();
  std::call_once(t.once, [&t] {
    t.by_number = hashtab_new(0);
    t.by_name = hashtab_new(0);
    hashtab_flags(t.by_number.load(), HASHTAB_NOMESSAGES);
    hashtab_flags(t.by_name.load(), HASHTAB_NOMESSAGES);
    symbol* arial = gensym("Arial");
    symbol* times = gensym("Times New Roman");
    symbol* courier = gensym("Courier New");
    symbol* wingdings = gensym("Wingdings");
    for (int16_t n = 0; n < 128; ++n) {
      symbol* name = arial;
      switch (n) {
        case 2:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 20:
          name = times;
          break;
        case 4:
        case 22:
          name = courier;
          break;
        case 11:
        case 24:
          name = wingdings;
          break;
        case 12:
          name = gensym("Baskerville Old Face");
          break;
        case 23:
          name = gensym("Symbol");
          break;
        default:
          break;
      }
      add_row(n, name);
    }
    int16_t n = 128;
    for (const char* name : kFonts128) add_row(n++, gensym(name));
    add_row(12077, gensym("Arial Black"));
    add_row(3, gensym("Geneva"));
  });
}

void fontinfo_add(void*, int16_t number, symbol* name) {
  fontinfo_init();
  if (name) add_row(number, name);
}

symbol* fontinfo_lowersym(symbol* s) {
  if (!s || !s->name) return s;
  std::string lowered(s->name);
  bool changed = false;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') {
      c = char(c - 'A' + 'a');
      changed = true;
    }
  return changed ? gensym(lowered.c_str()) : s;
}

symbol* fontinfo_getname_from_table(int16_t number) {
  t_fontinfo* row = lookup(tables().by_number.load(), number_key(number));
  return row && row->name && row->name->name[0] ? row->name : gensym("");
}

symbol* fontinfo_getname(int16_t number) {
  symbol* name = fontinfo_getname_from_table(number);
  if (name->name[0]) return name;
  name = system_font_name(number);
  return name->name[0] ? name : gensym("Arial");
}

int16_t fontinfo_getnumber(symbol* name) {
  if (!name) return -1;
  t_fontinfo* row = lookup(tables().by_name.load(), fontinfo_lowersym(name));
  if (row && row->number != -1) return row->number;
  return -1;  // Linux has no system font numbers
}

double fontinfo_getsize(int16_t size) {
  return double(size) * g_importfontscale.load();
}

long fontinfo_getencoding(int16_t number) {
  if (number == 0) return 0;
  symbol* name = fontinfo_getname_from_table(number);
  for (const FontEncoding& e : kFontEncodings)
    if (std::strcmp(name->name, e.name) == 0) return e.encoding;
  return FONTINFO_ENCODING_MACROMAN;
}

long fontinfo_convert(void* obj, const char* text, long length, long encoding, char** result) {
  long status;
  if (!text || !result || length < 0) {
    status = FONTINFO_PARAMERR;
  } else if (encoding == FONTINFO_ENCODING_UTF8) {
    // UTF-8 needs no converter, only its ill-formed parts replaced.
    std::string clean;
    const bool fallbacks =
        zub::utf8_decode_replacing(std::string_view(text, size_t(length)), clean) > 0;
    status = to_block(clean, fallbacks, result);
    if (status != FONTINFO_NOMEM) return status;
  } else {
    iconv_t cd = open_from(encoding);
    if (cd == iconv_t(-1)) {
      status = FONTINFO_UNSUPPORTED;
    } else {
      std::string converted;
      const bool fallbacks = run_conversion(cd, text, size_t(length), converted);
      iconv_close(cd);
      status = to_block(converted, fallbacks, result);
      if (status != FONTINFO_NOMEM) return status;
    }
  }
  object_error(obj, "error %ld converting text", status);
  return status;
}

long fontinfo_reconvert(void* obj, const char* text, long length, long encoding, char** result) {
  long maclength = 0;
  char* mac = charset_utf8tomacroman(text, length, &maclength);
  if (!mac) return -1;
  long status = fontinfo_convert(obj, mac, maclength, encoding, result);
  sysmem_freeptr(mac);
  return status;
}

void fontinfo_reconverthandle(void* obj, char** handle, long encoding) {
  // A handle the memory layer does not know, or an empty one, has nothing to re-decode.
  const intptr_t size = sysmem_handlesize(handle);
  if (size <= 0 || !*handle) return;
  const uint8_t was_locked = sysmem_lockhandle(handle, 1);
  // The text ends at its terminator or at the end of the handle, whichever comes first.
  const long length = long(strnlen(*handle, size_t(size)));
  char* converted = nullptr;
  long status = fontinfo_reconvert(obj, *handle, length, encoding, &converted);
  sysmem_lockhandle(handle, was_locked ? 1 : 0);
  if (status != 0 || !converted) {
    if (converted) sysmem_freeptr(converted);
    return;
  }
  const size_t n = std::strlen(converted);
  if (sysmem_resizehandle(handle, intptr_t(n + 1)) == 0) std::memcpy(*handle, converted, n + 1);
  sysmem_freeptr(converted);
}

char fontinfo_prefcheckencoding(void) {
  return g_prefcheckencoding.load();
}

void fontinfo_setprefcheckencoding(char on) {
  g_prefcheckencoding = on;
}

void fontinfo_setimportfontscale(double scale) {
  g_importfontscale = scale;
}

double fontinfo_getimportfontscale(void) {
  return g_importfontscale.load();
}

long fontinfo_makefile(void) {
  return 0;
}

long fontinfo_makecode(void) {
  return 0;
}

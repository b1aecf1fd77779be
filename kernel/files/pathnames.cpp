/*
 * Turns a path name from one spelling into another, and splits, joins and tidies names. A
 * conversion runs in stages: classify rewrites the source in the wanted style and marks where its
 * prefix ends, produce exchanges that prefix for the one the wanted kind needs, and path_normalize
 * resolves the dot elements. To match a keyword with an absolute name, folder_name supplies the
 * folder's full name, which itself comes from a simpler conversion through
 * pathobject_topotentialname. Work is done in fixed-size Text buffers, where an overflow makes the
 * conversion fail. Only folder_name keeps state between calls, separately for each thread.
 */
#include "kernel/files/pathnames.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/symbol.h"
#include "kernel/files/filehooks.h"
#include "platform/volumes.h"

namespace {

namespace pathnames_platform = zub::platform;

constexpr size_t kMost = MAX_PATH_CHARS - 1;  // bytes of a name, terminator not counted

bool is_sep(char c) { return c == '/' || c == ':' || c == '\\'; }

// A name being built; it refuses to grow past the longest name.
struct Text {
  char data[MAX_PATH_CHARS];
  size_t len = 0;
  // Stays set until clear(). A later, shorter add can still succeed after a refused one, so a text
  // is usable only if this is false once building is done.
  bool over = false;

  Text() { data[0] = 0; }
  void clear() {
    len = 0;
    over = false;
    data[0] = 0;
  }
  void add(char c) {
    if (len >= kMost) {
      over = true;
      return;
    }
    data[len++] = c;
    data[len] = 0;
  }
  void add(std::string_view s) {
    // All or nothing: a piece that does not fit leaves the text as it was. The subtraction cannot
    // wrap, because len never exceeds kMost.
    if (s.size() > kMost - len) {
      over = true;
      return;
    }
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (s.empty()) return;
    std::memcpy(data + len, s.data(), s.size());
    len += s.size();
    data[len] = 0;
  }
  std::string_view view() const { return {data, len}; }
};

// What a style writes.
struct Style {
  int32_t number;
  char sep;

  explicit Style(long style) {
    // A number outside 0 to 4 is taken as the slash style. The number is kept beside the separator
    // because three styles write '/', and conform treats the native one specially.
    number = (style >= 0 && style <= 4) ? int32_t(style) : PATH_STYLE_SLASH;
    sep = number == PATH_STYLE_COLON ? ':' : number == PATH_STYLE_BACKSLASH ? '\\' : '/';
  }
  bool colon() const { return number == PATH_STYLE_COLON; }
  void relative(Text& t) const {
    if (colon()) {
      t.add(':');
    } else {
      t.add('.');
      t.add(sep);
    }
  }
  void home(Text& t) const {
    t.add('~');
    t.add(sep);
  }
  // Gives "Disk:/" in the slash styles but "Disk:" in the colon style, where the colon is already
  // the separator.
  void volume(Text& t, std::string_view name) const {
    t.add(name);
    t.add(':');
    if (!colon()) t.add(sep);
  }
  // The colon style needs the '^' mark for the root, since a leading ':' alone means a relative
  // name there.
  void root(Text& t) const {
    if (colon()) t.add("^:");
    else t.add(sep);
  }
  // Appends text, writing this style's separator for every separator.
  void rest(Text& t, std::string_view s) const {
    for (char c : s) t.add(is_sep(c) ? sep : c);
  }
};

// Absolute and Boot names carry their own place. The other kinds stand for a folder that
// pathnames_folder_of looks up.
enum class In { Absolute, Relative, Boot, Support, Desktop, Home, Temp, User };

// A name classified: the intermediate name in the wanted style, the length of its prefix (the
// keyword, volume, root or relative part), and the volume or keyword it named.
struct Parsed {
  In kind = In::Absolute;
  Text mid;
  size_t prefix = 0;
};

// A keyword is written with its first letter in either case and the rest as shown; the support
// folder's "TQ8" is known in any case.
bool keyword(std::string_view comp, const char* word) {
  size_t n = std::strlen(word);
  if (comp.size() != n || n == 0) return false;
  if (std::strcmp(word, "TQ8") == 0) return strncasecmp(comp.data(), word, n) == 0;
  char first = comp[0];
  // Flipping bit 0x20 changes the case of an ASCII letter, so "desktop" matches "Desktop" but
  // "DESKTOP" does not and is read as a volume name.
  if (first != word[0] && (first ^ 0x20) != word[0]) return false;
  return comp.substr(1) == std::string_view(word + 1, n - 1);
}

// Steps 3 to 6 of a conversion: the source classified and rewritten in the style.
bool classify(const char* src, const Style& st, Parsed& p) {
  // These two strings own the text that s may come to point into, so they must live until the end
  // of the function.
  std::string source;
  std::string_view s(src);
  // "../x" is relative to the application folder.
  if (s.size() >= 3 && s[0] == '.' && s[1] == '.' && is_sep(s[2])) {
    source = "./";
    source.append(s);
    s = source;
  }
  // The older spelling of a further volume: "/Volumes/Disk/a" reads as "Disk:/a".
  std::string rewritten;
  if (s.size() >= 9 && is_sep(s[0]) && s.substr(1, 7) == "Volumes" && is_sep(s[8])) {
    size_t end = 9;
    while (end < s.size() && !is_sep(s[end])) ++end;
    // With nothing after "/Volumes/" there is no volume to name, and the text is left to be read
    // as an ordinary boot name.
    if (end > 9) {
      rewritten.assign(s.substr(9, end - 9));
      rewritten += ":/";
      while (end < s.size() && is_sep(s[end])) ++end;
      rewritten.append(s.substr(end));
      s = rewritten;
    }
  }
  Text& t = p.mid;
  size_t pos = 0;
  // An empty source leaves mid empty, which conform takes as a success with an empty result.
  if (s.empty()) {
    p.kind = In::Absolute;
    return true;
  }
  if (s[0] == '.' && s.size() > 1 && (s[1] == '/' || s[1] == '\\')) {
    p.kind = In::Relative;
    st.relative(t);
    pos = 2;
  } else if (s[0] == ':') {
    p.kind = In::Relative;
    st.relative(t);
    pos = 1;
  } else if (s[0] == '/' || s[0] == '\\' || s[0] == '^') {
    p.kind = In::Boot;
    st.root(t);
    // A second separator belongs to the prefix, so "^:a" and "//a" both leave just "a" as the
    // rest.
    pos = (s.size() > 1 && is_sep(s[1])) ? 2 : 1;
  } else if (s[0] == '~' && (s.size() == 1 || is_sep(s[1]))) {
    p.kind = In::Home;
    st.home(t);
    pos = s.size() > 1 ? 2 : 1;
  } else {
    // No special first character: the first element is a keyword or, failing that, a volume.
    // "Disk:/a" gives the element "Disk".
    size_t end = 0;
    while (end < s.size() && !is_sep(s[end])) ++end;
    if (end > kMost) return false;
    std::string_view comp = s.substr(0, end);
    if (keyword(comp, "TQ8")) p.kind = In::Support;
    else if (keyword(comp, "Desktop")) p.kind = In::Desktop;
    else if (keyword(comp, "Tempfolder")) p.kind = In::Temp;
    else if (keyword(comp, "Userzub")) p.kind = In::User;
    else p.kind = In::Absolute;
    st.volume(t, comp);
    pos = end;
    // Skips at most two separators, to cover both "Disk:a" and "Disk:/a". The prefix written by
    // st.volume already holds its own.
    for (int n = 0; n < 2 && pos < s.size() && is_sep(s[pos]); ++n) ++pos;
  }
  // Everything in mid from here on is the part below the folder or root. For "Disk:/a" the prefix
  // is 6 in the slash style; in the colon style mid is "Disk:a" and the prefix 5.
  p.prefix = t.len;
  st.rest(t, s.substr(pos));
  return !t.over;
}

bool conform(const char* src, Text& out, long style, long kind);

// The absolute name of a folder in the style, with or without a final separator: false when
// there is no such folder. The names of the last few folders asked for are kept by each thread
// while the folder's path and the volume table stay as they were.
bool folder_name(int16_t id, const Style& st, bool final_sep, Text& out) {
  out.clear();
  // Id 0 means no folder. It is also the id of an unused Kept entry, so this return keeps such an
  // entry from ever matching.
  if (id == 0) return false;
  pathobject folder;
  if (!zub::path_copy(id, &folder)) return false;
  struct Kept {
    int16_t id = 0;
    int32_t style = -1;
    // Compared by address, not by text.
    const char* where = nullptr;
    uint64_t generation = 0;
    std::string name;  // with a final separator
  };
  thread_local Kept kept[4];
  thread_local int next = 0;
  // Read before the name is made, so a volume change during the work leaves an entry with the old
  // number, which a later call with the new number will not match.
  const uint64_t generation = pathnames_platform::volumes_generation();
  Kept* hit = nullptr;
  for (Kept& k : kept)
    if (k.id == id && k.style == st.number && k.where == folder.ref.folder && k.generation == generation)
      hit = &k;
  if (!hit) {
    char name[MAX_PATH_CHARS];
    // The empty name asks for the folder itself.
    if (pathobject_topotentialname(&folder, "", name, 1) != 0 || !name[0]) return false;
    Text made;
    // PATH_TYPE_IGNORE changes only the spelling and needs no folder, so this call does not come
    // back into folder_name while the kept entries are in use.
    if (!conform(name, made, st.number, PATH_TYPE_IGNORE) || made.len == 0) return false;
    if (!is_sep(made.data[made.len - 1])) made.add(st.sep);
    if (made.over) return false;
    // The four entries are replaced in turn, whichever was used last.
    hit = &kept[next];
    next = (next + 1) % 4;
    *hit = Kept{id, st.number, folder.ref.folder, generation, std::string(made.view())};
  }
  // The kept name ends in a separator. When the caller wants none, "Disk:/a/" is shortened to
  // "Disk:/a" in the copy, and the kept entry stays whole.
  out.add(hit->name);
  // Without a final separator, except at a volume's root ("Disk:/", "Disk:", "/").
  if (!final_sep && out.len > 1 && out.data[out.len - 1] != ':' && out.data[out.len - 2] != ':')
    out.data[--out.len] = 0;
  return !out.over;
}

// Absolute and Boot yield 0, which folder_name refuses.
int16_t pathnames_folder_of(In kind) {
  switch (kind) {
    case In::Relative: return path_getapppath();
    case In::Support: return path_getsupportpath();
    case In::Desktop: return path_desktopfolder();
    case In::Home: return path_userfolder();
    case In::Temp: return zub::hook_tempfolder();
    case In::User: return zub::hook_userzubfolder();
    default: return 0;
  }
}

// The keyword prefix replaced by the folder's absolute name.
bool with_base(const Parsed& p, const Style& st, Text& out) {
  // The base ends in a separator and the text after the prefix begins without the prefix's own. If
  // the application folder is "Disk:/App/", "./a/b" becomes "Disk:/App/a/b".
  Text base;
  if (!folder_name(pathnames_folder_of(p.kind), st, true, base)) return false;
  out.clear();
  out.add(base.view());
  out.add(p.mid.view().substr(p.prefix));
  return !out.over;
}

// The volume a name of the boot form is on: the boot volume, or a further volume by its mount
// point.
bool boot_to_absolute(const Parsed& p, const Style& st, Text& out) {
  // The system path of the name, resolved lexically, tells the volume.
  Text sys;
  sys.add('/');
  for (char c : p.mid.view().substr(p.prefix)) sys.add(is_sep(c) ? '/' : c);
  if (sys.over) return false;
  // The ".." steps must be resolved before volume_of is asked, since they can lead out of one
  // mount point and into another.
  path_normalize(sys.data, '/');
  // path_normalize writes straight into the buffer, so the length has to be measured again.
  sys.len = std::strlen(sys.data);
  pathnames_platform::VolumePlace place = pathnames_platform::volume_of(sys.view());
  out.clear();
  st.volume(out, place.name);
  // The bound keeps substr from throwing if the offset lies past the end of the name.
  st.rest(out, sys.view().substr(std::min(place.rest, sys.len)));
  return !out.over;
}

// Writes the result to out in the style st, and returns false if it does not fit or a folder the
// name depends on cannot be named.
bool to_absolute(const Parsed& p, const Style& st, Text& out) {
  switch (p.kind) {
    case In::Absolute:
      out.clear();
      out.add(p.mid.view());
      return !out.over;
    case In::Boot: return boot_to_absolute(p, st, out);
    default: return with_base(p, st, out);
  }
}

// The keyword prefix of a kind of name.
void keyword_prefix(long kind, const Style& st, Text& t) {
  switch (kind) {
    case PATH_TYPE_RELATIVE: st.relative(t); break;
    case PATH_TYPE_HOME: st.home(t); break;
    case PATH_TYPE_SUPPORT: st.volume(t, "TQ8"); break;
    case PATH_TYPE_DESKTOP: st.volume(t, "Desktop"); break;
    case PATH_TYPE_TEMPFOLDER: st.volume(t, "Tempfolder"); break;
    case PATH_TYPE_USERFOLDER: st.volume(t, "Userzub"); break;
    default: break;
  }
}

In folder_kind(long kind) {
  switch (kind) {
    case PATH_TYPE_RELATIVE: return In::Relative;
    case PATH_TYPE_SUPPORT: return In::Support;
    case PATH_TYPE_DESKTOP: return In::Desktop;
    case PATH_TYPE_HOME: return In::Home;
    case PATH_TYPE_TEMPFOLDER: return In::Temp;
    default: return In::User;
  }
}

// An absolute name inside the folder of the kind, as the kind's short form.
bool compare(std::string_view abs, long kind, const Style& st, bool any_case, Text& out) {
  Text folder;
  if (!folder_name(pathnames_folder_of(folder_kind(kind)), st, false, folder)) return false;
  size_t n = folder.len;
  // A shorter name cannot be inside the folder, and the comparisons below would read past its end.
  if (abs.size() < n) return false;
  bool same = any_case ? strncasecmp(abs.data(), folder.data, n) == 0
                       : std::memcmp(abs.data(), folder.data, n) == 0;
  if (!same) return false;
  // The folder's name must end at a separator: 'Disk:/a/bc' is not inside 'Disk:/a/b'.
  size_t pos = n;
  if (pos < abs.size() && !is_sep(abs[pos]) && !is_sep(folder.data[n - 1])) return false;
  // The prefix brings its own separator. With the folder "Disk:/a/b", the name "Disk:/a/b/c" has
  // pos move from 9 to 10 and becomes "./c"; the folder's own name becomes "./".
  if (pos < abs.size() && is_sep(abs[pos])) ++pos;
  out.clear();
  keyword_prefix(kind, st, out);
  out.add(abs.substr(pos));
  return !out.over;
}

// An absolute name as the boot form: the boot volume's root, the mount point of a further
// volume, or '/Volumes/name' for a volume that is not mounted.
bool boot_form(std::string_view abs, const Style& st, Text& out) {
  out.clear();
  Text boot;
  std::string boot_name = pathnames_platform::boot_volume_name();
  st.volume(boot, boot_name);
  // The volume is compared together with its separators, so a boot volume "Disk" does not match
  // "Disk2:/a". "Disk:/a" becomes "/a".
  if (abs.substr(0, boot.len) == boot.view()) {
    st.root(out);
    out.add(abs.substr(boot.len));
    return !out.over;
  }
  size_t colon = 0;
  while (colon < abs.size() && !is_sep(abs[colon])) ++colon;
  // For "Data:/x" the volume is "Data", pos passes the colon and the slash to 6, and rest is "x".
  std::string_view volume = abs.substr(0, colon);
  size_t pos = colon;
  if (pos < abs.size() && abs[pos] == ':') ++pos;
  if (!st.colon() && pos < abs.size() && is_sep(abs[pos])) ++pos;
  std::string_view rest = abs.substr(std::min(pos, abs.size()));
  std::string mount;
  st.root(out);
  if (!volume.empty() && pathnames_platform::volume_mount(volume, &mount)) {
    // For a volume mounted at "/" the root just written is the whole mount point.
    if (mount != "/") {
      // The root is already written, so the mount point's leading slash is dropped. A volume
      // mounted at "/mnt/data" turns "Data:/x" into "/mnt/data/x".
      st.rest(out, std::string_view(mount).substr(1));
      if (!rest.empty()) out.add(st.sep);
    }
  } else {
    out.add("Volumes");
    out.add(st.sep);
    out.add(volume);
    out.add(st.sep);
  }
  out.add(rest);
  return !out.over;
}

bool produce(const Parsed& p, long kind, const Style& st, Text& out) {
  const std::string_view mid = p.mid.view();
  Text abs;
  // The view points into abs and is empty on failure, so callers test for empty before using it.
  auto absolute = [&]() -> std::string_view {
    return to_absolute(p, st, abs) ? abs.view() : std::string_view();
  };
  auto keep = [&]() {
    out.clear();
    out.add(mid);
    return !out.over;
  };
  switch (kind) {
    case PATH_TYPE_ABSOLUTE:
      if (!to_absolute(p, st, abs)) return false;
      out.clear();
      out.add(abs.view());
      return !out.over;
    case PATH_TYPE_RELATIVE:
      // A relative form can be made from a relative, absolute or boot name; a name with another
      // keyword is refused. The folder is compared with exact case here, unlike for the keyword
      // folders below.
      if (p.kind == In::Relative) return keep();
      if (p.kind == In::Absolute) return compare(mid, kind, st, false, out);
      if (p.kind == In::Boot) {
        std::string_view a = absolute();
        return !a.empty() && compare(a, kind, st, false, out);
      }
      return false;
    case PATH_TYPE_BOOT:
    case PATH_TYPE_SYSTEM: {
      if (p.kind == In::Boot) return keep();
      if (p.kind == In::Absolute) return boot_form(mid, st, out);
      std::string_view a = absolute();
      return !a.empty() && boot_form(a, st, out);
    }
    case PATH_TYPE_SUPPORT:
    case PATH_TYPE_DESKTOP:
    case PATH_TYPE_HOME:
    case PATH_TYPE_TEMPFOLDER:
    case PATH_TYPE_USERFOLDER: {
      In own = folder_kind(kind);
      if (p.kind == own) return keep();
      if (p.kind == In::Absolute) return compare(mid, kind, st, true, out);
      if (p.kind == In::Boot) {
        std::string_view a = absolute();
        return !a.empty() && compare(a, kind, st, true, out);
      }
      if (p.kind == In::Relative) return false;
      // The support folder is also looked for behind the other keywords, by way of the absolute
      // name.
      if (kind == PATH_TYPE_SUPPORT) {
        std::string_view a = absolute();
        return !a.empty() && compare(a, kind, st, true, out);
      }
      if (kind == PATH_TYPE_DESKTOP && (p.kind == In::Home || p.kind == In::Temp))
        return compare(mid, kind, st, true, out);
      return false;
    }
    // PATH_TYPE_IGNORE and unknown kinds keep the source's own prefix and change only the style.
    default:
      return keep();
  }
}

bool conform(const char* src, Text& out, long style, long kind) {
  out.clear();
  Style st(style);
  // Such a name is already in the wanted form and is copied as it stands, dot elements included.
  // The "/Volumes/" spelling must go the long way, because the volume's real mount point may be
  // elsewhere.
  if (kind == PATH_TYPE_SYSTEM && st.number == PATH_STYLE_NATIVE && src[0] == '/' &&
      std::strncmp(src, "/Volumes/", 9) != 0) {
    out.add(src);
    return !out.over;
  }
  Parsed p;
  if (!classify(src, st, p)) return false;
  // Only an empty source gets here with an empty mid. It counts as converted, so callers that need
  // a real path must test the text as well as the result.
  if (p.mid.len == 0) return true;
  if (!produce(p, kind, st, out)) return false;
  path_normalize(out.data, st.sep);
  out.len = std::strlen(out.data);
  return true;
}

// A copy into a caller's buffer of MAX_PATH_CHARS bytes.
int16_t deliver(const Text& t, bool ok, char* dst) {
  if (!ok || t.over) {
    dst[0] = 0;
    return -1;
  }
  // The extra byte is the terminator.
  std::memcpy(dst, t.data, t.len + 1);
  return 0;
}

// The index of the last separator before the last character, or npos.
size_t last_separator(std::string_view s) {
  if (s.size() < 2) return std::string_view::npos;
  for (size_t i = s.size() - 1; i-- > 0;)
    if (is_sep(s[i])) return i;
  return std::string_view::npos;
}

void copy_out(char* dst, std::string_view s) {
  // Callers pass a null dst for a part they do not want.
  if (!dst) return;
  size_t n = std::min(s.size(), kMost);
  if (n) std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

}  // namespace

// Returns 0, or -1 with an empty dst. The result is built apart from dst, so src and dst may be
// the same buffer.
int16_t path_nameconform(const char* src, char* dst, long style, long kind) {
  if (!src || !dst) return -1;
  if (kind == PATH_TYPE_BEST) {
    for (long k : {PATH_TYPE_SUPPORT, PATH_TYPE_HOME, PATH_TYPE_RELATIVE, PATH_TYPE_BOOT,
                   PATH_TYPE_ABSOLUTE}) {
      Text t;
      // An empty result is passed over too, so an empty source falls through to the plain copy
      // below.
      if (conform(src, t, PATH_STYLE_ZUB, k) && !t.over && t.len > 0) return deliver(t, true, dst);
    }
    size_t n = std::strlen(src);
    if (n > kMost) {
      dst[0] = 0;
      return -1;
    }
    // memmove, because src and dst may be the same buffer.
    std::memmove(dst, src, n + 1);
    return 0;
  }
  Text t;
  bool ok = conform(src, t, style, kind);
  return deliver(t, ok, dst);
}

int16_t path_topathname(int16_t path, const char* name, char* dst) {
  return path_topotentialname(path, name, dst, 1);
}

int16_t pathobject_topotentialname(const pathobject* folder, const char* name, char* dst,
                                   int16_t check) {
  if (!dst) return -1;
  // dst is emptied before name is read, so the two must not share a buffer.
  dst[0] = 0;
  if (!folder || !folder->ref.valid()) return -1;
  char system[MAX_PATH_CHARS];
  if (FSRefMakePathFormC(&folder->ref, system, sizeof system) != 0) return -1;
  char own[MAX_PATH_CHARS];
  if (path_nameconform(system, own, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE) != 0) return -1;
  if (!name || !*name) {
    std::memcpy(dst, own, std::strlen(own) + 1);
    return 0;
  }
  // With check set the name has to be found in the folder. Without it, the name of an item still
  // to be created is accepted.
  if (check) {
    pathnames_platform::ItemRef item;
    if (pathnames_platform::ref_child(folder->ref, name, false, &item) != 0) return -1;
  }
  char joined[MAX_PATH_CHARS];
  size_t flen = std::strlen(own);
  size_t nlen = std::strlen(name);
  bool slash = flen > 0 && own[flen - 1] != '/';
  // The sum must leave room for the terminator in joined: "Disk:/a" and "b.txt" need 7 + 1 + 5 =
  // 13 characters.
  if (flen + (slash ? 1 : 0) + nlen > kMost) return -1;
  std::memcpy(joined, own, flen);
  if (slash) joined[flen++] = '/';
  std::memcpy(joined + flen, name, nlen + 1);
  // A second conversion resolves any "." or ".." steps that name brought along.
  return path_nameconform(joined, dst, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE);
}

int16_t path_frompathname(const char* name, int16_t* path, char* filename) {
  if (filename) filename[0] = 0;
  if (!name) return -1;
  std::string composed = zub::composed(name);
  // The limit applies to the composed text, since that is what gets converted.
  if (composed.size() > kMost) return -1;
  char system[MAX_PATH_CHARS];
  // The test for '/' also stops an empty name, which converts successfully to an empty text.
  if (path_nameconform(composed.c_str(), system, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM) != 0 ||
      system[0] != '/')
    return -1;
  pathnames_platform::ItemRef ref;
  if (pathnames_platform::ref_from_path(system, true, &ref) != 0) return -1;
  int16_t id = 0;
  if (pathname_fromfsref(&id, filename, &ref) != 0) return -1;
  // *path is written only on success; filename is emptied at the start.
  if (path) *path = id;
  return 0;
}

int16_t pathobject_fromstring(pathobject* out, symbol* name) {
  if (!out || !name || !name->name) return -1;
  std::string composed = zub::composed(name->name);
  char system[MAX_PATH_CHARS];
  if (composed.size() > kMost ||
      path_nameconform(composed.c_str(), system, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM) != 0 ||
      system[0] != '/')
    return -1;
  pathnames_platform::ItemRef ref;
  // Only a folder can become a pathobject here; the name of a file is refused.
  if (pathnames_platform::ref_from_path(system, true, &ref) != 0 || !ref.is_dir()) return -1;
  return pathobject_fromfsref(out, &ref);
}

// Returns dst, which holds the text after the last separator. A name that ends in a separator
// gives an empty text, unlike path_lastname.
char* path_namefrompathname(const char* pathname, char* dst) {
  if (!dst) return dst;
  dst[0] = 0;
  if (!pathname) return dst;
  std::string_view s(pathname);
  for (size_t i = s.size(); i-- > 1;) {
    if (is_sep(s[i])) {
      copy_out(dst, s.substr(i + 1));
      return dst;
    }
  }
  copy_out(dst, s);
  return dst;
}

int16_t path_namehasseparators(const char* name, int16_t* standalone) {
  if (standalone) *standalone = 0;
  if (!name) return 0;
  size_t at = std::strcspn(name, "/:\\");
  if (name[at] == 0) return 0;
  if (standalone) {
    // A name stands alone if it begins with "./", ".\" or a separator, or if its first separator
    // is not '/'. So "Disk:/a" gives 1 and "sub/a" gives 0, as it still needs a folder.
    bool dot = name[0] == '.' && (name[1] == '/' || name[1] == '\\');
    *standalone = (dot || at == 0 || name[at] != '/') ? 1 : 0;
  }
  return 1;
}

// The kind tells the spelling: 2 for a leading dot and separator, 1 for a leading colon, 0 for a
// name that is not relative.
int16_t path_nameisrelative(const char* name, int16_t* kind) {
  if (kind) *kind = 0;
  if (!name) return 0;
  if (name[0] == '.' && (name[1] == '/' || name[1] == '\\')) {
    if (kind) *kind = 2;
    return 1;
  }
  if (name[0] == ':') {
    if (kind) *kind = 1;
    return 1;
  }
  return 0;
}

void path_finalseparator(char* name, long style) {
  if (!name) return;
  size_t n = std::strlen(name);
  // An empty name stays empty, as a lone separator would turn it into another place. A name of
  // full length is left alone because the buffer has no room for one more character.
  if (n == 0 || is_sep(name[n - 1]) || n >= kMost) return;
  name[n] = style == PATH_STYLE_COLON ? ':' : style == PATH_STYLE_BACKSLASH ? '\\' : '/';
  name[n + 1] = 0;
}

// Returns the length of the last part. "Disk:/a/b/" splits at 7 into "Disk:/a" and "b" and returns
// 1. A name that cannot be split goes to folder, with last empty and 0 returned. The outputs are
// emptied first, so pathname must not share their buffers.
long path_splitnames(const char* pathname, char* folder, char* last) {
  if (folder) folder[0] = 0;
  if (last) last[0] = 0;
  if (!pathname) return 0;
  std::string_view s(pathname);
  size_t at = last_separator(s);
  std::string_view head = s, tail;
  if (at != std::string_view::npos) {
    head = s.substr(0, at);
    tail = s.substr(at + 1);
  }
  if (!tail.empty() && is_sep(tail.back())) tail.remove_suffix(1);
  else if (tail.empty() && !head.empty() && is_sep(head.back()) && at == std::string_view::npos)
    head.remove_suffix(1);
  copy_out(folder, head);
  copy_out(last, tail);
  return long(std::min(tail.size(), kMost));
}

long path_lastname(const char* pathname, char* last) {
  if (last) last[0] = 0;
  if (!pathname || !*pathname) return 0;
  std::string_view s(pathname);
  size_t at = last_separator(s);
  // A name without an inner separator is itself the last name, whereas path_splitnames would hand
  // it to folder.
  std::string_view tail = at == std::string_view::npos ? s : s.substr(at + 1);
  if (!tail.empty() && is_sep(tail.back())) tail.remove_suffix(1);
  copy_out(last, tail);
  return long(std::min(tail.size(), kMost));
}

// Returns the length the joined name needs, so a result of MAX_PATH_CHARS or more tells the caller
// it did not fit. An empty folder still gets the separator: "" and "a" give "/a". out must not
// overlap either input.
int path_concat(char* out, const char* folder, const char* name, char separator) {
  if (!out) return 0;
  if (!folder) folder = "";
  if (!name) name = "";
  size_t n = std::strlen(folder);
  int written = (n > 0 && is_sep(folder[n - 1]))
                    ? std::snprintf(out, MAX_PATH_CHARS, "%s%s", folder, name)
                    : std::snprintf(out, MAX_PATH_CHARS, "%s%c%s", folder, separator, name);
  if (written < 0 || written >= MAX_PATH_CHARS) out[0] = 0;  // never a name cut short
  return written;
}

int16_t path_getstyle(const char* pathname) {
  if (!pathname) return -1;
  for (const char* p = pathname; *p; ++p) {
    if (*p == '/') return PATH_STYLE_SLASH;
    if (*p == ':') {
      // The character after the first colon decides: "Disk:/a" is slash style, "Disk:a/b" is colon
      // style.
      if (p[1] == '/') return PATH_STYLE_SLASH;
      if (p[1] == '\\') return PATH_STYLE_BACKSLASH;
      return PATH_STYLE_COLON;
    }
  }
  return -1;
}

// Returns 0 when the name has no separator to tell by.
char path_getseparator(const char* pathname) {
  if (!pathname) return 0;
  for (const char* p = pathname; *p; ++p) {
    if (*p == '/' || *p == '\\') return *p;
    if (*p == ':') return p[1] == '/' ? '/' : ':';
  }
  return 0;
}

void path_normalize(char* pathname, char separator) {
  if (!pathname || !separator) return;
  std::string_view s(pathname);
  const char c = separator;
  const std::string up = std::string() + c + ".." + c;
  const std::string here = std::string() + c + "." + c;
  // A name without dot elements returns untouched, doubled or closing separators included. The
  // searches need a separator on both sides, so a final "." or ".." is tested on its own.
  if (s.find(up) == std::string_view::npos && s.find(here) == std::string_view::npos) {
    size_t at = s.rfind(c);
    if (at == std::string_view::npos || at + 1 == s.size()) return;
    std::string_view tail = s.substr(at + 1);
    if (tail != "." && tail != "..") return;
  }
  // A name that begins with the separator is anchored at the root, an empty first element.
  const bool leading = s[0] == c;
  // These views point into pathname itself, so the result is put together in a separate string
  // before anything is written back.
  std::vector<std::string_view> kept;
  kept.reserve(32);
  if (leading) kept.emplace_back();
  size_t pos = leading ? 1 : 0;
  while (pos <= s.size()) {
    size_t end = s.find(c, pos);
    if (end == std::string_view::npos) end = s.size();
    std::string_view e = s.substr(pos, end - pos);
    pos = end + 1;
    // Doubled and closing separators vanish here, so "Disk:/a/../b/" comes out as "Disk:/b".
    if (e.empty()) continue;
    if (kept.empty()) {
      kept.push_back(e);  // the first element (a volume) is kept as it is
      continue;
    }
    if (e == ".") continue;
    if (e == "..") {
      // A relative name keeps the steps that climb above the application folder.
      if (kept[0] == "." && (kept.size() == 1 || kept.back() == "..")) {
        // In "./a/../../b" the first ".." removes "a" and the second is kept, which gives
        // "./../b".
        kept.push_back(e);
        continue;
      }
      if (kept.size() == 1) break;  // nothing climbs above a volume: the rest goes
      kept.pop_back();
      continue;
    }
    kept.push_back(e);
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out.push_back(c);
    out.append(kept[i]);
  }
  // A lone element needs its separator back: "Disk:/a/.." must give "Disk:/", and "/a/.." must
  // give "/" and not an empty text.
  if (kept.size() == 1) out.push_back(c);
  // The result fits in place, because it holds only elements and separators that the name already
  // had.
  std::memcpy(pathname, out.c_str(), out.size() + 1);
}

/*
 * Holds the program's one translation state: the languages found as sub-folders of a translations
 * folder, the active one, its table of translated texts and the folders it puts into the search
 * list. translation_init finds the languages, reads the stored choice and loads that language's
 * tables; translation_initpaths then swaps untranslated folders for translated ones, and does
 * nothing unless a language is active. Texts are then looked up through translation_str and
 * translation_gensym. translation_set only records a choice for a later initialisation: the active
 * language, its table and the search list stay as they are.
 */
#include "content/translation.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "content/contentfs.h"
#include "content/packages.h"
#include "content/tables.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "platform/language.h"

namespace zub::content {

namespace {

struct TranslationState {
  bool initialised = false;
  // Source text (a symbol's text, which lives for the whole run) -> translated symbol.
  std::unordered_map<std::string_view, symbol*> map;
  // Adding a language may move the elements, so a Language pointer into this vector holds only
  // until the next translation_add; that is why the active one is kept as an index.
  std::vector<Language> languages;
  // The chosen name, which after translation_set can differ from the language that is active.
  symbol* name = nullptr;
  int active = -1;  // index into languages, -1 for English
  // Keeps translation_setpreference from acting until translation_prefsloaded reports state 1.
  bool waiting_for_prefs = true;
  // Owned here: kept after reading so that later writes carry its other entries along, and freed
  // by translation_reset.
  dictionary* prefdict = nullptr;
  int16_t interfaces = 0;
  // Bare file names from every indexed level below the interfaces folder, without their
  // sub-folder.
  std::unordered_set<std::string> interface_files;
  // The translated folders put into the search list.
  std::vector<int16_t> switched;
  std::string root;  // the translations folder
};

TranslationState& tstate() {
  static TranslationState s;
  return s;
}

symbol* translation_english() { return gensym("English (en)"); }

// The code of a language name: its first two characters, or the two after the first "(";
// fewer where the name has fewer.
std::string_view translation_code(const char* name) {
  // "French (fr)" is cut after the bracket to "fr)" and then to "fr"; a plain "de" stays "de". The
  // result is a view into the name and lives no longer than it.
  std::string_view text(name ? name : "");
  const size_t open = text.find('(');
  if (open != std::string_view::npos) text = text.substr(open + 1);
  return text.substr(0, 2);
}

// An empty name counts as English, a null one does not.
bool translation_is_english(const char* name) {
  return name && (name[0] == 0 || translation_same_language(name, "en"));
}

// The entry of a code in the choice list: "\"French (fr)\"", or the code alone when its name
// is unknown.
std::string translation_entry(const std::string& code) {
  const std::string name = platform::language_name(code.c_str());
  if (name.empty() || name == code) return code;
  return "\"" + name + " (" + code + ")\"";
}

std::string translation_unquoted(const char* text) {
  std::string s = text ? text : "";
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// Compares by code, so "fr" finds a folder named "French (fr)". The first match wins when two
// languages share a code.
const Language* translation_find(const char* name) {
  for (const Language& l : tstate().languages)
    if (translation_same_language(l.name->name, name)) return &l;
  return nullptr;
}

int16_t translation_prefs_folder(bool create) {
  int16_t folder = 0;
  if (preferences_path(nullptr, create ? 1 : 0, &folder) != 0) return 0;
  return folder;
}

// Reads only the files directly in the language's folder. Where two files translate the same
// source, the one read later wins, because translation_addtable overwrites.
void translation_read(const Language& language) {
  const std::string folder = system_path_of(language.folder);
  if (folder.empty()) return;
  for (const DirEntry& e : list_folder(folder)) {
    if (e.folder || e.link) continue;
    const bool csv = e.name.find(".csv") != std::string::npos;
    if (!csv) {
      uint32_t type = 0;
      // Files without .csv in their name are taken as quoted pairs, and only when their type is
      // TEXT.
      if (path_getzubfiletype(e.name.c_str(), language.folder, &type) != 0 || type != zub::fourcc("TEXT"))
        continue;
    }
    std::string text;
    if (!read_file(folder + "/" + e.name, &text)) continue;
    translation_addtable(text.data(), text.size(), csv);
  }
}

void translation_index_interfaces(const std::string& folder, int depth) {
  // Bounds the recursion on very deep trees; links are skipped below.
  if (depth > 32) return;
  for (const DirEntry& e : list_folder(folder)) {
    if (e.link) continue;
    if (e.folder)
      translation_index_interfaces(folder + "/" + e.name, depth + 1);
    else
      tstate().interface_files.insert(e.name);
  }
}

}  // namespace

// Equal texts or equal codes match, so "French (fr)" and "fr" are the same language. Null matches
// nothing, not even another null.
bool translation_same_language(const char* a, const char* b) {
  if (!a || !b) return false;
  if (std::strcmp(a, b) == 0) return true;
  const std::string_view ca = translation_code(a), cb = translation_code(b);
  return ca == cb;
}

void translation_addtable(const char* text, size_t length, bool csv) {
  auto& map = tstate().map;
  const PairSink sink = [&map](const std::string& source, const std::string& translation) {
    // The map's key is only a view, so it must point at the symbol's lasting text; the parser
    // reuses the source string for the next pair.
    symbol* key = gensym(source.c_str());
    map[std::string_view(key->name)] = gensym(translation.c_str());
  };
  if (csv)
    parse_csv_table(text, length, sink);
  else
    parse_quoted_pairs(text, length, sink);
}

// The dictionary is freed first, since assigning the fresh state would lose the pointer to it.
// Afterwards translation_init can run again.
void translation_reset() {
  TranslationState& s = tstate();
  if (s.prefdict) object_free(s.prefdict);
  s = TranslationState();
}

// Works once until translation_reset. Each early return below leaves English, with active at -1.
void translation_init() {
  TranslationState& s = tstate();
  if (s.initialised) return;
  s.initialised = true;
  s.name = translation_english();
  // 2. The languages: the sub-folders of "translations" in the support folder, else of
  // "Translations" in the shared application folder.
  std::string root;
  if (int16_t support = path_getsupportpath()) {
    const std::string candidate = system_path_of(support) + "/translations";
    if (is_real_folder(candidate)) root = candidate;
  }
  if (root.empty()) {
    if (int16_t shared = path_systemzubfolder()) {
      const std::string candidate = system_path_of(shared) + "/Translations";
      if (is_real_folder(candidate)) root = candidate;
    }
  }
  // Must be set before the loop, because translation_add builds each folder's path from it. The -1
  // there asks for the version stored in the folder.
  s.root = root;
  if (!root.empty())
    for (const DirEntry& e : list_folder(root))
      if (e.folder) translation_add(e.name.c_str(), -1);
  // 3. The stored choice.
  dictionary* d = nullptr;
  // Does not ask for the folder to be created, as this is only a read; translation_set does when
  // it writes.
  const int16_t prefs = translation_prefs_folder(false);
  // translation_set writes this file, so a choice made there comes before both translation.zubpref
  // files, of which the support folder's is tried first.
  if (prefs && dictionary_read("translation2.zubpref", prefs, &d) != 0) d = nullptr;
  if (!d) {
    if (int16_t support = path_getsupportpath())
      if (dictionary_read("translation.zubpref", support, &d) != 0) d = nullptr;
  }
  if (!d && prefs && dictionary_read("translation.zubpref", prefs, &d) != 0) d = nullptr;
  if (!d) return;
  s.prefdict = d;
  // 4. The stored language, when it is not English and is there.
  symbol* chosen = nullptr;
  if (dictionary_getsym(d, gensym("current_translation"), &chosen) != 0 || !chosen) return;
  if (translation_is_english(chosen->name)) return;
  // The pointer is used down to the end of the function, so no language may be added in between.
  const Language* l = translation_find(chosen->name);
  if (!l) return;
  translation_read(*l);
  s.name = chosen;
  packages_settranslation(l->name, l->folder);
  // The pointer's distance from the first element is the index.
  s.active = int(l - s.languages.data());
}

namespace {

// The first search-list folder of that name outside the language's own folder, 0 when none.
int16_t translation_untranslated(const char* name, const std::string& language) {
  int16_t found = 0;
  if (nameinpath(name, &found) != 0 || !found) return 0;
  const std::string path = system_path_of(found);
  // The slash keeps a sibling with a longer name from matching: with language /t/de, the folder
  // /t/de2/help is outside and /t/de/help is inside.
  if (path.compare(0, language.size() + 1, language + "/") == 0) return 0;
  return found;
}

// Each sub-folder of a translated folder takes the place of the search-list folder of its name
// (with their sub-folders), and so on inside it.
void translation_substitute(const std::string& folder, const std::string& language, int depth) {
  if (depth > 32) return;
  pathlink** search = pathlist_head(PATHLIST_SEARCH);
  for (const DirEntry& e : list_folder(folder)) {
    if (!e.folder) continue;
    const std::string sub = folder + "/" + e.name;
    const int16_t id = folder_id_of(sub);
    if (!id) continue;
    // Remembered so that the next translation_initpaths can take the folder out again.
    tstate().switched.push_back(id);
    // Looked up before the translated folder is added, so that the search by name meets the
    // untranslated one.
    if (int16_t untranslated = translation_untranslated(e.name.c_str(), language))
      path_remove(search, untranslated, 1);
    path_addpath(id, 1, 0);
    translation_substitute(sub, language, depth + 1);
  }
}

}  // namespace

const Language* translation_add(const char* name, long version) {
  TranslationState& s = tstate();
  // The name must be a single folder name below the root, hence no slash and no "..".
  if (!name || !name[0] || s.root.empty() || std::strchr(name, '/') || std::strcmp(name, "..") == 0)
    return nullptr;
  Language l;
  l.name = gensym(name);
  l.folder = folder_id_of(s.root + "/" + name);
  if (!l.folder) return nullptr;
  // With -1 the version is read from versioninfo.json, if present; another value is taken as given
  // and written to that file.
  if (version == -1) {
    dictionary* info = nullptr;
    if (dictionary_read("versioninfo.json", l.folder, &info) == 0 && info) {
      long v = 0;
      if (dictionary_getlong(info, gensym("version"), &v) == 0) l.version = v;
      object_free(info);
    }
  } else {
    l.version = version;
    if (dictionary* info = dictionary_new()) {
      dictionary_appendlong(info, gensym("version"), version);
      dictionary_write(info, "versioninfo.json", l.folder);
      object_free(info);
    }
  }
  s.languages.push_back(l);
  // Valid only until the next language is added.
  return &s.languages.back();
}

void translation_initpaths() {
  TranslationState& s = tstate();
  const Language* l = translation_active();
  if (!l) return;
  const std::string language = system_path_of(l->folder);
  if (language.empty()) return;
  pathlink** search = pathlist_head(PATHLIST_SEARCH);
  // Folders an earlier switch put in go out first.
  for (int16_t id : s.switched) path_remove(search, id, 1);
  s.switched.clear();
  // Only the sub-folders of help and content are swapped in, not these two folders themselves.
  for (const char* name : {"help", "content"})
    if (is_real_folder(language + "/" + name)) translation_substitute(language + "/" + name, language, 0);
  if (is_real_folder(language + "/docs")) {
    // The docs folder is exchanged as a whole, without matching its sub-folders by name.
    int16_t own = 0;
    if (path_sysnameinpath("docs", &own) == 0 && own) path_remove(search, own, 1);
    if (int16_t docs = folder_id_of(language + "/docs")) {
      path_addpath(docs, 1, 0);
      s.switched.push_back(docs);
    }
  }
  for (const char* name : {"tours", "extras"}) {
    const std::string translated = language + "/" + name;
    if (!is_real_folder(translated)) continue;
    // For tours and extras the sub-folders are exchanged first, then the folder itself.
    translation_substitute(translated, language, 0);
    if (int16_t untranslated = translation_untranslated(name, language))
      path_remove(search, untranslated, 0);
    if (int16_t id = folder_id_of(translated)) {
      path_addpath(id, 1, 0);
      s.switched.push_back(id);
    }
  }
  const std::string interfaces = language + "/interfaces";
  if (!is_real_folder(interfaces)) return;
  // This folder is not put into the search list here; translation_interfacepath finds its files
  // through the index of names.
  s.interfaces = folder_id_of(interfaces);
  s.interface_files.clear();
  if (s.interfaces) translation_index_interfaces(interfaces, 0);
}

// Null is treated as an empty name and so chooses English. An unknown language is reported and
// leaves the earlier choice in place.
void translation_set(symbol* name) {
  TranslationState& s = tstate();
  if (!name) name = gensym("");
  symbol* stored = nullptr;
  if (translation_is_english(name->name)) {
    // The entry is quoted for the choice list, so the quotes come off before it is stored.
    stored = gensym(translation_unquoted(translation_entry("en").c_str()).c_str());
  } else {
    if (!translation_find(name->name)) {
      error("%s: no such translation", name->name);
      return;
    }
    stored = name;
  }
  s.name = stored;
  if (!s.prefdict) s.prefdict = dictionary_new();
  if (!s.prefdict) return;
  dictionary_deleteentry(s.prefdict, gensym("current_translation"));
  dictionary_appendsym(s.prefdict, gensym("current_translation"), stored);
  // Without a preferences folder the choice is held in memory only.
  const int16_t prefs = translation_prefs_folder(true);
  if (prefs) dictionary_write(s.prefdict, "translation2.zubpref", prefs);
}

void translation_prefsloaded(long state) {
  if (state == 1) tstate().waiting_for_prefs = false;
}

// Choices may arrive quoted, as translation_choices lists them. The code would match even so, but
// the quotes would end up in the stored name. Calls made before the preferences are loaded are
// dropped.
void translation_setpreference(symbol* name) {
  if (tstate().waiting_for_prefs || !name) return;
  const std::string wanted = translation_unquoted(name->name);
  translation_set(gensym(wanted.c_str()));
}

symbol* translation_name() {
  TranslationState& s = tstate();
  return s.name ? s.name : translation_english();
}

// Null for English and before initialisation. The pointer holds until a language is added or the
// state is reset.
const Language* translation_active() {
  TranslationState& s = tstate();
  if (s.active < 0 || size_t(s.active) >= s.languages.size()) return nullptr;
  return &s.languages[size_t(s.active)];
}

const std::vector<Language>& translation_languages() { return tstate().languages; }

// English comes first, then the languages in the order they were added. Entries are rebuilt from
// the code, so a folder named just "fr" can still show its full name.
std::vector<std::string> translation_choices() {
  std::vector<std::string> out;
  out.push_back(translation_entry("en"));
  for (const Language& l : tstate().languages)
    out.push_back(translation_entry(std::string(translation_code(l.name->name))));
  return out;
}

bool translation_isactive() { return tstate().active >= 0; }

// Without an active language the caller's own pointer comes back, null included; otherwise the
// answer is a symbol's text.
const char* translation_str(const char* text) {
  if (!text || tstate().active < 0) return text;
  return translation_gensym(text)->name;
}

// The whole text must match a source exactly. A text with no translation becomes its own symbol,
// and null is taken as the empty text.
symbol* translation_gensym(const char* text) {
  if (!text) text = "";
  TranslationState& s = tstate();
  if (s.active >= 0) {
    auto found = s.map.find(std::string_view(text));
    if (found != s.map.end()) return found->second;
  }
  return gensym(text);
}

// A file named in the index answers with the translated interfaces folder and 0; otherwise the
// result and error of the ordinary "interfaces" lookup are passed on.
int16_t translation_interfacepath(const char* name, int16_t* folder) {
  TranslationState& s = tstate();
  if (name && s.interfaces && s.interface_files.count(name)) {
    if (folder) *folder = s.interfaces;
    return 0;
  }
  int16_t found = 0;
  const int16_t err = path_sysnameinpath("interfaces", &found);
  if (folder) *folder = found;
  return err;
}

const char* translation_mayquote(const char* text) {
  if (!text || !text[0]) return text;
  const size_t n = std::strlen(text);
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') return text;
  // The search starts at the second character, so a leading space alone does not call for quotes:
  // Save As is quoted, a lone word after a space is not.
  if (!std::strchr(text + 1, ' ')) return text;
  std::string quoted;
  quoted.reserve(n + 2);
  quoted.push_back('"');
  quoted.append(text, n);
  quoted.push_back('"');
  // Going through a symbol gives the quoted text a lasting home, as the local string ends with
  // this call.
  return gensym(quoted.c_str())->name;
}

}  // namespace zub::content

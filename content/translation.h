// The translation tables: the active language's tables fill one map from source text to
// translated text, read once at start-up; the language choice is kept in "translation2.zubpref"
// and takes effect at the next start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct symbol;

namespace zub::content {

struct Language {
  symbol* name = nullptr;  // the folder name
  int16_t folder = 0;
  long version = 0;
};

// Start-up: finds the languages, reads the stored choice and, when it names a language, that
// language's tables. Runs once (translation_reset starts again, for tests).
void translation_init();
void translation_reset();
// Puts the active language's folders in place after the package scan: its "interfaces" folder
// answers the interface files it holds.
void translation_initpaths();
// Records a new choice for the next start: the empty symbol or English ("en") for English;
// another name must name a language (else "<name>: no such translation").
void translation_set(symbol* name);
// Makes the record of the language folder of that name in the translations folder and appends
// it to the languages: its version read from "versioninfo.json" (version -1), or the version
// given, written there. Null when there is no such folder.
const Language* translation_add(const char* name, long version);
// The preferences are loaded: the language preference takes settings from now on.
void translation_prefsloaded(long state);
// The language preference's setter, after the preferences loaded: a new choice.
void translation_setpreference(symbol* name);

// The chosen language's name ("English (en)" at first), the active language (null: English)
// and the languages found.
symbol* translation_name();
const Language* translation_active();
const std::vector<Language>& translation_languages();
// The entries of the language preference's list: "en" first, then each language.
std::vector<std::string> translation_choices();
// Whether two language names name the same language: the same text, or the same code (the
// first two characters, or the two after the first "(").
bool translation_same_language(const char* a, const char* b);

// The lookups.
const char* translation_str(const char* text);
symbol* translation_gensym(const char* text);
// Parses one table file's text into the map (as `csv` or as quoted pairs).
void translation_addtable(const char* text, size_t length, bool csv);
// Whether a language is active (its tables are in the map).
bool translation_isactive();
// The interface folder for a file (see translation_getinterfacepath).
int16_t translation_interfacepath(const char* name, int16_t* folder);
// mayquote: the text, or an interned quoted copy.
const char* translation_mayquote(const char* text);

}  // namespace zub::content

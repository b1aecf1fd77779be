/*
 * Picks the user's language from the environment and remembers the first pick for the rest of the
 * run. read_environment works the code out afresh at each call. environment_language returns that
 * fresh reading and stores it only when nothing is stored yet, while preferred_language answers
 * from the store and falls back to environment_language when it is empty. Changes to the locale
 * variables after the first call therefore show in environment_language but not in
 * preferred_language. language_name is independent of this state and searches a fixed table.
 */
#include "platform/language.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zub::platform {

namespace {

struct LanguageName {
  const char* code;
  const char* name;
};
// The languages of ISO 639-1 by their two-letter codes, in code order.
constexpr LanguageName kLanguages[] = {
    {"aa", "Afar"}, {"ab", "Abkhazian"}, {"ae", "Avestan"}, {"af", "Afrikaans"},
    {"ak", "Akan"}, {"am", "Amharic"}, {"an", "Aragonese"}, {"ar", "Arabic"},
    {"as", "Assamese"}, {"av", "Avaric"}, {"ay", "Aymara"}, {"az", "Azerbaijani"},
    {"ba", "Bashkir"}, {"be", "Belarusian"}, {"bg", "Bulgarian"}, {"bi", "Bislama"},
    {"bm", "Bambara"}, {"bn", "Bengali"}, {"bo", "Tibetan"}, {"br", "Breton"},
    {"bs", "Bosnian"}, {"ca", "Catalan"}, {"ce", "Chechen"}, {"ch", "Chamorro"},
    {"co", "Corsican"}, {"cr", "Cree"}, {"cs", "Czech"}, {"cu", "Church Slavic"},
    {"cv", "Chuvash"}, {"cy", "Welsh"}, {"da", "Danish"}, {"de", "German"},
    {"dv", "Divehi"}, {"dz", "Dzongkha"}, {"ee", "Ewe"}, {"el", "Greek"},
    {"en", "English"}, {"eo", "Esperanto"}, {"es", "Spanish"}, {"et", "Estonian"},
    {"eu", "Basque"}, {"fa", "Persian"}, {"ff", "Fulah"}, {"fi", "Finnish"},
    {"fj", "Fijian"}, {"fo", "Faroese"}, {"fr", "French"}, {"fy", "Western Frisian"},
    {"ga", "Irish"}, {"gd", "Scottish Gaelic"}, {"gl", "Galician"}, {"gn", "Guarani"},
    {"gu", "Gujarati"}, {"gv", "Manx"}, {"ha", "Hausa"}, {"he", "Hebrew"},
    {"hi", "Hindi"}, {"ho", "Hiri Motu"}, {"hr", "Croatian"}, {"ht", "Haitian"},
    {"hu", "Hungarian"}, {"hy", "Armenian"}, {"hz", "Herero"}, {"ia", "Interlingua"},
    {"id", "Indonesian"}, {"ie", "Interlingue"}, {"ig", "Igbo"}, {"ii", "Sichuan Yi"},
    {"ik", "Inupiaq"}, {"io", "Ido"}, {"is", "Icelandic"}, {"it", "Italian"},
    {"iu", "Inuktitut"}, {"ja", "Japanese"}, {"jv", "Javanese"}, {"ka", "Georgian"},
    {"kg", "Kongo"}, {"ki", "Kikuyu"}, {"kj", "Kuanyama"}, {"kk", "Kazakh"},
    {"kl", "Kalaallisut"}, {"km", "Khmer"}, {"kn", "Kannada"}, {"ko", "Korean"},
    {"kr", "Kanuri"}, {"ks", "Kashmiri"}, {"ku", "Kurdish"}, {"kv", "Komi"},
    {"kw", "Cornish"}, {"ky", "Kirghiz"}, {"la", "Latin"}, {"lb", "Luxembourgish"},
    {"lg", "Ganda"}, {"li", "Limburgish"}, {"ln", "Lingala"}, {"lo", "Lao"},
    {"lt", "Lithuanian"}, {"lu", "Luba-Katanga"}, {"lv", "Latvian"}, {"mg", "Malagasy"},
    {"mh", "Marshallese"}, {"mi", "Maori"}, {"mk", "Macedonian"}, {"ml", "Malayalam"},
    {"mn", "Mongolian"}, {"mr", "Marathi"}, {"ms", "Malay"}, {"mt", "Maltese"},
    {"my", "Burmese"}, {"na", "Nauru"}, {"nb", "Norwegian Bokmål"},
    {"nd", "North Ndebele"}, {"ne", "Nepali"}, {"ng", "Ndonga"}, {"nl", "Dutch"},
    {"nn", "Norwegian Nynorsk"}, {"no", "Norwegian"}, {"nr", "South Ndebele"},
    {"nv", "Navajo"}, {"ny", "Nyanja"}, {"oc", "Occitan"}, {"oj", "Ojibwa"},
    {"om", "Oromo"}, {"or", "Oriya"}, {"os", "Ossetian"}, {"pa", "Punjabi"},
    {"pi", "Pali"}, {"pl", "Polish"}, {"ps", "Pashto"}, {"pt", "Portuguese"},
    {"qu", "Quechua"}, {"rm", "Romansh"}, {"rn", "Rundi"}, {"ro", "Romanian"},
    {"ru", "Russian"}, {"rw", "Kinyarwanda"}, {"sa", "Sanskrit"}, {"sc", "Sardinian"},
    {"sd", "Sindhi"}, {"se", "Northern Sami"}, {"sg", "Sango"}, {"si", "Sinhala"},
    {"sk", "Slovak"}, {"sl", "Slovenian"}, {"sm", "Samoan"}, {"sn", "Shona"},
    {"so", "Somali"}, {"sq", "Albanian"}, {"sr", "Serbian"}, {"ss", "Swati"},
    {"st", "Southern Sotho"}, {"su", "Sundanese"}, {"sv", "Swedish"}, {"sw", "Swahili"},
    {"ta", "Tamil"}, {"te", "Telugu"}, {"tg", "Tajik"}, {"th", "Thai"},
    {"ti", "Tigrinya"}, {"tk", "Turkmen"}, {"tl", "Tagalog"}, {"tn", "Tswana"},
    {"to", "Tonga"}, {"tr", "Turkish"}, {"ts", "Tsonga"}, {"tt", "Tatar"}, {"tw", "Twi"},
    {"ty", "Tahitian"}, {"ug", "Uighur"}, {"uk", "Ukrainian"}, {"ur", "Urdu"},
    {"uz", "Uzbek"}, {"ve", "Venda"}, {"vi", "Vietnamese"}, {"vo", "Volapük"},
    {"wa", "Walloon"}, {"wo", "Wolof"}, {"xh", "Xhosa"}, {"yi", "Yiddish"},
    {"yo", "Yoruba"}, {"za", "Zhuang"}, {"zh", "Chinese"}, {"zu", "Zulu"},
};

// Guards g_kept. An empty g_kept means that no language was kept yet, which works because
// read_environment never returns an empty code.
std::mutex g_lock;
std::string g_kept;

// Takes the leading letters of the first variable that has a value, so "pt_BR.UTF-8" gives "pt"
// and a list such as "de:fr" gives "de", its first entry.
std::string read_environment() {
  const char* chosen = nullptr;
  if (const char* list = std::getenv("LANGUAGE"); list && list[0]) chosen = list;
  // A variable that is set but empty counts as unset and the next one is tried. The order matters:
  // the first one with a value decides alone, even when its text yields no usable code.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (chosen) break;
    if (const char* v = std::getenv(var); v && v[0]) chosen = v;
  }
  std::string code;
  for (const char* p = chosen ? chosen : ""; *p; ++p) {
    const char c = *p;
    // Plain ASCII ranges keep the result independent of the process's locale.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
    code.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  // "C.UTF-8" stops at the dot and arrives here as "c"; text that starts with a non-letter arrives
  // empty. Both end as "en", as does a run of more than 8 letters.
  if (code.empty() || code == "c" || code == "posix" || code.size() > 8) code = "en";
  return code;
}

}  // namespace

std::string environment_language() {
  std::string code = read_environment();
  std::lock_guard<std::mutex> hold(g_lock);
  // Only the first reading is kept; later calls return the current language and leave this one
  // alone.
  if (g_kept.empty()) g_kept = code;
  return code;
}

std::string preferred_language() {
  {
    // The inner scope releases the lock before environment_language takes it again: std::mutex is
    // not recursive, so holding it across that call would deadlock.
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_kept.empty()) return g_kept;
  }
  return environment_language();
}

std::string language_name(const char* code) {
  // The comparison is exact, so "fr" gives "French" but "FR" comes back unchanged. A null code
  // matches nothing and gives an empty text.
  for (const LanguageName& l : kLanguages)
    if (code && std::strcmp(code, l.code) == 0) return l.name;
  return code ? code : "";
}

}  // namespace zub::platform

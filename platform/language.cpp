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
constexpr LanguageName kLanguages[] = {
    {"ar", "Arabic"},   {"cs", "Czech"},     {"da", "Danish"},     {"de", "German"},
    {"el", "Greek"},    {"en", "English"},   {"es", "Spanish"},    {"fi", "Finnish"},
    {"fr", "French"},   {"he", "Hebrew"},    {"hu", "Hungarian"},  {"it", "Italian"},
    {"ja", "Japanese"}, {"ko", "Korean"},    {"nb", "Norwegian"},  {"nl", "Dutch"},
    {"pl", "Polish"},   {"pt", "Portuguese"}, {"ru", "Russian"},   {"sv", "Swedish"},
    {"tr", "Turkish"},  {"uk", "Ukrainian"}, {"zh", "Chinese"},
};

std::mutex g_lock;
std::string g_kept;

std::string read_environment() {
  const char* chosen = nullptr;
  if (const char* list = std::getenv("LANGUAGE"); list && list[0]) chosen = list;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (chosen) break;
    if (const char* v = std::getenv(var); v && v[0]) chosen = v;
  }
  std::string code;
  for (const char* p = chosen ? chosen : ""; *p; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
    code.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  if (code.empty() || code == "c" || code == "posix" || code.size() > 8) code = "en";
  return code;
}

}  // namespace

std::string environment_language() {
  std::string code = read_environment();
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_kept.empty()) g_kept = code;
  return code;
}

std::string preferred_language() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_kept.empty()) return g_kept;
  }
  return environment_language();
}

std::string language_name(const char* code) {
  for (const LanguageName& l : kLanguages)
    if (code && std::strcmp(code, l.code) == 0) return l.name;
  return code ? code : "";
}

}  // namespace zub::platform

// The user's language as the environment names it: the first of "LANGUAGE", then the locale
// variables "LC_ALL", "LC_MESSAGES" and "LANG".
#pragma once

#include <string>

namespace zub::platform {

// The language the environment names now, as a code of lower-case letters ("en" from
// "en_US.UTF-8"); "en" when it names none or only the plain "C" locale. The first answer is
// kept as the preferred language (start-up asks before it changes the locale variables).
std::string environment_language();
// The language kept by the first environment_language (asked now when there was none).
std::string preferred_language();
// The English name of a language code ("fr" -> "French"); the code itself when unknown.
std::string language_name(const char* code);

}  // namespace zub::platform

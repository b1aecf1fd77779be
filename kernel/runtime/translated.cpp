#include "kernel/runtime/translated.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/runtime/symbol.h"
#include "kernel/services.h"

symbol* gensym_tr(const char* text) { return text ? zub::gensym_tr(text) : gensym(""); }

const char* str_tr(const char* text) { return text ? zub::str_tr(text) : text; }

symbol* symbol_tr(symbol* s) {
  if (!s) return s;
  const char* t = zub::str_tr(s->name);
  return t == s->name ? s : gensym(t);
}

void sprintf_tr(char* buffer, const char* format, ...) {
  if (!buffer) return;
  if (!format) {
    buffer[0] = 0;
    return;
  }
  const char* chosen = zub::format_translation(format);
  va_list ap;
  va_start(ap, format);
  // The format is `format` or a translation with exactly its conversions, so the arguments are
  // read the same way either way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  va_list own;
  va_copy(own, ap);
  const int own_length = std::vsnprintf(nullptr, 0, format, own);
  va_end(own);
  if (chosen != format) {
    va_list other;
    va_copy(other, ap);
    const int length = std::vsnprintf(nullptr, 0, chosen, other);
    va_end(other);
    // The caller sized the buffer for the untranslated text: a longer translation would overrun.
    if (length < 0 || length > own_length) chosen = format;
  }
  if (own_length < 0) {
    buffer[0] = 0;
  } else {
    std::vsnprintf(buffer, size_t(own_length) + 1, chosen, ap);
  }
#pragma GCC diagnostic pop
  va_end(ap);
}

const char* mayquote(const char* text) {
  return zub::hook(&zub::ContentServices::mayquote)(text);
}

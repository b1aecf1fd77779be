/*
 * Clipboard calls go out through the EditorServices hooks, and a store held in one function-local
 * static offers the same operations within the process. Reading asks the hook for a pointer and a
 * length, then either copies into the caller's handle or returns a view of the same bytes.
 */
#include "patcher/systemclip.h"

#include <cstring>
#include <string>

#include "kernel/system/sysmem.h"
#include "patcher/boxcreate.h"

namespace zub::patcher {

namespace {

struct SystemclipStore {
  std::string text;
  long changes = 0;
  long depth = 0;
};
SystemclipStore& systemclip_store() {
  static SystemclipStore s;
  return s;
}

}  // namespace

long systemclip_store_puttext(const char* text, long length) {
  SystemclipStore& s = systemclip_store();
  // A negative length must not arrive here with a text, as it would turn into a huge size;
  // systemclip_puttext_open resolves it beforehand.
  s.text.assign(text ? text : "", text ? size_t(length) : 0);
  // Every put counts, even one that stores the same text again.
  ++s.changes;
  return 0;
}

const char* systemclip_store_gettext(long* length) {
  const std::string& t = systemclip_store().text;
  if (length) *length = long(t.size());
  return t.c_str();
}

long systemclip_store_changenumber() { return systemclip_store().changes; }

long systemclip_context_depth() { return systemclip_store().depth; }
void systemclip_context_begin() { ++systemclip_store().depth; }
void systemclip_context_end() {
  // An end without a begin leaves the depth at 0.
  if (systemclip_store().depth > 0) --systemclip_store().depth;
}

}  // namespace zub::patcher

using zub::patcher::EditorServices;

long systemclip_gettext(long* length, char** handle) {
  long n = 0;
  const char* text = zub::hook(&EditorServices::systemclip_gettext)(&n);
  if (!text || n < 0) n = 0;
  if (length) *length = n;
  // The length is already written, so a call without a handle can still measure the text despite
  // the -1.
  if (!handle) return -1;
  // One byte more for the terminator: a text of 5 bytes needs 6, an empty one 1.
  if (sysmem_resizehandle(handle, intptr_t(n) + 1) != 0) return -1;
  if (n > 0) std::memcpy(*handle, text, size_t(n));
  (*handle)[n] = '\0';
  return 0;
}

std::string_view systemclip_peektext() {
  long n = 0;
  const char* text = zub::hook(&EditorServices::systemclip_gettext)(&n);
  // The view borrows the hook's bytes and owns nothing.
  return text && n > 0 ? std::string_view(text, size_t(n)) : std::string_view();
}

long systemclip_puttext_open(const char* text, long length) {
  if (!text) length = 0;
  if (text && length < 0) length = long(std::strlen(text));
  return zub::hook(&EditorServices::systemclip_puttext)(text ? text : "", length);
}

long systemclip_puttext(const char* text, long length) {
  return systemclip_puttext_open(text, length);
}

long systemclip_getimage(t_jsurface**) { return -1; }

long systemclip_changenumber() { return zub::hook(&EditorServices::systemclip_changenumber)(); }

long systemclip_privatechangenumber() { return 0; }

void systemclip_beginpatchercontext() {
  zub::hook(&EditorServices::systemclip_beginpatchercontext)();
}

void systemclip_endpatchercontext() { zub::hook(&EditorServices::systemclip_endpatchercontext)(); }

long systemclip_clear() { return -1; }

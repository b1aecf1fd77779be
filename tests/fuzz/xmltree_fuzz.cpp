// XML text from outside (reference pages, plug-in documents, help descriptions): any bytes either
// parse into a tree, or answer -1 with an error and the nodes read so far; a tree that parsed is
// written in both modes, and the plain text parses again into the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/runtime/linklist.h"
#include "kernel/files/xmltree.h"
#include "kernel/files/xmltree_io.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"

namespace {

std::string text_of(xmltree_document* d, long mode) {
  long n = 0;
  char* p = xmltree_document_totext(d, mode, &n);
  if (!p) abort();
  std::string s(p, size_t(n));
  sysmem_freeptr(p);
  return s;
}

// Whether expat decoded the bytes as UTF-8. It decodes Latin-1 and UTF-16 itself, and with
// those it lets a few characters start a name (the ordinal indicators, for one) that its UTF-8
// tables refuse, so only text read as UTF-8 is bound to read back from its own plain form.
bool read_as_utf8(const uint8_t* data, size_t size, const xmltree_document* d) {
  if (size >= 2 && (data[0] == 0 || data[1] == 0 || (data[0] == 0xFE && data[1] == 0xFF) ||
                    (data[0] == 0xFF && data[1] == 0xFE)))
    return false;
  if (d->xmldecl) return true;  // declared exactly "utf-8"
  const std::string head(reinterpret_cast<const char*>(data), size);
  if (head.rfind("<?xml", 0) != 0) return true;
  const size_t end = head.find('>');
  return head.substr(0, end).find("encoding") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xmltree_document* d = xmltree_document_new();
  const long r =
      xmltree_document_read_frombuffer(d, reinterpret_cast<const char*>(data), long(size));
  if (r != 0 && r != -1) abort();
  const std::string plain = text_of(d, 0);
  (void)text_of(d, 3);
  if (linklist* texts = xmltree_node_getelementsbytagname(&d->node, gensym("text"))) {
    char buf[128] = {};
    xml_textslurp_context ctx{buf, sizeof buf, 0};
    linklist_funall(texts, reinterpret_cast<method>(&xml_textslurp), &ctx);
    if (ctx.used < 0 || ctx.used >= long(sizeof buf) || std::strlen(buf) != size_t(ctx.used)) abort();
    linklist_chuck(texts);
  }
  if (r == 0 && d->encoding == gensym("utf-8") && read_as_utf8(data, size, d)) {
    xmltree_document* again = xmltree_document_new();
    if (xmltree_document_read_frombuffer(again, plain.data(), long(plain.size())) != 0) abort();
    if (text_of(again, 0) != plain) abort();
    object_free(again);
  }
  object_free(d);
  return 0;
}

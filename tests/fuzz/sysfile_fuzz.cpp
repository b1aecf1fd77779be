// Text files from outside, read through memory file handles: line ends convert exactly as a
// byte-by-byte reference does at every chunk boundary, character-set conversion never fails
// unsafely, written text reads back, and the toolfile serves the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/system/sysfile.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"
#include "kernel/files/toolfile.h"
#include "kernel/services.h"

namespace {

std::string reference(const std::string& in, const char* eol) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '\r') {
      out += eol;
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += eol;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

const char* eol_of(int32_t flags) {
  if (flags & TEXT_LB_LF) return "\n";
  if (flags & TEXT_LB_CR) return "\r";
  if (flags & TEXT_LB_CRLF) return "\r\n";
  if (flags & TEXT_LB_NATIVE) return "\n";
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t flags = (data[0] & 0x0F) | ((data[0] & 0x10) ? TEXT_ENCODING_UTF8 : 0) |
                        ((data[0] & 0x20) ? TEXT_NULL_TERMINATE : 0);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  sysfile_handle* src = nullptr;
  if (sysfile_openptrsize(const_cast<char*>(text.data()), intptr_t(text.size()), 0, &src) != 0)
    abort();
  char** h = sysmem_newhandle(0);
  zub_err err = sysfile_readtextfile(src, h, 0, flags);
  sysfile_close(src);
  if (!(flags & TEXT_ENCODING_UTF8)) {
    if (err) abort();
    const char* eol = eol_of(flags);
    std::string expect = eol ? reference(text, eol) : text;
    if (flags & TEXT_NULL_TERMINATE) expect.push_back('\0');
    if (std::string(*h, size_t(sysmem_handlesize(h))) != expect) abort();
  }

  // Writing the text with LF line ends into growable memory gives the reference conversion.
  char** out = sysmem_newhandle(0);
  sysfile_handle* dst = nullptr;
  if (sysfile_openhandle(out, SYSFILE_WRITEABLE | SYSFILE_GROWABLE, &dst) != 0) abort();
  char** in = sysmem_newhandle(intptr_t(text.size()));
  if (!text.empty()) std::memcpy(*in, text.data(), text.size());
  if (sysfile_writetextfile(dst, in, TEXT_LB_LF) != 0) abort();
  sysfile_close(dst);
  std::string body = text;
  if (!body.empty() && body.back() == '\0') body.pop_back();
  if (std::string(*out, size_t(sysmem_handlesize(out))) != reference(body, "\n")) abort();

  // The toolfile reads the same bytes from memory.
  toolfile* tf = toolfile_fromhandle(in, intptr_t(text.size()));
  if (!tf) abort();
  std::string back;
  for (int c; (c = toolfile_getc(tf)) != -1;) back.push_back(char(c));
  object_free(tf);
  if (back != text) abort();

  sysmem_freehandle(in);
  sysmem_freehandle(out);
  sysmem_freehandle(h);
  return 0;
}

// Message text from outside read into message and atom buffers: parsing any bytes (UTF-8 or
// not) keeps the packed record consistent, printing and reading back keeps the atoms (floats
// within their printed rounding; the same atoms when every atom can make the trip), deleting
// ranges and inserting
// with the rewriting rules keep the record consistent. Nothing is evaluated.
//
// The first byte chooses: bit 0 append (binbuf_addtext) instead of replace, bits 1-2 the lexer
// flags of the atom buffer, bits 3-7 how many ranges to delete (their bounds come from the last
// bytes). The rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/runtime/charset.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "kernel/services.h"
#include "tests/fuzz/text_trip.h"

namespace {

using zub::fuzz::same;
using zub::fuzz::survives;

void check_record(binbuf* b) {
  if (b->count < 0 || b->type_size < b->count + 1 || b->type_size < 4) abort();
  long values = 0;
  const char* s = *b->storage;
  for (int32_t i = 0; i < b->count; ++i) {
    if (s[i] == 0) abort();
    values += zub::binbuf_valuesize(uint8_t(s[i]));
  }
  if (s[b->count] != 0) abort();
  if (b->used_size != b->type_size + values) abort();
  if (sysmem_handlesize(b->storage) < b->used_size) abort();
}

std::vector<atom> atoms_of(binbuf* b) {
  std::vector<atom> out;
  long p1 = 0, p2 = 0;
  atom a;
  while (binbuf_getatom(b, &p1, &p2, &a) == 0) out.push_back(a);
  if (long(out.size()) != b->count) abort();
  return out;
}

std::string print(binbuf* b) {
  char** h = sysmem_newhandle(0);
  long len = 0;
  if (binbuf_totext(b, h, &len) != 0) abort();
  std::string out(*h ? *h : "", size_t(len));
  sysmem_freehandle(h);
  return out;
}

void parse(binbuf* b, const std::string& text, bool replace) {
  // An exact-size copy, so that reading past the text is caught.
  std::vector<char> exact(text.begin(), text.end());
  char* p = exact.empty() ? nullptr : exact.data();
  long r =
      replace ? binbuf_text(b, &p, long(exact.size())) : binbuf_addtext(b, &p, long(exact.size()));
  if (r != 0) abort();
  check_record(b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  systhread_init();
  mess_init();
  utils_init();
  obex_init();
  charset_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 100000) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  binbuf* b = binbuf_new();
  if (!b) abort();
  if (mode & 1) parse(b, "first 1;", true);
  parse(b, text, !(mode & 1));
  std::vector<atom> atoms = atoms_of(b);

  // Print, read back, print again: the second print is where the text settles.
  const std::string printed = print(b);
  binbuf* back = binbuf_new();
  parse(back, printed, true);
  std::vector<atom> again = atoms_of(back);
  bool all_survive = true;
  for (const atom& a : atoms) all_survive = all_survive && survives(a);
  if (all_survive) {
    if (again.size() != atoms.size()) abort();
    for (size_t i = 0; i < atoms.size(); ++i)
      if (!same(atoms[i], again[i])) abort();
  }
  // A second trip changes nothing more than float rounding, unless the first one made atoms that
  // cannot make the trip (a symbol printed as hexadecimal reads back as a float, infinite when
  // the digits overflow).
  const std::string settled = print(back);
  binbuf* third = binbuf_new();
  parse(third, settled, true);
  std::vector<atom> thrice = atoms_of(third);
  bool again_survive = true;
  for (const atom& a : again) again_survive = again_survive && survives(a);
  if (again_survive) {
    if (thrice.size() != again.size()) abort();
    for (size_t i = 0; i < again.size(); ++i)
      if (!same(again[i], thrice[i])) abort();
  }

  // Deleting ranges chosen by the last bytes.
  const int deletes = mode >> 3;
  for (int i = 0; i < deletes && b->count > 0; ++i) {
    const uint8_t r0 = data[size - 1 - size_t(i) % size];
    const uint8_t r1 = data[size - 1 - size_t(i + 1) % size];
    long t0 = r0 % (b->count + 1);
    long t1 = t0 + r1 % (b->count - t0 + 1);
    std::vector<atom> before = atoms_of(b);
    binbuf_delete(b, t0, t1, 0, 0);
    check_record(b);
    std::vector<atom> after = atoms_of(b);
    if (t1 > t0) before.erase(before.begin() + t0, before.begin() + t1);
    if (after.size() != before.size()) abort();
    for (size_t k = 0; k < after.size(); ++k)
      if (!same(after[k], before[k]) || after[k].type != before[k].type) abort();
  }

  // The rewriting rules over whatever was read, and a message too long for one insertion.
  binbuf_append(b, nullptr, long(again.size()), again.data());
  check_record(b);
  binbuf_insert(b, nullptr, long(again.size()), again.data());
  check_record(b);
  binbuf_set(third, nullptr, long(again.size()), again.data());
  check_record(third);
  atoms_of(third);

  // Box text with the chosen lexer flags, printed and read back.
  const long flags = (mode >> 1) & 3;
  std::vector<char> exact(text.begin(), text.end());
  char* p = exact.empty() ? nullptr : exact.data();
  atombuf* ab = nullptr;
  atombuf_text_flags(&ab, &p, long(exact.size()), flags);
  if (!ab) abort();
  char** h = sysmem_newhandle(0);
  long len = 0;
  if (atombuf_totext_flags(ab, h, &len, flags) != 0 || sysmem_handlesize(h) != len) abort();
  atombuf* ab2 = nullptr;
  atombuf_text_flags(&ab2, h, len, flags);
  if (!ab2) abort();
  atombuf_set(ab2, 0, 0);
  atombuf_free(ab2);
  atombuf_free(ab);
  sysmem_freehandle(h);

  object_free(third);
  object_free(back);
  object_free(b);
  return 0;
}

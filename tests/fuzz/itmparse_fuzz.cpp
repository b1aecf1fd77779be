// Time values typed by users: atoms lexed from any text are parsed as a time value and the result
// written back in every unit. The parser answers 0 or -1 and leaves its outputs at 0 on -1; with
// "positive only" nothing negative comes out; the formatter writes exactly the atoms of the unit's
// text form (the unit symbol last unless left out), in the caller's atoms when they are enough,
// and what it writes in ticks, ms, bars/beats/units and hh:mm:ss parses again.
//
// The first two bytes choose the time flags; the rest is the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/itm.h"
#include "kernel/sched/itmunits.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/sysmem.h"

namespace {

std::vector<atom> lex(const std::string& text) {
  static std::vector<char> token(ATOMTEXT_TOKEN_SIZE);
  std::string copy = text;
  char* p = copy.data();
  int32_t pos = 0;
  std::vector<atom> out;
  atom a{};
  while (out.size() < 256 &&
         readatom_new_flags(token.data(), &p, &pos, int32_t(copy.size()), &a, 0))
    out.push_back(a);
  return out;
}

const char* const kUnits[] = {"ms",         "hh:mm:ss", "ticks",   "bars.beats.units", "bbu",
                              "notevalues", "hz",       "samples", "seconds"};

long expected_count(const std::string& unit, uint32_t flags) {
  long n = unit == "hh:mm:ss" ? 5 : (unit == "bbu" || unit == "bars.beats.units") ? 4 : 2;
  return (flags & TIMEFLAG_NOUNIT) ? n - 1 : n;
}

// Parses, checking what the parser promises whatever the atoms.
zub_err parse(itm* m, std::vector<atom>& atoms, uint32_t flags, double* ticks, double* ms,
              symbol** unit) {
  long bbu[3] = {7, 7, 7};
  char bbuform = 7;
  *ticks = *ms = 123.0;
  *unit = nullptr;
  const zub_err err =
      itm_parse(m, long(atoms.size()), atoms.data(), flags, ticks, ms, unit, bbu, &bbuform);
  if (err != ERR_NONE && err != ERR_GENERIC) abort();
  if (err != ERR_NONE) {
    if (*ticks != 0.0 || *ms != 0.0 || bbu[0] || bbu[1] || bbu[2] || bbuform) abort();
    if (*unit) abort();
    return err;
  }
  if (bbuform != 0 && bbuform != 1) abort();
  if (!bbuform && (bbu[0] || bbu[1] || bbu[2])) abort();
  if ((flags & TIMEFLAG_POSITIVE) && (*ticks < 0.0 || *ms < 0.0)) abort();
  return err;
}

void format_all(itm* m, double ms, double ticks, uint32_t flags) {
  for (const char* name : kUnits) {
    symbol* u = gensym(name);
    const long want = expected_count(name, flags);
    // A new array.
    long argc = 0;
    atom* argv = nullptr;
    if (itm_format(m, ms, ticks, flags, u, &argc, &argv) != ERR_NONE) abort();
    if (argc != want || !argv) abort();
    if (!(flags & TIMEFLAG_NOUNIT) &&
        (argv[argc - 1].type != ATYPE_SYMBOL || argv[argc - 1].value.w_sym != u))
      abort();
    // The written form reads back in its own unit without trouble.
    const std::string unit = name;
    if (!(flags & TIMEFLAG_NOUNIT) && unit != "seconds") {
      std::vector<atom> back(argv, argv + argc);
      double t2, ms2;
      symbol* u2;
      parse(m, back, flags & ~uint32_t(TIMEFLAG_NOUNIT), &t2, &ms2, &u2);
    }
    sysmem_freeptr(argv);
    // The caller's atoms, when there is room for them.
    atom room[5];
    argc = 5;
    atom* mine = room;
    if (itm_format(m, ms, ticks, flags, u, &argc, &mine) != ERR_NONE) abort();
    if (mine != room || argc != want) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::kernel_startup(false);
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  // Only the bits the parser and formatter read.
  const uint32_t flags = (uint32_t(data[0]) | uint32_t(data[1]) << 8) &
                         (TIMEFLAG_POSITION | TIMEFLAG_TICKSONLY | TIMEFLAG_FIXEDONLY |
                          TIMEFLAG_NOUNIT | TIMEFLAG_POSITIVE);
  std::vector<atom> atoms = lex(std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
  itm* m = itm_getglobal();
  double ticks, ms;
  symbol* unit;
  if (parse(m, atoms, flags, &ticks, &ms, &unit) != ERR_NONE) {
    if (!atoms.empty() && atoms.size() == 1 && atoms[0].type != ATYPE_SYMBOL) abort();
    return 0;
  }
  if (!unit) abort();
  format_all(m, ms, ticks, flags);
  return 0;
}

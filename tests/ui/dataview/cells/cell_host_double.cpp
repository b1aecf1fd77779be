/*
 * Answers the cell editors' questions from stored cell records and writes their edits back into
 * them. Integer, double, symbol and parsed text edits all become atoms and pass through
 * setSectionCellValues, the one place that stores values and logs them. A cell's text and its
 * values are separate stores, so changing one leaves the other as it was. Log entries are plain
 * strings, which lets a test compare whole sequences.
 */
#include "tests/ui/dataview/cells/cell_host_double.h"

#include <algorithm>
#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomformat.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace zub::test {

// The parser allocates the array because av starts null; the atoms are copied out before it is
// freed, so the caller owns only the vector.
std::vector<atom> atoms_of(const char* text) {
  long ac = 0;
  atom* av = nullptr;
  atom_setparse(&ac, &av, text);
  std::vector<atom> out(av, av + ac);
  if (av) sysmem_freeptr(av);
  return out;
}

std::string text_of(long count, const atom* atoms) {
  if (count <= 0) return {};
  long size = 0;
  char* text = nullptr;
  atom_gettext(int32_t(count), atoms, &size, &text, ATOM_GETTEXT_NOQUOTE);
  std::string out = text ? text : "";
  if (text) sysmem_freeptr(text);
  return out;
}

std::string CellHostDouble::values_text(long column, long row) {
  auto& v = at(column, row).values;
  return text_of(long(v.size()), v.data());
}

// Counts whole entries only: "set 4" doesn't match "set 44".
long CellHostDouble::count(const std::string& entry) const {
  return long(std::count(log.begin(), log.end(), entry));
}

long CellHostDouble::getSectionCellText(const CellAddress& c, char* text, long maxlen) {
  // Counted before the arguments are checked, so a refused fetch counts too.
  ++textfetches;
  lastmaxlen = maxlen;
  if (!text || maxlen <= 0) return -1;
  std::strncpy(text, cell(c).text.c_str(), size_t(maxlen));
  // strncpy leaves no terminator when the text fills the room: with maxlen 4, "hello" is copied as
  // "hell" and this line makes it "hel".
  text[maxlen - 1] = '\0';
  return 0;
}

long CellHostDouble::getSectionCellTextLength(const CellAddress& c, long* length) {
  // Without a stored length the call fails and *length keeps what the caller had there.
  if (!cell(c).textlength) return -1;
  *length = *cell(c).textlength;
  return 0;
}

// With 's' the whole text is one symbol, so "440 Hz" stores one atom; with 'o' it replaces the
// cell's text and leaves the values alone; otherwise it is parsed, and "440 Hz" stores two atoms.
void CellHostDouble::setSectionCellTextValue(const CellAddress& c, const char* text, char how) {
  if (how == 's') {
    atom a;
    atom_setsym(&a, gensym(text));
    setSectionCellValues(c, 1, &a);
  } else if (how == 'o') {
    log.push_back(std::string("set string ") + text);
    cell(c).text = text;
  } else {
    auto v = atoms_of(text);
    setSectionCellValues(c, long(v.size()), v.data());
  }
}

// *argc is the room on entry and the number copied on return: room for 2 and three stored values
// gives the first two.
long CellHostDouble::getSectionCellValues(const CellAddress& c, long* argc, atom* argv) {
  auto& v = cell(c).values;
  const long n = std::min<long>(*argc, long(v.size()));
  std::copy(v.begin(), v.begin() + n, argv);
  *argc = n;
  return 0;
}

void CellHostDouble::setSectionCellValues(const CellAddress& c, long argc, atom* argv) {
  cell(c).values.assign(argv, argv + argc);
  log.push_back("set " + text_of(argc, argv));
}

long CellHostDouble::getSectionCellIntegerValue(const CellAddress& c) {
  auto& v = cell(c).values;
  return v.empty() ? 0 : atom_getlong(&v[0]);
}

void CellHostDouble::setSectionCellIntegerValue(const CellAddress& c, long v) {
  atom a;
  atom_setlong(&a, int32_t(v));
  setSectionCellValues(c, 1, &a);
}

double CellHostDouble::getSectionCellDoubleValue(const CellAddress& c) {
  auto& v = cell(c).values;
  return v.empty() ? 0 : atom_getfloat(&v[0]);
}

void CellHostDouble::setSectionCellDoubleValue(const CellAddress& c, double v) {
  atom a;
  atom_setfloat(&a, v);
  setSectionCellValues(c, 1, &a);
}

// The pointer leads into the cell's own vector, so the caller must not free it, and it holds only
// until units is resized.
long CellHostDouble::getSectionCellUnitSyms(const CellAddress& c, long* argc, atom** argv) {
  auto& u = cell(c).units;
  *argc = long(u.size());
  *argv = u.empty() ? nullptr : u.data();
  return 0;
}

long CellHostDouble::getSectionCellMenu(const CellAddress& c, long* count, atom* items,
                                        char* enabled, long* current) {
  auto& d = cell(c);
  const long n = std::min<long>(*count, long(d.menu.size()));
  for (long i = 0; i < n; ++i) {
    items[i] = d.menu[size_t(i)];
    // A short enabled list leaves the remaining items enabled: three items with enabled {0} give
    // 0, 1, 1.
    if (enabled) enabled[i] = size_t(i) < d.enabled.size() ? d.enabled[size_t(i)] : 1;
  }
  *count = n;
  if (current) *current = d.current;
  return 0;
}

// Lends the cell's own array, hence *alloc is 0. Success is 1 here, while the value, unit and menu
// getters return 0.
long CellHostDouble::getSectionCellFileTypes(const CellAddress& c, long* count,
                                             uint32_t** types, char* alloc) {
  auto& t = cell(c).types;
  *count = long(t.size());
  *types = t.empty() ? nullptr : t.data();
  *alloc = 0;
  return 1;
}

long CellHostDouble::getSectionCellDescription(const CellAddress&, char* text, long maxlen) {
  if (maxlen > 0) text[0] = '\0';
  return 1;
}

}  // namespace zub::test

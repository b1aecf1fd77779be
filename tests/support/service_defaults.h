// Checks that a service table's defaults leave no entry null, so that a hook added without its
// default is caught by the tests of the library that owns the table.
#pragma once

#include <cstring>
#include <vector>

#include "kernel/services.h"

namespace zub::test {

// The positions of the entries whose default is null (none when every entry has one).
template <class Table>
std::vector<size_t> entries_without_default() {
  using Fn = void (*)();
  static_assert(sizeof(Table) % sizeof(Fn) == 0, "a table holds function pointers only");
  Fn entries[sizeof(Table) / sizeof(Fn)];
  std::memcpy(entries, &zub::service_defaults<Table>(), sizeof entries);
  std::vector<size_t> missing;
  for (size_t i = 0; i < sizeof(Table) / sizeof(Fn); ++i)
    if (!entries[i]) missing.push_back(i);
  return missing;
}

}  // namespace zub::test

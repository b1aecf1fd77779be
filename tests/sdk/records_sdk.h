#pragma once

#include <cstddef>
#include <vector>

namespace zub::test {

// Each record's size and its listed fields' offsets, in the order of records_list.h, as the
// SDK defines them.
std::vector<size_t> sdk_record_layout();

}  // namespace zub::test

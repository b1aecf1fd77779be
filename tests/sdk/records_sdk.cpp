// The SDK's side of the record check: sizes and offsets as a plug-in compiled against sdk/ sees
// them. This file includes nothing of Zub but the SDK, and sees it as a plug-in does.
#undef ZUB_SOURCE_TREE
#include <cstddef>
#include <vector>

#include "tests/sdk/records_sdk.h"
#include "zub/zub.h"

namespace zub::test {

std::vector<size_t> sdk_record_layout() {
  std::vector<size_t> out;
#define ZUB_RECORD(t) out.push_back(sizeof(t));
#define ZUB_FIELD(t, f) out.push_back(offsetof(t, f));
#include "tests/sdk/records_list.h"
#undef ZUB_RECORD
#undef ZUB_FIELD
  return out;
}

}  // namespace zub::test

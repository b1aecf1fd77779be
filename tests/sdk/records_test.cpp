// The records a plug-in sees whole are the program's records: same sizes, same offsets.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "graphics/types.h"
#include "kernel/files/fileops.h"
#include "kernel/midi/midimanager.h"
#include "kernel/runtime/types.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/systime.h"
#include "tests/sdk/records_sdk.h"

namespace {

TEST(SdkRecords, MatchTheProgramsRecords) {
  std::vector<size_t> program;
  std::vector<std::string> what;
// Both sides expand the same records_list.h, each with its own pair of macros, so index i stands
// for the same size or offset in `sdk`, `program` and `what`.
#define ZUB_RECORD(t)              \
  program.push_back(sizeof(t)); \
  what.push_back("sizeof " #t);
#define ZUB_FIELD(t, f)                \
  program.push_back(offsetof(t, f)); \
  what.push_back(#t "." #f);
#include "tests/sdk/records_list.h"
#undef ZUB_RECORD
#undef ZUB_FIELD
  const std::vector<size_t> sdk = zub::test::sdk_record_layout();
  // The lengths must agree before the loop, which indexes `program` and `what` by the length of
  // `sdk`.
  ASSERT_EQ(sdk.size(), program.size());
  for (size_t i = 0; i < sdk.size(); ++i) EXPECT_EQ(sdk[i], program[i]) << what[i];
}

}  // namespace

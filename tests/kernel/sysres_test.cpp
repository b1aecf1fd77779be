// String-list resources looked up by id and index.
#include "kernel/system/sysres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Sysres, LooksUpStringsByIndexFromOne) {
  // The first two bytes are the count, here 3; each string follows as a length byte and its
  // characters: 5 for "hello", 0 for the empty string, 2 for "ok".
  const unsigned char block[] = {0, 3, 5, 'h', 'e', 'l', 'l', 'o', 0, 2, 'o', 'k'};
  ASSERT_TRUE(zub::sysres_addstringlist(4100, block, sizeof block));
  char out[SYSRES_STRING_SIZE];
  struct Case {
    int32_t index;
    int32_t result;
    const char* text;
  };
  for (const Case& c : {Case{1, 0, "hello"}, Case{2, 0, ""}, Case{3, 0, "ok"}, Case{4, -1, ""},
                        Case{0, -1, ""}, Case{-1, -1, ""}}) {
    // The fill shows that a failed lookup writes an empty string itself instead of leaving old
    // text behind.
    std::memset(out, '#', sizeof out);
    // Indexes 2 and 4 both give empty text; only the result tells an empty string (0) from a
    // missing one (-1).
    EXPECT_EQ(sysres_getstring(4100, c.index, out), c.result) << c.index;
    EXPECT_STREQ(out, c.text) << c.index;
  }
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(sysres_getstring(4101, 1, out), -1) << "no block with that id";
  EXPECT_STREQ(out, "");
  EXPECT_EQ(sysres_getstring(4100, 1, nullptr), -1);
}

TEST(Sysres, LongestStringFitsTheBuffer) {
  // 255 is the most a length byte can hold, and 2 + 1 + 255 fills the 258 bytes exactly.
  unsigned char block[2 + 256] = {0, 1, 255};
  std::memset(block + 3, 'x', 255);
  ASSERT_TRUE(zub::sysres_addstringlist(4200, block, sizeof block));
  char out[SYSRES_STRING_SIZE];
  EXPECT_EQ(sysres_getstring(4200, 1, out), 0);
  EXPECT_EQ(std::string(out), std::string(255, 'x'));
}

TEST(Sysres, RefusesBlocksThatRunPastTheirSize) {
  // The first block promises 9 characters but has 2, the second counts two strings but holds one,
  // and the third ends inside its count.
  const unsigned char short_string[] = {0, 1, 9, 'a', 'b'};
  const unsigned char missing_string[] = {0, 2, 1, 'a'};
  const unsigned char no_count[] = {0};
  EXPECT_FALSE(zub::sysres_addstringlist(4300, short_string, sizeof short_string));
  EXPECT_FALSE(zub::sysres_addstringlist(4300, missing_string, sizeof missing_string));
  EXPECT_FALSE(zub::sysres_addstringlist(4300, no_count, sizeof no_count));
  EXPECT_FALSE(zub::sysres_addstringlist(4300, nullptr, 4));
  char out[SYSRES_STRING_SIZE];
  // A refused block leaves nothing to be found under its id.
  EXPECT_EQ(sysres_getstring(4300, 1, out), -1);
}

}  // namespace

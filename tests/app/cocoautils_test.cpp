// The platform utilities that need no display: four-character codes, the panels' patterns and
// filters, document type names, what is refused (shell text with administrator rights, a
// relaunch without a bundle), and the address check of the one program starter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/files/filetypes.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "platform/cocoautils.h"
#include "platform/language.h"
#include "platform/spawn.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

TEST(CocoaUtils, StringsBecomeFourCharacterCodes) {
  struct Case {
    const char* text;
    uint32_t code;
  };
  const Case cases[] = {
      {"abcd", 0x61626364u},
      {"abc", 0x61626320u},        // a missing fourth character is a blank
      {"ab", 0x61620020u},         // a missing third one is a zero byte
      {"", 0x00000020u},
      {"abcdef", 0x61626364u},     // only the first four count
  };
  for (const Case& c : cases) EXPECT_EQ(cocoa_utils_string_to_ostype(c.text), c.code) << c.text;
  EXPECT_EQ(cocoa_utils_string_to_ostype(nullptr), 0x20u);
}

TEST(CocoaUtils, PatternsStopAtTheLastWholePatternThatFits) {
  if (!fileformat_built()) fileformat_init();
  fileformat_add(gensym(".zzqa"), gensym("ZqA1"), 0, gensym(""), gensym(""));
  fileformat_add(gensym(".zzqb"), gensym("ZqA1"), 0, gensym(""), gensym(""));
  fileformat_add(gensym(".zzqc"), gensym("ZqC1"), 0, gensym(""), gensym(""));
  const uint32_t types[] = {fourcc("ZqA1"), fourcc("ZqC1"), fourcc("None")};
  char text[64];
  cocoa_utils_typestopatterns(types, 3, text, sizeof text);
  EXPECT_STREQ(text, "*.zzqa,*.zzqb,*.zzqc");
  // Room for the first two only: the third is left out whole, never cut.
  char small[16];
  cocoa_utils_typestopatterns(types, 3, small, sizeof small);
  EXPECT_STREQ(small, "*.zzqa,*.zzqb");
  const uint32_t none[] = {fourcc("None")};
  cocoa_utils_typestopatterns(none, 1, text, sizeof text);
  EXPECT_STREQ(text, "");
  // The panel's filters: the patterns split and trimmed; a name matches ignoring case.
  const std::vector<std::string> filters = platform::panel_filters(types, 3);
  EXPECT_EQ(filters, (std::vector<std::string>{"*.zzqa", "*.zzqb", "*.zzqc"}));
  EXPECT_TRUE(platform::panel_shows(filters, "Song.ZZQB"));
  EXPECT_FALSE(platform::panel_shows(filters, "song.txt"));
  EXPECT_TRUE(platform::panel_shows({}, "anything"));
  // Document type names are the types' four characters; their first suffix is their extension.
  EXPECT_EQ(cocoa_utils_ostype_to_cfbundletypes(fourcc("ZqA1")), (std::vector<std::string>{"ZqA1"}));
  EXPECT_EQ(cocoa_utils_cfbundletype_extension("ZqA1"), ".zzqa");
  EXPECT_EQ(cocoa_utils_cfbundletype_to_ostype("ZqA1"), fourcc("ZqA1"));
  EXPECT_EQ(cocoa_utils_cfbundletype_to_ostype("Nope"), 0u);
}

TEST(CocoaUtils, ShellTextAndRelaunchesWithoutABundleAreRefused) {
  static int spawns;
  spawns = 0;
  HookGuard spawn(platform::spawn_services().spawn,
                  +[](const std::vector<std::string>&) {
                    ++spawns;
                    return 0;
                  });
  EXPECT_EQ(cocoa_utils_run_as_admin("rm -rf \"/\""), 0);
  EXPECT_EQ(cocoa_utils_relaunchzub(), -1);  // a test program is no application bundle
  EXPECT_EQ(spawns, 0);
  // Only web pages and files are opened, and an address with control characters is refused.
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {{"http://x;rm y", true},   {"HTTPS://example.org/a b", true},
                        {"file:///tmp/a.html", true}, {"ftp://files/a", false},
                        {"-x http://a", false},      {"javascript:alert(1)", false},
                        {"http://a\nb", false},      {"", false}};
  for (const Case& c : cases) {
    spawns = 0;
    EXPECT_EQ(platform::open_url(c.url) == 0, c.opened) << c.url;
    EXPECT_EQ(spawns, c.opened ? 1 : 0) << c.url;
  }
}

TEST(CocoaUtils, LanguagesHaveNames) {
  char* code = nullptr;
  char* name = nullptr;
  cocoa_utils_getpreferredlanguage(&code, &name);
  ASSERT_TRUE(code && name);
  EXPECT_EQ(std::string(name), platform::language_name(code));
  sysmem_freeptr(code);
  sysmem_freeptr(name);
  cocoa_utils_getnameforlanguagecode("fr", &name);
  EXPECT_STREQ(name, "French");
  sysmem_freeptr(name);
  EXPECT_EQ(cocoa_utils_getscrollbarpreference(), 1);
  const long day = cocoa_utils_getfirstweekday();
  EXPECT_TRUE(day >= 1 && day <= 7);
}

}  // namespace
}  // namespace zub::test

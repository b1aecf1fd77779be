// The process's MacRoman converters are shared: conversions from several threads at once must
// each get their own, correct result.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/charset.h"
#include "kernel/system/sysmem.h"

namespace {

TEST(CharsetThreads, SharedMacRomanConvertersServeEveryThread) {
  const std::string macroman =
      "caf\x8E cr\x8Fme br\x9El\x8E"
      "e";
  const std::string utf8 =
      "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e";
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        long len = 0;
        // Half the threads go one way, half the other, so both converters are contended.
        if (t % 2 == 0) {
          char* out = charset_macromantoutf8(macroman.data(), long(macroman.size()), &len);
          if (!out || std::string(out, size_t(len)) != utf8) ++wrong;
          if (out) sysmem_freeptr(out);
        } else {
          char* out = charset_utf8tomacroman(utf8.data(), long(utf8.size()), &len);
          if (!out || std::string(out, size_t(len)) != macroman) ++wrong;
          if (out) sysmem_freeptr(out);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

// The JSON reader on several threads: readers parsing at the same time, and a parsed document
// shared between threads afterwards, which must lock like any other dictionary.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/systhread.h"
#include "tests/support/atoms.h"
#include "tests/support/json_doc.h"
#include "tests/support/kernel_init.h"
#include "tests/support/patcher_json.h"

namespace {

using zub::test::numbered;

class JsonReaderThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
};

dictionary* parse_dictionary(const std::string& text) {
  return reinterpret_cast<dictionary*>(zub::test::parse_json(text));
}

long box_count(dictionary* d) {
  object* patcher = nullptr;
  object* boxes = nullptr;
  if (dictionary_getdictionary(d, gensym("patcher"), &patcher) != 0) return -1;
  if (dictionary_getatomarray(reinterpret_cast<dictionary*>(patcher), gensym("boxes"), &boxes) != 0)
    return -1;
  return atomarray_getsize(reinterpret_cast<atomarray*>(boxes));
}

TEST_F(JsonReaderThreads, ReadersParseAtTheSameTime) {
  const std::string text = zub::test::patcher_json(40, 60, 3);
  std::vector<std::thread> threads;
  std::vector<long> counts(4, 0);
  for (size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        dictionary* d = parse_dictionary(text);
        if (!d) return;
        counts[t] += box_count(d);
        object_free(d);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (long c : counts) EXPECT_EQ(c, 400);
}

// Each thread keeps the symbols of the keys it has met for its next parse: threads reading
// documents of keys of their own, over and over at the same time, each get their own keys.
TEST_F(JsonReaderThreads, EachThreadReadsItsOwnKeys) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Keys of one length and start on every thread, told apart by their last bytes.
      std::string text = "{";
      for (int k = 0; k < 40; ++k)
        text += (k ? ", \"" : "\"") + std::string("sharedkeyprefix_") + char('a' + t) +
                std::to_string(k % 10) + "\": " + std::to_string(k);
      text += "}";
      for (int i = 0; i < 50; ++i) {
        dictionary* d = parse_dictionary(text);
        if (!d) {
          ++wrong[size_t(t)];
          continue;
        }
        for (int k = 0; k < 10; ++k) {
          std::string key = std::string("sharedkeyprefix_") + char('a' + t) + std::to_string(k);
          long v = -1;
          // A key met again keeps its first position and takes the last value.
          if (dictionary_getlong(d, gensym(key.c_str()), &v) != 0 || v != 30 + k)
            ++wrong[size_t(t)];
        }
        if (dictionary_getentrycount(d) != 10) ++wrong[size_t(t)];
        object_free(d);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << t;
}

// The reader fills its dictionaries without locks; once handed out they take their locks again,
// so threads may store different keys into the same parsed dictionary.
TEST_F(JsonReaderThreads, AParsedDictionaryIsSharedLikeAnyOther) {
  dictionary* d = parse_dictionary(R"({"shared": {"base": 1}})");
  ASSERT_NE(d, nullptr);
  object* inner = nullptr;
  ASSERT_EQ(dictionary_getdictionary(d, gensym("shared"), &inner), 0);
  auto* shared = reinterpret_cast<dictionary*>(inner);
  constexpr int kThreads = 4, kKeys = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([shared, t] {
      for (int i = 0; i < kKeys; ++i) {
        symbol* key = gensym(numbered("k", t).append("_").append(std::to_string(i)).c_str());
        dictionary_appendlong(shared, key, i);
        long v = -1;
        dictionary_getlong(shared, key, &v);
        EXPECT_EQ(v, i);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(dictionary_getentrycount(shared), 1 + kThreads * kKeys);
  object_free(d);
}

// The deepest document the reader accepts is parsed and freed (freeing recurses once per level)
// on a thread with the default stack of kernel threads.
void* parse_deepest(void* ok) {
  const int n = JSONREADER_MAX_DEPTH;
  std::string arrays = std::string(size_t(n), '[') + std::string(size_t(n), ']');
  std::string dicts;
  for (int i = 0; i < n / 2; ++i) dicts += "{\"k\":[";
  dicts += "\"leaf\"";
  for (int i = 0; i < n / 2; ++i) dicts += "]}";
  bool good = true;
  for (const std::string* t : {&arrays, &dicts}) {
    if (object* doc = zub::test::parse_json(*t))
      object_free(doc);
    else
      good = false;
  }
  *static_cast<bool*>(ok) = good;
  return nullptr;
}

TEST_F(JsonReaderThreads, TheDeepestDocumentFitsAThreadStack) {
  bool ok = false;
  systhread th = nullptr;
  ASSERT_EQ(systhread_create(&parse_deepest, &ok, 0, 0, 0, &th), 0);
  systhread_join(th, nullptr);
  EXPECT_TRUE(ok);
}

}  // namespace

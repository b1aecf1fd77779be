/*
 * Builds a recording object that receives find-bar messages. The first call of new_findmaster
 * registers its class with one handler per selector, and later calls reuse that class and only
 * allocate. Each handler appends text to the log the test passed in, which the test then reads
 * through heard or count.
 */
#include "tests/ui/chrome/chrome_fixture.h"

#include <algorithm>
#include <cstdio>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace zub::test {

namespace {

struct t_findmastertest {
  // The header comes first because new_findmaster returns &x->ob, while the handlers take that
  // same address as a t_findmastertest.
  object ob;
  // Borrowed from the test: the log must outlive the last message sent to the object.
  FindMasterLog* log;
};

zubclass* g_findmastertest_class = nullptr;

template <const char* Name>
void* fm_record(t_findmastertest* x) {
  x->log->heard.push_back(Name);
  return nullptr;
}
void* fm_results(t_findmastertest* x, const char* which, double a, double b) {
  char text[128];
  // %g writes whole numbers without decimals, so 10.0 and 40.0 end the entry as "10 40".
  std::snprintf(text, sizeof text, "%s %g %g", which, a, b);
  x->log->heard.push_back(text);
  return nullptr;
}
void* fm_results1(t_findmastertest* x, double a, double b) {
  return fm_results(x, "findresults1clicked", a, b);
}
void* fm_results2(t_findmastertest* x, double a, double b) {
  return fm_results(x, "findresults2clicked", a, b);
}

// These are named arrays because a string literal cannot be a template argument, and fm_record
// takes its selector as one.
constexpr char kTextChanged[] = "findtextchanged";
constexpr char kReturn[] = "findreturnkeypressed";
constexpr char kDone[] = "finddoneclicked";
constexpr char kSelectAll[] = "findselectallclicked";
constexpr char kNext[] = "findnextclicked";
constexpr char kPrev[] = "findprevclicked";

}  // namespace

void pump_toolkit(int ms) {
  juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

int FindMasterLog::count(const std::string& selector) const {
  return int(std::count(heard.begin(), heard.end(), selector));
}

object* new_findmaster(FindMasterLog* log) {
  if (!g_findmastertest_class) {
    zubclass* c =
        class_new("findmastertest", nullptr, nullptr, long(sizeof(t_findmastertest)), nullptr, 0);
    zub::add_direct<&fm_record<kTextChanged>>(c, kTextChanged);
    zub::add_direct<&fm_record<kReturn>>(c, kReturn);
    zub::add_direct<&fm_record<kDone>>(c, kDone);
    zub::add_direct<&fm_record<kSelectAll>>(c, kSelectAll);
    zub::add_direct<&fm_record<kNext>>(c, kNext);
    zub::add_direct<&fm_record<kPrev>>(c, kPrev);
    class_addmethod(c, zub::to_method(&fm_results1), "findresults1clicked", ATYPE_CANT, 0);
    class_addmethod(c, zub::to_method(&fm_results2), "findresults2clicked", ATYPE_CANT, 0);
    g_findmastertest_class = c;
  }
  auto* x = static_cast<t_findmastertest*>(object_alloc(g_findmastertest_class));
  x->log = log;
  return &x->ob;
}

}  // namespace zub::test
